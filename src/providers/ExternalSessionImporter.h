#pragma once

#include "model/ExternalProviderSession.h"
#include "model/Workspace.h"

#include <QDateTime>
#include <QList>

namespace kestrove::providers {

struct ExternalSessionImportSummary
{
    int imported = 0; // threads created
    int updated = 0; // existing threads whose import reference or date changed
};

// Turns the sessions found in the providers' own stores into conversations: a session some
// thread already carries refreshes that thread; any other becomes a new thread at the front
// of the workspace of its folder (created when there is none). Pure: it changes only the
// list it is given and takes the time from its caller.
namespace ExternalSessionImporter {

ExternalSessionImportSummary merge(const QList<model::ExternalProviderSession> &sessions,
    QList<model::Workspace> &workspaces, const QDateTime &now);

// The parts, exposed for tests.
QString cleanedTitle(const QString &title, model::AgentProvider provider);
QString importMessage(const model::ExternalProviderSession &session);

} // namespace ExternalSessionImporter

} // namespace kestrove::providers
