/*
 * Pins the exact words, icon names and colour names that the transcript's text helpers return. No
 * QML or running model is involved: values are built by hand and passed to static functions, and
 * where time matters the present is passed in too. Many cases sit on either side of a threshold,
 * or spell a status in a different case, to fix where one result gives way to the next.
 */
#include "ui/common/MessageActions.h"
#include "ui/common/RunStatusText.h"
#include "ui/common/ToolStatusDisplay.h"
#include "ui/transcript/PermissionSheetText.h"
#include "ui/transcript/PlanStripText.h"
#include "ui/transcript/ProviderStatusText.h"

#include <gtest/gtest.h>

using namespace kestrove;
using namespace kestrove::ui;
using model::AgentProvider;
using model::ChatEntry;
using model::ChatEntryKind;

// Readable failure messages for texts.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// Leaves title and status unset, so a test sees the fallbacks until it fills them in.
ChatEntry labelEntry(
    const QString &id, ChatEntryKind kind, const QString &text = QStringLiteral("text"))
{
    ChatEntry e;
    e.id = id;
    e.kind = kind;
    e.text = text;
    return e;
}

// The present for the tests that measure time; the others are offsets from it, so results do not
// depend on the clock.
const QDateTime kNow = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);

} // namespace

// Icon and colour depend on an exact match with the lower-case status, while the word is made from
// whatever text is there. "Completed" with a capital therefore reads "Completed" but keeps the
// ellipsis and warning colour of an unrecognised status. "WAITING_for user" becomes "Waiting For
// User": underscores turn into spaces and each word gets one leading capital.
TEST(ToolStatusDisplay, IconColourAndWord)
{
    const struct
    {
        // No value stands for a call without a status, which reads "Pending".
        std::optional<QString> status;
        const char *icon, *color, *word;
    } cases[] = {
        { QStringLiteral("completed"), "checkmark", "acid", "Completed" },
        { QStringLiteral("failed"), "xmark", "red", "Failed" },
        { QStringLiteral("in_progress"), "ellipsis", "warning", "In Progress" },
        { std::nullopt, "ellipsis", "warning", "Pending" },
        { QStringLiteral("WAITING_for user"), "ellipsis", "warning", "Waiting For User" },
        { QStringLiteral("Completed"), "ellipsis", "warning", "Completed" },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ToolStatusDisplay::icon(c.status), QLatin1String(c.icon)) << c.word;
        EXPECT_EQ(ToolStatusDisplay::color(c.status), QLatin1String(c.color)) << c.word;
        EXPECT_EQ(ToolStatusDisplay::word(c.status), QLatin1String(c.word));
    }
    ChatEntry untitled = labelEntry(QStringLiteral("t"), ChatEntryKind::tool);
    // Without a title the card falls back to a general word.
    EXPECT_EQ(ToolStatusDisplay::cardTitle(untitled), QStringLiteral("Tool"));
    untitled.title = QStringLiteral("Read");
    EXPECT_EQ(ToolStatusDisplay::cardTitle(untitled), QStringLiteral("Read"));
}

TEST(RunStatusText, WorkingLineByQuietTime)
{
    // 3 hours, 4 minutes and 5 seconds before the present. Once hours are shown the seconds are
    // dropped, hence "Running 3h 4m" below.
    const QDateTime started = kNow.addSecs(-(3 * 3600 + 4 * 60 + 5));
    const struct
    {
        // Seconds between the last activity and the present. A negative value puts the activity in
        // the future, as clocks that disagree can do, and must count as active now.
        qint64 quietSeconds;
        // 0 below 120 seconds, 1 from 120 and 2 from 600; the cases at 119, 120, 599 and 600 hold
        // both edges.
        int level;
        // An empty string means the part is left out. At level 0 the mark carries the words
        // "Active now" and there is no label; from level 1 the mark shrinks to a dot and the label
        // tells the time.
        const char *icon, *indicatorColor, *mark, *markColor, *label, *labelColor;
    } cases[] = {
        { 119, 0, "", "acid", "\u00B7 Active now", "acidSoft", "", "" },
        { 120, 1, "", "acid", "\u00B7", "dim", "Quiet for 2m 0s", "dim" },
        { 599, 1, "", "acid", "\u00B7", "dim", "Quiet for 9m 59s", "dim" },
        { 600, 2, "exclamationmark.triangle.fill", "warning", "\u00B7", "dim",
            "No new activity for 10m 0s", "warning" },
        { -30, 0, "", "acid", "\u00B7 Active now", "acidSoft", "", "" },
    };
    for (const auto &c : cases) {
        // The start stays the same while only the last activity moves, so the title and running
        // time must come out equal in every case.
        const auto line = RunStatusText::workingLine(
            QStringLiteral("Codex"), started, kNow.addSecs(-c.quietSeconds), std::nullopt, kNow);
        EXPECT_EQ(line.quietLevel, c.level) << c.quietSeconds;
        // These texts are read as UTF-8 because the marks contain a middle dot, which
        // QLatin1String would turn into two wrong characters.
        EXPECT_EQ(line.indicatorIcon, QString::fromUtf8(c.icon)) << c.quietSeconds;
        EXPECT_EQ(line.indicatorColor, QString::fromUtf8(c.indicatorColor)) << c.quietSeconds;
        EXPECT_EQ(line.activityMark, QString::fromUtf8(c.mark)) << c.quietSeconds;
        EXPECT_EQ(line.activityMarkColor, QString::fromUtf8(c.markColor)) << c.quietSeconds;
        EXPECT_EQ(line.quietLabel, QString::fromUtf8(c.label)) << c.quietSeconds;
        EXPECT_EQ(line.quietLabelColor, QString::fromUtf8(c.labelColor)) << c.quietSeconds;
        EXPECT_EQ(line.running, QStringLiteral("Running 3h 4m"));
        EXPECT_EQ(line.title, QStringLiteral("Codex is working\u2026"));
    }
    // The optional phrase goes between "working" and the ellipsis.
    EXPECT_EQ(RunStatusText::workingLine(
                  QStringLiteral("Agent"), kNow.addSecs(10), kNow, QStringLiteral("on mini"), kNow)
                  .title,
        QStringLiteral("Agent is working on mini\u2026"));
    // A start ten seconds in the future gives 0s, not a negative time.
    EXPECT_EQ(RunStatusText::workingLine(
                  QStringLiteral("Agent"), kNow.addSecs(10), kNow, std::nullopt, kNow)
                  .running,
        QStringLiteral("Running 0s"));
}

TEST(RunStatusText, InlineDetail)
{
    // 750 seconds, shown as "12m 30s": below an hour the seconds are kept.
    const QDateTime started = kNow.addSecs(-(12 * 60 + 30));
    auto detail = RunStatusText::inlineDetail(QStringLiteral("Codex"), QStringLiteral("Running"),
        started, kNow.addSecs(-600), true, kNow);
    EXPECT_EQ(detail.summary, QStringLiteral("Codex \u00B7 Running"));
    EXPECT_EQ(detail.elapsed, QStringLiteral("\u00B7 12m 30s"));
    EXPECT_EQ(detail.quietMark, QStringLiteral("\u00B7 quiet"));
    EXPECT_EQ(detail.quietMarkColor, QStringLiteral("warning"));
    // One second short of the 600 that brought the quiet mark above, so the mark is empty.
    detail = RunStatusText::inlineDetail(QStringLiteral("Codex"), QStringLiteral("Running"),
        started, kNow.addSecs(-599), true, kNow);
    EXPECT_TRUE(detail.quietMark.isEmpty());
    // With the flag false only the summary is left: no elapsed time, and no quiet mark even after
    // 6000 quiet seconds.
    detail = RunStatusText::inlineDetail(
        QStringLiteral("Codex"), QStringLiteral("Done"), started, kNow.addSecs(-6000), false, kNow);
    EXPECT_EQ(
        detail, (RunStatusText::InlineDetail { QStringLiteral("Codex \u00B7 Done"), {}, {}, {} }));
}

TEST(PlanStripText, HeaderAndMarkers)
{
    // The fourth entry differs from a finished one only by its capital, so it adds to the total
    // but not to the finished count: 1/3 for the first three entries, 1/4 for all four.
    const QList<model::PlanEntry> entries { { QStringLiteral("1"), QStringLiteral("a"),
                                                QStringLiteral("completed"), {} },
        { QStringLiteral("2"), QStringLiteral("b"), QStringLiteral("in_progress"), {} },
        { QStringLiteral("3"), QStringLiteral("c"), QStringLiteral("pending"), {} },
        { QStringLiteral("4"), QStringLiteral("d"), QStringLiteral("Completed"), {} } };
    EXPECT_EQ(PlanStripText::header(entries.mid(0, 3)), QStringLiteral("Plan \u00B7 1/3"));
    EXPECT_EQ(PlanStripText::header(entries), QStringLiteral("Plan \u00B7 1/4"));
    using M = PlanStripText::Marker;
    EXPECT_EQ(PlanStripText::marker(QStringLiteral("completed")),
        (M { "checkmark.circle.fill", "acid" }));
    EXPECT_EQ(
        PlanStripText::marker(QStringLiteral("in_progress")), (M { "circle.dotted", "warning" }));
    EXPECT_EQ(PlanStripText::marker(QStringLiteral("pending")), (M { "circle", "dim" }));
    // A status that is not matched exactly gets the same empty circle as a pending one.
    EXPECT_EQ(PlanStripText::marker(QStringLiteral("Completed")), (M { "circle", "dim" }));
}

TEST(PermissionSheetText, ButtonsAndHeader)
{
    // Options are sorted by their kind, not by their label, and keep the order of the request.
    // Both flags are true for the allow_once button and false for the allow_always one.
    model::PermissionRequest request;
    request.options = { { QStringLiteral("o1"), QStringLiteral("Allow once"),
                            QStringLiteral("allow_once") },
        { QStringLiteral("o2"), QStringLiteral("Always allow"), QStringLiteral("allow_always") },
        { QStringLiteral("o3"), QStringLiteral("Deny"), QStringLiteral("reject_once") } };
    using B = PermissionSheetText::AllowButton;
    EXPECT_EQ(PermissionSheetText::allowButtons(request),
        (QList<B> { { "o1", "Allow once", true, true }, { "o2", "Always allow", false, false } }));
    EXPECT_EQ(PermissionSheetText::rejectOptionID(request), QStringLiteral("o3"));

    // Here the rejecting option comes first and is reject_always, which serves as the rejection
    // just as reject_once does. "Allow_once" with a capital is not a known kind and gets no
    // button.
    request.options
        = { { QStringLiteral("n"), QStringLiteral("No"), QStringLiteral("reject_always") },
              { QStringLiteral("a"), QStringLiteral("Always"), QStringLiteral("allow_always") },
              { QStringLiteral("x"), QStringLiteral("Odd"), QStringLiteral("Allow_once") } };
    EXPECT_EQ(
        PermissionSheetText::allowButtons(request), (QList<B> { { "a", "Always", false, false } }));
    EXPECT_EQ(PermissionSheetText::rejectOptionID(request), QStringLiteral("n"));
    // A kind that neither allows nor rejects gives no allow button and no rejecting option, so
    // callers must cope with both being empty.
    request.options
        = { { QStringLiteral("c"), QStringLiteral("Cancel"), QStringLiteral("cancel") } };
    EXPECT_TRUE(PermissionSheetText::allowButtons(request).isEmpty());
    EXPECT_FALSE(PermissionSheetText::rejectOptionID(request));

    // Without a known provider the header speaks of an agent in general.
    EXPECT_EQ(PermissionSheetText::header(std::nullopt), QStringLiteral("Agent needs permission"));
    EXPECT_EQ(PermissionSheetText::header(AgentProvider::claude),
        QStringLiteral("Claude needs permission"));
}

TEST(ProviderStatusText, HelpText)
{
    QMap<AgentProvider, model::ProviderUsage> usage;
    model::ProviderUsage codex;
    codex.provider = AgentProvider::codex;
    // Halfway between two whole numbers: the help text must round it up to 43%.
    codex.primaryUsedPercent = 42.5;
    usage.insert(AgentProvider::codex, codex);
    // A fixed locale, so number and date formats do not follow the machine's settings.
    const QLocale locale(QLocale::English, QLocale::UnitedStates);

    EXPECT_EQ(ProviderStatusText::providerHelp(
                  AgentProvider::codex, usage, model::ProviderRoutingMode::automatic, locale),
        QStringLiteral("ChatGPT / Codex: 43% used."));
    // No active provider, or one that never reported usage: the routing mode explains.
    EXPECT_EQ(ProviderStatusText::providerHelp(
                  std::nullopt, usage, model::ProviderRoutingMode::automatic, locale),
        QStringLiteral(
            "Use installed subscriptions first, then a local runtime, and only hand off when an "
            "allowance is exhausted."));
    // The usage map has no entry for this provider, so the text comes from the routing mode and
    // does not mention the provider asked about.
    EXPECT_EQ(ProviderStatusText::providerHelp(
                  AgentProvider::grok, usage, model::ProviderRoutingMode::kimi, locale),
        QStringLiteral("Always use the signed-in Kimi membership through Kimi Code."));

    model::ProviderUsage claude;
    claude.provider = AgentProvider::claude;
    // Reaching the limit is enough by itself: no percentage is set, and the text gives the limit
    // and the reset time.
    claude.exhausted = true;
    claude.resetsAt = QDateTime(QDate(2026, 3, 4), QTime(17, 5), Qt::LocalTime);
    usage.insert(AgentProvider::claude, claude);
    const QString expected = QStringLiteral("Claude: Limit reached. Resets ")
        + locale.toString(*claude.resetsAt, QLocale::ShortFormat) + u'.';
    EXPECT_EQ(ProviderStatusText::providerHelp(
                  AgentProvider::claude, usage, model::ProviderRoutingMode::automatic, locale),
        expected);
    // The expected text is built with the same locale call as the one under test, so this literal
    // date makes sure the format really is the short US one.
    EXPECT_TRUE(expected.contains(QStringLiteral("3/4/26"))) << expected.toStdString();

    // An entry that is present but holds no figures reads "Usage unavailable", unlike a missing
    // entry, which falls back to the routing mode's text.
    usage.insert(AgentProvider::glm, model::ProviderUsage { AgentProvider::glm });
    EXPECT_EQ(ProviderStatusText::providerHelp(
                  AgentProvider::glm, usage, model::ProviderRoutingMode::automatic, locale),
        QStringLiteral("GLM Coding Plan: Usage unavailable."));
    // Goes through all the modes, so a mode added without a help text fails here.
    for (const auto mode : model::allCases<model::ProviderRoutingMode>())
        EXPECT_FALSE(ProviderStatusText::routingHelp(mode).isEmpty());
    EXPECT_EQ(
        ProviderStatusText::providerPart(QStringLiteral("Codex")), QStringLiteral("\u00B7 Codex"));
}

TEST(MessageActions, RetryPrompt)
{
    const QList<ChatEntry> thread { labelEntry(QStringLiteral("a0"), ChatEntryKind::assistant),
        labelEntry(QStringLiteral("u1"), ChatEntryKind::user, QStringLiteral("first")),
        labelEntry(QStringLiteral("t1"), ChatEntryKind::tool),
        labelEntry(QStringLiteral("h1"), ChatEntryKind::thought),
        labelEntry(QStringLiteral("a1"), ChatEntryKind::assistant) };
    // The search goes back from the answer past the thought and the tool call to the nearest user
    // entry.
    EXPECT_EQ(MessageActions::retryPrompt(thread.at(4), &thread), QStringLiteral("first"));
    // An answer with no earlier prompt, one not in the conversation, or no conversation.
    EXPECT_FALSE(MessageActions::retryPrompt(thread.at(0), &thread));
    // An id that is not in the list gives no starting point for the search, so there is no prompt
    // even though the list contains one.
    EXPECT_FALSE(MessageActions::retryPrompt(
        labelEntry(QStringLiteral("zz"), ChatEntryKind::assistant), &thread));
    EXPECT_FALSE(MessageActions::retryPrompt(thread.at(4), nullptr));
    // A user entry is its own prompt and needs no conversation. The result holds an empty string,
    // which differs from having no result at all.
    EXPECT_EQ(MessageActions::retryPrompt(
                  labelEntry(QStringLiteral("u"), ChatEntryKind::user, QString()), nullptr),
        QString());
    // A tool entry offers no retry, although a user prompt stands right before it.
    EXPECT_FALSE(MessageActions::retryPrompt(thread.at(2), &thread));
}

TEST(MessageActions, ItemsByKindAndState)
{
    using A = MessageActions::Action;
    const QList<ChatEntry> thread { labelEntry(QStringLiteral("a0"), ChatEntryKind::assistant,
                                        QStringLiteral("Hello.")),
        labelEntry(QStringLiteral("u1"), ChatEntryKind::user, QStringLiteral("go")),
        labelEntry(QStringLiteral("a1"), ChatEntryKind::assistant, QStringLiteral("<br> **")) };
    MessageActions::Context context;
    // The context holds a pointer, not a copy, so the list has to outlive it.
    context.selectedThreadEntries = &thread;
    context.hasSelection = true;
    // Disables "Send again" alone: the item stays in the list greyed out, and the other items stay
    // enabled.
    context.canSubmitPrompt = false;

    auto user = MessageActions::items(thread.at(1), context);
    EXPECT_EQ(user,
        (QList<MessageActions::Item> { { A::copy, "doc.on.doc", "Copy", true },
            { A::editAndBranch, "pencil", "Edit and branch", true },
            { A::retry, "arrow.up.circle", "Send again", false },
            { A::retryWithAnotherProvider, "arrow.left.arrow.right", "Retry with another provider",
                true },
            { A::branch, "arrow.triangle.branch", "Branch conversation", true } }));

    // The first answer has no prompt before it: no retry; being read shows Stop reading.
    context.copied = true;
    // Matches the id of the entry asked about below, which turns its "Read aloud" item into "Stop
    // reading".
    context.speakingEntryID = QStringLiteral("a0");
    context.hasSelection = false;
    EXPECT_EQ(MessageActions::items(thread.at(0), context),
        (QList<MessageActions::Item> { { A::copy, "checkmark", "Copied", true },
            { A::readAloud, "stop.circle", "Stop reading", true } }));

    // Nothing to speak in an answer of only markup: Read aloud is disabled.
    context.copied = false;
    // The last answer follows the prompt "go", so it has a retry item, and being able to submit
    // makes that item enabled.
    context.canSubmitPrompt = true;
    const auto answer = MessageActions::items(thread.at(2), context);
    // Stops the test here on a wrong size, since at() below must not be given an index out of
    // range.
    ASSERT_EQ(answer.size(), 4);
    EXPECT_EQ(answer.at(1),
        (MessageActions::Item { A::readAloud, "speaker.wave.2", "Read aloud", false }));
    EXPECT_EQ(answer.at(2), (MessageActions::Item { A::retry, "arrow.clockwise", "Retry", true }));

    // The flag of an entry is the predicate's answer for that provider: true for Claude, false for
    // Grok. Providers the predicate turns down remain in the menu, so it has seven entries in a
    // fixed order whatever the answer.
    const auto menu
        = MessageActions::providerMenu([](AgentProvider p) { return p == AgentProvider::claude; });
    ASSERT_EQ(menu.size(), 7);
    EXPECT_EQ(
        menu.first(), (MessageActions::ProviderMenuEntry { AgentProvider::grok, "Grok", false }));
    EXPECT_EQ(
        menu.at(4), (MessageActions::ProviderMenuEntry { AgentProvider::claude, "Claude", true }));
    EXPECT_EQ(menu.last().title, QStringLiteral("Tasklet"));
}
