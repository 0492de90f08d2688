#pragma once

#include <QString>

namespace platform {

// The user's private folder for the suite's lock files and window channels: "tevra" inside the user's runtime
// folder, created with mode 0700. Empty when it cannot be made, or when it is not a real folder owned by this user
// and closed to everyone else, so that no other user can plant a lock or a window there.
QString privateRuntimeDir();

} // namespace platform
