/*
 * Turns composer values such as a workflow mode, a queued prompt, a usage percentage or a file
 * path into the text or symbol name shown for them. The functions are free and independent, so
 * they can be called in any order. Several mode titles and symbols pass straight through from the
 * model, while placeholders, counts and path shortening are decided here.
 */
#include "ui/composer/ComposerText.h"

#include "model/ProviderRegistry.h"

#include <QDir>
#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace kestrove::ui::composer::ComposerText {

QString checked(const QString &title, bool current)
{
    return current ? title + kCheckSuffix : title;
}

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
    // Reached only by a value not listed above. Without a default branch the compiler can warn
    // when a new mode has no text.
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

QString routingTitle(model::ProviderRoutingMode mode)
{
    return model::title(mode);
}

QString routingSymbol(model::ProviderRoutingMode mode)
{
    // The optional is tested before it is dereferenced below, so a mode without a fixed provider
    // gets the branch symbol.
    const auto provider = model::fixedProvider(mode);
    if (model::allowsAutomaticHandoff(mode) || !provider)
        return QStringLiteral("arrow.triangle.branch");
    return model::ProviderRegistry::descriptor(*provider).systemImage;
}

QString queuedTasks(qsizetype count)
{
    return QString::number(count) + QStringLiteral(" queued task")
        + (count == 1 ? QString() : QStringLiteral("s"));
}

QString queuePreview(const QString &text)
{
    // Compiled once and kept for later calls. For "\r\n\n  \nRun" the pieces are "", "", "  " and
    // "Run", and the result is the two blanks.
    static const QRegularExpression newlines(
        QStringLiteral("\\r\\n|[\\n\\r\\x{000B}\\x{000C}\\x{0085}\\x{2028}\\x{2029}]"));
    for (const QString &piece : text.split(newlines)) {
        if (!piece.isEmpty())
            return piece;
    }
    return text;
}

QString percentUsed(double used)
{
    // Rounding comes before the range test and the cast: 12.5 gives "13% used", -3.2 gives "-3%
    // used", and NaN or infinity gives the dash.
    const double rounded = std::round(used);
    if (!std::isfinite(rounded) || rounded > double(std::numeric_limits<qint64>::max())
        || rounded < double(std::numeric_limits<qint64>::min()))
        return QStringLiteral("\u2014% used");
    return QString::number(qint64(rounded)) + QStringLiteral("% used");
}

QString resetCredits(qint64 count)
{
    if (count == 1)
        return QStringLiteral("1 reset credit available");
    return QString::number(count) + QStringLiteral(" reset credits available");
}

QString attachmentPath(const QString &filePath, const std::optional<QString> &projectFolder)
{
    if (!projectFolder)
        return filePath;
    const QString root = QDir::cleanPath(*projectFolder);
    const QString file = QDir::cleanPath(filePath);
    // The closing slash keeps "/work/app" from matching "/work/app2/a.txt", while
    // "/work/app/src/../a.txt" becomes "a.txt". The folder itself lacks that slash and stays
    // absolute.
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    if (file.startsWith(prefix) && file.size() > prefix.size())
        return file.mid(prefix.size());
    return file;
}

} // namespace kestrove::ui::composer::ComposerText
