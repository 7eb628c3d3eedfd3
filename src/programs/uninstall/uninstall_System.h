// The Windows calls the uninstall program makes, in their Windows shape: one
// implementation over the platform layer (tests, Linux), one over the Windows API.
// Standard C++ only, so that the program's logic builds for both.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace uninstall {

// The registry roots by their Windows handle values.
enum class Root : std::uint32_t {
  ClassesRoot = 0x80000000,
  CurrentUser = 0x80000001,
  LocalMachine = 0x80000002,
  Users = 0x80000003,
  CurrentConfig = 0x80000005,
  DynData = 0x80000006,
};

// The largest file ReadSmallFile reads.
inline constexpr std::int64_t kSmallFileLimit = 64 * 1024;

// A failed DllUnregisterServer's result as a cause, the result as COM writes it ("0x80004005").
inline std::string UnregistrationResult(std::int32_t result) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(result));
  return std::string("its DllUnregisterServer function returned ") + hex;
}
// The prefix's run lock as the uninstall program finds it.
struct PrefixLock {
  enum class State {
    Held,           // this program holds it until it ends (or there is no prefix to lock)
    SetupRuns,      // an installation holds it
    UninstallRuns,  // another uninstall holds it
    RestartRuns,    // the restart's work holds it
    OtherRuns,      // held, by a program that could not be told
    Failed          // the lock file could not be opened or locked
  };
  State state = State::Held;
  std::string file;    // the lock file, as a message names it
  std::string reason;  // with Failed: the system's words
};

// Keys are given without a leading backslash; paths are Windows paths. The names differ
// from the Windows calls', which the Windows headers define as macros.
class System {
 public:
  virtual ~System() = default;

  // Takes the run lock of the prefix the program works on, without waiting, for the rest of
  // the program's life: no installation and no other uninstall writes the prefix meanwhile.
  virtual PrefixLock LockPrefix() = 0;

  virtual bool KeyExists(Root root, const std::string& key) = 0;
  virtual std::vector<std::string> SubKeyNames(Root root, const std::string& key) = 0;
  virtual std::vector<std::string> ValueNames(Root root, const std::string& key) = 0;
  // A REG_SZ or REG_EXPAND_SZ value; nothing for a missing value or another type.
  virtual std::optional<std::string> ReadText(Root root, const std::string& key, const std::string& name) = 0;
  // A REG_SZ value in an existing key.
  virtual bool WriteText(Root root, const std::string& key, const std::string& name, const std::string& text) = 0;
  // A REG_DWORD value; nothing for a missing value or another type.
  virtual std::optional<std::uint32_t> ReadDword(Root root, const std::string& key, const std::string& name) = 0;
  virtual bool WriteDword(Root root, const std::string& key, const std::string& name, std::uint32_t value) = 0;
  // A REG_MULTI_SZ value's bytes as they stand (strings each ended by a NUL, then a NUL);
  // nothing for a missing value or another type.
  virtual std::optional<std::string> ReadMultiText(Root root, const std::string& key, const std::string& name) = 0;
  virtual bool WriteMultiText(Root root, const std::string& key, const std::string& name, const std::string& bytes) = 0;
  virtual bool DeleteValue(Root root, const std::string& key, const std::string& name) = 0;
  // A key without subkeys.
  virtual bool DeleteKey(Root root, const std::string& key) = 0;
  // What was changed in the registry reaches the disk; false, with the last error set,
  // when it cannot be written.
  virtual bool SaveRegistry() = 0;

  // Something (a file or a folder) of that name exists.
  virtual bool Exists(const std::string& path) = 0;
  virtual bool RemoveFile(const std::string& path) = 0;
  // An empty folder only.
  virtual bool RemoveFolder(const std::string& path) = 0;
  // The file, or the then empty folder, goes at the next restart (a program cannot
  // delete its own running file).
  virtual bool DeleteAtRestart(const std::string& path) = 0;
  // A small text file's bytes (a batch file); nothing when it cannot be read.
  virtual std::optional<std::string> ReadSmallFile(const std::string& path) = 0;
  // The names in a folder ("." and ".." left out); none for a missing folder.
  virtual std::vector<std::string> FolderEntries(const std::string& path) = 0;
  // The keys and values of an INI file's section in file order.
  virtual std::vector<std::pair<std::string, std::string>> IniSection(const std::string& file,
                                                                      const std::string& section) = 0;
  virtual bool DeleteIniKey(const std::string& file, const std::string& section, const std::string& key) = 0;
  // The 8.3 form of an existing path, "" when there is none.
  virtual std::string ShortPath(const std::string& path) = 0;
  // The long form of an existing path (8.3 names taken back to the names they stand for),
  // "" when there is none.
  virtual std::string LongPath(const std::string& path) = 0;
  // The folder a path leads to, as an identity every spelling of it shares (8.3 names,
  // letter case, another drive); nothing for a path that leads to no folder.
  virtual std::optional<std::string> FolderIdentity(const std::string& path) = 0;
  virtual std::string WindowsDirectory() = 0;
  virtual std::string SystemDirectory() = 0;
  // The user's temporary folder, where the setup program leaves its clean-up batch.
  virtual std::string TempDirectory() = 0;
  virtual std::uint32_t LastError() = 0;
  // The system's text for an error code.
  virtual std::string ErrorMessage(std::uint32_t code) = 0;
  // The system's words for an error code with its number, as a message names its cause.
  std::string Cause(std::uint32_t code) {
    std::string text = ErrorMessage(code);
    while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
    return text + "; system error " + std::to_string(code);
  }
  // Removes from a folder the temporary files that writers which are gone left there (a
  // killed setup program's); a live writer's stay.
  virtual void RemoveDeadTemporaries(const std::string& folder) = 0;

  // Why a COM library could not be unregistered (its DllUnregisterServer failed, or never
  // ran), as a message names a cause; nothing when it was.
  virtual std::optional<std::string> UnregisterLibrary(const std::string& path) = 0;
  // As UnregisterLibrary, for a COM program run with "/UNREGSERVER".
  virtual std::optional<std::string> UnregisterProgram(const std::string& path) = 0;

  // A question with the answers Yes and No: true for Yes.
  virtual bool Ask(const std::string& text) = 0;
  // A message to the user; problem: something was not done.
  virtual void Tell(const std::string& text, bool problem) = 0;
};

}  // namespace uninstall
