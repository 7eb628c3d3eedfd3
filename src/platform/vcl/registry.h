// The class library's registry class: a root, one current key, typed reads and writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/vcl/sysutils.h"
#include "platform/win/registry.h"

namespace vcl {

class ERegistryException : public Exception {
 public:
  using Exception::Exception;
};

enum class TRegDataType { rdUnknown, rdString, rdExpandString, rdInteger, rdBinary };

struct TRegDataInfo {
  TRegDataType RegData = TRegDataType::rdUnknown;
  int DataSize = 0;
};

// Keys that begin with a backslash are taken from the root, others from the current key.
// A hive file that cannot be read surfaces as ERegistryException naming file and line.
class TRegistry {
 public:
  TRegistry();
  explicit TRegistry(std::uint32_t access);
  ~TRegistry();
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  win::HKEY RootKey() const { return rootKey_; }
  void SetRootKey(win::HKEY key);  // closes the current key
  win::HKEY CurrentKey() const { return currentKey_; }
  const std::string& CurrentPath() const { return currentPath_; }
  bool LazyWrite() const { return lazyWrite_; }
  void SetLazyWrite(bool lazy) { lazyWrite_ = lazy; }
  std::uint32_t Access() const { return access_; }
  void SetAccess(std::uint32_t access) { access_ = access; }

  bool OpenKey(const std::string& key, bool canCreate);
  bool OpenKeyReadOnly(const std::string& key);
  // Without lazy writing the key's hive reaches the disk first.
  void CloseKey();
  bool KeyExists(const std::string& key);
  bool DeleteKey(const std::string& key);  // with every key below it
  bool HasSubKeys();
  std::vector<std::string> GetKeyNames();

  bool ValueExists(const std::string& name);
  bool DeleteValue(const std::string& name);
  std::vector<std::string> GetValueNames();
  bool GetDataInfo(const std::string& name, TRegDataInfo& info);
  int GetDataSize(const std::string& name);  // -1 when there is no such value
  TRegDataType GetDataType(const std::string& name);

  std::string ReadString(const std::string& name);  // "" for a missing value
  void WriteString(const std::string& name, const std::string& value);
  void WriteExpandString(const std::string& name, const std::string& value);
  int ReadInteger(const std::string& name);
  void WriteInteger(const std::string& name, int value);
  int ReadBinaryData(const std::string& name, void* buffer, int bufSize);
  void WriteBinaryData(const std::string& name, const void* buffer, int bufSize);

 private:
  win::HKEY BaseKey(bool relative) const;
  win::HKEY GetKey(const std::string& key);  // opened apart from the current key; 0 on failure
  void ChangeKey(win::HKEY key, const std::string& path);
  void PutData(const std::string& name, const void* buffer, int size, TRegDataType type);
  int GetData(const std::string& name, void* buffer, int size, TRegDataType& type);

  win::HKEY rootKey_ = win::HKEY_CURRENT_USER;
  win::HKEY currentKey_ = 0;
  std::string currentPath_;
  bool lazyWrite_ = true;
  std::uint32_t access_ = win::KEY_ALL_ACCESS;
};

}  // namespace vcl
