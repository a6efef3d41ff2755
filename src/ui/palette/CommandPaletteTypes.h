#pragma once

#include "model/AgentProvider.h"

#include <QString>

#include <functional>
#include <optional>

namespace kestrove::ui::palette {

// One command of the palette's command table.
struct CommandPaletteAction
{
    QString title;
    QString detail;
    QString icon;
    std::optional<QString> shortcut;
    QString keywords;
    bool accent = false;
    bool enabled = true;
    std::function<void()> perform;
};

// One row of the palette's list.
struct CommandPaletteResult
{
    QString id;
    QString category;
    QString title;
    QString detail;
    QString icon;
    std::optional<model::AgentProvider> provider;
    std::optional<QString> shortcut;
    QString keywords;
    bool accent = false;
    bool enabled = true;
    std::function<void()> perform;
    // The conversation a row belongs to, which tells apart rows whose ids repeat.
    QString threadID;
};

} // namespace kestrove::ui::palette
