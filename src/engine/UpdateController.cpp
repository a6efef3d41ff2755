/*
 * Accepts update requests without acting on them: two methods write a debug line, cancelling does
 * nothing, and none of them emits `statusChanged`.
 */
#include "engine/UpdateController.h"

#include <QDebug>

namespace kestrove::engine {

UpdateController::UpdateController(QObject *parent)
    : QObject(parent)
{
}

void UpdateController::requestUpdate()
{
    qDebug() << "update requested, but no updater is configured";
}

void UpdateController::cancelWaitingUpdate() { }

void UpdateController::resolveSafetyDecision(const QString &decision)
{
    qDebug() << "update decision without an update in progress:" << decision;
}

} // namespace kestrove::engine
