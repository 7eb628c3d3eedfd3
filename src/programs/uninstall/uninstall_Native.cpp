#include "programs/uninstall/uninstall_Native.h"

#include "platform/win/errors.h"
#include "platform/win/files.h"
#include "platform/win/programs.h"
#include "platform/win/registry.h"

namespace uninstall {
namespace {

win::HKEY Handle(Root root) { return static_cast<win::HKEY>(static_cast<std::uint32_t>(root)); }

// An open key, or a closed one when it does not open with that access.
win::RegKey OpenKey(Root root, const std::string& key, std::uint32_t access) {
  win::RegKey k;
  k.Open(Handle(root), key, access);
  return k;
}

}  // namespace

bool NativeSystem::KeyExists(Root root, const std::string& key) {
  return static_cast<bool>(OpenKey(root, key, win::KEY_QUERY_VALUE));
}

std::vector<std::string> NativeSystem::SubKeyNames(Root root, const std::string& key) {
  std::vector<std::string> names;
  const win::RegKey k = OpenKey(root, key, win::KEY_READ);
  if (!k) return names;
  std::string name;
  for (std::uint32_t i = 0; win::RegEnumKeyEx(k.get(), i, name) == win::ERROR_SUCCESS; ++i) names.push_back(name);
  return names;
}

std::vector<std::string> NativeSystem::ValueNames(Root root, const std::string& key) {
  std::vector<std::string> names;
  const win::RegKey k = OpenKey(root, key, win::KEY_READ);
  if (!k) return names;
  std::string name;
  for (std::uint32_t i = 0; win::RegEnumValue(k.get(), i, name, nullptr, nullptr, nullptr) == win::ERROR_SUCCESS; ++i)
    names.push_back(name);
  return names;
}

std::optional<std::string> NativeSystem::ReadText(Root root, const std::string& key, const std::string& name) {
  return win::ReadRegText(Handle(root), key, name);
}

std::optional<std::uint32_t> NativeSystem::ReadDword(Root root, const std::string& key, const std::string& name) {
  const win::RegKey k = OpenKey(root, key, win::KEY_QUERY_VALUE);
  if (!k) return std::nullopt;
  const std::optional<win::RegData> data = win::QueryValue(k.get(), name);
  if (!data || data->type != win::REG_DWORD || data->bytes.size() != 4) return std::nullopt;
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i)
    value = value << 8 | static_cast<unsigned char>(data->bytes[static_cast<std::size_t>(i)]);
  return value;
}

bool NativeSystem::WriteDword(Root root, const std::string& key, const std::string& name, std::uint32_t value) {
  const win::RegKey k = OpenKey(root, key, win::KEY_SET_VALUE);
  return k && win::RegSetValueEx(k.get(), name, win::REG_DWORD, &value, sizeof value) == win::ERROR_SUCCESS;
}

bool NativeSystem::DeleteValue(Root root, const std::string& key, const std::string& name) {
  const win::RegKey k = OpenKey(root, key, win::KEY_SET_VALUE);
  return k && win::RegDeleteValue(k.get(), name) == win::ERROR_SUCCESS;
}

bool NativeSystem::DeleteKey(Root root, const std::string& key) {
  return win::RegDeleteKey(Handle(root), key) == win::ERROR_SUCCESS;
}

bool NativeSystem::Exists(const std::string& path) {
  return win::GetFileAttributes(path) != win::INVALID_FILE_ATTRIBUTES;
}

bool NativeSystem::RemoveFile(const std::string& path) { return win::DeleteFile(path); }
bool NativeSystem::RemoveFolder(const std::string& path) { return win::RemoveDirectory(path); }
bool NativeSystem::DeleteAtRestart(const std::string& path) {
  return win::MoveFileEx(path, "", win::MOVEFILE_DELAY_UNTIL_REBOOT);
}
std::string NativeSystem::ShortPath(const std::string& path) { return win::GetShortPathName(path); }
std::string NativeSystem::WindowsDirectory() { return win::GetWindowsDirectory(); }
std::string NativeSystem::SystemDirectory() { return win::GetSystemDirectory(); }
std::uint32_t NativeSystem::LastError() { return win::GetLastError(); }

bool NativeSystem::UnregisterLibrary(const std::string& path) {
  const std::optional<win::ProductLibrary> library = win::ProductLibrary::Load(path);
  return library && library->DllUnregisterServer() == 0;
}

bool NativeSystem::UnregisterProgram(const std::string& path) {
  return win::WinExec("\"" + path + "\" /UNREGSERVER", win::SW_HIDE) >= 32;
}

}  // namespace uninstall
