// The module table: built-in modules by file name, with load counts and test faults.
#include "platform/win/modules.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/win/cd_libraries.h"
#include "platform/win/codepage.h"
#include "platform/win/cpu_info.h"
#include "platform/win/files.h"
#include "platform/win/pe_resources.h"
#include "platform/win/prefix.h"
#include "platform/win/wininet.h"

namespace win {

// Keeps a table of modules and answers the Windows loader calls from it; a module handle is a
// pointer to its record. LoadLibrary tries the built-in records first and then a library file on
// disk, which gets a record with a path but no exports, so it serves LoadString and not
// GetProcAddress. Calls that take a handle first ask IsLoaded. Records are not removed when their
// count reaches zero, so a later load finds the same one.
struct ModuleRecord {
  std::string fileName;  // upper case, with extension
  std::vector<TModuleExport> exports;
  TModulePlace place = TModulePlace::System;
  std::vector<std::string> hidden;  // exports a test took away
  bool failLoad = false;
  // Zero means not loaded, though the record and its address remain.
  int loadCount = 0;
  std::string path;  // a library loaded from a file: its Windows path; empty for a built-in one
  // The host path, which decides whether two loads mean the same library.
  std::filesystem::path file;
};

namespace {

// Drops the folder and adds a missing extension: C:\app\wininet becomes WININET.DLL. A built-in
// module is therefore found whatever folder the caller names.
std::string ModuleKey(std::string_view fileName) {
  const auto slash = fileName.find_last_of("\\/");
  if (slash != std::string_view::npos) fileName.remove_prefix(slash + 1);
  std::string key = CharUpper(fileName);
  if (key.find('.') == std::string::npos) key += ".DLL";
  return key;
}

std::vector<std::unique_ptr<ModuleRecord>>& Table() {
  // Records are held by pointer so that handles stay valid when the vector grows.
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
  // Records with a path are libraries from files. Skipping them keeps RegisterBuiltinModule and
  // the test faults from touching one that has the same name.
  for (auto& m : Table())
    if (m->path.empty() && m->fileName == key) return m.get();
  return nullptr;
}

bool IsFile(const std::string& path) {
  const std::uint32_t attributes = GetFileAttributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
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

// A built-in module outside System counts as present only when a file of its name lies in the
// expected folder, although its exports come from the table.
bool IsInItsPlace(const ModuleRecord& m) {
  if (m.place == TModulePlace::System) return true;
  const std::string folder = m.place == TModulePlace::BesideProgram ? ProgramFolder() : GetSystemDirectory();
  return IsFile(folder + "\\" + m.fileName);
}

// Where Windows looks for a library file; empty when there is none.
std::string LocateLibraryFile(std::string_view fileName) {
  std::string name(fileName);
  const auto slash = name.find_last_of("\\/");
  // The search for a dot starts at the last slash, so C:\a.b\lib still gets its extension.
  if (name.find('.', slash == std::string::npos ? 0 : slash) == std::string::npos) name += ".dll";
  // A name with a folder or drive is tried only as given, without the search below.
  if (name.find_first_of("\\/:") != std::string::npos) return IsFile(name) ? NormalizeWindowsPath(name) : "";
  for (const std::string& folder : {ProgramFolder(), GetSystemDirectory(), GetWindowsDirectory()})
    if (!folder.empty() && IsFile(folder + "\\" + name)) return NormalizeWindowsPath(folder + "\\" + name);
  return {};
}

bool IsPeImage(const std::filesystem::path& file) {
  char magic[2] = {};
  std::ifstream in(file, std::ios::binary);
  return in.read(magic, 2) && magic[0] == 'M' && magic[1] == 'Z';
}

HMODULE LoadLibraryFile(std::string_view fileName) {
  const std::string path = LocateLibraryFile(fileName);
  const auto file = path.empty() ? std::nullopt : ResolvePath(path);
  if (!file) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // The same file is the same module; the same Windows path in another prefix is not.
  for (auto& m : Table()) {
    // A freed library matches too: its record is used again and its count goes from 0 to 1.
    if (!m->path.empty() && m->file == *file) {
      ++m->loadCount;
      return m.get();
    }
  }
  if (!IsPeImage(*file)) {
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  // The record is added only after the file has passed its checks, so a failed load leaves nothing
  // in the table.
  auto record = std::make_unique<ModuleRecord>(ModuleRecord{ModuleKey(path), {}});
  record->path = path;
  record->file = *file;
  record->loadCount = 1;
  Table().push_back(std::move(record));
  return Table().back().get();
}

bool IsLoaded(HMODULE module) {
  return module && module->loadCount > 0 &&
         std::any_of(Table().begin(), Table().end(), [&](const auto& m) { return m.get() == module; });
}

}  // namespace

void RegisterBuiltinModule(std::string fileName, std::vector<TModuleExport> exports, TModulePlace place) {
  // Registering a name again changes the record in place: handles stay valid, and the load count
  // and test faults are kept.
  if (ModuleRecord* m = Find(fileName)) {
    m->exports = std::move(exports);
    m->place = place;
    return;
  }
  Table().push_back(std::make_unique<ModuleRecord>(ModuleRecord{ModuleKey(fileName), std::move(exports), place}));
}

std::string GetModuleFileName() {
  // A name set by a test comes before the running program's own.
  if (!ModuleFileNameSlot().empty()) return ModuleFileNameSlot();
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : ToWindowsPath(self);
}

HMODULE LoadLibrary(std::string_view fileName) {
  ModuleRecord* m = Find(fileName);
  if (!m) return LoadLibraryFile(fileName);
  // The file's place is checked only when the count is zero, so a loaded module can be loaded
  // again after its file has gone. A test's failLoad refuses both.
  if (m->failLoad || (m->loadCount == 0 && !IsInItsPlace(*m))) {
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
  // A hidden export gives the same error as one that does not exist.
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
  // Each successful load needs its own call here; one call too many finds the count at zero and
  // gets ERROR_INVALID_HANDLE.
  --module->loadCount;
  return true;
}

int LoadString(HMODULE module, unsigned id, std::span<char> buffer) {
  // Done before any check, so a failed call leaves an empty string.
  if (!buffer.empty()) buffer[0] = 0;
  if (!IsLoaded(module)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // A string table is blocks of sixteen strings, block n + 1 holding ids 16n to 16n + 15, each
  // string a count of UTF-16 units followed by them.
  const auto block =
      module->path.empty() ? std::vector<std::uint8_t>{} : ReadPeResource(module->path, RT_STRING, id / 16 + 1);
  // Counts are outside input: a count that runs past the block ends the walk.
  const auto countAt = [&](std::size_t at) -> std::optional<std::size_t> {
    // The first test keeps the subtraction from wrapping when a count has moved the position past
    // the end.
    if (at > block.size() || block.size() - at < 2) return std::nullopt;
    return std::size_t{Le16(block.data() + at)};
  };
  std::size_t at = 0;
  // Id 35 is in block 3 with three strings before it; skipping one of 5 units moves on 2 + 10
  // bytes.
  for (unsigned skip = id % 16; skip > 0 && countAt(at); --skip) at += 2 + 2 * *countAt(at);
  // Ids a block leaves out are empty entries in it.
  const std::size_t count = countAt(at).value_or(0);
  // Also reached for a built-in module, whose block is empty, and when the walk ran off the end.
  if (count == 0) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
  }
  at += 2;
  std::u16string text;
  // A count larger than the rest of the block yields just the units that are there.
  for (std::size_t i = 0; i < count && block.size() - at >= 2; ++i, at += 2)
    text.push_back(static_cast<char16_t>(Le16(block.data() + at)));
  // Must come before the size below, where an empty buffer's size minus one would wrap.
  if (buffer.empty()) return 0;
  const std::string ansi = Utf16ToAnsi(text);
  // One byte is kept for the terminator: 10 bytes into a buffer of 8 copies 7 and returns 7.
  const std::size_t copied = std::min(ansi.size(), buffer.size() - 1);
  std::copy_n(ansi.begin(), copied, buffer.begin());
  buffer[copied] = 0;
  return static_cast<int>(copied);
}

namespace testing {

void FailLoadLibrary(std::string_view fileName) {
  // Reaches only built-in modules already in the table; other names are ignored.
  if (ModuleRecord* m = Find(fileName)) m->failLoad = true;
}

void HideExport(std::string_view fileName, std::string_view procName) {
  if (ModuleRecord* m = Find(fileName)) m->hidden.emplace_back(procName);
}

int LoadCount(std::string_view fileName) {
  const ModuleRecord* m = Find(fileName);
  // A library loaded from a file also reports 0, since Find passes over it.
  return m ? m->loadCount : 0;
}

void ClearModuleFaults() {
  // Load counts stay as they are, so modules in use remain loaded.
  for (auto& m : Table()) {
    m->failLoad = false;
    m->hidden.clear();
  }
}

// An empty path brings back the lookup of the running program.
void SetModuleFileName(std::string_view windowsPath) { ModuleFileNameSlot() = std::string(windowsPath); }

}  // namespace testing

}  // namespace win
