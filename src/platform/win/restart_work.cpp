// The withdrawal of what the next start would still do to a file placed since.
#include "platform/win/restart_work.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/win/codepage.h"
#include "platform/win/errors.h"
#include "platform/win/files.h"
#include "platform/win/prefix.h"
#include "platform/win/profile_ini.h"

namespace fs = std::filesystem;

namespace win {
namespace {

// One delete or move that waits for the next start.
struct WaitingWork {
  bool wininit = false;   // a line of "WININIT.INI" [Rename], else one of NT's pending renames
  PendingRename rename;   // NT: as the list holds it
  std::string key;        // WININIT.INI: the destination ("NUL": none), its value the source
  std::string value;
  bool isDelete = false;
  bool withdrawn = false;
};

// A path that a waiting work names, as it names it (NT's "\??\" and "!" taken off).
struct Mention {
  std::size_t work;
  std::string path;
};

struct Withdrawal {
  bool on = false;
  bool busy = false;  // the withdrawal's own writes place nothing to look at
  std::string wininit;
  std::vector<WaitingWork> works;
  std::size_t left = 0;  // works not withdrawn
  // By the last component of the path, upper case; those whose last component may be an
  // 8.3 name stand apart, since only the disk tells what they stand for.
  std::unordered_multimap<std::string, Mention> byName;
  std::vector<Mention> shortNamed;
};

Withdrawal& State() {
  static Withdrawal state;
  return state;
}

std::string LastName(const std::string& windowsPath) {
  const std::string norm = NormalizeWindowsPath(windowsPath);
  const auto slash = norm.find_last_of('\\');
  return CharUpper(slash == std::string::npos ? norm : norm.substr(slash + 1));
}

void Mentions(Withdrawal& state, std::size_t work, const std::string& path) {
  if (path.empty()) return;
  const std::string name = LastName(path);
  if (name.empty()) return;
  Mention mention{work, path};
  if (name.find('~') != std::string::npos)
    state.shortNamed.push_back(std::move(mention));
  else
    state.byName.emplace(name, std::move(mention));
}

void ReadWaitingWork(Withdrawal& state) {
  for (const PendingRename& rename : ReadPendingRenames()) {
    const std::size_t at = state.works.size();
    state.works.push_back({.rename = rename, .isDelete = rename.target.empty()});
    Mentions(state, at, PendingRenamePath(rename.source));
    Mentions(state, at, PendingRenamePath(rename.target));
  }
  state.wininit = GetWindowsDirectory() + "\\WININIT.INI";
  if (GetFileAttributes(state.wininit) != INVALID_FILE_ATTRIBUTES)
    for (auto& [dest, source] : GetPrivateProfileSection("Rename", state.wininit)) {
      const std::size_t at = state.works.size();
      const bool isDelete = lstrcmpi(dest, "NUL") == 0;
      state.works.push_back({.wininit = true, .key = dest, .value = source, .isDelete = isDelete});
      Mentions(state, at, source);
      if (!isDelete) Mentions(state, at, dest);
    }
  state.left = state.works.size();
}

std::string Describe(const WaitingWork& work) {
  if (work.wininit) return "the rename of " + work.value + " onto " + work.key + " in " + "WININIT.INI";
  return work.isDelete ? "the delete of " + PendingRenamePath(work.rename.source)
                       : "the move of " + PendingRenamePath(work.rename.source) + " to " +
                             PendingRenamePath(work.rename.target);
}

void Withdraw(Withdrawal& state, WaitingWork& work) {
  const bool done = work.wininit ? RemovePrivateProfileEntry("Rename", work.key, work.value, state.wininit)
                                 : RemovePendingRenames({work.rename});
  if (!done) {
    // The file calls that placed the file answer for the file alone; what the next start
    // will do to it must not go unsaid.
    std::fprintf(stderr, "setup: cannot withdraw %s at the next start of Windows (%s)\n", Describe(work).c_str(),
                 LastErrorText().c_str());
    return;
  }
  work.withdrawn = true;
  --state.left;
}

// The waiting works that name entry (a delete only, for a folder above what was placed).
void WithdrawNaming(Withdrawal& state, const fs::path& entry, bool deletesOnly) {
  const auto names = [&](const Mention& mention) {
    const WaitingWork& work = state.works[mention.work];
    if (work.withdrawn || (deletesOnly && !work.isDelete)) return false;
    const std::optional<fs::path> resolved = ResolvePath(mention.path);
    return resolved && resolved->lexically_normal() == entry;
  };
  std::vector<std::size_t> found;
  const auto [first, last] = state.byName.equal_range(CharUpper(HostNameToAnsi(entry.filename().string())));
  for (auto it = first; it != last; ++it)
    if (names(it->second)) found.push_back(it->second.work);
  for (const Mention& mention : state.shortNamed)
    if (names(mention)) found.push_back(mention.work);
  for (const std::size_t work : found)
    if (!state.works[work].withdrawn) Withdraw(state, state.works[work]);
}

}  // namespace

void WithdrawRestartWorkOfPlacedFiles() {
  Withdrawal& state = State();
  state = Withdrawal{};
  ReadWaitingWork(state);
  state.on = true;
}

void StopWithdrawingRestartWork() { State() = Withdrawal{}; }

void NotePlacedEntry(const fs::path& entry) {
  Withdrawal& state = State();
  if (!state.on || state.busy || state.left == 0) return;
  // The call that placed the entry has answered already: its errors stay its own.
  struct Busy {
    Withdrawal& state;
    int savedErrno = errno;
    std::uint32_t savedError = GetLastError();
    explicit Busy(Withdrawal& s) : state(s) { state.busy = true; }
    ~Busy() {
      state.busy = false;
      SetLastError(savedError);
      errno = savedErrno;
    }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;
  } busy(state);
  const fs::path placed = entry.lexically_normal();
  WithdrawNaming(state, placed, false);
  // A folder above it that was to go at the next start now holds what was placed.
  for (fs::path dir = placed.parent_path(); state.left > 0 && dir.has_relative_path(); dir = dir.parent_path())
    WithdrawNaming(state, dir, true);
}

}  // namespace win
