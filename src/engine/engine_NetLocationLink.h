// The install engine's way to the network install locations of the process.
#pragma once

#include "engine/cmp_TInstallContainer.h"

namespace engine {

// Hands file-related objects the real network install location; set by the engine's
// start-up, replaced by tests that need no server.
INetLocationLink& NetInstallLocationLink();

}  // namespace engine
