#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace kestrove::ui::RunStatusText {

// How long a run has been quiet: 0 below 120 s (or when the last activity lies in the
// future), 1 from 120 s, 2 from 600 s.
int quietLevel(const QDateTime &lastActivityAt, const QDateTime &now);

// The live two-line status of a working agent, redrawn every second. Views read its fields
// by name, so they are typed properties rather than map keys.
struct WorkingLine
{
    Q_GADGET
    QML_VALUE_TYPE(workingLine)
    Q_PROPERTY(int quietLevel MEMBER quietLevel FINAL)
    Q_PROPERTY(QString indicatorIcon MEMBER indicatorIcon FINAL)
    Q_PROPERTY(QString indicatorColor MEMBER indicatorColor FINAL)
    Q_PROPERTY(QString title MEMBER title FINAL)
    Q_PROPERTY(QString running MEMBER running FINAL)
    Q_PROPERTY(QString activityMark MEMBER activityMark FINAL)
    Q_PROPERTY(QString activityMarkColor MEMBER activityMarkColor FINAL)
    Q_PROPERTY(QString quietLabel MEMBER quietLabel FINAL)
    Q_PROPERTY(QString quietLabelColor MEMBER quietLabelColor FINAL)
public:
    int quietLevel = 0;
    // At level 2 the "exclamationmark.triangle.fill" icon in "warning"; otherwise no icon
    // and a spinner tinted "acid".
    QString indicatorIcon;
    QString indicatorColor;
    QString title; // "Codex is working…"
    QString running; // "Running 1m 5s"
    // "· Active now" in "acidSoft" while not quiet; else "·" in "dim" followed by the
    // quiet label in "dim" (level 1) or "warning" (level 2).
    QString activityMark;
    QString activityMarkColor;
    QString quietLabel;
    QString quietLabelColor;

    bool operator==(const WorkingLine &) const = default;
};
WorkingLine workingLine(const QString &providerLabel, const QDateTime &startedAt,
    const QDateTime &lastActivityAt, const std::optional<QString> &locationSuffix,
    const QDateTime &now);

// The one-line summary of a run in lists, redrawn every fifteen seconds.
struct InlineDetail
{
    Q_GADGET
    QML_VALUE_TYPE(runInlineDetail)
    Q_PROPERTY(QString summary MEMBER summary FINAL)
    Q_PROPERTY(QString elapsed MEMBER elapsed FINAL)
    Q_PROPERTY(QString quietMark MEMBER quietMark FINAL)
    Q_PROPERTY(QString quietMarkColor MEMBER quietMarkColor FINAL)
public:
    QString summary; // "Codex · Running"
    QString elapsed; // "· 12m 30s" while active, else empty
    QString quietMark; // "· quiet" from 600 s of quiet while active, else empty
    QString quietMarkColor; // "warning" with the mark

    bool operator==(const InlineDetail &) const = default;
};
InlineDetail inlineDetail(const QString &prefix, const QString &statusLabel,
    const QDateTime &startedAt, const QDateTime &lastActivityAt, bool isActive,
    const QDateTime &now);

} // namespace kestrove::ui::RunStatusText
