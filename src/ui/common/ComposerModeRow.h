#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kestrove::ui::composer {

// One entry of the composer's mode menus (approval, workflow): the raw mode it picks, its
// title (with a check mark when current) and its symbol.
struct ComposerModeRow
{
    Q_GADGET
    QML_VALUE_TYPE(composerModeRow)
    Q_PROPERTY(QString mode MEMBER mode FINAL)
    Q_PROPERTY(QString title MEMBER title FINAL)
    Q_PROPERTY(QString symbol MEMBER symbol FINAL)
public:
    QString mode;
    QString title;
    QString symbol;

    bool operator==(const ComposerModeRow &) const = default;
};

} // namespace kestrove::ui::composer
