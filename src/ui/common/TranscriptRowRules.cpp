/*
 * Gives the local conversation's row texts. The tool call texts are passed on to
 * ToolStatusDisplay, while the provider name and attachment line are made here; each is virtual,
 * so another kind of conversation can replace just the ones it needs.
 */
#include "ui/common/TranscriptRowRules.h"

#include "ui/common/ToolStatusDisplay.h"

#include <QLocale>

namespace kestrove::ui::transcript {

QString TranscriptRowRules::unnamedProviderName() const
{
    return QStringLiteral("kestrove");
}

QString TranscriptRowRules::toolTitle(const model::ChatEntry &entry) const
{
    return ToolStatusDisplay::cardTitle(entry);
}

QString TranscriptRowRules::toolStatusIcon(const std::optional<QString> &status) const
{
    return ToolStatusDisplay::icon(status);
}

QString TranscriptRowRules::toolStatusColor(const std::optional<QString> &status) const
{
    return ToolStatusDisplay::color(status);
}

QString TranscriptRowRules::toolStatusWord(const std::optional<QString> &status) const
{
    return ToolStatusDisplay::word(status);
}

// What a folder is, else the size as file managers show it (decimal units), else the
// stored type, else "File".
QString TranscriptRowRules::attachmentDetail(const model::ChatAttachment &attachment) const
{
    // Tested before the size, because a folder's attachment can carry a byte count too.
    if (attachment.kind == model::ChatAttachmentKind::directory)
        return QStringLiteral("Folder");
    // Asks whether a size is known, so an empty file still shows its size; 1500 bytes reads "1.5
    // kB" in an English locale.
    if (attachment.byteCount)
        return QLocale().formattedDataSize(*attachment.byteCount, 1, QLocale::DataSizeSIFormat);
    if (attachment.contentType)
        return *attachment.contentType;
    return QStringLiteral("File");
}

} // namespace kestrove::ui::transcript
