#pragma once

#include "model/AutomationRecipe.h"
#include "model/FleetHost.h"
#include "model/FleetPlatform.h"

#include <QList>
#include <QString>
#include <QUuid>

namespace kestrove::engine {

// The automations' and fleet's share of the model. The base is inert: it schedules
// nothing, knows no host and runs nothing.
class FleetShare
{
public:
    virtual ~FleetShare() = default;

    // Restarts the 60 s automation timer and runs the due automations once at once.
    virtual void configureAutomationScheduler() { }
    // Connects to the registered hosts and refreshes their state.
    virtual void refreshFleet() { }

    // This computer first, then the registered hosts (none that stands for this computer).
    virtual QList<model::FleetHost> fleetOverview() const { return {}; }
    // Registers a host, or updates the one already registered at that address.
    virtual void addFleetHost(const QString &name, model::FleetPlatform platform,
        const QString &endpoint, const QString &bearerToken)
    {
        Q_UNUSED(name)
        Q_UNUSED(platform)
        Q_UNUSED(endpoint)
        Q_UNUSED(bearerToken)
    }
    virtual void removeFleetHost(const QUuid &hostID) { Q_UNUSED(hostID) }
    // Sends one task to a registered host; problems land in the model's error message.
    virtual void dispatchTask(const QUuid &hostID, const QString &prompt)
    {
        Q_UNUSED(hostID)
        Q_UNUSED(prompt)
    }
    // Runs one recipe now, whether or not it is enabled or due.
    virtual void runAutomation(const QUuid &recipeID) { Q_UNUSED(recipeID) }
    virtual void removeAutomation(const QUuid &recipeID) { Q_UNUSED(recipeID) }
    // Appends a recipe to the model's list and writes the list to its file.
    virtual void addAutomation(const model::AutomationRecipe &recipe) { Q_UNUSED(recipe) }
};

} // namespace kestrove::engine
