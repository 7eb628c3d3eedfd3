#include "engine/engine_Startup.h"

#include "engine/cmp_TInstallContainer.h"

namespace engine {

// Each unit that keeps process-wide objects joins these two lists, in opposite orders.
void StartEngine() { StartInstallContainerUnit(); }

void StopEngine() { StopInstallContainerUnit(); }

}  // namespace engine
