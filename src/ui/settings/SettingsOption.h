#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kestrove::ui::settings {

// One entry of a drop-down: the raw value it stores and its label.
struct SettingsOption
{
    Q_GADGET
    QML_VALUE_TYPE(settingsOption)
    Q_PROPERTY(QString value MEMBER value FINAL)
    Q_PROPERTY(QString label MEMBER label FINAL)
public:
    QString value;
    QString label;

    bool operator==(const SettingsOption &) const = default;
};

} // namespace kestrove::ui::settings
