/*
 * Words the status of a run from its timestamps and a caller-supplied current time, keeping no
 * state between calls. quietLevel() grades the silence since the last activity, and both the
 * working line and the inline detail take their warning from its level 2, so the two views change
 * over at the same moment.
 */
#include "ui/common/RunStatusText.h"

#include "model/SessionStatus.h"

namespace kestrove::ui::RunStatusText {

namespace {

constexpr qint64 kQuietMilliseconds = 120 * 1000;
constexpr qint64 kWarningMilliseconds = 600 * 1000;

// Milliseconds of quiet; absent when either time is unknown.
std::optional<qint64> quietTime(const QDateTime &lastActivityAt, const QDateTime &now)
{
    if (!lastActivityAt.isValid() || !now.isValid())
        return std::nullopt;
    return lastActivityAt.msecsTo(now);
}

} // namespace

int quietLevel(const QDateTime &lastActivityAt, const QDateTime &now)
{
    const auto quiet = quietTime(lastActivityAt, now);
    // An unknown time counts as not quiet, and so does a negative span from an activity in the
    // future. At 119,999 ms the level is 0, at 120,000 it is 1, and at 600,000 it becomes 2.
    if (!quiet || *quiet < kQuietMilliseconds)
        return 0;
    return *quiet < kWarningMilliseconds ? 1 : 2;
}

WorkingLine workingLine(const QString &providerLabel, const QDateTime &startedAt,
    const QDateTime &lastActivityAt, const std::optional<QString> &locationSuffix,
    const QDateTime &now)
{
    WorkingLine line;
    line.quietLevel = quietLevel(lastActivityAt, now);
    if (line.quietLevel == 2) {
        line.indicatorIcon = QStringLiteral("exclamationmark.triangle.fill");
        line.indicatorColor = QStringLiteral("warning");
    } else {
        line.indicatorColor = QStringLiteral("acid");
    }
    line.title = providerLabel + QStringLiteral(" is working");
    // The suffix goes in before the ellipsis and brings no leading space of its own: "on laptop"
    // gives "Codex is working on laptop…".
    if (locationSuffix)
        line.title += u' ' + *locationSuffix;
    line.title += QChar(0x2026);
    line.running
        = QStringLiteral("Running ") + model::RunActivityTiming::elapsedLabel(startedAt, now);
    // RunActivityTiming decides whether there is a quiet label, while the level above only picks
    // its colour. Its threshold has to agree with kQuietMilliseconds, or "Active now" could appear
    // beside a non-zero level.
    const auto quietLabel = model::RunActivityTiming::quietLabel(lastActivityAt, now);
    if (!quietLabel) {
        line.activityMark = QStringLiteral("\u00B7 Active now");
        line.activityMarkColor = QStringLiteral("acidSoft");
    } else {
        line.activityMark = QStringLiteral("\u00B7");
        line.activityMarkColor = QStringLiteral("dim");
        line.quietLabel = *quietLabel;
        line.quietLabelColor
            = line.quietLevel == 2 ? QStringLiteral("warning") : QStringLiteral("dim");
    }
    return line;
}

InlineDetail inlineDetail(const QString &prefix, const QString &statusLabel,
    const QDateTime &startedAt, const QDateTime &lastActivityAt, bool isActive,
    const QDateTime &now)
{
    InlineDetail detail;
    detail.summary = prefix + QStringLiteral(" \u00B7 ") + statusLabel;
    // A run that is not active keeps the summary alone, with the other fields empty.
    if (!isActive)
        return detail;
    detail.elapsed
        = QStringLiteral("\u00B7 ") + model::RunActivityTiming::elapsedLabel(startedAt, now);
    // Level 1 adds no mark here: 300 s of quiet shows nothing, 720 s shows the mark.
    if (quietLevel(lastActivityAt, now) == 2) {
        detail.quietMark = QStringLiteral("\u00B7 quiet");
        detail.quietMarkColor = QStringLiteral("warning");
    }
    return detail;
}

} // namespace kestrove::ui::RunStatusText
