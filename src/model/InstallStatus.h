#pragma once

#include <QString>

#include <optional>

namespace kestrove::model {

enum class InstallState { checking, missing, installed };

// The install state of a command-line runtime: a refresh is running, no executable was
// found, or it is installed at `path` (its version absent until the query answered).
struct InstallStatus
{
    InstallState state = InstallState::checking;
    QString path;
    std::optional<QString> version;

    static InstallStatus checking() { return {}; }
    static InstallStatus missing() { return { InstallState::missing, {}, std::nullopt }; }
    static InstallStatus installed(const QString &path, std::optional<QString> version)
    {
        return { InstallState::installed, path, std::move(version) };
    }
    bool isInstalled() const { return state == InstallState::installed; }
    bool operator==(const InstallStatus &) const = default;
};

// The same for runtimes that also report whether the account is signed in (absent
// while unknown).
struct SignedInInstallStatus
{
    InstallState state = InstallState::checking;
    QString path;
    std::optional<QString> version;
    std::optional<bool> signedIn;

    static SignedInInstallStatus checking() { return {}; }
    static SignedInInstallStatus missing()
    {
        return { InstallState::missing, {}, std::nullopt, std::nullopt };
    }
    static SignedInInstallStatus installed(
        const QString &path, std::optional<QString> version, std::optional<bool> signedIn)
    {
        return { InstallState::installed, path, std::move(version), signedIn };
    }
    bool isInstalled() const { return state == InstallState::installed; }
    bool operator==(const SignedInInstallStatus &) const = default;
};

using GrokInstallStatus = InstallStatus;
using KimiInstallStatus = InstallStatus;
using OpenCodeInstallStatus = InstallStatus;
using CodexInstallStatus = SignedInInstallStatus;
using ClaudeInstallStatus = SignedInInstallStatus;

} // namespace kestrove::model
