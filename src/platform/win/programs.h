// Product libraries' self-registration judged from their PE export tables, and
// Windows programs started through wine (never through a shell), with a recorder for tests.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/win/errors.h"
#include "platform/win/show_window.h"

namespace win {

// The names a PE image (PE32 or PE32+) exports by name; nothing when the bytes are no PE
// image or its export directory leaves the file.
std::optional<std::vector<std::string>> PeExportNames(const std::vector<std::uint8_t>& image);

// What a self-registration export gave back: its result, or why none came (the helper
// that was to call it ended first, or could not be started or left a registration).
struct ExportAnswer {
  std::optional<std::int32_t> result;
  std::string failure;  // without a result: why, as a message names a cause
  bool Succeeded() const { return result == 0; }
};

// A product library opened for its self-registration. Its code runs only in a Windows
// process of the prefix: the helper "KestrineRegServer<32|64>.exe" in the Windows folder
// loads it and calls the export.
class ProductLibrary {
 public:
  // Nothing, with the last error set, for a missing file (ERROR_FILE_NOT_FOUND) or one
  // that is no PE image (ERROR_BAD_EXE_FORMAT).
  static std::optional<ProductLibrary> Load(std::string_view windowsPath);
  const std::string& Path() const { return path_; }
  // False with ERROR_PROC_NOT_FOUND when the library does not export the name.
  bool HasExport(std::string_view name) const;
  // The export's result, as a 32-bit HRESULT; ERROR_PROC_NOT_FOUND's HRESULT when the
  // library lacks it. With wine on the PATH and a prefix made by Wine, the helper runs at
  // once under wine (one helper for all registrations, see PrepareRegistrations), the
  // wait pump running meanwhile; a helper that ends before it answers gives no result,
  // and says how it ended.
  // Otherwise a RunOnce entry makes Wine's next start of the prefix register the library,
  // and the answer is 0.
  ExportAnswer DllRegisterServer() const;
  // As DllRegisterServer. Without Wine, a registration still waiting in RunOnce is
  // withdrawn (0); one that Wine made cannot be undone then (no result).
  ExportAnswer DllUnregisterServer() const;

 private:
  ExportAnswer RunServerExport(bool unregister) const;
  std::string path_;
  std::vector<std::string> exports_;
  bool pe32plus_ = false;
};

// Self-registrations under wine share one Windows process until EndRegistrations, so
// that Wine starts once for all of them. PrepareRegistrations starts it ahead, while other
// work goes on (Wine takes seconds to start); nothing without wine or a prefix made by it.
void PrepareRegistrations();
// Lets the helper end; nothing waits for it or for Wine's server: the registry store
// hands its changes to the server meanwhile and takes what Wine wrote once it has ended.
void EndRegistrations();

// The words of a command line; double quotes group words and are dropped.
std::vector<std::string> CommandLineWords(std::string_view line);
// Word in double quotes, so that a command line keeps it one word with its blanks.
std::string Quoted(std::string_view Word);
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
// Whether WinExec can start a Windows program at all: wine is on the PATH.
bool CanStartWindowsPrograms();
// As WinExec, then waits until the program has ended and, when the prefix's Wine server
// did not run before, until that server has ended too (it writes the registry back
// then); the registry then takes what the program wrote. pump (else the installed wait
// pump) runs while it waits.
std::uint32_t WinExecAndWait(std::string_view CommandLine, int ShowCmd, const std::function<void()>& pump = {});

// Opens File as the shell does with Verb ("open"): a web address ("http://", "https://",
// "ftp://", "mailto:", "file://") through the desktop's "xdg-open", given the address as its
// one argument with no shell between; anything else as WinExec would start File with
// Parameters in Directory. Above 32 when started; SE_ERR_NOASSOC for a web address when no
// "xdg-open" is on the PATH (no program opens web pages), else ERROR_FILE_NOT_FOUND.
inline constexpr std::uint32_t SE_ERR_NOASSOC = 31;
std::uint32_t ShellExecute(std::string_view Verb, std::string_view File, std::string_view Parameters,
                           std::string_view Directory, int ShowCmd);

// The shell's change notice: file associations changed (SHCNE_ASSOCCHANGED). The registry
// reaches the disk (or the prefix's Wine server), where Explorer-like readers find it.
inline constexpr std::int32_t SHCNE_ASSOCCHANGED = 0x08000000;
inline constexpr std::uint32_t SHCNF_FLUSH = 0x1000;
void SHChangeNotify(std::int32_t EventId, std::uint32_t Flags, const void* Item1, const void* Item2);

namespace testing {
// The change notices since the last ResetShellNotices: event id and flags of each.
std::vector<std::pair<std::int32_t, std::uint32_t>> ShellNotices();
void ResetShellNotices();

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
// Makes DllRegisterServer and DllUnregisterServer of the library (Windows path, any case)
// give Answer. With a recorder set, the helper's start is recorded and the export
// gives its set answer, else 0.
void SetRegisterServerAnswer(std::string_view windowsPath, ExportAnswer Answer);
void ClearRegisterServerResults();
}  // namespace testing

}  // namespace win
