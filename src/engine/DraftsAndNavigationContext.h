#pragma once

#include "engine/ThreadStore.h"
#include "model/AppSection.h"
#include "model/TranscriptNavigationRequest.h"
#include "model/Workspace.h"

#include <QUuid>

#include <optional>

namespace kestrove::engine {

// What `DraftsAndNavigation` needs of the model that owns it: the workspace list, the selection and
// the transcript navigation. The model implements it; the helper holds nothing more of its owner.
class DraftsAndNavigationContext : public ThreadStore
{
public:
    virtual void refreshGitSnapshot() = 0;
    virtual void reloadProjectContext(const model::Workspace &workspace) = 0;
    virtual bool selectExecution(
        const std::optional<QUuid> &workspaceID, const std::optional<QUuid> &threadID)
        = 0;
    virtual model::AppSection selectedSection() const = 0;
    virtual void setSelectedSection(model::AppSection section) = 0;
    virtual void setTranscriptNavigation(std::optional<model::TranscriptNavigationRequest> request)
        = 0;
    virtual const std::optional<model::TranscriptNavigationRequest> &
    transcriptNavigation() const = 0;

protected:
    ~DraftsAndNavigationContext() = default;
};

} // namespace kestrove::engine
