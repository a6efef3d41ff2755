/*
 * Layout arithmetic for the conversation pane and its inspector, and the lookup of an attachment's
 * file. The functions hold no state; only `attachmentLocation` touches the file system.
 */
#include "ui/common/ConversationPaneRules.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace kestrove::ui::ConversationPaneRules {

bool docksInspector(double paneWidth)
{
    return paneWidth >= kDockBreakpoint;
}

double dockedInspectorWidth(double paneWidth, double storedWidth)
{
    // The share of the pane wins over the minimum: a 600-wide pane gives 288, although the stored
    // width is raised to 320.
    return std::min(0.48 * paneWidth, std::max(storedWidth, kMinimumInspectorWidth));
}

double floatingInspectorWidth(double paneWidth)
{
    return std::min(std::max(paneWidth - 36, 300.0), 400.0);
}

double draggedInspectorWidth(double widthAtDragStart, double pointerMovement)
{
    // Moving the pointer left widens the inspector: 380 with a movement of -50 gives 430.
    return std::clamp(
        widthAtDragStart - pointerMovement, kMinimumInspectorWidth, kMaximumInspectorWidth);
}

bool isAtLatest(double endBottom, double visibleHeight)
{
    return endBottom <= visibleHeight + kLatestSlack;
}

std::optional<QString> attachmentLocation(
    const QString &path, const std::optional<QString> &projectFolder)
{
    if (path.startsWith(u'/'))
        return QDir::cleanPath(path);
    if (!projectFolder || projectFolder->isEmpty())
        return std::nullopt;
    // Canonical paths have their links resolved, and are empty when nothing exists there.
    const QString folder = QFileInfo(*projectFolder).canonicalFilePath();
    if (folder.isEmpty())
        return std::nullopt;
    const QString joined = QDir::cleanPath(*projectFolder + u'/' + path);
    // A missing file cannot be opened anyway; a present one must resolve inside the
    // project (no "..", no link leading out).
    const QString canonical = QFileInfo(joined).canonicalFilePath();
    if (canonical.isEmpty())
        return std::nullopt;
    // Comparing with the slash added keeps "/work/app2" from passing as inside "/work/app".
    if (canonical != folder && !canonical.startsWith(folder + u'/'))
        return std::nullopt;
    return canonical;
}

} // namespace kestrove::ui::ConversationPaneRules
