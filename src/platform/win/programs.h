// Product libraries' self-registration judged from their PE export tables, and
// Windows programs started through wine (never through a shell), with a recorder for tests.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/errors.h"

namespace win {

inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOW = 5;

// The names a PE image (PE32 or PE32+) exports by name; nothing when the bytes are no PE
// image or its export directory leaves the file.
std::optional<std::vector<std::string>> PeExportNames(const std::vector<std::uint8_t>& image);

// A product library opened for its self-registration. Its code is never run here: the
// library is judged from its file alone.
class ProductLibrary {
 public:
  // Nothing, with the last error set, for a missing file (ERROR_FILE_NOT_FOUND) or one
  // that is no PE image (ERROR_BAD_EXE_FORMAT).
  static std::optional<ProductLibrary> Load(std::string_view windowsPath);
  const std::string& Path() const { return path_; }
  // False with ERROR_PROC_NOT_FOUND when the library does not export the name.
  bool HasExport(std::string_view name) const;
  // DllRegisterServer: 0 (S_OK) for a library that exports it; the registrations the
  // server would make itself are not made. ERROR_PROC_NOT_FOUND's HRESULT without it.
  std::int32_t DllRegisterServer() const;

 private:
  std::string path_;
  std::vector<std::string> exports_;
};

// The words of a command line; double quotes group words and are dropped.
std::vector<std::string> CommandLineWords(std::string_view line);
// A command line as WinExec reads it: the first words that name an existing file
// (".exe" added when it has no extension) are the program, the rest its arguments;
// double quotes group words. Nothing when no run of words names a file.
struct ProgramCommand {
  std::string program;  // a full Windows path
  std::vector<std::string> arguments;
};
std::optional<ProgramCommand> ParseProgramCommand(std::string_view CommandLine);

// Starts a program as WinExec does: the first words of CommandLine that name an
// existing file (".exe" added when it has no extension) are the program, the rest its
// arguments. The answer is above 31 when it started; else 0, ERROR_FILE_NOT_FOUND
// (no such program, or no wine on the PATH) or ERROR_BAD_EXE_FORMAT, also as last error.
// The program is not waited for.
// What this process changed in the registry is written, or handed to the prefix's running
// Wine server, before the program starts.
std::uint32_t WinExec(std::string_view CommandLine, int ShowCmd);
// As WinExec, then waits until the program has ended and, when the prefix's Wine server
// did not run before, until that server has ended too (it writes the registry back
// then); the registry then takes what the program wrote. pump runs while it waits.
std::uint32_t WinExecAndWait(std::string_view CommandLine, int ShowCmd, const std::function<void()>& pump = {});

namespace testing {
// One start as the launcher was asked for it.
struct LaunchRecord {
  std::string program;  // Windows path
  std::vector<std::string> arguments;
  std::string directory;  // the current folder at the start
  int showCmd = 0;
};
// Records starts instead of making them; an empty recorder starts programs again.
using Launcher = std::function<void(const LaunchRecord&)>;
void SetLauncher(Launcher recorder);
// Makes DllRegisterServer of the library (Windows path, any case) answer Result.
void SetRegisterServerResult(std::string_view windowsPath, std::int32_t Result);
void ClearRegisterServerResults();
}  // namespace testing

}  // namespace win
