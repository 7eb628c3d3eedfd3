// Host probes of the setup application: file and system-library versions, administrator rights.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/win/prefix.h"

namespace setup {

// The "FileVersion" text of a file's version resource (at most 254 characters), or
// "UNKNOWN" when the file or its version resource is missing.
std::string GetFileVersionString(std::string_view FileName);
// The number a version text reads as once the characters that stop a decimal parse
// are taken out: "4.72.3110.1" reads 4.7231101, a text without digits 0.
double ParseVersionNumber(std::string_view Text);
// 100 x the file's version, exact to the digits of its text ("4.72" is 472); 0 for "UNKNOWN".
int GetFileVersionNumber(std::string_view FileName);
// The version number of a system library (only the name part of FileName counts),
// looked for in the system folder and then in the Windows folders; 0 when not found.
int GetSystemDLLVersion(std::string_view FileName);
bool IsAdministrator();
// What the user is told before setup's first registry write when Wine programs of the
// prefix run (their Wine server holds the registry then); nothing when none run.
std::optional<std::string> RunningWineNotice();
// The prefix's run lock, taken for the whole program before anything of the prefix is made,
// recovered or read (its folder is made for it when missing). Throws engine::IEInstall naming
// who holds the prefix, having written nothing; leaves Lock empty for a prefix that cannot
// serve (its check then says why).
void TakePrefix(std::optional<win::ProgramRunLock>& Lock);
// A first run without a made prefix yet (no folder, or one without a machine hive): where
// Wine is installed, Wine makes the prefix ("wineboot --init", keeping what the folder
// holds), so the installation finds Wine's own system libraries, while the status window
// says what the wait is for. Call before anything uses the prefix; without Wine, the prefix
// is laid out on first use as before. Throws win::PrefixError naming the folder and the cause
// when Wine leaves no made prefix behind.
void MakeMissingPrefixWithWine();

}  // namespace setup
