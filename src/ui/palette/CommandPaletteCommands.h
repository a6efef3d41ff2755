#pragma once

#include "model/ChatEntry.h"
#include "ui/palette/CommandPaletteTypes.h"

#include <QList>

#include <functional>
#include <optional>

namespace kestrove::engine {
class AppModel;
}
namespace kestrove::remote {
class MacRemoteModel;
}
namespace kestrove::platform {
class MessageSpeechController;
}

namespace kestrove::ui::common {
class WindowPanels;
} // namespace kestrove::ui::common

namespace kestrove::ui::palette {

// The palette's command table and the helpers its commands use. A value computed from
// the three models on every read; each action decides its branch when it runs.
class CommandPaletteCommands
{
public:
    static inline const QString kReviewPrompt = QStringLiteral(
        "Review the current uncommitted changes. Prioritize correctness and regressions, and "
        "identify any missing validation.");

    // `panels` is the window's, or null where no window shows the palette.
    CommandPaletteCommands(engine::AppModel &model, common::WindowPanels *panels,
        kestrove::remote::MacRemoteModel &remote, platform::MessageSpeechController &speech,
        std::function<void()> chooseProject);

    // 20 commands, 21 with the pin command as the third.
    QList<CommandPaletteAction> actions() const;

    bool canStopCurrentTask() const;
    void stopCurrentTask() const;
    bool canRetryLatestRequest() const;
    void retryLatestRequest() const;
    int recentTaskNavigationCount() const;
    void selectAdjacentRecentTask(int offset) const;
    QList<model::ChatEntry> activeEntries() const;
    std::optional<model::ChatEntry> latestUserEntry() const;
    std::optional<model::ChatEntry> latestAssistantEntry() const;
    std::optional<model::ChatEntry> latestSpeakableEntry() const;

    // The shortcut as the binding shows it on this desktop ("Ctrl+K").
    static QString shortcutText(const QString &portable);

private:
    bool inRemote() const;
    std::optional<CommandPaletteAction> pinCommand() const;
    void reviewCurrentChanges() const;
    void refreshOrReconnect() const;

    engine::AppModel &m_model;
    common::WindowPanels *m_panels;
    kestrove::remote::MacRemoteModel &m_remote;
    platform::MessageSpeechController &m_speech;
    std::function<void()> m_chooseProject;
};

} // namespace kestrove::ui::palette
