/*
 * Builds the window's presenters, wires the signals between them and the two models, and hands QML
 * one shared instance. Whoever creates the window constructs the state and calls setInstance
 * before QML first asks for the singleton, because create only returns what was registered. Once
 * the window has a width, appear passes it to the layout and then has the navigation normalise the
 * chat mode.
 */
#include "ui/shell/ShellState.h"

#include "engine/AppModel.h"
#include "engine/PromptPipeline.h"
#include "remote/MacRemoteModel.h"
#include "ui/common/WindowPanels.h"
#include "ui/shell/ConversationMenu.h"
#include "ui/shell/RemoteLink.h"
#include "ui/shell/ShellNavigation.h"
#include "ui/shell/ShellToolbar.h"
#include "ui/shell/UpdateBanner.h"
#include "ui/shell/WindowLayout.h"

#include <QJSEngine>
#include <QQmlEngine>

namespace kestrove::ui::shell {

namespace {

// Returns a reference to the pointer, so callers can both read and replace it. The pointer does
// not own the state.
ShellState *&sharedState()
{
    static ShellState *instance = nullptr;
    return instance;
}

} // namespace

ShellState::ShellState(engine::AppModel &model, remote::MacRemoteModel &remote,
    updates::UpdateController &updates, platform::UserDefaults &defaults, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_remote(remote)
    , m_layout(std::make_unique<WindowLayout>(model, defaults, this))
    , m_panels(std::make_unique<common::WindowPanels>(this))
{
    // A move elsewhere closes the sliding sidebar first; the presenters that follow the
    // move are made after this connection, so they see the sidebar closed.
    for (auto signal :
        { &engine::AppModel::selectedSectionChanged, &engine::AppModel::selectedThreadIDChanged })
        connect(&m_model, signal, m_layout.get(), &WindowLayout::closeCompactSidebar);
    // The remote model has its own thread selection, so it needs a connection besides the two
    // above.
    connect(&m_remote, &remote::MacRemoteModel::selectedThreadIDChanged, m_layout.get(),
        &WindowLayout::closeCompactSidebar);
    // Asking for the prompt field closes the palette first.
    if (engine::PromptPipeline *pipeline = m_model.promptPipeline())
        connect(pipeline, &engine::PromptPipeline::paletteDismissRequested, m_panels.get(),
            &common::WindowPanels::closePalette);
    m_navigation = std::make_unique<ShellNavigation>(model, remote, this);
    // The toolbar keeps references to the layout and the panels, so both must exist by now. Each
    // presenter has a unique_ptr and also this object as parent; the members are destroyed before
    // the QObject base, and a deleted child leaves its parent's list, so nothing is deleted twice.
    m_toolbar = std::make_unique<ShellToolbar>(model, *m_layout, *m_panels, this);
    m_conversation = std::make_unique<ConversationMenu>(model, this);
    m_remoteLink = std::make_unique<RemoteLink>(model, remote, this);
    m_updateBanner = std::make_unique<UpdateBanner>(updates, this);
    for (QObject *presenter :
        std::initializer_list<QObject *> { m_layout.get(), m_panels.get(), m_navigation.get(),
            m_toolbar.get(), m_conversation.get(), m_remoteLink.get(), m_updateBanner.get() })
        QJSEngine::setObjectOwnership(presenter, QJSEngine::CppOwnership);
}

ShellState::~ShellState()
{
    // Clears the pointer only if it still names this object, so destroying an older state leaves a
    // newer registration in place.
    if (sharedState() == this)
        sharedState() = nullptr;
}

void ShellState::setInstance(ShellState *state)
{
    sharedState() = state;
}

ShellState *ShellState::instance()
{
    return sharedState();
}

ShellState *ShellState::create(QQmlEngine *, QJSEngine *)
{
    ShellState *state = sharedState();
    // The QML engine would otherwise take ownership of the object its singleton factory returns
    // and delete it, although its C++ creator owns it.
    if (state)
        QJSEngine::setObjectOwnership(state, QJSEngine::CppOwnership);
    return state;
}

void ShellState::appear(double width)
{
    m_layout->updateLayout(width);
    m_navigation->normalizeChatModeIfNeeded();
}

} // namespace kestrove::ui::shell
