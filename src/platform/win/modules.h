// LoadLibrary, GetProcAddress and FreeLibrary over a table of built-in modules; libraries
// found as files are loaded for their resources (LoadString).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/win/errors.h"

namespace win {

struct ModuleRecord;
using HMODULE = ModuleRecord*;
// An entry point as GetProcAddress gives it; the caller casts it to its own type.
using FARPROC = void (*)();

// One export of a built-in module; Proc casts any function to the table's type.
struct TModuleExport {
  std::string name;
  FARPROC proc;
  template <class F>
  static TModuleExport Proc(std::string name, F* f) {
    return {std::move(name), reinterpret_cast<FARPROC>(f)};
  }
};

// Where a built-in module may be loaded from: anywhere, as a system library; only
// when a file of its name lies beside the running program, as a library that the
// program is shipped with; or only when the prefix's system folder holds a file of its
// name, as a driver layer that is installed or not.
enum class TModulePlace { System, BesideProgram, InSystemFolder };

// Makes a module loadable by its file name ("CPUINF32.DLL"); a module of that name
// already in the table is replaced. In the table from the start: WININET.DLL,
// CPUINF32.DLL and AKRIP32.DLL beside the program, WNASPI32.DLL in the system folder.
void RegisterBuiltinModule(std::string fileName, std::vector<TModuleExport> exports,
                           TModulePlace place = TModulePlace::System);

// The running program's own file as Windows sees it (a Linux path through Z:).
std::string GetModuleFileName();

// The name is matched without regard to case on its last path component, with ".DLL"
// added when it has no extension; a module kept beside the program is not found when
// that file is missing. Loading again counts up and gives the same handle.
// A name that is not in the table is a library file: the path given, or for a bare name the
// first found in the program's folder, the system folder and the Windows folder. Its code is
// never run: it serves its resources, and GetProcAddress finds nothing in it.
// nullptr with ERROR_MOD_NOT_FOUND when nothing is found, ERROR_BAD_EXE_FORMAT for a file
// that is no PE image.
HMODULE LoadLibrary(std::string_view fileName);
// nullptr with ERROR_PROC_NOT_FOUND (or ERROR_INVALID_HANDLE for a handle that is not loaded).
FARPROC GetProcAddress(HMODULE module, std::string_view procName);
// False with ERROR_INVALID_HANDLE for a handle that is not loaded.
bool FreeLibrary(HMODULE module);
// Copies string id of the module's string table into buffer in the ANSI code page, cut to
// buffer.size() - 1 characters and ended by a zero; answers the characters copied. 0 (and an
// empty buffer) for a missing or empty string, with ERROR_RESOURCE_NAME_NOT_FOUND when the
// module has no such string, ERROR_INVALID_HANDLE when the handle is not loaded.
int LoadString(HMODULE module, unsigned id, std::span<char> buffer);

namespace testing {
// Makes every LoadLibrary of the module fail with ERROR_MOD_NOT_FOUND.
void FailLoadLibrary(std::string_view fileName);
// Makes the module lack one export.
void HideExport(std::string_view fileName, std::string_view procName);
// How many loads of the module are not yet freed.
int LoadCount(std::string_view fileName);
void ClearModuleFaults();
// Stands the program somewhere else ("C:\setup\setup.exe"); empty is its real place again.
void SetModuleFileName(std::string_view windowsPath);
}  // namespace testing

}  // namespace win
