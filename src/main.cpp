// The setup program of Sonabird32. For now it reports which parts of the engine stand.
#include <cstdio>
#include <exception>

#include "actions/actions_Startup.h"
#include "engine/engine_Startup.h"
#include "platform/win/prefix.h"
#include "setup/Globalv.h"
#include "setup/Misc.h"

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  try {
    setup::StartGlobalv();
    if (const auto notice = setup::RunningWineNotice()) std::printf("%s\n", notice->c_str());
    engine::TEngineSession engine;
    // Stored forms may hold registry components, shortcut groups and shortcuts.
    actions::TActionsSession actions;
    const auto& prefix = win::CurrentPrefix();
    std::printf("Sonabird32 setup: the install engine is being built.\n");
    std::printf("Windows prefix: %s (laid out where it was missing)\n", prefix.Root().c_str());
    std::printf(
        "Working so far: the Windows machine over the prefix (files, registry, INI files,\n"
        "version resources, built-in libraries), the engine's foundation (routines,\n"
        "replace-or-keep decision, translator), the archive compressor, downloads over\n"
        "HTTP and FTP, the component model with stored forms, and the install engine's\n"
        "object model (groups, install files, path specifiers, the install component).\n");
    std::printf("The installation itself is not available yet; nothing was installed.\n");
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "setup: %s\n", e.what());
    return 1;
  }
}
