#include "actions/actions_Startup.h"

#include <cstddef>
#include <iterator>

#include "actions/cmp_TInstallRegistry.h"
#include "actions/cmp_TInstallShellLink.h"
#include "actions/cmp_TProgramManager.h"
#include "platform/vcl/sysutils.h"

namespace actions {
namespace {

struct TStartStep {
  void (*start)();
  void (*stop)();
};

constexpr TStartStep kSteps[] = {
    {StartProgramManagerUnit, StopProgramManagerUnit},
    {StartInstallRegistryUnit, StopInstallRegistryUnit},
    {StartShellLinkUnit, StopShellLinkUnit},
};

bool started = false;

void StopSteps(std::size_t count) {
  while (count-- > 0) kSteps[count].stop();
}

}  // namespace

void StartActions() {
  if (started) throw vcl::Exception("The install actions are already started");
  std::size_t done = 0;
  try {
    for (; done < std::size(kSteps); ++done) kSteps[done].start();
  } catch (...) {
    StopSteps(done);
    throw;
  }
  started = true;
}

void StopActions() {
  if (!started) return;
  started = false;
  StopSteps(std::size(kSteps));
}

}  // namespace actions
