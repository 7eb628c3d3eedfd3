// What a boot of Windows does to a prefix with the work that programs left for it:
// the renames of "WININIT.INI", the pending moves, then the run-once entries.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace win {
class PrefixRunLock;
}

namespace restart {

// Starts a native program of this machine with its arguments (never through a shell), hands
// it the prefix's run lock that the restart holds, and waits for it: its exit code, or -1
// when it could not start.
using TNativeStarter = std::function<int(const std::filesystem::path& Program,
                                         const std::vector<std::string>& Arguments, win::PrefixRunLock& Lock)>;

// The real starter: the program gets the current prefix as WINEPREFIX.
int StartNative(const std::filesystem::path& Program, const std::vector<std::string>& Arguments,
                win::PrefixRunLock& Lock);

// Does the boot's work on the current prefix, in the order a boot does it; each run-once
// entry is removed before it runs, so one that fails is not tried again. Programs of this
// machine (the setup program named by its Windows path) start through Native, which hands
// them the run lock under which their entry was taken, and are waited for; Windows programs
// start through the launcher. Answers what could not be done, one line each.
std::vector<std::string> Boot(const TNativeStarter& Native = StartNative);

// Why the restart's work cannot be done now (another program holds the prefix's run lock, or
// it cannot be locked); nothing when lock is held.
std::optional<std::string> Refusal(const win::PrefixRunLock& lock);

// Whether Boot's answer says that another program held the prefix, so nothing was done.
bool NothingWasDone(const std::vector<std::string>& Problems);

}  // namespace restart
