#pragma once

#include "model/ChatAttachment.h"
#include "model/ChatEntry.h"

#include <QString>

namespace kestrove::ui::transcript {

// The texts of a transcript row that depend on where the conversation runs. These are the
// local conversation's; a host task's transcript names its unnamed model, its lone tool
// calls and its attachments after the host.
class TranscriptRowRules
{
public:
    virtual ~TranscriptRowRules() = default;

    // The name over an answer whose entry names no provider.
    virtual QString unnamedProviderName() const;
    // The card of a tool call that stands alone: title, badge, badge colour, status word.
    virtual QString toolTitle(const model::ChatEntry &entry) const;
    virtual QString toolStatusIcon(const std::optional<QString> &status) const;
    virtual QString toolStatusColor(const std::optional<QString> &status) const;
    virtual QString toolStatusWord(const std::optional<QString> &status) const;
    // The second line of an attachment tile.
    virtual QString attachmentDetail(const model::ChatAttachment &attachment) const;
};

} // namespace kestrove::ui::transcript
