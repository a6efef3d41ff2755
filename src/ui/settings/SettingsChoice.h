#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kestrove::ui::settings {

// One card of a choice between modes (routing, approval): the raw mode it picks, its title,
// symbol and detail, whether it is the current one, and the theme members it is drawn in
// when picked (empty: the card's own).
struct SettingsChoice
{
    Q_GADGET
    QML_VALUE_TYPE(settingsChoice)
    Q_PROPERTY(QString mode MEMBER mode FINAL)
    Q_PROPERTY(QString title MEMBER title FINAL)
    Q_PROPERTY(QString icon MEMBER icon FINAL)
    Q_PROPERTY(QString detail MEMBER detail FINAL)
    Q_PROPERTY(bool selected MEMBER selected FINAL)
    Q_PROPERTY(QString accent MEMBER accent FINAL)
    Q_PROPERTY(QString border MEMBER border FINAL)
public:
    QString mode;
    QString title;
    QString icon;
    QString detail;
    bool selected = false;
    QString accent;
    QString border;

    bool operator==(const SettingsChoice &) const = default;
};

} // namespace kestrove::ui::settings
