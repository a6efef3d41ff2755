/*
 * Works out whether the sidebar shows, from the stored setting in the regular layout and from a
 * flag in the compact one. Width changes, toggles and changes to the stored setting all end in
 * refresh, which derives the result from both.
 */
#include "ui/shell/WindowLayout.h"

#include "engine/AppModel.h"
#include "platform/UserDefaults.h"
#include "ui/shell/Published.h"

namespace kestrove::ui::shell {

namespace {

const QString kSidebarVisibleKey = QStringLiteral("kestrove.sidebarVisible.v1");

} // namespace

WindowLayout::WindowLayout(
    engine::AppModel &model, platform::UserDefaults &defaults, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_defaults(defaults)
{
    connect(&m_model, &engine::AppModel::interfaceScaleChanged, this,
        &WindowLayout::interfaceScaleChanged);
    connect(&m_defaults, &platform::UserDefaults::changed, this, [this](const QString &key) {
        // Changes to other keys cannot affect the layout.
        if (key == kSidebarVisibleKey)
            refresh();
    });
    refresh();
}

double WindowLayout::interfaceScale() const
{
    return m_model.interfaceScale();
}

QString WindowLayout::sidebarHelp() const
{
    return m_sidebarIsPresented ? QStringLiteral("Hide sidebar") : QStringLiteral("Show sidebar");
}

void WindowLayout::refresh()
{
    publish(this, m_sidebarVisible, m_defaults.boolean(kSidebarVisibleKey, true),
        &WindowLayout::sidebarVisibleChanged);
    // Must follow the line above, since it reads the setting just published into m_sidebarVisible.
    publish(this, m_sidebarIsPresented,
        m_compactLayout ? m_compactSidebarVisible : m_sidebarVisible,
        &WindowLayout::sidebarIsPresentedChanged);
}

void WindowLayout::setCompact(bool compact, bool sidebarShown)
{
    publish(this, m_compactLayout, compact, &WindowLayout::compactLayoutChanged);
    publish(
        this, m_compactSidebarVisible, sidebarShown, &WindowLayout::compactSidebarVisibleChanged);
    // Comes last, because refresh chooses by the two fields set above.
    refresh();
}

void WindowLayout::updateLayout(double width)
{
    const bool compact = isCompactLayout(width);
    // The sliding sidebar closes when the layout switches either way; a resize within one layout
    // leaves it alone.
    if (compact != m_compactLayout)
        setCompact(compact, false);
}

void WindowLayout::toggleSidebar()
{
    if (m_compactLayout) {
        setCompact(true, !m_compactSidebarVisible);
        return;
    }
    // Stored first, as refresh reads the value back from the defaults.
    m_defaults.setValue(kSidebarVisibleKey, !m_sidebarVisible);
    refresh();
}

void WindowLayout::closeCompactSidebar()
{
    if (m_compactLayout && m_compactSidebarVisible)
        setCompact(true, false);
}

} // namespace kestrove::ui::shell
