/*
 * Answers the Windows registry calls from an in-memory store of hives. A call turns its handle
 * into a key with KeyFor, which also checks access; it then reads or changes that key, converting
 * names and text between code page 1252 and UTF-16 on the way in and out. Creating and opening
 * share one path, OpenOrCreate, and calls that may need a hive run inside Answer, so an unreadable
 * file comes back as a result code. The store, the last file error and the test faults are shared
 * by the whole process. RegKey and the text readers are built on the calls, and the functions
 * after them steer the store as a whole.
 */
#include "platform/win/registry.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/win/codepage.h"
#include "platform/win/registry_store.h"
#include "platform/win/registry_text.h"

namespace fs = std::filesystem;

namespace win {

using namespace reg;

RegistryFileError::RegistryFileError(fs::path file, int line, const std::string& what)
    : std::runtime_error(file.string() + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " + what),
      file_(std::move(file)),
      line_(line) {}

namespace {

// Holds the latest fault only. A later call that succeeds does not clear it, so it means something
// only right after a call that reported a file problem.
std::optional<RegistryFileError>& LastFileError() {
  static std::optional<RegistryFileError> error;
  return error;
}

// A Windows call answers with a result code: a hive file that cannot be read becomes
// ERROR_BADDB, and the file and line stay for LastRegistryFileError.
template <typename F>
LSTATUS Answer(F&& call) {
  try {
    return call();
  } catch (const RegistryFileError& e) {
    LastFileError() = e;
    return ERROR_BADDB;
  }
}

// Engine names (code page 1252) to the store's Unicode.
std::vector<std::u16string> SplitAnsiPath(std::string_view path) { return SplitPath(AnsiToUtf16(path)); }

// Text grows on its way in: "abc" with its terminator is 4 bytes in cbData and becomes 8 stored
// bytes. The view is built with cbData as its length, so terminators inside the data do not cut it
// short, and none is added here. Other types are copied byte for byte.
std::vector<std::uint8_t> FromAnsiData(std::uint32_t type, const void* data, std::uint32_t cbData) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  if (!bytes) return {};
  if (IsStringType(type))
    return Utf16Bytes(AnsiToUtf16(std::string_view(reinterpret_cast<const char*>(bytes), cbData)));
  return std::vector<std::uint8_t>(bytes, bytes + cbData);
}

// The reverse of FromAnsiData. Sizes given to callers must be taken from this result, since the
// stored text is longer.
std::vector<std::uint8_t> ToAnsiData(const Value& v) {
  if (!IsStringType(v.type)) return v.data;
  const std::string ansi = Utf16ToAnsi(BytesUtf16(v.data));
  return std::vector<std::uint8_t>(ansi.begin(), ansi.end());
}

// Hands out data by the Windows buffer rules. For 8 bytes and a buffer of 4, *cbData becomes 8 and
// data stays untouched; with data null only the size is set and the call succeeds. A buffer
// without a size is refused, as its room is unknown.
LSTATUS CopyOut(const std::vector<std::uint8_t>& bytes, void* data, std::uint32_t* cbData) {
  if (!cbData) return data ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
  const auto size = static_cast<std::uint32_t>(bytes.size());
  if (data && *cbData < size) {
    *cbData = size;
    return ERROR_MORE_DATA;
  }
  // An empty vector may have a null data(), which memcpy must not be given.
  if (data && size) std::memcpy(data, bytes.data(), size);
  *cbData = size;
  return ERROR_SUCCESS;
}

// The key of a handle for a call that needs the given access.
LSTATUS KeyFor(HKEY hkey, std::uint32_t access, std::shared_ptr<Key>& key) {
  auto handle = TheStore().Lookup(hkey);
  if (!handle) return ERROR_INVALID_HANDLE;
  // A handle can outlive its key: another handle may have deleted it meanwhile.
  if (handle->key->deleted) return ERROR_KEY_DELETED;
  // Every requested bit must have been granted at opening. A KEY_READ handle (0x20019) lacks
  // KEY_SET_VALUE (0x0002), so setting a value through it is denied; access 0 passes for any live
  // handle.
  if ((handle->access & access) != access) return ERROR_ACCESS_DENIED;
  key = handle->key;
  return ERROR_SUCCESS;
}

// Clears *result before anything can fail, so a caller that ignores the answer holds 0 and no
// stale handle. The access asked for is stored with the new handle, and KeyFor checks later calls
// against it.
LSTATUS OpenOrCreate(HKEY hkey, std::string_view subKey, std::uint32_t options, std::uint32_t sam, HKEY* result,
                     bool create, std::uint32_t* disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = 0;
  if (!subKey.empty() && subKey[0] == '\\') return ERROR_BAD_PATHNAME;
  std::shared_ptr<Key> base;
  if (LSTATUS rc = KeyFor(hkey, 0, base); rc != ERROR_SUCCESS) return rc;
  std::shared_ptr<Key> key;
  bool created = false;
  const LSTATUS rc =
      TheStore().Walk(base, SplitAnsiPath(subKey), create, (options & REG_OPTION_OPEN_LINK) != 0, 0, key, &created);
  if (rc != ERROR_SUCCESS) return rc;
  // Only a key made by this call turns volatile; opening an existing one with the option leaves it
  // as it was.
  if (created && (options & REG_OPTION_VOLATILE)) key->isVolatile = true;
  // Tests the two bits that change a key. KEY_WRITE (0x20006) has both and KEY_READ (0x20019)
  // neither, so a refused key can still be opened for reading.
  if ((sam & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY)) && IsRefused(*key)) return ERROR_ACCESS_DENIED;
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *result = TheStore().AddHandle(std::move(key), sam);
  return ERROR_SUCCESS;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The calls.

LSTATUS RegCreateKeyEx(HKEY key, std::string_view subKey, std::uint32_t options, std::uint32_t samDesired, HKEY* result,
                       std::uint32_t* disposition) {
  return Answer([&] { return OpenOrCreate(key, subKey, options, samDesired, result, true, disposition); });
}

LSTATUS RegOpenKeyEx(HKEY key, std::string_view subKey, std::uint32_t options, std::uint32_t samDesired, HKEY* result) {
  return Answer([&] { return OpenOrCreate(key, subKey, options, samDesired, result, false, nullptr); });
}

LSTATUS RegCloseKey(HKEY key) {
  // Predefined keys are constants, not handles from AddHandle, so closing one succeeds and leaves
  // it usable.
  if (key >= HKEY_CLASSES_ROOT && key <= HKEY_DYN_DATA) return ERROR_SUCCESS;
  return TheStore().CloseHandle(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LSTATUS RegFlushKey(HKEY hkey) {
  return Answer([&]() -> LSTATUS {
    std::shared_ptr<Key> key;
    if (LSTATUS rc = KeyFor(hkey, 0, key); rc != ERROR_SUCCESS) return rc;
    if (!key->hive) return ERROR_SUCCESS;  // HKEY_USERS itself holds nothing
    // Caught here and not in Answer, so that a failed write gives ERROR_REGISTRY_IO_FAILED; a
    // fault thrown by KeyFor above still becomes ERROR_BADDB.
    try {
      TheStore().FlushHive(*HiveOf(*key));
    } catch (const RegistryFileError& e) {
      LastFileError() = e;
      return ERROR_REGISTRY_IO_FAILED;
    }
    return ERROR_SUCCESS;
  });
}

LSTATUS RegQueryValueEx(HKEY hkey, std::string_view valueName, std::uint32_t* type, void* data, std::uint32_t* cbData) {
  return Answer([&]() -> LSTATUS {
    std::shared_ptr<Key> key;
    if (LSTATUS rc = KeyFor(hkey, KEY_QUERY_VALUE, key); rc != ERROR_SUCCESS) return rc;
    const auto v = key->GetValue(AnsiToUtf16(valueName));
    if (!v) return ERROR_FILE_NOT_FOUND;
    // Set before the copy, so the type is known even when the buffer proves too short.
    if (type) *type = v->type;
    return CopyOut(ToAnsiData(*v), data, cbData);
  });
}

LSTATUS RegSetValueEx(HKEY hkey, std::string_view valueName, std::uint32_t type, const void* data,
                      std::uint32_t cbData) {
  return Answer([&]() -> LSTATUS {
    std::shared_ptr<Key> key;
    if (LSTATUS rc = KeyFor(hkey, KEY_SET_VALUE, key); rc != ERROR_SUCCESS) return rc;
    if (key->isVirtual || IsRefused(*key)) return ERROR_ACCESS_DENIED;
    // Null data with a size of 0 is allowed and stores an empty value.
    if (!data && cbData) return ERROR_INVALID_PARAMETER;
    std::u16string name = AnsiToUtf16(valueName);
    SetValue(*key, name, type, FromAnsiData(type, data, cbData));
    // Reported after the change, and on success only, so a refused call leaves no change behind.
    ValueChanged(*key, name);
    return ERROR_SUCCESS;
  });
}

LSTATUS RegDeleteValue(HKEY hkey, std::string_view valueName) {
  return Answer([&]() -> LSTATUS {
    std::shared_ptr<Key> key;
    if (LSTATUS rc = KeyFor(hkey, KEY_SET_VALUE, key); rc != ERROR_SUCCESS) return rc;
    if (IsRefused(*key)) return ERROR_ACCESS_DENIED;
    const std::u16string name = AnsiToUtf16(valueName);
    if (!key->DeleteValue(name)) return ERROR_FILE_NOT_FOUND;
    ValueChanged(*key, name);
    return ERROR_SUCCESS;
  });
}

LSTATUS RegDeleteKey(HKEY hkey, std::string_view subKey) {
  return Answer([&]() -> LSTATUS {
    std::shared_ptr<Key> base;
    if (LSTATUS rc = KeyFor(hkey, 0, base); rc != ERROR_SUCCESS) return rc;
    if (!subKey.empty() && subKey[0] == '\\') return ERROR_BAD_PATHNAME;
    std::shared_ptr<Key> key;
    // The true asks for a link itself, as REG_OPTION_OPEN_LINK does in OpenOrCreate, so the
    // deletion does not fall on the key it points to.
    if (LSTATUS rc = TheStore().Walk(base, SplitAnsiPath(subKey), false, true, 0, key); rc != ERROR_SUCCESS) return rc;
    // Besides keys with subkeys, this keeps root keys and those directly below a virtual key, such
    // as the top of a hive.
    if (!key->parent || key->parent->isVirtual || key->SubkeyCount() != 0 || IsRefused(*key))
      return ERROR_ACCESS_DENIED;
    Key& parent = *key->parent;
    // Announced while the key still hangs in its parent. The shared pointer keeps it alive through
    // the removal.
    KeyDeleted(*key);
    parent.RemoveSubkey(*key);
    return ERROR_SUCCESS;
  });
}

LSTATUS RegEnumKeyEx(HKEY hkey, std::uint32_t index, std::string& name) {
  return Answer([&]() -> LSTATUS {
    std::shared_ptr<Key> key;
    if (LSTATUS rc = KeyFor(hkey, KEY_ENUMERATE_SUB_KEYS, key); rc != ERROR_SUCCESS) return rc;
    // The index is a position in the present list, so adding or deleting subkeys between calls can
    // shift what it names.
    const auto& subkeys = key->Subkeys();
    if (index >= subkeys.size()) return ERROR_NO_MORE_ITEMS;
    name = Utf16ToAnsi(subkeys[index]->Name());
    return ERROR_SUCCESS;
  });
}

LSTATUS RegEnumValue(HKEY hkey, std::uint32_t index, std::string& name, std::uint32_t* type, void* data,
                     std::uint32_t* cbData) {
  return Answer([&]() -> LSTATUS {
    std::shared_ptr<Key> key;
    if (LSTATUS rc = KeyFor(hkey, KEY_QUERY_VALUE, key); rc != ERROR_SUCCESS) return rc;
    if (index >= key->ValueCount()) return ERROR_NO_MORE_ITEMS;
    const Value value = key->ValueAt(index);
    // Name and type are filled in before the data, so they hold even with ERROR_MORE_DATA.
    name = Utf16ToAnsi(value.name);
    if (type) *type = value.type;
    return CopyOut(ToAnsiData(value), data, cbData);
  });
}

LSTATUS RegQueryInfoKey(HKEY hkey, std::uint32_t* subKeys, std::uint32_t* maxSubKeyLen, std::uint32_t* values,
                        std::uint32_t* maxValueNameLen, std::uint32_t* maxValueLen) {
  return Answer([&]() -> LSTATUS {
    std::shared_ptr<Key> key;
    if (LSTATUS rc = KeyFor(hkey, KEY_QUERY_VALUE, key); rc != ERROR_SUCCESS) return rc;
    std::size_t maxSub = 0, maxName = 0, maxData = 0;
    for (const auto& k : key->Subkeys()) maxSub = std::max(maxSub, k->NameLength());
    for (std::size_t i = 0; i < key->ValueCount(); ++i) {
      const Value v = key->ValueAt(i);
      maxName = std::max(maxName, v.name.size());
      // Measures data as stored: "abc" with its terminator counts 8 bytes here, though
      // RegQueryValueEx hands out 4.
      maxData = std::max(maxData, v.data.size());
    }
    if (subKeys) *subKeys = static_cast<std::uint32_t>(key->SubkeyCount());
    if (maxSubKeyLen) *maxSubKeyLen = static_cast<std::uint32_t>(maxSub);
    if (values) *values = static_cast<std::uint32_t>(key->ValueCount());
    if (maxValueNameLen) *maxValueNameLen = static_cast<std::uint32_t>(maxName);
    if (maxValueLen) *maxValueLen = static_cast<std::uint32_t>(maxData);
    return ERROR_SUCCESS;
  });
}

std::optional<RegistryFileError> LastRegistryFileError() { return LastFileError(); }

// ---------------------------------------------------------------------------------------
// Helpers over the calls.

RegKey& RegKey::operator=(RegKey&& other) noexcept {
  // Without this test, assigning a key to itself would close it. The other object is set to 0 so
  // that its destructor does not close the handle taken over.
  if (this != &other) {
    Close();
    key_ = other.key_;
    other.key_ = 0;
  }
  return *this;
}

// Closes first, so root must not be this object's own handle. After a failed open the object is
// empty.
LSTATUS RegKey::Open(HKEY root, std::string_view subKey, std::uint32_t samDesired) {
  Close();
  return RegOpenKeyEx(root, subKey, 0, samDesired, &key_);
}

LSTATUS RegKey::Create(HKEY root, std::string_view subKey, std::uint32_t samDesired) {
  Close();
  return RegCreateKeyEx(root, subKey, REG_OPTION_NON_VOLATILE, samDesired, &key_);
}

void RegKey::Close() {
  if (key_) RegCloseKey(key_);
  key_ = 0;
}

// Asks for the size with a null buffer, then fetches the data; the last resize keeps what the
// second call reported.
std::optional<RegData> QueryValue(HKEY key, std::string_view name) {
  RegData data;
  std::uint32_t size = 0;
  if (RegQueryValueEx(key, name, &data.type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
  data.bytes.resize(size);
  if (RegQueryValueEx(key, name, &data.type, data.bytes.data(), &size) != ERROR_SUCCESS) return std::nullopt;
  data.bytes.resize(size);
  return data;
}

std::optional<std::string> ReadRegText(HKEY key, std::string_view name) {
  auto data = QueryValue(key, name);
  if (!data || (data->type != REG_SZ && data->type != REG_EXPAND_SZ)) return std::nullopt;
  // "abc\0def" is cut to "abc". Without a terminator find gives npos, the largest size, and min
  // keeps the whole text.
  data->bytes.resize(std::min(data->bytes.size(), data->bytes.find('\0')));
  return std::move(data->bytes);
}

std::optional<std::string> ReadRegText(HKEY root, std::string_view subKey, std::string_view name) {
  RegKey key;
  if (key.Open(root, subKey, KEY_READ) != ERROR_SUCCESS) return std::nullopt;
  return ReadRegText(key.get(), name);
}

void FlushRegistry() {
  // ExistingStore makes no store, so nothing is loaded merely to be flushed.
  if (Store* store = ExistingStore()) store->FlushAll();
}

void ResetRegistry() { DropStore(); }

// Reports a failed write instead of throwing, because an exception leaving a destructor would end
// the program.
RegistryWriteBack::~RegistryWriteBack() { DropStoreAndReport(); }

void WatchRegistryUnderWine() {
  if (Store* store = ExistingStore()) store->WatchWine();
}

void ReloadRegistry() {
  try {
    if (Store* store = ExistingStore()) store->Reload();
  } catch (const RegistryFileError&) {
    // The calls that need the hive answer with the file's fault.
  }
}

void RecoverPrefix() { TheStore().Recover(); }

namespace testing {

// Turns "HKLM\Software\X" into the folded store path of Machine\Software\X and adds it to the
// refused list. Root names match in any case; an unknown one refuses nothing.
void RefuseKey(std::string_view path) {
  static constexpr struct {
    std::string_view name;
    std::u16string_view target;
  } kRoots[] = {
      {"HKEY_LOCAL_MACHINE", u"Machine"},
      {"HKLM", u"Machine"},
      {"HKEY_CLASSES_ROOT", u"Machine\\Software\\Classes"},
      {"HKCR", u"Machine\\Software\\Classes"},
      {"HKEY_CURRENT_CONFIG", u"Machine\\System\\CurrentControlSet\\Hardware Profiles\\Current"},
      {"HKCC", u"Machine\\System\\CurrentControlSet\\Hardware Profiles\\Current"},
      {"HKEY_USERS", u"User"},
      {"HKU", u"User"},
      {"HKEY_DYN_DATA", u"DynData"},
  };
  const std::size_t cut = path.find('\\');
  const std::string_view rootName = path.substr(0, cut);
  const std::string_view rest = cut == std::string_view::npos ? std::string_view() : path.substr(cut + 1);
  std::u16string target;
  if (lstrcmpi(rootName, "HKEY_CURRENT_USER") == 0 || lstrcmpi(rootName, "HKCU") == 0) {
    // The current user's path is asked of the store, as it is no fixed text like those in the
    // table.
    target = FoldedPath(*TheStore().PredefinedKey(HKEY_CURRENT_USER));
  } else {
    for (const auto& r : kRoots)
      if (lstrcmpi(rootName, r.name) == 0) target = Fold(r.target);
  }
  if (target.empty()) return;
  for (const auto& part : SplitAnsiPath(rest)) target += u'\\' + Fold(part);
  TheFaults().refused.push_back(Fold(target));
}

// 0 stands for no fault, so fail false switches it off whatever error says.
void FailHiveWrites(bool fail, int error) { TheFaults().hiveWriteError = fail ? error : 0; }

void AfterHiveFolded(std::function<void()> work) { TheFaults().folded = std::move(work); }

void SetRegistryImporter(std::function<bool(const std::string& file)> importer) {
  TheFaults().importer = std::move(importer);
}

// A fresh Faults drops refused keys, the write error, the fold hook and the importer together.
void ClearRegistryFaults() { TheFaults() = Faults{}; }

}  // namespace testing

}  // namespace win
