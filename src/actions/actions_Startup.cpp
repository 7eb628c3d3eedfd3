/*
 * Runs a fixed table of paired start and stop functions through the engine's step runner, with one
 * flag guarding against a second start or an unmatched stop.
 */
#include "actions/actions_Startup.h"

#include "actions/cmp_TInstallRegistry.h"
#include "actions/cmp_TInstallShellLink.h"
#include "actions/cmp_TProgramManager.h"
#include "engine/engine_Startup.h"
#include "platform/vcl/sysutils.h"

namespace actions {
namespace {

using engine::TStartStep;

constexpr TStartStep kSteps[] = {
    {StartProgramManagerUnit, StopProgramManagerUnit},
    {StartInstallRegistryUnit, StopInstallRegistryUnit},
    {StartShellLinkUnit, StopShellLinkUnit},
};

bool started = false;

}  // namespace

void StartActions() {
  if (started) throw vcl::Exception("The install actions are already started");
  engine::StartSteps(kSteps);
  // Set only once StartSteps returns, so a start that throws leaves StopActions nothing to do.
  started = true;
}

void StopActions() {
  if (!started) return;
  started = false;
  engine::StopSteps(kSteps);
}

}  // namespace actions
