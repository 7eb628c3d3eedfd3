/*
 * Works on the registry through an object that holds a root, one open key at a time and an access
 * mask. The first character of a key name decides whether it starts at the root or at the open
 * key, and apart from closing handles the registry calls pass through one guard that turns an
 * unreadable hive into an exception. Typed writes end in PutData and typed reads in GetData, and
 * both throw on failure, while questions about keys and values answer with false, 0 or -1. Some
 * methods lend the access mask or the open key to a nested call and put it back afterwards, so two
 * threads must not share an object.
 */
#include "platform/vcl/registry.h"

#include <utility>

namespace vcl {
namespace {

// An empty name counts as relative and so means the base key itself.
bool IsRelative(const std::string& key) { return key.empty() || key[0] != '\\'; }

// Takes off one backslash: "\Software\X" becomes "Software\X", the form the win calls get as a
// path below a base key.
std::string WithoutLeadingBackslash(const std::string& key) { return IsRelative(key) ? key : key.substr(1); }

// A hive that cannot be read reaches the engine as the class library's registry error,
// naming the file and the line.
template <typename F>
win::LSTATUS Guarded(F&& call) {
  // Only ERROR_BADDB throws. Other codes, a missing key among them, go back to the caller to
  // judge.
  const win::LSTATUS rc = std::forward<F>(call)();
  if (rc == win::ERROR_BADDB) {
    const auto error = win::LastRegistryFileError();
    throw ERegistryException(error ? error->what() : "The registry cannot be read");
  }
  return rc;
}

std::uint32_t WinType(TRegDataType type) {
  switch (type) {
    case TRegDataType::rdString:
      return win::REG_SZ;
    case TRegDataType::rdExpandString:
      return win::REG_EXPAND_SZ;
    case TRegDataType::rdInteger:
      return win::REG_DWORD;
    case TRegDataType::rdBinary:
      return win::REG_BINARY;
    default:
      return win::REG_NONE;
  }
}

// A type without a case here comes back as rdUnknown, which ReadBinaryData accepts and ReadString
// and ReadInteger refuse.
TRegDataType DataType(std::uint32_t type) {
  switch (type) {
    case win::REG_SZ:
      return TRegDataType::rdString;
    case win::REG_EXPAND_SZ:
      return TRegDataType::rdExpandString;
    case win::REG_DWORD:
      return TRegDataType::rdInteger;
    case win::REG_BINARY:
      return TRegDataType::rdBinary;
    default:
      return TRegDataType::rdUnknown;
  }
}

[[noreturn]] void ReadError(const std::string& name) {
  throw ERegistryException(Format("Invalid data type for '%s'", name));
}

}  // namespace

TRegistry::TRegistry() = default;

TRegistry::TRegistry(std::uint32_t access) : access_(access) {}

// CloseKey can throw when its flush meets an unreadable hive, and an exception leaving a
// destructor would end the program.
TRegistry::~TRegistry() {
  try {
    CloseKey();
  } catch (...) {
    // A destructor cannot report; the hive is written when the process ends.
  }
}

// Relative names would still resolve under the old root if its key stayed open. Setting the same
// root again keeps the key.
void TRegistry::SetRootKey(win::HKEY key) {
  if (rootKey_ == key) return;
  rootKey_ = key;
  CloseKey();
}

win::HKEY TRegistry::BaseKey(bool relative) const { return currentKey_ == 0 || !relative ? rootKey_ : currentKey_; }

// The old handle is closed before it is overwritten, or it would be lost. The path must not be
// currentPath_ itself, since CloseKey clears that.
void TRegistry::ChangeKey(win::HKEY key, const std::string& path) {
  CloseKey();
  currentKey_ = key;
  currentPath_ = path;
}

// The new key is opened completely before ChangeKey closes the old one, so after a failure the old
// key is still current and a relative name could use it as its base.
bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
  const bool relative = IsRelative(key);
  std::string path = WithoutLeadingBackslash(key);
  win::HKEY opened = 0;
  const win::LSTATUS rc = Guarded([&] {
    // An empty path names the base key, which exists already, so it is opened even when creating
    // is allowed.
    return !canCreate || path.empty()
               ? win::RegOpenKeyEx(BaseKey(relative), path, 0, access_, &opened)
               : win::RegCreateKeyEx(BaseKey(relative), path, win::REG_OPTION_NON_VOLATILE, access_, &opened);
  });
  if (rc != win::ERROR_SUCCESS) return false;
  // With "Software\A" open, "B" gives the path "Software\A\B", while "\B" gives just "B".
  if (currentKey_ != 0 && relative) path = currentPath_ + "\\" + path;
  ChangeKey(opened, path);
  return true;
}

// OpenKey takes its rights from access_, so the read mask is lent for one call and the old one
// returns also when that call throws.
bool TRegistry::OpenKeyReadOnly(const std::string& key) {
  const std::uint32_t old = access_;
  access_ = win::KEY_READ;
  bool ok = false;
  try {
    ok = OpenKey(key, false);
  } catch (...) {
    access_ = old;
    throw;
  }
  access_ = old;
  return ok;
}

// The flush needs the handle and so comes before the close. Setting it to 0 makes a second call,
// such as the destructor's, do nothing.
void TRegistry::CloseKey() {
  if (currentKey_ == 0) return;
  // The class library ignores what the flush answers; the close goes ahead.
  if (!lazyWrite_) Guarded([&] { return win::RegFlushKey(currentKey_); });
  win::RegCloseKey(currentKey_);
  currentKey_ = 0;
  currentPath_.clear();
}

// The caller owns the handle returned and has to close it.
win::HKEY TRegistry::GetKey(const std::string& key) {
  const bool relative = IsRelative(key);
  win::HKEY opened = 0;
  const win::LSTATUS rc =
      Guarded([&] { return win::RegOpenKeyEx(BaseKey(relative), WithoutLeadingBackslash(key), 0, access_, &opened); });
  return rc == win::ERROR_SUCCESS ? opened : 0;
}

// Asks for query and enumerate rights whatever access_ holds, and closes the probe handle at once,
// leaving the current key alone.
bool TRegistry::KeyExists(const std::string& key) {
  const std::uint32_t old = access_;
  access_ = win::KEY_QUERY_VALUE | win::KEY_ENUMERATE_SUB_KEYS;
  win::HKEY opened = 0;
  try {
    opened = GetKey(key);
  } catch (...) {
    access_ = old;
    throw;
  }
  access_ = old;
  if (opened) win::RegCloseKey(opened);
  return opened != 0;
}

// The base is taken before the current key is swapped, because the last step deletes the name from
// where it was first looked up. If the key cannot be opened, the result of that last delete is the
// answer.
bool TRegistry::DeleteKey(const std::string& key) {
  const bool relative = IsRelative(key);
  const win::HKEY base = BaseKey(relative);
  const win::HKEY doomed = GetKey(key);
  if (doomed != 0) {
    // Windows NT keeps a key that still has subkeys, so the tree goes from the leaves up.
    const win::HKEY oldKey = currentKey_;
    // GetKeyNames and the nested DeleteKey calls work relative to the current key, so the doomed
    // key poses as it for a while. The names are gathered before the first delete, since deleting
    // during the enumeration would shift the indexes.
    currentKey_ = doomed;
    try {
      const auto names = GetKeyNames();
      for (auto it = names.rbegin(); it != names.rend(); ++it) DeleteKey(*it);
    } catch (...) {
      currentKey_ = oldKey;
      win::RegCloseKey(doomed);
      throw;
    }
    currentKey_ = oldKey;
    win::RegCloseKey(doomed);
  }
  return Guarded([&] { return win::RegDeleteKey(base, WithoutLeadingBackslash(key)); }) == win::ERROR_SUCCESS;
}

// Counts up from index 0 until a call does not succeed; that code is taken as the end of the list.
std::vector<std::string> TRegistry::GetKeyNames() {
  std::vector<std::string> names;
  if (currentKey_ == 0) return names;
  std::string name;
  for (std::uint32_t i = 0; Guarded([&] { return win::RegEnumKeyEx(currentKey_, i, name); }) == win::ERROR_SUCCESS; ++i)
    names.push_back(name);
  return names;
}

bool TRegistry::HasSubKeys() {
  std::uint32_t count = 0;
  return currentKey_ != 0 &&
         Guarded([&] { return win::RegQueryInfoKey(currentKey_, &count, nullptr, nullptr, nullptr, nullptr); }) ==
             win::ERROR_SUCCESS &&
         count > 0;
}

std::vector<std::string> TRegistry::GetValueNames() {
  std::vector<std::string> names;
  if (currentKey_ == 0) return names;
  std::string name;
  for (std::uint32_t i = 0; Guarded([&] {
                              return win::RegEnumValue(currentKey_, i, name, nullptr, nullptr, nullptr);
                            }) == win::ERROR_SUCCESS;
       ++i)
    names.push_back(name);
  return names;
}

// The info is reset first, so a failed query leaves rdUnknown and 0 behind. The null buffer asks
// for type and size without the data.
bool TRegistry::GetDataInfo(const std::string& name, TRegDataInfo& info) {
  info = TRegDataInfo{};
  std::uint32_t type = 0, size = 0;
  const win::LSTATUS rc = Guarded([&] { return win::RegQueryValueEx(currentKey_, name, &type, nullptr, &size); });
  if (rc != win::ERROR_SUCCESS) return false;
  info.RegData = DataType(type);
  info.DataSize = static_cast<int>(size);
  return true;
}

int TRegistry::GetDataSize(const std::string& name) {
  TRegDataInfo info;
  return GetDataInfo(name, info) ? info.DataSize : -1;
}

// rdUnknown means either no such value or a type without a mapping; ValueExists tells the two
// apart.
TRegDataType TRegistry::GetDataType(const std::string& name) {
  TRegDataInfo info;
  return GetDataInfo(name, info) ? info.RegData : TRegDataType::rdUnknown;
}

bool TRegistry::ValueExists(const std::string& name) {
  TRegDataInfo info;
  return GetDataInfo(name, info);
}

bool TRegistry::DeleteValue(const std::string& name) {
  return Guarded([&] { return win::RegDeleteValue(currentKey_, name); }) == win::ERROR_SUCCESS;
}

void TRegistry::PutData(const std::string& name, const void* buffer, int size, TRegDataType type) {
  const win::LSTATUS rc = Guarded(
      [&] { return win::RegSetValueEx(currentKey_, name, WinType(type), buffer, static_cast<std::uint32_t>(size)); });
  if (rc != win::ERROR_SUCCESS) throw ERegistryException(Format("Failed to set data for '%s'", name));
}

// The size goes in as the room in the buffer and comes back as the bytes stored. A missing value
// throws here.
int TRegistry::GetData(const std::string& name, void* buffer, int size, TRegDataType& type) {
  std::uint32_t winType = 0, winSize = static_cast<std::uint32_t>(size);
  const win::LSTATUS rc = Guarded([&] { return win::RegQueryValueEx(currentKey_, name, &winType, buffer, &winSize); });
  if (rc != win::ERROR_SUCCESS) throw ERegistryException(Format("Failed to get data for '%s'", name));
  type = DataType(winType);
  return static_cast<int>(winSize);
}

std::string TRegistry::ReadString(const std::string& name) {
  const int size = GetDataSize(name);
  // A missing value gives -1 and an empty one 0; both end as "" before the type is looked at.
  if (size <= 0) return {};
  std::string text(static_cast<std::size_t>(size), '\0');
  TRegDataType type;
  GetData(name, text.data(), size, type);
  if (type != TRegDataType::rdString && type != TRegDataType::rdExpandString) ReadError(name);
  // Cuts at the first zero byte: "abc" is stored as 4 bytes and read back as 3 characters. Text
  // stored without a terminator is kept whole.
  return text.substr(0, text.find('\0'));
}

void TRegistry::WriteString(const std::string& name, const std::string& value) {
  // The extra byte stores the terminating zero with the text.
  PutData(name, value.c_str(), static_cast<int>(value.size() + 1), TRegDataType::rdString);
}

void TRegistry::WriteExpandString(const std::string& name, const std::string& value) {
  PutData(name, value.c_str(), static_cast<int>(value.size() + 1), TRegDataType::rdExpandString);
}

// Unlike ReadString this throws for a missing value, because GetData is called without asking for
// the size first.
int TRegistry::ReadInteger(const std::string& name) {
  std::int32_t value = 0;
  TRegDataType type;
  GetData(name, &value, sizeof value, type);
  if (type != TRegDataType::rdInteger) ReadError(name);
  return value;
}

void TRegistry::WriteInteger(const std::string& name, int value) {
  const std::int32_t v = value;
  PutData(name, &v, sizeof v, TRegDataType::rdInteger);
}

int TRegistry::ReadBinaryData(const std::string& name, void* buffer, int bufSize) {
  TRegDataInfo info;
  if (!GetDataInfo(name, info)) return 0;
  // The size is checked before anything is copied, so data larger than the caller's buffer raises
  // the same error as a wrong type.
  if ((info.RegData != TRegDataType::rdBinary && info.RegData != TRegDataType::rdUnknown) || info.DataSize > bufSize)
    ReadError(name);
  TRegDataType type;
  return GetData(name, buffer, info.DataSize, type);
}

void TRegistry::WriteBinaryData(const std::string& name, const void* buffer, int bufSize) {
  PutData(name, buffer, bufSize, TRegDataType::rdBinary);
}

}  // namespace vcl
