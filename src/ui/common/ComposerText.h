#pragma once

#include "model/AppSection.h"
#include "model/GrokPermissionMode.h"
#include "model/TaskWorkflowMode.h"
#include "ui/common/RunText.h"

#include <QString>

#include <optional>

namespace kestrove::ui::composer {

// The composer's fixed texts and the small rules that turn model values into them.
namespace ComposerText {

// The run-with menus' texts, which the transcript's pill shows too.
using common::RunText::checked;
using common::RunText::kCheckSuffix;
using common::RunText::percentUsed;
using common::RunText::resetCredits;
using common::RunText::routingSymbol;
using common::RunText::routingTitle;

QString placeholder(model::AppSection section, model::TaskWorkflowMode workflow);

QString workflowTitle(model::TaskWorkflowMode mode);
QString workflowSymbol(model::TaskWorkflowMode mode);
QString permissionTitle(model::GrokPermissionMode mode);
QString permissionSymbol(model::GrokPermissionMode mode);

// "1 queued task", "2 queued tasks".
QString queuedTasks(qsizetype count);
// The first line of a queued prompt that is not empty (blanks count as text); the whole
// text when every line is empty.
QString queuePreview(const QString &text);

// The text stored as an attachment's path: relative to the project folder for a file
// inside it, else the standardized absolute path; without a project folder the path
// exactly as given.
QString attachmentPath(const QString &filePath, const std::optional<QString> &projectFolder);

} // namespace ComposerText

} // namespace kestrove::ui::composer
