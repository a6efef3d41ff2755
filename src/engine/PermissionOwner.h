#pragma once

namespace kestrove::engine {

// Where the pending permission request on screen came from: a thread's agent run, or
// Imagine, whose requests never enter a thread's runtime.
enum class PermissionOwner { build, imagine };

} // namespace kestrove::engine
