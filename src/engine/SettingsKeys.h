/*
 * Keeps the stored names of settings in one place, as `inline` constants that share a single
 * definition across the program; changing a string's text leaves values saved under the old one
 * unread.
 */
#pragma once

#include <QString>

namespace kestrove::engine::keys {

// The model's settings and selection in the user defaults.
inline const QString selectedWorkspace = QStringLiteral("selectedWorkspace.v1");
inline const QString selectedThread = QStringLiteral("selectedThread.v1");
// The stored text differs from the constant's name, so search for both when tracing this setting.
inline const QString permissionMode = QStringLiteral("grokPermissionMode.v1");
inline const QString routingMode = QStringLiteral("providerRoutingMode.v1");
inline const QString workflowMode = QStringLiteral("taskWorkflowMode.v1");
inline const QString noMeteredAPIs = QStringLiteral("noMeteredAPIs.v1");
inline const QString externalSessionImport = QStringLiteral("externalSessionImport.v1");
inline const QString interfaceScale = QStringLiteral("interfaceScale.v1");
inline const QString remoteHostEnabled = QStringLiteral("remoteHostEnabled.v1");

} // namespace kestrove::engine::keys
