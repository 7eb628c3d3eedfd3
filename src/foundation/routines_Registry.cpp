/*
 * Reads, writes and deletes registry values under roots given as enumeration values, which one
 * table maps to Windows handles. Writes go through TRegWriteBatch: each write opens its key and
 * notes a failure text, and Commit then flushes the hive and raises with that text if the flush
 * fails. Reads and tree deletion swallow registry exceptions, and AddRunOnce turns them into
 * false, so of the free routines the two writers are the ones that report a cause.
 */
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

// Searched in both directions, by HKeyToRootKey and SetRootKey. A new enumeration value needs a
// row here, or SetRootKey silently leaves the registry's root unchanged.
constexpr RootPair kRoots[] = {
    {hkClassesRoot, win::HKEY_CLASSES_ROOT},   {hkCurrentConfig, win::HKEY_CURRENT_CONFIG},
    {hkCurrentUser, win::HKEY_CURRENT_USER},   {hkDynData, win::HKEY_DYN_DATA},
    {hkLocalMachine, win::HKEY_LOCAL_MACHINE}, {hkUsers, win::HKEY_USERS},
};

// The routines write one value and close; the change must be on disk before they return,
// so that a crash in the middle of an installation loses nothing already reported done.
// Only the hive of the key is written. Why it could not be written; nothing when it was.
std::optional<std::string> WhyNotOnDisk(vcl::TRegistry& registry) {
  // No key is open when DeleteRegKeyTree calls this, so the root key stands in for it.
  const win::HKEY key = registry.CurrentKey() != 0 ? registry.CurrentKey() : registry.RootKey();
  const win::LSTATUS rc = win::RegFlushKey(key);
  if (rc == win::ERROR_SUCCESS) return std::nullopt;
  const auto fileError = win::LastRegistryFileError();
  // The recorded file error says more than the code does, but it is used just for an I/O failure;
  // other codes get the system's text.
  return rc == win::ERROR_REGISTRY_IO_FAILED && fileError ? fileError->what() : win::ErrorText(rc);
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

TRegWriteBatch::TRegWriteBatch(TRootKeys root) { SetRootKey(registry_, root); }

void TRegWriteBatch::Open(const std::string& key, const std::string& failure) {
  // Stored before the open, because the throw below, the write handlers and a later Commit all
  // build their message from it.
  failure_ = failure;
  if (!registry_.OpenKey(key, true)) throw EIRCannotWriteValue(failure_);
}

void TRegWriteBatch::WriteString(const std::string& key, const std::string& ident, const std::string& value) {
  Open(key, vcl::Format("Cannot install into registry. Key: %s Ident: %s Value %s", key, ident, value));
  try {
    registry_.WriteString(ident, value);
  } catch (const vcl::Exception& e) {
    throw EIRCannotWriteValue(failure_ + ": " + e.what());
  }
}

void TRegWriteBatch::WriteInteger(const std::string& key, const std::string& ident, int value) {
  // The key path alone is the failure text here, so a failed write reads as the path, a colon and
  // the cause.
  Open(key, key);
  try {
    registry_.WriteInteger(ident, value);
  } catch (const vcl::Exception& e) {
    throw EIRCannotWriteValue(failure_ + ": " + e.what());
  }
}

void TRegWriteBatch::Commit() {
  if (const auto cause = WhyNotOnDisk(registry_)) throw EIRCannotWriteValue(failure_ + ": " + *cause);
}

void WriteRegString(TRootKeys root, const std::string& key, const std::string& ident, const std::string& value) {
  TRegWriteBatch batch(root);
  batch.WriteString(key, ident, value);
  batch.Commit();
}

void WriteRegInteger(TRootKeys root, const std::string& key, const std::string& ident, int value) {
  TRegWriteBatch batch(root);
  batch.WriteInteger(key, ident, value);
  batch.Commit();
}

void ReadRegString(TRootKeys root, const std::string& key, const std::string& ident, std::string& value,
                   const std::string& defaultValue) {
  // Set first, so that a missing key or value leaves the default in place without a branch of its
  // own.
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
  // Reached for a missing key, a missing value and a failed read alike; the caller cannot tell
  // these from a stored value equal to the default.
  return defaultValue;
}

namespace {

// Deletes depth first, since Windows NT refuses to delete a key that still has subkeys. Each level
// catches its own exceptions, so one stubborn subkey does not stop its siblings from being tried.
void DeleteKeyTree(TRootKeys root, const std::string& key) {
  try {
    vcl::TRegistry registry;
    SetRootKey(registry, root);
    if (!registry.OpenKey(key, false)) return;
    const auto names = registry.GetKeyNames();
    // The names are already copied, so the handle can be closed before the subkeys and then the
    // key itself are deleted.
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
    // With "Setup" and "Setup1" taken, the loop ends at "Setup2". Without unique the loop never
    // runs, and an existing value of that name is overwritten.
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
