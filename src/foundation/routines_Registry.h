// The engine's registry routines: roots by name, typed writes and defaulted reads, tree
// deletion and run-once entries. Each call opens and frees its own registry object, and
// what it changed is on disk (only the changed hive is written) before it returns.
#pragma once

#include <string>

#include "platform/vcl/registry.h"
#include "platform/vcl/sysutils.h"

namespace foundation {

enum TRootKeys { hkClassesRoot, hkCurrentConfig, hkCurrentUser, hkDynData, hkLocalMachine, hkUsers };

// A registry write failed; the message is never translated.
class EIRCannotWriteValue : public vcl::Exception {
 public:
  using Exception::Exception;
};

TRootKeys HKeyToRootKey(win::HKEY root, TRootKeys defaultKey);
// A value outside the enumeration leaves the root as it was.
void SetRootKey(vcl::TRegistry& registry, TRootKeys root);

void WriteRegString(TRootKeys root, const std::string& key, const std::string& ident, const std::string& value);
// Values that belong together (one entry of a log): written under one root and one hive,
// they reach the disk in one write at Commit, so that a killed program leaves all of them or
// none. Each write opens its key, creating it, and raises EIRCannotWriteValue as the routines
// do; so does Commit when the values cannot reach the disk.
class TRegWriteBatch {
 public:
  explicit TRegWriteBatch(TRootKeys root);
  void WriteString(const std::string& key, const std::string& ident, const std::string& value);
  void WriteInteger(const std::string& key, const std::string& ident, int value);
  void Commit();

 private:
  void Open(const std::string& key, const std::string& failure);

  vcl::TRegistry registry_;
  std::string failure_;  // what Commit reports: the last write's message
};

void WriteRegInteger(TRootKeys root, const std::string& key, const std::string& ident, int value);
void ReadRegString(TRootKeys root, const std::string& key, const std::string& ident, std::string& value,
                   const std::string& defaultValue);
int ReadRegInteger(TRootKeys root, const std::string& key, const std::string& ident, int defaultValue);
void DeleteRegKeyTree(TRootKeys root, const std::string& key);
bool AddRunOnce(const std::string& name, const std::string& commandLine, bool unique);

inline constexpr const char* RunOnceKey = "\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

}  // namespace foundation
