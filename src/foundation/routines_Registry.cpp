#include "foundation/routines_Registry.h"

#include <optional>
#include <string>

#include "foundation/routines_Strings.h"
#include "platform/win/registry.h"

namespace foundation {
namespace {

struct RootPair {
  TRootKeys root;
  win::HKEY key;
};

constexpr RootPair kRoots[] = {
    {hkClassesRoot, win::HKEY_CLASSES_ROOT},   {hkCurrentConfig, win::HKEY_CURRENT_CONFIG},
    {hkCurrentUser, win::HKEY_CURRENT_USER},   {hkDynData, win::HKEY_DYN_DATA},
    {hkLocalMachine, win::HKEY_LOCAL_MACHINE}, {hkUsers, win::HKEY_USERS},
};

// The routines write one value and close; the change must be on disk before they return,
// so that a crash in the middle of an installation loses nothing already reported done.
// Only the hive of the key is written. Why it could not be written; nothing when it was.
std::optional<std::string> WhyNotOnDisk(vcl::TRegistry& registry) {
  const win::HKEY key = registry.CurrentKey() != 0 ? registry.CurrentKey() : registry.RootKey();
  const win::LSTATUS rc = win::RegFlushKey(key);
  if (rc == win::ERROR_SUCCESS) return std::nullopt;
  const auto fileError = win::LastRegistryFileError();
  return rc == win::ERROR_REGISTRY_IO_FAILED && fileError ? fileError->what() : win::ErrorText(rc);
}

// Writes one value through write and sees it reach the disk; a failure raises message with
// its cause (a key that cannot be opened has none to give).
template <typename Write>
void WriteValue(TRootKeys root, const std::string& key, const std::string& message, Write&& write) {
  vcl::TRegistry registry;
  SetRootKey(registry, root);
  if (!registry.OpenKey(key, true)) throw EIRCannotWriteValue(message);
  try {
    write(registry);
  } catch (const vcl::Exception& e) {
    throw EIRCannotWriteValue(message + ": " + e.what());
  }
  if (const auto cause = WhyNotOnDisk(registry)) throw EIRCannotWriteValue(message + ": " + *cause);
}

}  // namespace

TRootKeys HKeyToRootKey(win::HKEY root, TRootKeys defaultKey) {
  for (const auto& r : kRoots)
    if (r.key == root) return r.root;
  return defaultKey;
}

void SetRootKey(vcl::TRegistry& registry, TRootKeys root) {
  for (const auto& r : kRoots)
    if (r.root == root) registry.SetRootKey(r.key);
}

void WriteRegString(TRootKeys root, const std::string& key, const std::string& ident, const std::string& value) {
  const std::string message =
      vcl::Format("Cannot install into registry. Key: %s Ident: %s Value %s", key, ident, value);
  WriteValue(root, key, message, [&](vcl::TRegistry& registry) { registry.WriteString(ident, value); });
}

void WriteRegInteger(TRootKeys root, const std::string& key, const std::string& ident, int value) {
  WriteValue(root, key, key, [&](vcl::TRegistry& registry) { registry.WriteInteger(ident, value); });
}

void ReadRegString(TRootKeys root, const std::string& key, const std::string& ident, std::string& value,
                   const std::string& defaultValue) {
  value = defaultValue;
  try {
    vcl::TRegistry registry;
    SetRootKey(registry, root);
    if (registry.KeyExists(key) && registry.OpenKeyReadOnly(key) && registry.ValueExists(ident))
      value = registry.ReadString(ident);
  } catch (const vcl::Exception&) {
    value = defaultValue;
  }
}

int ReadRegInteger(TRootKeys root, const std::string& key, const std::string& ident, int defaultValue) {
  try {
    vcl::TRegistry registry;
    SetRootKey(registry, root);
    if (registry.KeyExists(key) && registry.OpenKeyReadOnly(key) && registry.ValueExists(ident))
      return registry.ReadInteger(ident);
  } catch (const vcl::Exception&) {
  }
  return defaultValue;
}

namespace {

void DeleteKeyTree(TRootKeys root, const std::string& key) {
  try {
    vcl::TRegistry registry;
    SetRootKey(registry, root);
    if (!registry.OpenKey(key, false)) return;
    const auto names = registry.GetKeyNames();
    registry.CloseKey();
    for (const auto& name : names) DeleteKeyTree(root, AddBackslash(key) + name);
    registry.DeleteKey(key);
  } catch (const vcl::Exception&) {
    // As far as possible: what cannot go stays.
  }
}

}  // namespace

void DeleteRegKeyTree(TRootKeys root, const std::string& key) {
  DeleteKeyTree(root, key);
  vcl::TRegistry registry;
  SetRootKey(registry, root);
  WhyNotOnDisk(registry);  // what cannot be written now is written at the next flush
}

bool AddRunOnce(const std::string& name, const std::string& commandLine, bool unique) {
  vcl::TRegistry registry;
  registry.SetRootKey(win::HKEY_LOCAL_MACHINE);
  try {
    if (!registry.OpenKey(RunOnceKey, true)) return false;
    std::string valueName = name;
    for (int n = 1; unique && registry.ValueExists(valueName); ++n) valueName = name + std::to_string(n);
    registry.WriteString(valueName, commandLine);
    // The entry must be on disk before a restart; a flush that fails is a failed entry.
    registry.SetLazyWrite(false);
    if (WhyNotOnDisk(registry)) return false;
    registry.CloseKey();
  } catch (const vcl::Exception&) {
    return false;
  }
  return true;
}

}  // namespace foundation
