/*
 * Sets up the icon theme for Qt and translates the interface's symbol names into icon names of
 * that theme. The two halves meet only in the theme: iconFor() returns a bare name, and the icon
 * is found when QIcon looks that name up in the theme and search paths that installTheme() set.
 * installTheme() therefore belongs before the first icon is requested by name. Neither method
 * checks that an icon exists.
 */
#include "ui/shell/ShellIcons.h"

#include <QHash>
#include <QIcon>
#include <QStandardPaths>

namespace kestrove::ui::shell {

// Changes QIcon settings that hold for the whole process. Running it twice adds no path again,
// since folders already listed are skipped.
void ShellIcons::installTheme()
{
    // Begins with the current list because setThemeSearchPaths() replaces the whole list; starting
    // empty would drop the paths Qt already searches.
    QStringList paths = QIcon::themeSearchPaths();
    // GenericDataLocation gives the shared data folders in order of priority, on Linux typically
    // the user's own before /usr/share. Appending keeps the paths Qt already had ahead of the new
    // ones.
    for (const QString &folder :
        QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        // For /usr/share this gives /usr/share/icons, so the theme set below is looked for in
        // /usr/share/icons/breeze-dark. A folder that does not exist is added all the same.
        const QString icons = folder + QStringLiteral("/icons");
        if (!paths.contains(icons))
            paths.append(icons);
    }
    QIcon::setThemeSearchPaths(paths);
    // The names in iconFor() are looked up in this theme, so choosing another one means checking
    // the table against it.
    QIcon::setThemeName(QStringLiteral("breeze-dark"));
}

// Matches the whole symbol, case included: "mic" gives "audio-input-microphone", while a spelling
// that is not in the table gives an empty string. Translate a symbol once only: "folder.fill"
// gives "folder", and passing that in again gives "folder-open".
QString ShellIcons::iconFor(const QString &symbol)
{
    // Built on the first call and only read afterwards. Symbols may share an icon, as
    // "arrow.clockwise" and "arrow.triangle.2.circlepath" both give "view-refresh", so a name
    // cannot be turned back into its symbol. Keep the keys unique: if one is listed twice, the
    // later entry wins without a warning.
    static const QHash<QString, QString> table {
        { QStringLiteral("sidebar.left"), QStringLiteral("sidebar-expand-left") },
        { QStringLiteral("sidebar.trailing"), QStringLiteral("view-right-close") },
        { QStringLiteral("magnifyingglass"), QStringLiteral("system-search") },
        { QStringLiteral("square.and.pencil"), QStringLiteral("document-edit") },
        { QStringLiteral("arrow.clockwise"), QStringLiteral("view-refresh") },
        { QStringLiteral("arrow.triangle.2.circlepath"), QStringLiteral("view-refresh") },
        { QStringLiteral("rectangle.portrait.and.arrow.right"), QStringLiteral("system-log-out") },
        { QStringLiteral("arrow.triangle.branch"), QStringLiteral("vcs-branch") },
        { QStringLiteral("folder"), QStringLiteral("folder-open") },
        { QStringLiteral("folder.fill"), QStringLiteral("folder") },
        { QStringLiteral("folder.badge.plus"), QStringLiteral("folder-new") },
        { QStringLiteral("ellipsis.circle"), QStringLiteral("overflow-menu") },
        { QStringLiteral("checkmark.circle.fill"), QStringLiteral("emblem-ok-symbolic") },
        { QStringLiteral("checkmark"), QStringLiteral("checkmark") },
        { QStringLiteral("circle"), QStringLiteral("") },
        { QStringLiteral("doc.on.doc"), QStringLiteral("edit-copy") },
        { QStringLiteral("square.and.arrow.up"), QStringLiteral("document-share") },
        { QStringLiteral("pin"), QStringLiteral("pin") },
        { QStringLiteral("pencil"), QStringLiteral("edit-rename") },
        { QStringLiteral("archivebox"), QStringLiteral("archive-insert") },
        { QStringLiteral("trash"), QStringLiteral("edit-delete") },
        { QStringLiteral("desktopcomputer"), QStringLiteral("computer") },
        { QStringLiteral("chevron.down"), QStringLiteral("arrow-down") },
        { QStringLiteral("chevron.right"), QStringLiteral("arrow-right") },
        { QStringLiteral("bubble.left.and.bubble.right.fill"), QStringLiteral("dialog-messages") },
        { QStringLiteral("sparkles.rectangle.stack.fill"),
            QStringLiteral("view-media-visualization") },
        { QStringLiteral("desktopcomputer.and.macbook"), QStringLiteral("computer") },
        { QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("data-warning") },
        { QStringLiteral("xmark"), QStringLiteral("window-close") },
        { QStringLiteral("plus"), QStringLiteral("list-add") },
        { QStringLiteral("arrow.up"), QStringLiteral("arrow-up") },
        { QStringLiteral("point.3.connected.trianglepath.dotted"),
            QStringLiteral("network-connect") },
        { QStringLiteral("key.slash"), QStringLiteral("object-locked") },
        { QStringLiteral("checkmark.shield"), QStringLiteral("security-high") },
        { QStringLiteral("checkmark.shield.fill"), QStringLiteral("security-high") },
        { QStringLiteral("arrow.down.circle.fill"), QStringLiteral("download") },
        { QStringLiteral("clock.fill"), QStringLiteral("chronometer") },
        { QStringLiteral("mic"), QStringLiteral("audio-input-microphone") },
        // The sidebar's and the palette's symbols.
        { QStringLiteral("bubble.left.and.bubble.right"), QStringLiteral("dialog-messages") },
        { QStringLiteral("bubble.left"), QStringLiteral("dialog-messages") },
        { QStringLiteral("chevron.left.forwardslash.chevron.right"), QStringLiteral("code-context") },
        { QStringLiteral("sparkles"), QStringLiteral("tools-wizard") },
        { QStringLiteral("bolt.fill"), QStringLiteral("system-run") },
        { QStringLiteral("pin.fill"), QStringLiteral("pin") },
        { QStringLiteral("pin.slash"), QStringLiteral("window-unpin") },
        { QStringLiteral("gearshape.fill"), QStringLiteral("configure") },
        { QStringLiteral("exclamationmark.circle.fill"), QStringLiteral("emblem-important") },
        { QStringLiteral("stop.circle"), QStringLiteral("media-playback-stop") },
        { QStringLiteral("stop.circle.fill"), QStringLiteral("media-playback-stop") },
        { QStringLiteral("photo.on.rectangle.angled"), QStringLiteral("view-preview") },
        { QStringLiteral("person.fill"), QStringLiteral("user-identity") },
        { QStringLiteral("info.circle"), QStringLiteral("dialog-information") },
        { QStringLiteral("text.cursor"), QStringLiteral("insert-text") },
        { QStringLiteral("arrow.down"), QStringLiteral("arrow-down") },
        { QStringLiteral("speaker.wave.2"), QStringLiteral("audio-volume-high") },
        { QStringLiteral("hammer.fill"), QStringLiteral("tools") },
        { QStringLiteral("list.bullet.clipboard.fill"), QStringLiteral("view-pim-tasks") },
        { QStringLiteral("doc.text.magnifyingglass"), QStringLiteral("edit-find") },
        { QStringLiteral("checkmark.bubble"), QStringLiteral("checkmark") },
        { QStringLiteral("terminal"), QStringLiteral("utilities-terminal") },
        { QStringLiteral("bolt.horizontal.circle"), QStringLiteral("network-connect") },
        { QStringLiteral("xmark.circle.fill"), QStringLiteral("edit-clear") },
        { QStringLiteral("return"), QStringLiteral("key-enter") },
        { QStringLiteral("arrow.down.to.line"), QStringLiteral("download") },
        { QStringLiteral("text.badge.star"), QStringLiteral("bookmarks") },
        { QStringLiteral("moon.stars.fill"), QStringLiteral("weather-clear-night") },
        { QStringLiteral("cube.transparent.fill"), QStringLiteral("games-config-board") },
        { QStringLiteral("circle.hexagongrid.fill"), QStringLiteral("code-block") },
        { QStringLiteral("cloud.fill"), QStringLiteral("weather-overcast") },
    };
    // value() gives a default-constructed QString for a missing key, so a new symbol needs its own
    // row above before it can show an icon.
    return table.value(symbol);
}

} // namespace kestrove::ui::shell
