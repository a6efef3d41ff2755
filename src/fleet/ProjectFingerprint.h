#pragma once

#include "model/GitWorkspaceSnapshot.h"

#include <QString>

namespace kestrove::fleet {

// The Git state of a project as one comparable text: the branch, then one
// "status:path:additions:deletions" item per changed file (absent counts as 0), joined
// with "|". A folder that is no repository gives the empty text.
QString projectFingerprint(const model::GitWorkspaceSnapshot &snapshot);

} // namespace kestrove::fleet
