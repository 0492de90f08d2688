#pragma once

#include <cstdint>

namespace dravik {

struct TModulesLink;

// Deletes a push-and-link association. Offline only the project's record goes. Online the link's settings in both
// modules are reset through the variables loop (started for the purpose when none runs, and stopped again), a
// link the field knows is unlinked there, and then the record goes whatever the unlink answered. The field error
// word, 0 for success; a reset write that fails keeps the record and sends no unlink: (0xFF << 16) | its result.
uint32_t DeleteModulesLink(TModulesLink* link, bool online);

} // namespace dravik
