/*
 * Recognises a prompt that only asks how the running task is doing, and words the answer from
 * values already at hand, without calling an agent. SessionStatusQuery::matches() reduces the
 * prompt to lowercase words and tests them against fixed tables. SessionStatusReport::message()
 * picks a sentence by phase, adds a list of facts and takes its durations from
 * RunActivityTiming::elapsedLabel(). message() and quietLabel() share the two limits below, so
 * both change their wording at the same moment. The caller passes in the current time, and no
 * state is kept between calls.
 */
#include "model/SessionStatus.h"

#include <QStringList>

#include <array>

namespace kestrove::model {

namespace {
// In seconds. This must stay the smaller of the two: the longer limit is tested first, since a
// silence of 600 seconds passes this test as well.
constexpr double kQuietSeconds = 120;
constexpr double kStalledSeconds = 600;

// Compared with the cleaned words joined by single spaces, so entries are lowercase and hold no
// punctuation: "What's the status?" arrives as "what s the status".
const std::array<const char *, 11> kWholePhrases = {
    "status",
    "current status",
    "session status",
    "task status",
    "run status",
    "what is the status",
    "what s the status",
    "what is the session status",
    "what s the session status",
    "what is the task status",
    "what s the task status",
};
const std::array<const char *, 13> kSubjectWords = {
    "session",
    "task",
    "run",
    "agent",
    "model",
    "it",
    "you",
    "codex",
    "grok",
    "claude",
    "kimi",
    "glm",
    "tasklet",
};
// "working" and "running" stand here although matches() also tests them by name; otherwise the
// word that shows activity would itself reject the prompt.
const std::array<const char *, 11> kFillerWords = {
    "is",
    "are",
    "the",
    "this",
    "my",
    "still",
    "currently",
    "working",
    "running",
    "right",
    "now",
};

template <std::size_t N> bool listed(const std::array<const char *, N> &words, const QString &word)
{
    for (const char *w : words) {
        if (word == QLatin1String(w))
            return true;
    }
    return false;
}

// Combining marks count as part of a word, so an accent held as its own code point does not split
// the word in two.
bool isLetterMarkOrNumber(char32_t codePoint)
{
    switch (QChar::category(codePoint)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

// Seconds from `from` to `to`, with the fraction.
double secondsBetween(const QDateTime &from, const QDateTime &to)
{
    return double(from.msecsTo(to)) / 1000.0;
}
} // namespace

bool SessionStatusQuery::matches(const QString &prompt)
{
    // Whole code points rather than UTF-16 units: half of a surrogate pair is no letter by itself
    // and would become a space.
    const QList<uint> codePoints = prompt.toLower().toUcs4();
    QString cleaned;
    cleaned.reserve(prompt.size());
    for (uint cp : codePoints) {
        if (isLetterMarkOrNumber(char32_t(cp)))
            cleaned += QString::fromUcs4(reinterpret_cast<const char32_t *>(&cp), 1);
        else
            cleaned += QLatin1Char(' ');
    }
    const QStringList words = cleaned.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // A prompt of punctuation alone leaves no words, and first() below needs one.
    if (words.isEmpty() || words.size() > 9)
        return false;
    // Tested before the first word is, because none of these phrases begins with "is" or "are".
    if (listed(kWholePhrases, words.join(QLatin1Char(' '))))
        return true;
    if (words.first() != QLatin1String("is") && words.first() != QLatin1String("are"))
        return false;
    // One unlisted word rejects the prompt. "Is the agent still running?" has a subject and an
    // activity and matches; "Is the build running?" stops at "build"; "Is it right?" names no
    // activity.
    bool activity = false;
    bool subject = false;
    for (const QString &word : words) {
        if (word == QLatin1String("working") || word == QLatin1String("running"))
            activity = true;
        const bool isSubject = listed(kSubjectWords, word);
        subject = subject || isSubject;
        if (!isSubject && !listed(kFillerWords, word))
            return false;
    }
    return activity && subject;
}

QString SessionStatusReport::message(const QDateTime &now) const
{
    const QString name = providerLabel ? *providerLabel : QStringLiteral("The agent");
    const bool hasActivity = lastActivityAt.has_value();
    const double q = hasActivity ? secondsBetween(*lastActivityAt, now) : 0;

    QString sentence;
    switch (phase) {
    case SessionStatusPhase::idle:
        sentence = QStringLiteral("No task is currently running in this session.");
        break;
    case SessionStatusPhase::connecting:
        sentence = QStringLiteral("The session is starting ") + name + QLatin1Char('.');
        break;
    case SessionStatusPhase::working:
        // Longest silence first: 700 seconds takes this branch, 300 the next, and 30 seconds or no
        // recorded activity the plain answer.
        if (hasActivity && q >= kStalledSeconds)
            sentence = name
                + QStringLiteral(" is still marked as running, but it has not produced new "
                                 "activity recently and may need attention.");
        else if (hasActivity && q >= kQuietSeconds)
            sentence = QStringLiteral("Yes\u2014") + name
                + QStringLiteral(" is still marked as working, but activity is currently quiet.");
        else
            sentence = QStringLiteral("Yes\u2014") + name + QStringLiteral(" is still working.");
        break;
    case SessionStatusPhase::waitingApproval:
        sentence = name + QStringLiteral(" is paused and waiting for your approval.");
        break;
    case SessionStatusPhase::completed:
        sentence
            = QStringLiteral("No task is currently running. The last task completed successfully.");
        break;
    case SessionStatusPhase::interrupted:
        sentence = QStringLiteral("No task is currently running. The previous task was interrupted "
                                  "when kestrove restarted.");
        break;
    case SessionStatusPhase::failed:
        sentence = QStringLiteral("No\u2014the session needs attention.");
        break;
    }

    QStringList facts;
    // The phases with a task under way. In the others the time since startedAt would go on growing
    // after the task's end, so no running time is given.
    const bool live = phase == SessionStatusPhase::connecting
        || phase == SessionStatusPhase::working || phase == SessionStatusPhase::waitingApproval;
    if (live && startedAt)
        facts << QStringLiteral("- **Running:** ")
                + RunActivityTiming::elapsedLabel(*startedAt, now);
    // Uses the same q and limits as the sentence above, so the two agree: after 150 seconds both
    // call the task quiet, here as "Quiet for 2m 30s".
    if (phase == SessionStatusPhase::working && lastActivityAt) {
        QString activity;
        const QString elapsed = RunActivityTiming::elapsedLabel(*lastActivityAt, now);
        if (q >= kStalledSeconds)
            activity = QStringLiteral("No new activity for ") + elapsed;
        else if (q >= kQuietSeconds)
            activity = QStringLiteral("Quiet for ") + elapsed;
        else
            activity = QStringLiteral("Active now");
        facts << QStringLiteral("- **Activity:** ") + activity;
    }
    if (detail && !detail->isEmpty())
        facts << QStringLiteral("- **Attention:** ") + *detail;
    // Zero or less adds no line; 1 gives "1 prompt waiting" and 3 gives "3 prompts waiting".
    if (queuedPromptCount >= 1) {
        facts << QStringLiteral("- **Queue:** %1 prompt%2 waiting")
                     .arg(queuedPromptCount)
                     .arg(queuedPromptCount == 1 ? QString() : QStringLiteral("s"));
    }

    QStringList paragraphs { sentence };
    // Single newlines keep the facts together as one Markdown list, while the blank lines added
    // below separate paragraphs. Without facts no empty paragraph is left.
    if (!facts.isEmpty())
        paragraphs << facts.join(QLatin1Char('\n'));
    paragraphs << QStringLiteral(
        "This status came directly from kestrove and did not wait for or interrupt the agent.");
    return paragraphs.join(QStringLiteral("\n\n"));
}

QString RunActivityTiming::elapsedLabel(const QDateTime &since, const QDateTime &now)
{
    const qint64 t = since.msecsTo(now) / 1000; // truncated toward zero
    const qint64 s = t < 0 ? 0 : t;
    // Only the two largest units are shown: 3725 seconds give "1h 2m", dropping the last 5, and
    // 125 give "2m 5s".
    if (t >= 3600)
        return QStringLiteral("%1h %2m").arg(s / 3600).arg((s % 3600) / 60);
    if (s >= 60)
        return QStringLiteral("%1m %2s").arg(s / 60).arg(s % 60);
    return QStringLiteral("%1s").arg(s);
}

std::optional<QString> RunActivityTiming::quietLabel(
    const QDateTime &lastActivityAt, const QDateTime &now)
{
    if (!lastActivityAt.isValid() || !now.isValid())
        return std::nullopt;
    const double q = secondsBetween(lastActivityAt, now);
    // Activity dated after `now` gets no label, where elapsedLabel() would turn the negative time
    // into "0s".
    if (q < 0)
        return std::nullopt;
    if (q >= kStalledSeconds)
        return QStringLiteral("No new activity for ") + elapsedLabel(lastActivityAt, now);
    if (q >= kQuietSeconds)
        return QStringLiteral("Quiet for ") + elapsedLabel(lastActivityAt, now);
    return std::nullopt;
}

} // namespace kestrove::model
