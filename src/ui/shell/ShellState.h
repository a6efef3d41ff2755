#pragma once

#include "ui/common/WindowPanels.h"
#include "ui/shell/ConversationMenu.h"
#include "ui/shell/RemoteLink.h"
#include "ui/shell/ShellNavigation.h"
#include "ui/shell/ShellToolbar.h"
#include "ui/shell/UpdateBanner.h"
#include "ui/shell/WindowLayout.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QQmlEngine;
class QJSEngine;

namespace kestrove::engine {
class AppModel;
} // namespace kestrove::engine
namespace kestrove::updates {
class UpdateController;
} // namespace kestrove::updates
namespace kestrove::remote {
class MacRemoteModel;
}
namespace kestrove::platform {
class UserDefaults;
} // namespace kestrove::platform

namespace kestrove::ui::shell {

// The main window's presenters, one per concern, each connected to the signals of what it
// shows: the window's place and the welcome screen, the toolbar's tools, the conversation
// menu, the link to the remote host, the update banner, the layout and the open panels.
// The areas the shell places get the application and remote models as their services.
// Main thread only.
class ShellState : public QObject
{
    Q_OBJECT
    Q_MOC_INCLUDE("engine/AppModel.h")
    Q_MOC_INCLUDE("remote/MacRemoteModel.h")
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(kestrove::engine::AppModel *model READ appModel CONSTANT FINAL)
    Q_PROPERTY(kestrove::remote::MacRemoteModel *remote READ remoteModel CONSTANT FINAL)
    Q_PROPERTY(
        kestrove::ui::shell::ShellNavigation *navigation READ navigationObject CONSTANT FINAL)
    Q_PROPERTY(kestrove::ui::shell::ShellToolbar *toolbar READ toolbarObject CONSTANT FINAL)
    Q_PROPERTY(
        kestrove::ui::shell::ConversationMenu *conversation READ conversationObject CONSTANT FINAL)
    Q_PROPERTY(kestrove::ui::shell::RemoteLink *remoteLink READ remoteLinkObject CONSTANT FINAL)
    Q_PROPERTY(
        kestrove::ui::shell::UpdateBanner *updateBanner READ updateBannerObject CONSTANT FINAL)
    Q_PROPERTY(kestrove::ui::shell::WindowLayout *layout READ layoutObject CONSTANT FINAL)
    Q_PROPERTY(kestrove::ui::common::WindowPanels *panels READ panelsObject CONSTANT FINAL)
public:
    ShellState(engine::AppModel &model, kestrove::remote::MacRemoteModel &remote,
        updates::UpdateController &updates, platform::UserDefaults &defaults,
        QObject *parent = nullptr);
    ~ShellState() override;

    // The instance QML sees; set by whoever creates the window.
    static void setInstance(ShellState *state);
    static ShellState *instance();
    static ShellState *create(QQmlEngine *, QJSEngine *);

    engine::AppModel *appModel() const { return &m_model; }
    kestrove::remote::MacRemoteModel *remoteModel() const { return &m_remote; }

    ShellNavigation &navigation() const { return *m_navigation; }
    ShellToolbar &toolbar() const { return *m_toolbar; }
    ConversationMenu &conversation() const { return *m_conversation; }
    RemoteLink &remoteLink() const { return *m_remoteLink; }
    UpdateBanner &updateBanner() const { return *m_updateBanner; }
    WindowLayout &layout() const { return *m_layout; }
    common::WindowPanels &panels() const { return *m_panels; }

    // The window appears at `width`.
    Q_INVOKABLE void appear(double width);

private:
    ShellNavigation *navigationObject() const { return m_navigation.get(); }
    ShellToolbar *toolbarObject() const { return m_toolbar.get(); }
    ConversationMenu *conversationObject() const { return m_conversation.get(); }
    RemoteLink *remoteLinkObject() const { return m_remoteLink.get(); }
    UpdateBanner *updateBannerObject() const { return m_updateBanner.get(); }
    WindowLayout *layoutObject() const { return m_layout.get(); }
    common::WindowPanels *panelsObject() const { return m_panels.get(); }

    engine::AppModel &m_model;
    kestrove::remote::MacRemoteModel &m_remote;
    std::unique_ptr<WindowLayout> m_layout;
    std::unique_ptr<common::WindowPanels> m_panels;
    std::unique_ptr<ShellNavigation> m_navigation;
    std::unique_ptr<ShellToolbar> m_toolbar;
    std::unique_ptr<ConversationMenu> m_conversation;
    std::unique_ptr<RemoteLink> m_remoteLink;
    std::unique_ptr<UpdateBanner> m_updateBanner;
};

} // namespace kestrove::ui::shell
