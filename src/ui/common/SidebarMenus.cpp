/*
 * Turns the loosely typed menu maps that presenters build into the value types QML reads. Both
 * fromMenu functions go key by key through two helpers, which settle what a missing entry becomes.
 * Nothing is reported for a misspelt or missing key: the field just takes its fallback, so the
 * keys here and in the presenters must match.
 */
#include "ui/common/SidebarMenus.h"

namespace kestrove::ui::sidebar {

namespace {

// A text left out or empty takes `otherwise`.
QString text(const QVariantMap &menu, const char *key, const QString &otherwise = {})
{
    const QString value = menu.value(QLatin1String(key)).toString();
    return value.isEmpty() ? otherwise : value;
}

bool flag(const QVariantMap &menu, const char *key, bool otherwise)
{
    // Looks for the key itself instead of testing its value, so an explicit false is kept:
    // showsFork sent as false stays false, while left out it becomes true.
    const auto it = menu.constFind(QLatin1String(key));
    return it == menu.cend() ? otherwise : it->toBool();
}

} // namespace

ThreadMenuState ThreadMenuState::fromMenu(const QVariantMap &menu)
{
    ThreadMenuState s;
    s.title = text(menu, "title");
    s.showsPin = flag(menu, "showsPin", false);
    s.pinAfterRename = flag(menu, "pinAfterRename", false);
    s.pinTitle = text(menu, "pinTitle");
    s.renameTitle = text(menu, "renameTitle");
    s.showsFork = flag(menu, "showsFork", true);
    s.forkTitle = text(menu, "forkTitle");
    s.moveEnabled = flag(menu, "moveEnabled", false);
    // A missing list yields no destinations and the presenter's order is kept; an entry that is
    // not a map still adds a destination, with empty id and label.
    for (const QVariant &entry : menu.value(QStringLiteral("moveDestinations")).toList()) {
        const QVariantMap destination = entry.toMap();
        s.moveDestinations.append({ destination.value(QStringLiteral("id")).toString(),
            destination.value(QStringLiteral("label")).toString() });
    }
    s.isArchived = flag(menu, "isArchived", false);
    s.archiveTitle = text(menu, "archiveTitle");
    s.archiveEnabled = flag(menu, "archiveEnabled", false);
    s.deleteTitle = text(menu, "deleteTitle");
    s.deleteEnabled = flag(menu, "deleteEnabled", false);
    // No fallback words here: an empty title is what makes confirmsDelete() false, so a default
    // would make it true for every menu.
    s.deleteConfirmTitle = text(menu, "deleteConfirmTitle");
    s.deleteConfirmMessage = text(menu, "deleteConfirmMessage");
    s.deleteConfirmButton = text(menu, "deleteConfirmButton");
    s.renameAlertTitle = text(menu, "renameAlertTitle");
    s.renamePlaceholder = text(menu, "renamePlaceholder");
    s.renameMessage = text(
        menu, "renameMessage", QStringLiteral("Use a short name that describes the outcome."));
    return s;
}

ProjectMenuState ProjectMenuState::fromMenu(const QVariantMap &menu)
{
    ProjectMenuState s;
    s.hasMenu = flag(menu, "hasMenu", true);
    s.isPinned = flag(menu, "isPinned", false);
    s.pinTitle = text(menu, "pinTitle");
    s.instructionsEnabled = flag(menu, "instructionsEnabled", true);
    s.archiveEnabled = flag(menu, "archiveEnabled", false);
    s.archiveTitle = text(menu, "archiveTitle");
    s.archiveMessage = text(menu, "archiveMessage",
        QStringLiteral("Finished conversations move to Archived. Project files are unchanged, "
                       "and you can restore any conversation later."));
    s.showsRemove = flag(menu, "showsRemove", true);
    return s;
}

} // namespace kestrove::ui::sidebar
