#pragma once

// What every window test starts from: secrets kept in memory, the icon theme the program
// installs, and no stored configuration or data, so each test is a first start.

#include "platform/AppPaths.h"
#include "platform/SecretStore.h"
#include "ui/controls/ShellIcons.h"

#include <QDir>

#include <memory>

namespace kestrove::testing {

inline void prepareFirstStart()
{
    platform::SecretStore::setShared(std::make_shared<platform::MemorySecretStore>());
    ui::controls::ShellIcons::installTheme();
    QDir(platform::AppPaths::configDir()).removeRecursively();
    QDir(platform::AppPaths::dataDir()).removeRecursively();
}

} // namespace kestrove::testing
