/*
 * Checks three things through tables of cases: which prompts count as a question about status, the
 * full text a status report produces, and the duration labels for running and quiet time. The
 * report and label tests measure from one fixed moment, with start and activity times given as
 * seconds before it, so the expected durations don't depend on when the tests run. Each table is
 * walked by a loop that prints the row's prompt, name or seconds on failure.
 */
#include "model/SessionStatus.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace kestrove::model;

namespace {
const QDateTime kNow = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
// The product is cut to whole milliseconds, so fractions of a second survive. A negative argument
// gives a time after kNow: ago(-0.5) is 500 ms later, which is how the tables express a clock that
// runs ahead.
QDateTime ago(double seconds)
{
    return kNow.addMSecs(-qint64(seconds * 1000));
}
// Every expected message below ends with this sentence, after a blank line.
const QString kClosing = QStringLiteral(
    "This status came directly from kestrove and did not wait for or interrupt the agent.");
} // namespace

TEST(SessionStatusQuery, MatchesOnlyStatusQuestions)
{
    struct Case
    {
        const char *prompt;
        bool matches;
    };
    // The whole prompt has to fit a known question, so a correct start followed by more words
    // fails, as in "status please". Letter case, outer spaces and closing punctuation make no
    // difference, and punctuation alone matches nothing. The two long rows sit on either side of a
    // length limit: nine words still match, ten do not.
    const QList<Case> cases = {
        { "Status?", true },
        { "STATUS", true },
        { "What's the status?", true },
        { "What\u2019s the session status", true },
        { "what is the task status", true },
        { "  run status!!! ", true },
        { "Is it still running?", true },
        { "Are you working right now?", true },
        { "is Grok working", true },
        { "is codex currently running", true },
        { "status please", false },
        { "the status", false },
        { "Is this running?", false },
        { "Are you working on the tests?", false },
        { "Working?", false },
        { "is it still", false },
        { "is it is it is it is it is working", false }, // ten words
        { "is it still is it still is it working", true }, // nine words
        { "???", false },
        { "", false },
        { "what's the status of the build", false },
        { "ist Grok working", false },
    };
    // The prompts are narrow strings, so fromUtf8 is needed to turn the bytes of the curly
    // apostrophe back into one character.
    for (const auto &c : cases)
        EXPECT_EQ(SessionStatusQuery::matches(QString::fromUtf8(c.prompt)), c.matches) << c.prompt;
}

TEST(SessionStatusReport, MessageTable)
{
    using Ph = SessionStatusPhase;
    struct Case
    {
        const char *name;
        // Filled by position: phase, agent name, start, last activity, number of queued prompts,
        // attention text. Start and last activity are both optional times, so swapping them still
        // compiles and only changes the expected durations.
        SessionStatusReport report;
        QString expected;
    };
    // While working, the age of the last activity picks the wording: 30 s is active, 120 s quiet,
    // 600 s stalled, and the stalled form drops the "Yes". The running line appears for working,
    // connecting and waiting for approval when a start is known, but not for idle or completed;
    // the activity line appears only for working. An absent name becomes "The agent", whereas an
    // empty one is used as it is and leaves a gap. An empty attention text adds no line.
    const QList<Case> cases = {
        { "plain working",
            { Ph::working, std::nullopt, std::nullopt, std::nullopt, 0, std::nullopt },
            QStringLiteral("Yes\u2014The agent is still working.\n\n") + kClosing },
        { "working, active",
            { Ph::working, QStringLiteral("Codex"), ago(192), ago(30), 0, std::nullopt },
            QStringLiteral(
                "Yes\u2014Codex is still working.\n\n- **Running:** 3m 12s\n- **Activity:** "
                "Active now\n\n")
                + kClosing },
        { "working, quiet",
            { Ph::working, QStringLiteral("Grok"), ago(4000), ago(120), 1, std::nullopt },
            QStringLiteral(
                "Yes\u2014Grok is still marked as working, but activity is currently quiet.\n\n"
                "- **Running:** 1h 6m\n- **Activity:** Quiet for 2m 0s\n"
                "- **Queue:** 1 prompt waiting\n\n")
                + kClosing },
        { "working, stalled",
            { Ph::working, QStringLiteral("Claude"), std::nullopt, ago(600), 2,
                QStringLiteral("") },
            QStringLiteral(
                "Claude is still marked as running, but it has not produced new activity "
                "recently and may need attention.\n\n- **Activity:** No new activity for "
                "10m 0s\n- **Queue:** 2 prompts waiting\n\n")
                + kClosing },
        { "working, activity in the future",
            { Ph::working, QString(), std::nullopt, kNow.addSecs(30), 0, std::nullopt },
            QStringLiteral("Yes\u2014 is still working.\n\n- **Activity:** Active now\n\n")
                + kClosing },
        { "idle lists no running or activity",
            { Ph::idle, QStringLiteral("Codex"), ago(50), ago(10), 3, QStringLiteral("Disk full") },
            QStringLiteral(
                "No task is currently running in this session.\n\n- **Attention:** Disk full\n"
                "- **Queue:** 3 prompts waiting\n\n")
                + kClosing },
        { "connecting", { Ph::connecting, QStringLiteral("Kimi"), ago(5), ago(1), 0, std::nullopt },
            QStringLiteral("The session is starting Kimi.\n\n- **Running:** 5s\n\n") + kClosing },
        { "waiting for approval",
            { Ph::waitingApproval, std::nullopt, ago(61), ago(1000), 0, std::nullopt },
            QStringLiteral(
                "The agent is paused and waiting for your approval.\n\n- **Running:** 1m 1s\n\n")
                + kClosing },
        { "completed", { Ph::completed, std::nullopt, ago(61), std::nullopt, 0, std::nullopt },
            QStringLiteral(
                "No task is currently running. The last task completed successfully.\n\n")
                + kClosing },
        { "interrupted",
            { Ph::interrupted, std::nullopt, std::nullopt, std::nullopt, 0, std::nullopt },
            QStringLiteral("No task is currently running. The previous task was interrupted when "
                           "kestrove restarted.\n\n")
                + kClosing },
        { "failed",
            { Ph::failed, std::nullopt, std::nullopt, std::nullopt, 0,
                QStringLiteral("Codex exited") },
            QStringLiteral(
                "No\u2014the session needs attention.\n\n- **Attention:** Codex exited\n\n")
                + kClosing },
    };
    // The report takes the current time as an argument, so passing kNow makes ago(192) read
    // exactly 3m 12s.
    for (const auto &c : cases)
        EXPECT_EQ(c.report.message(kNow), c.expected) << c.name;
}

TEST(RunActivityTiming, ElapsedAndQuietLabels)
{
    struct Case
    {
        double seconds;
        const char *elapsed;
        const char *quiet; // nullptr: absent
    };
    // Durations round down, so 59.9 s is still "59s". From one hour on the seconds are dropped,
    // and hours never turn into days: 90060 s is 25 hours and 60 s, hence "25h 1m". Times after
    // kNow count as zero. The quiet label starts at exactly 120 s and changes its wording at
    // exactly 600 s, with 119.9 and 599 checking the near side of each limit.
    const QList<Case> cases = {
        { 0, "0s", nullptr },
        { 59.9, "59s", nullptr },
        { 60, "1m 0s", nullptr },
        { 119.9, "1m 59s", nullptr },
        { 120, "2m 0s", "Quiet for 2m 0s" },
        { 599, "9m 59s", "Quiet for 9m 59s" },
        { 600, "10m 0s", "No new activity for 10m 0s" },
        { 3599, "59m 59s", "No new activity for 59m 59s" },
        { 3600, "1h 0m", "No new activity for 1h 0m" },
        { 90060, "25h 1m", "No new activity for 25h 1m" },
        { -5, "0s", nullptr },
        { -0.5, "0s", nullptr },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(
            RunActivityTiming::elapsedLabel(ago(c.seconds), kNow), QString::fromLatin1(c.elapsed))
            << c.seconds;
        const auto quiet = RunActivityTiming::quietLabel(ago(c.seconds), kNow);
        // An absent label differs from an empty one, so the nullptr rows check that the optional
        // holds nothing instead of comparing text.
        if (c.quiet)
            EXPECT_EQ(quiet, QString::fromLatin1(c.quiet)) << c.seconds;
        else
            EXPECT_FALSE(quiet) << c.seconds;
    }
    // A null time means no activity is known, which must give no label, not a very long quiet
    // spell.
    EXPECT_FALSE(RunActivityTiming::quietLabel(QDateTime(), kNow));
}
