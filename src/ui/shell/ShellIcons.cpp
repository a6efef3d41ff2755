#include "ui/shell/ShellIcons.h"

#include <QHash>
#include <QIcon>
#include <QStandardPaths>

namespace kestrove::ui::shell {

void ShellIcons::installTheme()
{
    QStringList paths = QIcon::themeSearchPaths();
    for (const QString &folder :
        QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        const QString icons = folder + QStringLiteral("/icons");
        if (!paths.contains(icons))
            paths.append(icons);
    }
    QIcon::setThemeSearchPaths(paths);
    QIcon::setThemeName(QStringLiteral("breeze-dark"));
}

QString ShellIcons::iconFor(const QString &symbol)
{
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
        // The task inspector.
        { QStringLiteral("sidebar.right"), QStringLiteral("view-right-new") },
        { QStringLiteral("eye"), QStringLiteral("view-preview") },
        { QStringLiteral("eye.slash"), QStringLiteral("view-hidden") },
        { QStringLiteral("clock.arrow.circlepath"), QStringLiteral("chronometer") },
        { QStringLiteral("clock"), QStringLiteral("clock") },
        { QStringLiteral("shippingbox"), QStringLiteral("package") },
        { QStringLiteral("square.stack.3d.up.fill"), QStringLiteral("view-split-left-right") },
        { QStringLiteral("doc.badge.gearshape"), QStringLiteral("code-context") },
        { QStringLiteral("terminal"), QStringLiteral("dialog-scripts") },
        { QStringLiteral("bookmark.fill"), QStringLiteral("bookmark-new") },
        { QStringLiteral("arrow.uturn.backward"), QStringLiteral("edit-undo") },
        { QStringLiteral("arrow.up.forward"), QStringLiteral("go-next") },
        { QStringLiteral("arrow.up.forward.app"), QStringLiteral("document-open") },
        { QStringLiteral("checkmark.bubble"), QStringLiteral("dialog-ok") },
        { QStringLiteral("checkmark.circle"), QStringLiteral("dialog-ok") },
        { QStringLiteral("person.2.wave.2"), QStringLiteral("dialog-messages") },
        { QStringLiteral("text.bubble"), QStringLiteral("edit-comment") },
        { QStringLiteral("arrow.left.arrow.right"), QStringLiteral("view-split-left-right") },
        { QStringLiteral("gauge.with.dots.needle.33percent"), QStringLiteral("speedometer") },
        { QStringLiteral("photo"), QStringLiteral("image-x-generic") },
        { QStringLiteral("film"), QStringLiteral("video-x-generic") },
        { QStringLiteral("doc.richtext"), QStringLiteral("application-pdf") },
        { QStringLiteral("safari"), QStringLiteral("text-html") },
        { QStringLiteral("doc.text"), QStringLiteral("text-x-generic") },
        { QStringLiteral("doc"), QStringLiteral("text-x-generic") },
        { QStringLiteral("sparkles"), QStringLiteral("applications-science") },
        { QStringLiteral("moon.stars.fill"), QStringLiteral("cpu") },
        { QStringLiteral("cube.transparent.fill"), QStringLiteral("office-chart-ring") },
        { QStringLiteral("circle.hexagongrid.fill"), QStringLiteral("globe") },
        { QStringLiteral("cloud.fill"), QStringLiteral("folder-cloud") },
    };
    return table.value(symbol);
}

} // namespace kestrove::ui::shell
