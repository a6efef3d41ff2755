#pragma once

#include "ui/common/TranscriptRowRules.h"

namespace kestrove::ui::remote {

// A host task's rows: its unnamed model is the host's, a lone tool call is a host
// activity, and attachments are files on the host that this computer never reads.
class RemoteRowRules final : public transcript::TranscriptRowRules
{
public:
    QString unnamedProviderName() const override;
    QString toolTitle(const model::ChatEntry &entry) const override;
    QString toolStatusIcon(const std::optional<QString> &status) const override;
    QString toolStatusColor(const std::optional<QString> &status) const override;
    QString attachmentDetail(const model::ChatAttachment &attachment) const override;
};

} // namespace kestrove::ui::remote
