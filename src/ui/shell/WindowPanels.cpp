/*
 * Passes the open state of the command palette and the inspector between QML and the app model.
 * Nothing is cached: getters ask the model, setters write to it, and its change signals are
 * forwarded as this object's own.
 */
#include "ui/shell/WindowPanels.h"

#include "engine/AppModel.h"

namespace kestrove::ui::shell {

WindowPanels::WindowPanels(engine::AppModel &model, QObject *parent)
    : QObject(parent)
    , m_model(model)
{
    connect(&m_model, &engine::AppModel::commandPaletteVisibleChanged, this,
        &WindowPanels::commandPaletteVisibleChanged);
    connect(&m_model, &engine::AppModel::inspectorVisibleChanged, this,
        &WindowPanels::inspectorVisibleChanged);
}

bool WindowPanels::commandPaletteVisible() const
{
    return m_model.commandPaletteVisible();
}

void WindowPanels::setCommandPaletteVisible(bool visible)
{
    m_model.setCommandPaletteVisible(visible);
}

bool WindowPanels::inspectorVisible() const
{
    return m_model.inspectorVisible();
}

void WindowPanels::setInspectorVisible(bool visible)
{
    m_model.setInspectorVisible(visible);
}

void WindowPanels::reviewGitChanges()
{
    // The tab is chosen before the inspector opens, so it does not open on another tab first.
    m_model.setInspectorTab(model::InspectorTab::changes);
    setInspectorVisible(true);
}

} // namespace kestrove::ui::shell
