#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kestrove::ui::sidebar {

// One run of the activity inbox as its row draws it. `symbol` is "spinner", "approval",
// "completed", "cancelled" or "failed".
struct ActivityRow
{
    Q_GADGET
    QML_VALUE_TYPE(activityRow)
    Q_PROPERTY(QString runId MEMBER runId FINAL)
    Q_PROPERTY(QString threadTitle MEMBER threadTitle FINAL)
    Q_PROPERTY(QString detail MEMBER detail FINAL)
    Q_PROPERTY(bool quiet MEMBER quiet FINAL)
    Q_PROPERTY(QString symbol MEMBER symbol FINAL)
public:
    QString runId;
    QString threadTitle;
    QString detail;
    bool quiet = false;
    QString symbol;

    const QString &key() const { return runId; }
    bool operator==(const ActivityRow &) const = default;
};

} // namespace kestrove::ui::sidebar
