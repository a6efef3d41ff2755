#pragma once

#include <QString>

namespace kestrove::agents {

// Text a runtime wrote for a terminal, without its escape sequences (colours, cursor
// moves, window titles): what remains is what a person would read. Runtimes colour their
// standard error even into a pipe, and that text reaches the log and error messages.
QString withoutTerminalEscapes(const QString &text);

} // namespace kestrove::agents
