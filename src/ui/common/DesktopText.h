#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kestrove::ui::common {

// The desktop's words for the views: `DesktopText.say("Reveal Project in Finder")` is the
// text as this desktop says it, from the one table the rest of the program reads.
class DesktopText : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    Q_INVOKABLE static QString say(const QString &text);
};

} // namespace kestrove::ui::common
