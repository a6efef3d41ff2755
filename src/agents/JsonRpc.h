#pragma once

#include <QString>

namespace kestrove::agents {

// The version member of every JSON-RPC 2.0 message the Codex app server is sent.
inline const QString kJsonRpc = QStringLiteral("jsonrpc");
inline const QString kVersion2 = QStringLiteral("2.0");

} // namespace kestrove::agents
