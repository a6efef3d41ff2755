#pragma once

#include <QString>

namespace kestrove::engine {

// Provider setup's share of the model: install status of the command-line runtimes, their
// sign-in, the local model runtime probe, the Tasklet webhook, the hand-offs to the
// terminal, the Connection Doctor and the import of the providers' own sessions. Each call
// returns at once and finishes its slow work in the background.
class ProviderSetupShare
{
public:
    virtual ~ProviderSetupShare() = default;

    virtual void refreshInstallStatus() { }
    virtual void refreshCodexInstallStatus() { }
    virtual void refreshKimiInstallStatus() { }
    virtual void refreshOpenCodeInstallStatus() { }
    virtual void refreshClaudeInstallStatus() { }
    virtual void refreshLocalRuntime() { }
    // (Re)starts the session-scan timer when import is enabled, with one scan at once.
    virtual void configureExternalSessionImport() { }
    // One scan of the providers' own sessions, also while automatic import is off.
    virtual void refreshExternalSessions() { }

    // Sign-in: Grok Build, Codex and Kimi Code run their own login; OpenCode and Claude
    // Code get their login command on the clipboard and a terminal to paste it into.
    virtual void logIn() { }
    virtual void logInCodex() { }
    virtual void logInKimi() { }
    virtual void setUpOpenCodeGLM() { }
    virtual void logInClaude() { }
    // The vendor's published Grok Build installer, for the user to paste into a terminal.
    static inline const QString grokInstallCommand
        = QStringLiteral("curl -fsSL https://x.ai/cli/install.sh | bash");
    virtual void copyInstallCommandAndOpenTerminal() { }
    // Opens a terminal in the selected task's folder.
    virtual void openProjectInTerminal() { }

    // Stores (or, when blank, removes) the Tasklet inbound webhook.
    virtual void configureTaskletWebhookURL(const QString &value) { Q_UNUSED(value) }

    virtual void runConnectionDoctor() { }
    // Runs every detection again, restarts the remote host when it is on, and reruns the
    // Doctor a little later.
    virtual void repairCommonIssues() { }
};

} // namespace kestrove::engine
