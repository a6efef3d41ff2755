/*
 * Maps the composer's model values to the words and symbol names it shows, and shortens queued
 * prompts and file paths for display or storage. The functions keep no state between calls, apart
 * from one compiled pattern. Titles, and the permission symbols, come straight from the model's
 * own functions.
 */
#include "ui/common/ComposerText.h"

#include <QDir>
#include <QRegularExpression>

namespace kestrove::ui::composer::ComposerText {

QString placeholder(model::AppSection section, model::TaskWorkflowMode workflow)
{
    if (section == model::AppSection::chat)
        return QStringLiteral("Message kestrove\u2026");
    switch (workflow) {
    case model::TaskWorkflowMode::build:
        return QStringLiteral("Ask anything, reference files, or continue the task\u2026");
    case model::TaskWorkflowMode::plan:
        return QStringLiteral("Describe the outcome to investigate and plan\u2026");
    case model::TaskWorkflowMode::review:
        return QStringLiteral("What should the agent review?");
    }
    // Reached only by a value outside the listed modes, which gets an empty text.
    return {};
}

QString workflowTitle(model::TaskWorkflowMode mode)
{
    return model::title(mode);
}

QString workflowSymbol(model::TaskWorkflowMode mode)
{
    switch (mode) {
    case model::TaskWorkflowMode::build:
        return QStringLiteral("hammer.fill");
    case model::TaskWorkflowMode::plan:
        return QStringLiteral("list.bullet.clipboard.fill");
    case model::TaskWorkflowMode::review:
        return QStringLiteral("doc.text.magnifyingglass");
    }
    return {};
}

QString permissionTitle(model::GrokPermissionMode mode)
{
    return model::title(mode);
}

QString permissionSymbol(model::GrokPermissionMode mode)
{
    return model::symbol(mode);
}

QString queuedTasks(qsizetype count)
{
    return QString::number(count) + QStringLiteral(" queued task")
        + (count == 1 ? QString() : QStringLiteral("s"));
}

QString queuePreview(const QString &text)
{
    // CR LF comes first so that the pair is one break.
    static const QRegularExpression newlines(
        QStringLiteral("\\r\\n|[\\n\\r\\x{000B}\\x{000C}\\x{0085}\\x{2028}\\x{2029}]"));
    // "\n\nFix it" splits into two empty pieces and "Fix it", which is returned.
    for (const QString &piece : text.split(newlines)) {
        if (!piece.isEmpty())
            return piece;
    }
    return text;
}

QString attachmentPath(const QString &filePath, const std::optional<QString> &projectFolder)
{
    if (!projectFolder)
        return filePath;
    const QString root = QDir::cleanPath(*projectFolder);
    const QString file = QDir::cleanPath(filePath);
    // The closing slash keeps siblings out: with root "/work/app", "/work/app2/a.txt" does not
    // match, while "/work/app/src/../a.txt" is cleaned first and gives "a.txt". A root of "/"
    // already ends in one.
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    if (file.startsWith(prefix) && file.size() > prefix.size())
        return file.mid(prefix.size());
    return file;
}

} // namespace kestrove::ui::composer::ComposerText
