#pragma once

#include "model/AppSection.h"
#include "model/GrokPermissionMode.h"
#include "model/ProviderRoutingMode.h"
#include "model/TaskWorkflowMode.h"

#include <QString>

#include <optional>

namespace kestrove::ui::composer {

// The composer's fixed texts and the small rules that turn model values into them.
namespace ComposerText {

// The suffix of the menu entry that stands for the current choice.
inline const QString kCheckSuffix = QStringLiteral("  \u2713");

// `title`, with the check suffix when it is the current choice.
QString checked(const QString &title, bool current);

QString placeholder(model::AppSection section, model::TaskWorkflowMode workflow);

QString workflowTitle(model::TaskWorkflowMode mode);
QString workflowSymbol(model::TaskWorkflowMode mode);
QString permissionTitle(model::GrokPermissionMode mode);
QString permissionSymbol(model::GrokPermissionMode mode);
QString routingTitle(model::ProviderRoutingMode mode);
// "arrow.triangle.branch" for the automatic orders, else the fixed provider's symbol.
QString routingSymbol(model::ProviderRoutingMode mode);

// "1 queued task", "2 queued tasks".
QString queuedTasks(qsizetype count);
// The first line of a queued prompt that is not empty (blanks count as text); the whole
// text when every line is empty.
QString queuePreview(const QString &text);

// A percentage rounded half away from zero followed by "% used"; "—% used" for a value
// that is not a finite number within range.
QString percentUsed(double used);
// "1 reset credit available", else the count and " reset credits available".
QString resetCredits(qint64 count);

// The text stored as an attachment's path: relative to the project folder for a file
// inside it, else the standardized absolute path; without a project folder the path
// exactly as given.
QString attachmentPath(const QString &filePath, const std::optional<QString> &projectFolder);

} // namespace ComposerText

} // namespace kestrove::ui::composer
