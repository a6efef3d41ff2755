#pragma once

#include <QString>

#include <optional>

namespace kestrove::ui::ConversationPaneRules {

// The pane docks the inspector from this width on; below it the inspector floats.
inline constexpr double kDockBreakpoint = 840;
inline constexpr double kDefaultInspectorWidth = 380;
inline constexpr double kMinimumInspectorWidth = 320;
inline constexpr double kMaximumInspectorWidth = 620;
// The user-defaults key of the inspector width the user dragged to.
inline const QString kInspectorWidthKey = QStringLiteral("kestrove.inspectorWidth");

bool docksInspector(double paneWidth);
// min(0.48 × pane, max(stored, 320)).
double dockedInspectorWidth(double paneWidth, double storedWidth);
// pane − 36, raised to 300, then lowered to 400.
double floatingInspectorWidth(double paneWidth);
// The width a drag asks for: the width when the drag began less the pointer's movement
// since then (in scene coordinates, so the moving edge does not feed back), clamped to
// 320–620.
double draggedInspectorWidth(double widthAtDragStart, double pointerMovement);

// How far below the visible bottom the transcript's end may lie while the reader still
// counts as at the latest content.
inline constexpr double kLatestSlack = 44;
bool isAtLatest(double endBottom, double visibleHeight);

// Where an attachment lives: an absolute path as it is; a relative one inside the
// effective project folder, and only while its canonical path stays inside that folder
// (none otherwise, also for a relative path without a project).
std::optional<QString> attachmentLocation(
    const QString &path, const std::optional<QString> &projectFolder);

} // namespace kestrove::ui::ConversationPaneRules
