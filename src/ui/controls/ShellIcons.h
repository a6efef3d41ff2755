#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <utility>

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
    // Draws these theme icons (name, side in points, at the screen's pixel ratio) now, as
    // the icons' image provider draws them when a view asks, and keeps each until a view
    // asks for it: the program draws the ones its window shows first while the loading
    // thread compiles the window's views. GUI thread only, as the provider.
    static void drawAhead(const QList<std::pair<QString, int>> &icons, qreal devicePixelRatio);
    // Lets go of the icons drawn ahead that no view has asked for.
    static void forgetDrawnAhead();
    // How many icons drawn ahead no view has asked for yet.
    static qsizetype drawnAheadCount();

private:
    ShellIcons() = default;
};

} // namespace kestrove::ui::controls
