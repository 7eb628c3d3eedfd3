#include "programs/restart/restart_Boot.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/win/codepage.h"
#include "platform/win/files.h"
#include "platform/win/prefix.h"
#include "platform/win/profile_ini.h"
#include "platform/win/programs.h"
#include "platform/win/registry.h"
#include "platform/win/restart.h"

extern char** environ;

namespace restart {
namespace {

// The one line of a restart that another program's hold of the prefix kept from doing anything.
constexpr std::string_view kNothingDone = "nothing was done: ";

namespace fs = std::filesystem;

constexpr const char* kSessionManagerKey = "System\\CurrentControlSet\\Control\\Session Manager";
constexpr const char* kPendingRenamesValue = "PendingFileRenameOperations";
constexpr const char* kRunOnceKey = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

using Problems = std::vector<std::string>;

std::string ErrorText() { return "system error " + std::to_string(win::GetLastError()); }

bool Exists(const std::string& path) { return win::GetFileAttributes(path) != win::INVALID_FILE_ATTRIBUTES; }

bool DeleteEntry(const std::string& path) {
  return win::PathIsDirectory(path) ? win::RemoveDirectory(path) : win::DeleteFile(path);
}

// "WININIT.INI" [Rename] of the 95 family: each key is the destination (NUL: none, the
// file is deleted), its value the file that takes its place. The boot renames the file
// to "WININIT.BAK" when it is done.
void ApplyWininitRenames(Problems& problems) {
  const std::string ini = win::GetWindowsDirectory() + "\\WININIT.INI";
  if (!Exists(ini)) return;
  for (const auto& [dest, source] : win::GetPrivateProfileSection("Rename", ini)) {
    if (win::CharUpper(dest) == "NUL") {
      if (Exists(source) && !DeleteEntry(source))
        problems.push_back("Cannot delete " + source + " (WININIT.INI): " + ErrorText());
      continue;
    }
    if (!win::MoveFileEx(source, dest, win::MOVEFILE_REPLACE_EXISTING))
      problems.push_back("Cannot move " + source + " to " + dest + " (WININIT.INI): " + ErrorText());
  }
  if (!win::MoveFileEx(ini, win::GetWindowsDirectory() + "\\WININIT.BAK", win::MOVEFILE_REPLACE_EXISTING))
    problems.push_back("Cannot rename " + ini + " to WININIT.BAK: " + ErrorText());
}

// The pending moves of NT, in the order they were asked for; the list goes afterwards,
// also when some failed, as NT drops it.
void ApplyPendingRenames(Problems& problems) {
  for (const win::PendingRename& rename : win::ReadPendingRenames()) {
    const std::string source = win::PendingRenamePath(rename.source);
    if (rename.target.empty()) {
      if (Exists(source) && !DeleteEntry(source))
        problems.push_back("Cannot delete " + source + " (pending delete): " + ErrorText());
      continue;
    }
    const bool replace = rename.target.starts_with('!');
    const std::string target = win::PendingRenamePath(rename.target);
    if (!win::MoveFileEx(source, target, replace ? std::uint32_t{win::MOVEFILE_REPLACE_EXISTING} : 0u))
      problems.push_back("Cannot move " + source + " to " + target + " (pending move): " + ErrorText());
  }
  win::RegKey key;
  if (key.Open(win::HKEY_LOCAL_MACHINE, kSessionManagerKey, win::KEY_SET_VALUE) != win::ERROR_SUCCESS) return;
  if (win::RegDeleteValue(key.get(), kPendingRenamesValue) == win::ERROR_SUCCESS) win::RegFlushKey(key.get());
}

struct RunOnceEntry {
  std::string name;
  std::string command;
};

std::vector<RunOnceEntry> ReadRunOnce(win::HKEY root) {
  std::vector<RunOnceEntry> entries;
  win::RegKey key;
  if (key.Open(root, kRunOnceKey, win::KEY_READ) != win::ERROR_SUCCESS) return entries;
  std::string name;
  for (std::uint32_t i = 0; win::RegEnumValue(key.get(), i, name, nullptr, nullptr, nullptr) == win::ERROR_SUCCESS; ++i)
    if (std::optional<std::string> command = win::ReadRegText(key.get(), name)) entries.push_back({name, *command});
  return entries;
}

// Removes the entry before it runs, and makes the removal reach the disk: a program
// that asks for another restart must not find it again. False when another program
// already took or changed it.
bool TakeRunOnce(win::HKEY root, const RunOnceEntry& entry) {
  win::RegKey key;
  if (key.Open(root, kRunOnceKey, win::KEY_QUERY_VALUE | win::KEY_SET_VALUE) != win::ERROR_SUCCESS) return false;
  if (win::ReadRegText(key.get(), entry.name) != entry.command) return false;
  return win::RegDeleteValue(key.get(), entry.name) == win::ERROR_SUCCESS &&
         win::RegFlushKey(key.get()) == win::ERROR_SUCCESS;
}

// A program of this machine rather than of Windows: an executable that is no PE image.
bool IsNativeProgram(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec) || ::access(path.c_str(), X_OK) != 0) return false;
  char magic[4] = {};
  std::ifstream(path, std::ios::binary).read(magic, sizeof magic);
  return std::memcmp(magic,
                     "\x7f"
                     "ELF",
                     4) == 0 ||
         std::memcmp(magic, "#!", 2) == 0;
}

// The native program that a command line starts, named by its Windows path or its own
// (an unquoted one may hold spaces), with its arguments.
struct NativeCommand {
  fs::path program;
  std::vector<std::string> arguments;
};
std::optional<NativeCommand> FindNativeProgram(const std::string& commandLine) {
  const std::vector<std::string> words = win::CommandLineWords(commandLine);
  std::string candidate;
  for (std::size_t i = 0; i < words.size(); ++i) {
    candidate += (i ? " " : "") + words[i];
    // A program of this machine may be named by its own path too.
    const std::string path = candidate.starts_with('/') ? std::string() : win::NormalizeWindowsPath(candidate);
    const std::optional<fs::path> program = candidate.starts_with('/')
                                                ? std::optional<fs::path>(candidate)
                                                : (path.empty() ? std::nullopt : win::ResolvePath(path));
    if (program && IsNativeProgram(*program))
      return NativeCommand{*program, {words.begin() + static_cast<std::ptrdiff_t>(i) + 1, words.end()}};
  }
  return std::nullopt;
}

void RunEntry(const RunOnceEntry& entry, const TNativeStarter& native, win::PrefixRunLock& lock, Problems& problems) {
  const std::string what = "\"" + entry.command + "\" (run-once entry " + entry.name + ")";
  if (const std::optional<NativeCommand> command = FindNativeProgram(entry.command)) {
    // The program reads and writes the registry files itself while it runs.
    win::FlushRegistry();
    const int code = native(command->program, command->arguments, lock);
    win::ResetRegistry();
    if (code != 0)
      problems.push_back(code < 0 ? "Cannot start " + what : what + " ended with exit code " + std::to_string(code));
    return;
  }
  if (!win::ParseProgramCommand(entry.command)) {
    problems.push_back("Cannot start " + what + ": no such program");
    return;
  }
  if (win::WinExec(entry.command, win::SW_SHOWNORMAL) < 32)
    problems.push_back("Cannot start " + what + ": " + ErrorText());
}

// The machine's entries run at the boot, the user's at the log-on after it. Without Wine a
// Windows program's entry stays for Wine's own start, which runs it: taken, it would be lost.
void RunOnceEntries(const TNativeStarter& native, win::PrefixRunLock& lock, Problems& problems) {
  const bool windowsPrograms = win::CanStartWindowsPrograms();
  for (const win::HKEY root : {win::HKEY_LOCAL_MACHINE, win::HKEY_CURRENT_USER})
    for (const RunOnceEntry& entry : ReadRunOnce(root)) {
      if (!windowsPrograms && !FindNativeProgram(entry.command)) {
        problems.push_back("\"" + entry.command + "\" (run-once entry " + entry.name +
                           ") waits for Wine's next start: wine is not installed");
        continue;
      }
      // Its program (the setup program's resume) is handed the lock under which the entry
      // was taken: nothing slips in between that would find the prefix unheld and the
      // resume's work not yet begun.
      const bool taken = TakeRunOnce(root, entry);
      win::FlushRegistry();
      if (taken) RunEntry(entry, native, lock, problems);
    }
}

}  // namespace

std::optional<std::string> Refusal(const win::PrefixRunLock& lock) {
  switch (lock.state()) {
    case win::PrefixRunLock::State::Held:
      return std::nullopt;
    case win::PrefixRunLock::State::Busy:
      return (lock.holder() == win::PrefixRunLock::Runner::Uninstall ? std::string("an uninstall")
              : lock.holder() == win::PrefixRunLock::Runner::Restart ? std::string("another restart")
                                                                      : std::string("an installation")) +
             " is running in the prefix (" + lock.file().string() + " is locked); run restart again once it has ended";
    case win::PrefixRunLock::State::Failed:
      break;
  }
  return "cannot lock " + lock.file().string() + ": " + std::strerror(lock.error());
}

int StartNative(const fs::path& Program, const std::vector<std::string>& Arguments, win::PrefixRunLock& Lock) {
  std::vector<std::string> args{Program.string()};
  args.insert(args.end(), Arguments.begin(), Arguments.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> env{"WINEPREFIX=" + win::CurrentPrefix().Root().string()};
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "WINEPREFIX=", 11) != 0) env.emplace_back(*e);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  Lock.HandTo(actions, env);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  const int started = posix_spawn(&pid, Program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  bool waited = started == 0;
  while (waited && waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) waited = false;
  // Ended (or never started): what it wrote is done, and the lock is the restart's again.
  Lock.TakeBack();
  if (!waited) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

std::vector<std::string> Boot(const TNativeStarter& Native) {
  Problems problems;
  // One hold of the prefix from the first read to the last write, handed to each program
  // of this machine that an entry starts while it runs.
  win::PrefixRunLock lock(win::CurrentPrefix().Root(), win::PrefixRunLock::Runner::Restart);
  if (const std::optional<std::string> refusal = Refusal(lock)) {
    // Nothing is done: the pending work stays for the next restart.
    problems.push_back(std::string(kNothingDone) + *refusal);
    return problems;
  }
  // What a killed run left is folded only under the lock: a live holder's journal is its own.
  win::RecoverPrefix();
  // The restart happens now: a program started below that asks for another one marks
  // the prefix anew.
  win::ClearRestartPending();
  ApplyWininitRenames(problems);
  ApplyPendingRenames(problems);
  win::FlushRegistry();
  RunOnceEntries(Native, lock, problems);
  win::FlushRegistry();
  return problems;
}

bool NothingWasDone(const std::vector<std::string>& Problems) {
  return Problems.size() == 1 && Problems.front().starts_with(kNothingDone);
}

}  // namespace restart
