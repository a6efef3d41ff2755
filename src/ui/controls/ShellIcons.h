#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace kestrove::ui::controls {

// The one table from the symbol names the views speak of ("sidebar.left", "doc.on.doc")
// to icons of the desktop theme (breeze).
class ShellIcons : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    // The theme icon for a symbol name; "" for a symbol the table does not know.
    static QString iconFor(const QString &symbol);
    // Every symbol name the table knows, sorted (the icon sheet lists them all).
    static QStringList allSymbols();
    // Points the icon loader at the desktop's icon folders and selects the dark breeze
    // theme; called before any window loads.
    static void installTheme();
    Q_INVOKABLE QString name(const QString &symbol) const { return iconFor(symbol); }
    // The address a view's image takes for a theme icon: drawn by the icon's own engine
    // (the SVG renderer for the desktop theme), not decoded as an image file. Empty for "".
    Q_INVOKABLE QUrl source(const QString &iconName) const;
    // The singleton is made once per engine, only here (the engine prefers a public default
    // constructor); it gives that engine the icons' image provider.
    static ShellIcons *create(QQmlEngine *engine, QJSEngine *);
    Q_INVOKABLE QStringList symbols() const { return allSymbols(); }

private:
    ShellIcons() = default;
};

} // namespace kestrove::ui::controls
