/*
 * Supplies the fixed wording, symbol names and colour names for a host task's rows, with a
 * fallback text wherever an entry lacks a title, a status or a size.
 */
#include "RemoteRowRules.h"

#include <QLocale>

namespace kestrove::ui::remote {

QString RemoteRowRules::unnamedProviderName() const
{
    return QStringLiteral("Host model");
}

QString RemoteRowRules::toolTitle(const model::ChatEntry &entry) const
{
    return entry.title.value_or(QStringLiteral("Host tool"));
}

QString RemoteRowRules::toolStatusIcon(const std::optional<QString> &status) const
{
    // Any status but the exact text "completed", an absent one included, gets the wrench;
    // toolStatusColor() makes the same test so icon and colour agree.
    return status && *status == QLatin1String("completed")
        ? QStringLiteral("checkmark.circle.fill")
        : QStringLiteral("wrench.and.screwdriver");
}

QString RemoteRowRules::toolStatusColor(const std::optional<QString> &status) const
{
    return status && *status == QLatin1String("completed") ? QStringLiteral("acid")
                                                           : QStringLiteral("warning");
}

QString RemoteRowRules::attachmentDetail(const model::ChatAttachment &attachment) const
{
    if (attachment.kind == model::ChatAttachmentKind::directory)
        return QStringLiteral("Folder on host");
    // Only an absent count ends here; a count of zero is still formatted as a size.
    if (!attachment.byteCount)
        return QStringLiteral("File on host");
    return QLocale().formattedDataSize(*attachment.byteCount, 1, QLocale::DataSizeSIFormat)
        + QStringLiteral(" · Host file");
}

} // namespace kestrove::ui::remote
