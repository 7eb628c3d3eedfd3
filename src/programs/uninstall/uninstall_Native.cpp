/*
 * Turns each request of the uninstall into calls of the platform layer and their results into a
 * bool, an optional or a list, so the caller sees no handles or exceptions of a failed registry
 * save. LockPrefix comes first, since it recovers what a stopped run left before anything else is
 * read or changed. The registry methods share OpenKey, which opens a key for one call with just
 * the access that call needs. After a failure the caller asks LastError and then ErrorMessage, to
 * which SaveRegistry hands its cause through registryCause_.
 */
#include "programs/uninstall/uninstall_Native.h"

#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "platform/win/atomic_file.h"
#include "platform/win/codepage.h"
#include "platform/win/errors.h"
#include "platform/win/files.h"
#include "platform/win/prefix.h"
#include "platform/win/profile_ini.h"
#include "platform/win/programs.h"
#include "platform/win/registry.h"

namespace uninstall {
namespace {

// The number is passed on as it is, so the values of Root have to be those of the predefined root
// keys.
win::HKEY Handle(Root root) { return static_cast<win::HKEY>(static_cast<std::uint32_t>(root)); }

// An open key, or a closed one when it does not open with that access.
win::RegKey OpenKey(Root root, const std::string& key, std::uint32_t access) {
  win::RegKey k;
  // The result of Open is dropped because callers test the key itself: a missing key and a refused
  // access look alike to them.
  k.Open(Handle(root), key, access);
  return k;
}

}  // namespace

PrefixLock NativeSystem::LockPrefix() {
  using Lock = win::PrefixRunLock;
  // A repeated call keeps the lock and answers with the default PrefixLock, which stands for Held
  // just as in the case below that sets no state.
  if (lock_ && lock_->state() == Lock::State::Held) return {};
  // Nothing of the prefix is laid out before it is held.
  const std::filesystem::path root = win::CurrentPrefixRoot();
  lock_.emplace(root, Lock::Runner::Uninstall);
  PrefixLock found;
  // Set before the outcome is known, because a refusal names the locked file too, and read before
  // the reset below destroys the lock object.
  found.file = win::ToWindowsPath(lock_->file(), win::Prefix(root));
  switch (lock_->state()) {
    case Lock::State::Held:
      // What a killed run left is folded only now: a live holder's journal is its own.
      win::RecoverPrefix();
      return found;
    case Lock::State::Busy:
      // The general answer first; a holder that is none of the three below keeps it.
      found.state = PrefixLock::State::OtherRuns;
      if (lock_->holder() == Lock::Runner::Setup) found.state = PrefixLock::State::SetupRuns;
      if (lock_->holder() == Lock::Runner::Uninstall) found.state = PrefixLock::State::UninstallRuns;
      if (lock_->holder() == Lock::Runner::Restart) found.state = PrefixLock::State::RestartRuns;
      break;
    case Lock::State::Failed:
      found.state = PrefixLock::State::Failed;
      found.reason = std::strerror(lock_->error());
      break;
  }
  // Only Busy and Failed get here. Dropping the object leaves lock_ filled only while the lock is
  // held, and a later call tries afresh.
  lock_.reset();
  return found;
}

bool NativeSystem::KeyExists(Root root, const std::string& key) {
  return static_cast<bool>(OpenKey(root, key, win::KEY_QUERY_VALUE));
}

std::vector<std::string> NativeSystem::SubKeyNames(Root root, const std::string& key) {
  std::vector<std::string> names;
  const win::RegKey k = OpenKey(root, key, win::KEY_READ);
  if (!k) return names;
  std::string name;
  // Stops at the first call that does not succeed, be it the end or an error. The names are
  // gathered before the caller acts, so RemoveKeyTree can delete subkeys while it walks the list
  // without shifting the indexes.
  for (std::uint32_t i = 0; win::RegEnumKeyEx(k.get(), i, name) == win::ERROR_SUCCESS; ++i) names.push_back(name);
  return names;
}

std::vector<std::string> NativeSystem::ValueNames(Root root, const std::string& key) {
  std::vector<std::string> names;
  const win::RegKey k = OpenKey(root, key, win::KEY_READ);
  if (!k) return names;
  std::string name;
  // The null pointers leave out type and data; only the names are wanted here.
  for (std::uint32_t i = 0; win::RegEnumValue(k.get(), i, name, nullptr, nullptr, nullptr) == win::ERROR_SUCCESS; ++i)
    names.push_back(name);
  return names;
}

std::optional<std::string> NativeSystem::ReadText(Root root, const std::string& key, const std::string& name) {
  return win::ReadRegText(Handle(root), key, name);
}

bool NativeSystem::WriteText(Root root, const std::string& key, const std::string& name, const std::string& text) {
  const win::RegKey k = OpenKey(root, key, win::KEY_SET_VALUE);
  // The size counts the closing zero, which registry text includes: "abc" is written as 4 bytes.
  return k && win::RegSetValueEx(k.get(), name, win::REG_SZ, text.c_str(),
                                 static_cast<std::uint32_t>(text.size() + 1)) == win::ERROR_SUCCESS;
}

std::optional<std::uint32_t> NativeSystem::ReadDword(Root root, const std::string& key, const std::string& name) {
  const win::RegKey k = OpenKey(root, key, win::KEY_QUERY_VALUE);
  if (!k) return std::nullopt;
  const std::optional<win::RegData> data = win::QueryValue(k.get(), name);
  // A value of another type or length is answered like a missing one, so no caller takes text for
  // a number.
  if (!data || data->type != win::REG_DWORD || data->bytes.size() != 4) return std::nullopt;
  std::uint32_t value = 0;
  // The lowest byte is stored first, so the value is built from the last byte down: 02 01 00 00
  // gives 0, 0, 1, then 1 * 256 + 2 = 258. The unsigned cast keeps a byte above 127 from setting
  // the higher bits.
  for (int i = 3; i >= 0; --i)
    value = value << 8 | static_cast<unsigned char>(data->bytes[static_cast<std::size_t>(i)]);
  return value;
}

bool NativeSystem::WriteDword(Root root, const std::string& key, const std::string& name, std::uint32_t value) {
  const win::RegKey k = OpenKey(root, key, win::KEY_SET_VALUE);
  return k && win::RegSetValueEx(k.get(), name, win::REG_DWORD, &value, sizeof value) == win::ERROR_SUCCESS;
}

std::optional<std::string> NativeSystem::ReadMultiText(Root root, const std::string& key, const std::string& name) {
  const win::RegKey k = OpenKey(root, key, win::KEY_QUERY_VALUE);
  if (!k) return std::nullopt;
  std::optional<win::RegData> data = win::QueryValue(k.get(), name);
  if (!data || data->type != win::REG_MULTI_SZ) return std::nullopt;
  return std::move(data->bytes);
}

bool NativeSystem::WriteMultiText(Root root, const std::string& key, const std::string& name,
                                  const std::string& bytes) {
  const win::RegKey k = OpenKey(root, key, win::KEY_SET_VALUE);
  // No zero is added here, unlike in WriteText: the caller brings the closing ones. One move from
  // "a" to "b" arrives as a, 0, b, 0 and a last 0, which is 5 bytes.
  return k && win::RegSetValueEx(k.get(), name, win::REG_MULTI_SZ, bytes.data(),
                                 static_cast<std::uint32_t>(bytes.size())) == win::ERROR_SUCCESS;
}

bool NativeSystem::DeleteValue(Root root, const std::string& key, const std::string& name) {
  const win::RegKey k = OpenKey(root, key, win::KEY_SET_VALUE);
  return k && win::RegDeleteValue(k.get(), name) == win::ERROR_SUCCESS;
}

bool NativeSystem::DeleteKey(Root root, const std::string& key) {
  return win::RegDeleteKey(Handle(root), key) == win::ERROR_SUCCESS;
}

bool NativeSystem::SaveRegistry() {
  try {
    win::FlushRegistry();
    return true;
  } catch (const win::RegistryFileError& e) {
    registryCause_ = e.what();
    // The caller learns the reason through LastError, and this code is what makes ErrorMessage add
    // the cause kept above.
    win::SetLastError(win::ERROR_REGISTRY_IO_FAILED);
    return false;
  }
}

bool NativeSystem::Exists(const std::string& path) {
  return win::GetFileAttributes(path) != win::INVALID_FILE_ATTRIBUTES;
}

bool NativeSystem::RemoveFile(const std::string& path) { return win::DeleteFile(path); }
// Counts on Windows refusing to remove a folder that holds anything: RemoveEmptiedFolders simply
// tries, and looks at the entries only after a failure.
bool NativeSystem::RemoveFolder(const std::string& path) {
  // A killed run's temporary files would keep the folder; a live writer's stay.
  RemoveDeadTemporaries(path);
  return win::RemoveDirectory(path);
}
bool NativeSystem::DeleteAtRestart(const std::string& path) {
  // An empty target makes the delayed move a deletion. A folder must be empty when its turn comes,
  // so its files have to be queued before it.
  return win::MoveFileEx(path, "", win::MOVEFILE_DELAY_UNTIL_REBOOT);
}
std::optional<std::string> NativeSystem::ReadSmallFile(const std::string& path) {
  win::File file = win::File::Open(path, win::OpenMode::Read);
  // A file that did not open gets size -1, so the one check below covers it together with a failed
  // or too large size.
  const std::int64_t size = file.IsOpen() ? file.Size() : -1;
  if (size < 0 || size > kSmallFileLimit) return std::nullopt;
  std::string text(static_cast<std::size_t>(size), '\0');
  // A short read gives no answer rather than part of the text, which a caller could mistake for
  // the whole. An empty file still gives an empty text.
  if (file.Read(text.data(), text.size()) != text.size()) return std::nullopt;
  return text;
}

std::vector<std::string> NativeSystem::FolderEntries(const std::string& path) {
  std::vector<std::string> names;
  const std::optional<std::filesystem::path> folder = win::ResolvePath(path);
  std::error_code ec;
  if (!folder) return names;
  // The error code forms do not throw: a folder that cannot be read gives an empty list, and an
  // error midway ends it with the names found so far.
  for (std::filesystem::directory_iterator it(*folder, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(win::Utf8ToAnsi(it->path().filename().string()));
  return names;
}

std::vector<std::pair<std::string, std::string>> NativeSystem::IniSection(const std::string& file,
                                                                          const std::string& section) {
  return win::GetPrivateProfileSection(section, file);
}

bool NativeSystem::DeleteIniKey(const std::string& file, const std::string& section, const std::string& key) {
  // No value, as opposed to an empty one, deletes the key.
  return win::WritePrivateProfileString(section, key, std::nullopt, file);
}

std::string NativeSystem::ShortPath(const std::string& path) { return win::GetShortPathName(path); }
std::string NativeSystem::LongPath(const std::string& path) { return win::GetLongPathName(path); }
std::optional<std::string> NativeSystem::FolderIdentity(const std::string& path) {
  const std::optional<std::filesystem::path> folder = win::ResolvePath(path);
  struct stat st {};
  // Since stat follows links, a link and the folder it leads to get the same identity, as do two
  // spellings of one path. Device 2049 and inode 77 give "2049:77".
  if (!folder || ::stat(folder->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}
std::string NativeSystem::WindowsDirectory() { return win::GetWindowsDirectory(); }
std::string NativeSystem::SystemDirectory() { return win::GetSystemDirectory(); }
std::string NativeSystem::TempDirectory() { return win::GetTempPath(); }
// Ask right after the failed call, before another call can replace the code.
std::uint32_t NativeSystem::LastError() { return win::GetLastError(); }
std::string NativeSystem::ErrorMessage(std::uint32_t code) {
  std::string text = win::ErrorText(code);
  if (code == win::ERROR_REGISTRY_IO_FAILED && !registryCause_.empty()) text += " (" + registryCause_ + ")";
  return text;
}

void NativeSystem::RemoveDeadTemporaries(const std::string& folder) {
  if (const auto path = win::ResolvePath(folder)) win::RemoveDeadTemps(*path);
}

std::optional<std::string> NativeSystem::UnregisterLibrary(const std::string& path) {
  const std::optional<win::ProductLibrary> library = win::ProductLibrary::Load(path);
  if (!library) return Cause(LastError());
  const win::ExportAnswer answer = library->DllUnregisterServer();
  // Without a result the function gave no answer, and failure tells why. With one, only 0 counts
  // as success; even a positive code is reported.
  if (!answer.result) return answer.failure;
  if (*answer.result == 0) return std::nullopt;
  return UnregistrationResult(*answer.result);
}

std::optional<std::string> NativeSystem::UnregisterProgram(const std::string& path) {
  // The quotes keep a path with blanks in one word. WinExec answers 32 or more once the program
  // has started, so nullopt here says nothing of how the unregistration ended.
  if (win::WinExec("\"" + path + "\" /UNREGSERVER", win::SW_HIDE) >= 32) return std::nullopt;
  return "it could not be started (" + Cause(LastError()) + ")";
}

}  // namespace uninstall
