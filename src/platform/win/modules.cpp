// The module table: built-in modules by file name, with load counts and test faults.
#include "platform/win/modules.h"

#include <algorithm>
#include <filesystem>
#include <memory>

#include "platform/win/cd_libraries.h"
#include "platform/win/codepage.h"
#include "platform/win/cpu_info.h"
#include "platform/win/files.h"
#include "platform/win/prefix.h"
#include "platform/win/wininet.h"

namespace win {

struct ModuleRecord {
  std::string fileName;  // upper case, with extension
  std::vector<TModuleExport> exports;
  TModulePlace place = TModulePlace::System;
  std::vector<std::string> hidden;  // exports a test took away
  bool failLoad = false;
  int loadCount = 0;
};

namespace {

std::string ModuleKey(std::string_view fileName) {
  const auto slash = fileName.find_last_of("\\/");
  if (slash != std::string_view::npos) fileName.remove_prefix(slash + 1);
  std::string key = CharUpper(fileName);
  if (key.find('.') == std::string::npos) key += ".DLL";
  return key;
}

std::vector<std::unique_ptr<ModuleRecord>>& Table() {
  static std::vector<std::unique_ptr<ModuleRecord>> table = [] {
    std::vector<std::unique_ptr<ModuleRecord>> t;
    t.push_back(std::make_unique<ModuleRecord>(ModuleRecord{"WININET.DLL", WinInetExports()}));
    t.push_back(
        std::make_unique<ModuleRecord>(ModuleRecord{"CPUINF32.DLL", CpuInfoExports(), TModulePlace::BesideProgram}));
    t.push_back(
        std::make_unique<ModuleRecord>(ModuleRecord{"AKRIP32.DLL", AkripExports(), TModulePlace::BesideProgram}));
    t.push_back(
        std::make_unique<ModuleRecord>(ModuleRecord{"WNASPI32.DLL", AspiExports(), TModulePlace::InSystemFolder}));
    return t;
  }();
  return table;
}

ModuleRecord* Find(std::string_view fileName) {
  const std::string key = ModuleKey(fileName);
  for (auto& m : Table())
    if (m->fileName == key) return m.get();
  return nullptr;
}

std::string& ModuleFileNameSlot() {
  static std::string name;
  return name;
}

std::string ProgramFolder() {
  const std::string self = GetModuleFileName();
  const auto slash = self.find_last_of('\\');
  return slash == std::string::npos ? std::string() : self.substr(0, slash);
}

bool IsInItsPlace(const ModuleRecord& m) {
  if (m.place == TModulePlace::System) return true;
  const std::string folder = m.place == TModulePlace::BesideProgram ? ProgramFolder() : GetSystemDirectory();
  const std::uint32_t attributes = GetFileAttributes(folder + "\\" + m.fileName);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsLoaded(HMODULE module) {
  return module && module->loadCount > 0 &&
         std::any_of(Table().begin(), Table().end(), [&](const auto& m) { return m.get() == module; });
}

}  // namespace

void RegisterBuiltinModule(std::string fileName, std::vector<TModuleExport> exports, TModulePlace place) {
  if (ModuleRecord* m = Find(fileName)) {
    m->exports = std::move(exports);
    m->place = place;
    return;
  }
  Table().push_back(std::make_unique<ModuleRecord>(ModuleRecord{ModuleKey(fileName), std::move(exports), place}));
}

std::string GetModuleFileName() {
  if (!ModuleFileNameSlot().empty()) return ModuleFileNameSlot();
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : ToWindowsPath(self);
}

HMODULE LoadLibrary(std::string_view fileName) {
  ModuleRecord* m = Find(fileName);
  if (!m || m->failLoad || (m->loadCount == 0 && !IsInItsPlace(*m))) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  ++m->loadCount;
  return m;
}

FARPROC GetProcAddress(HMODULE module, std::string_view procName) {
  if (!IsLoaded(module)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // Export names are matched exactly, as Windows does.
  const bool hidden = std::find(module->hidden.begin(), module->hidden.end(), procName) != module->hidden.end();
  if (!hidden)
    for (const auto& e : module->exports)
      if (e.name == procName) return e.proc;
  SetLastError(ERROR_PROC_NOT_FOUND);
  return nullptr;
}

bool FreeLibrary(HMODULE module) {
  if (!IsLoaded(module)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  --module->loadCount;
  return true;
}

namespace testing {

void FailLoadLibrary(std::string_view fileName) {
  if (ModuleRecord* m = Find(fileName)) m->failLoad = true;
}

void HideExport(std::string_view fileName, std::string_view procName) {
  if (ModuleRecord* m = Find(fileName)) m->hidden.emplace_back(procName);
}

int LoadCount(std::string_view fileName) {
  const ModuleRecord* m = Find(fileName);
  return m ? m->loadCount : 0;
}

void ClearModuleFaults() {
  for (auto& m : Table()) {
    m->failLoad = false;
    m->hidden.clear();
  }
}

void SetModuleFileName(std::string_view windowsPath) { ModuleFileNameSlot() = std::string(windowsPath); }

}  // namespace testing

}  // namespace win
