#pragma once

#include "engine/AppModel.h"

#include <QObject>

namespace kestrove::ui::shell {

// Whether a presenter reads the transcripts' text or the conversations' times, which
// rows streamed into a conversation change.
enum class StreamedRows { ignored, followed };

// Runs `action` after a change of any field the model publishes, each named by its own
// signal, and after a change inside any conversation (rows streamed in only when `rows`
// says so); not for requests (focus) that change no field. For presenters that derive many
// values from many fields and compare what they derived.
template <typename Action>
void connectEveryChange(
    engine::AppModel &model, QObject *receiver, StreamedRows rows, Action action)
{
    using M = engine::AppModel;
    for (auto signal : { &M::workspacesChanged, &M::selectedWorkspaceIDChanged,
             &M::selectedThreadIDChanged, &M::connectionStateChanged, &M::activeProviderChanged,
             &M::planChanged, &M::permissionRequestChanged, &M::errorMessageChanged,
             &M::cliLogChanged, &M::taskletConfiguredChanged, &M::selectedSectionChanged,
             &M::commandPaletteVisibleChanged, &M::inspectorVisibleChanged, &M::inspectorTabChanged,
             &M::interfaceScaleChanged, &M::permissionModeChanged, &M::routingModeChanged,
             &M::workflowModeChanged, &M::noMeteredAPIsChanged, &M::providerUsageChanged,
             &M::providerModelOptionsChanged, &M::usageResetInProgressChanged,
             &M::usageLedgerChanged, &M::gitSnapshotChanged, &M::gitRefreshingChanged,
             &M::projectContextChanged, &M::reviewAnnotationsChanged, &M::taskSafetyWorkingChanged,
             &M::imagineStateChanged, &M::imagineProgressChanged, &M::remoteEnabledChanged,
             &M::remoteAdvertisedHostChanged, &M::remotePairingCodeChanged,
             &M::remotePairingURLChanged, &M::externalSessionImportEnabledChanged,
             &M::installStatusChanged, &M::grokSignInStateChanged, &M::remoteHostStateChanged,
             &M::externalSessionStateChanged, &M::diagnosticReportChanged,
             &M::transcriptNavigationChanged, &M::imagineItemsChanged, &M::fleetHostsChanged,
             &M::automationsChanged, &M::hostUpdateStatusChanged, &M::gatesChanged,
             &M::remoteClientCountChanged })
        QObject::connect(&model, signal, receiver, action);
    QObject::connect(&model, &M::threadChanged, receiver, [action] { action(); });
    if (rows == StreamedRows::followed)
        QObject::connect(&model, &M::threadRowsStreamed, receiver, [action] { action(); });
}

} // namespace kestrove::ui::shell
