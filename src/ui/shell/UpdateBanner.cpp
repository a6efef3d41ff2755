/*
 * Turns the update controller's state into a banner or a decision dialog and passes the user's
 * answers back. A status change runs refresh, which rereads the controller and publishes three
 * values; the resolve methods set no field here.
 */
#include "ui/shell/UpdateBanner.h"

#include "ui/shell/Published.h"
#include "ui/shell/ShellRules.h"
#include "updates/UpdateController.h"

namespace kestrove::ui::shell {

UpdateBanner::UpdateBanner(updates::UpdateController &updates, QObject *parent)
    : QObject(parent)
    , m_updates(updates)
{
    connect(
        &m_updates, &updates::UpdateController::remoteStatusChanged, this, &UpdateBanner::refresh);
    refresh();
}

void UpdateBanner::refresh()
{
    // A required decision hides the banner, so once refresh has finished the two flags are never
    // both true.
    publish(this, m_showsBanner, m_updates.showsUpdateActivity() && !m_updates.requiresDecision(),
        &UpdateBanner::showsUpdateBannerChanged);
    publish(this, m_showsDecision, m_updates.requiresDecision(),
        &UpdateBanner::showsUpdateDecisionChanged);
    publish(this, m_decisionMessage,
        updateDecisionMessage(
            m_updates.message(), m_updates.activeWorkCount(), m_updates.queuedTaskCount()),
        &UpdateBanner::updateDecisionMessageChanged);
}

void UpdateBanner::resolveUpdateBanner()
{
    // Waiting is tested first, so a waiting update is cancelled whatever its phase. A failed
    // update is requested again, and in other phases nothing happens.
    if (m_updates.waitingUntilIdle())
        m_updates.cancelWaitingUpdate();
    else if (m_updates.phaseText() == QLatin1String("available")
        || m_updates.phaseText() == QLatin1String("failed"))
        m_updates.requestUpdate();
}

void UpdateBanner::resolveUpdateDecision(const QString &decision)
{
    m_updates.resolveSafetyDecision(decision);
}

} // namespace kestrove::ui::shell
