#pragma once

namespace kestrove::engine {

// Provider setup's share of the model: install status of the command-line runtimes, the
// local model runtime probe and the import of the providers' own sessions. Each call
// returns at once and finishes its slow work in the background.
class ProviderSetupShare
{
public:
    virtual ~ProviderSetupShare() = default;

    virtual void refreshInstallStatus() {}
    virtual void refreshCodexInstallStatus() {}
    virtual void refreshKimiInstallStatus() {}
    virtual void refreshOpenCodeInstallStatus() {}
    virtual void refreshClaudeInstallStatus() {}
    virtual void refreshLocalRuntime() {}
    // (Re)starts the session-scan timer when import is enabled, with one scan at once.
    virtual void configureExternalSessionImport() {}
};

} // namespace kestrove::engine
