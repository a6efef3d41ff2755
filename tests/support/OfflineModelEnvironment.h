#pragma once

// Header-only: only the test programs that link the engine include it.
#include "engine/AppModelEnvironment.h"

#include <memory>
#include <optional>

namespace kestrove::testing {

// The environment of an application model under test that reaches nothing outside it: no
// Git snapshot of the project, and no runtime asked for its model list at start-up (the
// fake runtimes serve turns only). `clock` unset: the shared clock.
inline engine::AppModelEnvironment offlineModelEnvironment(
    platform::UserDefaults *defaults, std::shared_ptr<platform::Clock> clock = {})
{
    engine::AppModelEnvironment env;
    env.defaults = defaults;
    env.clock = std::move(clock);
    env.gitSnapshot = [](const QString &) { return model::GitWorkspaceSnapshot::unavailable(); };
    env.grokModelsExecutable
        = [](const std::optional<QString> &) { return std::optional<QString>(); };
    env.codexDiscoveryExecutable
        = [](const std::optional<QString> &) { return std::optional<QString>(); };
    return env;
}

} // namespace kestrove::testing
