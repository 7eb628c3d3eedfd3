// The registry's Windows calls, over the store of the prefix's .reg files (registry_store.h)
// in Wine's text format (registry_text.h).
//
// HKEY_LOCAL_MACHINE lives in system.reg, HKEY_CURRENT_USER in user.reg and
// HKEY_USERS\.Default in userdef.reg; HKEY_USERS shows those two hives. HKEY_CLASSES_ROOT
// is HKLM\Software\Classes and HKEY_CURRENT_CONFIG is
// HKLM\System\CurrentControlSet\Hardware Profiles\Current, as Windows maps them.
// HKEY_DYN_DATA is kept in memory only (it never outlived a session on Windows either);
// HKEY_PERFORMANCE_DATA holds nothing here and answers ERROR_INVALID_HANDLE.
//
// The calls take and give engine strings (code page 1252) as the ANSI calls do; the
// store keeps names and text values in Unicode, as Windows and Wine keep them.
#pragma once

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/win/errors.h"
#include "platform/win/files.h"

namespace win {

using HKEY = std::uintptr_t;
using LSTATUS = std::int32_t;

inline constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002;
inline constexpr HKEY HKEY_USERS = 0x80000003;
inline constexpr HKEY HKEY_PERFORMANCE_DATA = 0x80000004;
inline constexpr HKEY HKEY_CURRENT_CONFIG = 0x80000005;
inline constexpr HKEY HKEY_DYN_DATA = 0x80000006;

enum : std::uint32_t {
  REG_NONE = 0,
  REG_SZ = 1,
  REG_EXPAND_SZ = 2,
  REG_BINARY = 3,
  REG_DWORD = 4,
  REG_DWORD_BIG_ENDIAN = 5,
  REG_LINK = 6,
  REG_MULTI_SZ = 7,
  REG_QWORD = 11,
};

enum : std::uint32_t {
  KEY_QUERY_VALUE = 0x0001,
  KEY_SET_VALUE = 0x0002,
  KEY_CREATE_SUB_KEY = 0x0004,
  KEY_ENUMERATE_SUB_KEYS = 0x0008,
  KEY_NOTIFY = 0x0010,
  KEY_CREATE_LINK = 0x0020,
  KEY_READ = 0x20019,
  KEY_WRITE = 0x20006,
  KEY_ALL_ACCESS = 0xF003F,
};

enum : std::uint32_t {
  REG_OPTION_NON_VOLATILE = 0,
  REG_OPTION_VOLATILE = 1,
  REG_OPTION_OPEN_LINK = 8,
  REG_CREATED_NEW_KEY = 1,
  REG_OPENED_EXISTING_KEY = 2,
};

// A registry file that cannot be read or written; a file that cannot be read is left as
// it is and never overwritten.
class RegistryFileError : public std::runtime_error {
 public:
  RegistryFileError(std::filesystem::path file, int line, const std::string& what);
  const std::filesystem::path& File() const { return file_; }
  int Line() const { return line_; }  // 0 when the file as a whole could not be read

 private:
  std::filesystem::path file_;
  int line_;
};

// The calls keep the Windows shape without the reserved arguments. Buffers follow the
// Windows rules: data null asks for the size; a short buffer gives ERROR_MORE_DATA and
// the size needed. Text values come back in code page 1252 with their terminator.
// A call that needs a hive that cannot be read answers ERROR_BADDB (LastRegistryFileError
// says which file and line); a flush that cannot write answers ERROR_REGISTRY_IO_FAILED.
// No call throws.
LSTATUS RegCreateKeyEx(HKEY key, std::string_view subKey, std::uint32_t options, std::uint32_t samDesired, HKEY* result,
                       std::uint32_t* disposition = nullptr);
LSTATUS RegOpenKeyEx(HKEY key, std::string_view subKey, std::uint32_t options, std::uint32_t samDesired, HKEY* result);
LSTATUS RegCloseKey(HKEY key);
// Writes the hive of the key to disk when anything in it changed.
LSTATUS RegFlushKey(HKEY key);
LSTATUS RegQueryValueEx(HKEY key, std::string_view valueName, std::uint32_t* type, void* data, std::uint32_t* cbData);
LSTATUS RegSetValueEx(HKEY key, std::string_view valueName, std::uint32_t type, const void* data, std::uint32_t cbData);
LSTATUS RegDeleteValue(HKEY key, std::string_view valueName);
// Windows NT rule: a key that still has subkeys is not deleted (ERROR_ACCESS_DENIED).
LSTATUS RegDeleteKey(HKEY key, std::string_view subKey);
LSTATUS RegEnumKeyEx(HKEY key, std::uint32_t index, std::string& name);
LSTATUS RegEnumValue(HKEY key, std::uint32_t index, std::string& name, std::uint32_t* type, void* data,
                     std::uint32_t* cbData);
// Lengths in characters, without terminators; maxValueLen in bytes. Any pointer may be null.
LSTATUS RegQueryInfoKey(HKEY key, std::uint32_t* subKeys, std::uint32_t* maxSubKeyLen, std::uint32_t* values,
                        std::uint32_t* maxValueNameLen, std::uint32_t* maxValueLen);

// The file problem behind the last call that answered ERROR_BADDB or
// ERROR_REGISTRY_IO_FAILED.
std::optional<RegistryFileError> LastRegistryFileError();

// An open key that closes itself.
class RegKey {
 public:
  RegKey() = default;
  explicit RegKey(HKEY key) : key_(key) {}
  ~RegKey() { Close(); }
  RegKey(RegKey&& other) noexcept : key_(other.key_) { other.key_ = 0; }
  RegKey& operator=(RegKey&& other) noexcept;
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;

  LSTATUS Open(HKEY root, std::string_view subKey, std::uint32_t samDesired);
  LSTATUS Create(HKEY root, std::string_view subKey, std::uint32_t samDesired);
  void Close();
  HKEY get() const { return key_; }
  explicit operator bool() const { return key_ != 0; }

 private:
  HKEY key_ = 0;
};

// A value's data and type in full, however long; nothing when it cannot be read.
struct RegData {
  std::uint32_t type = REG_NONE;
  std::string bytes;  // text values in code page 1252 with their terminators
};
std::optional<RegData> QueryValue(HKEY key, std::string_view name);
// A REG_SZ or REG_EXPAND_SZ value up to its first terminator; nothing when the key, the
// value or its hive is missing or unreadable, or the value holds no text.
std::optional<std::string> ReadRegText(HKEY key, std::string_view name);
std::optional<std::string> ReadRegText(HKEY root, std::string_view subKey, std::string_view name);

// Writes every changed hive now; the registry does so itself when the prefix changes and
// when the process ends normally, so nothing written is lost without a flush. While the
// prefix's Wine server runs, the changes go to it instead (it would write its own copy
// of the registry over the files when it ends); throws RegistryFileError when that fails.
void FlushRegistry();
// Programs of the prefix run under Wine from now on and may change the registry: once
// the prefix's Wine server has ended, the loaded hives take what it wrote.
void WatchRegistryUnderWine();
// Takes what the hive files hold now, under this process's changes not yet written (a
// hive that cannot be read is left to the calls that need it, which answer with its fault).
void ReloadRegistry();
// What a killed program left at the prefix's root goes before anything else reads it: each
// hive's journal is folded into the hive (or dropped when it holds no whole change, or set
// aside as "<journal>.stale" when it was started over another state of the hive file), and
// the temporary files of writers that are gone are removed. Throws RegistryFileError when a
// hive cannot be read.
void RecoverPrefix();
// Forgets the loaded hives after writing what changed; the next call loads the
// current prefix's files again.
void ResetRegistry();

// Made in a program's main before anything touches the registry (and after the run lock it
// holds, so that it goes first): when main returns, or leaves by an exception, what changed is
// written back and the hives forgotten, while everything the write needs still works. What it
// cannot write is told on stderr, naming the file.
class RegistryWriteBack {
 public:
  RegistryWriteBack() = default;
  ~RegistryWriteBack();
  RegistryWriteBack(const RegistryWriteBack&) = delete;
  RegistryWriteBack& operator=(const RegistryWriteBack&) = delete;
};

namespace testing {
// Refuses the creation of this key and of keys below it, opening them for writing, and
// every write to them (ERROR_ACCESS_DENIED). path: "HKEY_LOCAL_MACHINE\Software\X"
// (HKLM, HKCU, HKCR, HKU, HKCC also do).
void RefuseKey(std::string_view path);
// Makes every hive and journal write fail with the system error (by default a full disk's);
// a hive's after its temporary file was written, before it replaces the hive.
void FailHiveWrites(bool fail, int error = ENOSPC);
// Runs work once a fold's hive file has taken its place, before the journal is removed.
void AfterHiveFolded(std::function<void()> work);
// Takes each .reg import file meant for a running Wine server (its bytes) instead of
// Wine; answering false fails the import.
void SetRegistryImporter(std::function<bool(const std::string& file)> importer);
void ClearRegistryFaults();
// What a hive file holds with its journal laid over it, as the next load sees it, in the
// text the store writes; empty when there is neither.
std::string HiveFileWithJournal(const std::filesystem::path& hiveFile);
}  // namespace testing

}  // namespace win
