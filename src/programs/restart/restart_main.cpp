// restart [PREFIX]: does to a prefix what a restart of Windows does with the work that
// installations left for it. The prefix is PREFIX, else $WINEPREFIX, else ~/.wine.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include "platform/win/prefix.h"
#include "platform/win/registry.h"
#include "programs/restart/restart_Boot.h"

namespace {

std::filesystem::path ChosenPrefix(int argc, char** argv) {
  if (argc > 1) return argv[1];
  if (const char* env = std::getenv("WINEPREFIX"); env && *env) return env;
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home ? home : "") / ".wine";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 || (argc == 2 && (std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help"))) {
    std::fprintf(stderr, "usage: restart [PREFIX]\n");
    return 2;
  }
  const std::filesystem::path prefix = ChosenPrefix(argc, argv);
  std::error_code ec;
  // Only a lock file that is there is asked: a folder that is no prefix gets none.
  if (std::filesystem::is_regular_file(prefix / win::RunLockFile, ec) &&
      !std::filesystem::is_directory(prefix / "drive_c", ec)) {
    // A prefix that another program is making is named by who holds it, not by what it lacks yet.
    const win::PrefixRunLock lock(std::filesystem::absolute(prefix), win::PrefixRunLock::Runner::Restart);
    if (lock.state() == win::PrefixRunLock::State::Busy) {
      std::fprintf(stderr, "restart: nothing was done: %s\n", restart::Refusal(lock)->c_str());
      return 2;
    }
  }
  if (!std::filesystem::is_directory(prefix / "drive_c", ec)) {
    std::fprintf(stderr, "restart: %s is no Windows prefix (it has no drive_c folder)\n", prefix.c_str());
    return 2;
  }
  try {
    win::SetCurrentPrefix(std::filesystem::absolute(prefix));
    const win::RegistryWriteBack registry;
    const auto problems = restart::Boot();
    win::FlushRegistry();
    for (const std::string& problem : problems) std::fprintf(stderr, "restart: %s\n", problem.c_str());
    // 2: nothing was done, as for a bad argument; 1: some of the work could not be done.
    if (restart::NothingWasDone(problems)) return 2;
    return problems.empty() ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "restart: %s\n", e.what());
    return 2;
  }
}
