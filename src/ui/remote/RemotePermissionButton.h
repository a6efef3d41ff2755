#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kestrove::ui::remote {

// One answer of the remote permission card: the option it sends, its name, and whether it
// allows (drawn in the accent) or rejects.
struct RemotePermissionButton
{
    Q_GADGET
    QML_VALUE_TYPE(remotePermissionButton)
    Q_PROPERTY(QString optionID MEMBER optionID FINAL)
    Q_PROPERTY(QString name MEMBER name FINAL)
    Q_PROPERTY(bool allow MEMBER allow FINAL)
public:
    QString optionID;
    QString name;
    bool allow = false;

    bool operator==(const RemotePermissionButton &) const = default;
};

} // namespace kestrove::ui::remote
