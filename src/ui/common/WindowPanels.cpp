/*
 * Keeps the open state of the window's panels and announces real changes. The setters go through
 * one helper that compares, stores and then signals.
 */
#include "ui/common/WindowPanels.h"

namespace kestrove::ui::common {

namespace {

template <typename T>
void publish(WindowPanels *panels, T &field, T value, void (WindowPanels::*changed)())
{
    // Setting the present value again stays silent, so bindings are not evaluated for nothing.
    if (field == value)
        return;
    // Stored before the signal, so that handlers read the new value.
    field = value;
    Q_EMIT(panels->*changed)();
}

} // namespace

WindowPanels::WindowPanels(QObject *parent)
    : QObject(parent)
{
}

void WindowPanels::setCommandPaletteVisible(bool visible)
{
    publish(this, m_commandPaletteVisible, visible, &WindowPanels::commandPaletteVisibleChanged);
}

void WindowPanels::setInspectorVisible(bool visible)
{
    publish(this, m_inspectorVisible, visible, &WindowPanels::inspectorVisibleChanged);
}

void WindowPanels::setInspectorTab(model::InspectorTab tab)
{
    publish(this, m_inspectorTab, tab, &WindowPanels::inspectorTabChanged);
}

QString WindowPanels::inspectorTabText() const
{
    return model::rawValue(m_inspectorTab);
}

void WindowPanels::reviewGitChanges()
{
    // The tab goes first, so that an inspector opened by this call appears already on Changes.
    setInspectorTab(model::InspectorTab::changes);
    setInspectorVisible(true);
}

} // namespace kestrove::ui::common
