// TplimbIniFile: the setup application's access to the product's settings file, through
// the profile-string INI engine for small files and the whole-file engine for large ones.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/vcl/inifiles.h"

namespace setup {

// A file larger than this (not 65536) is handled by the whole-file engine.
constexpr std::int64_t kBigIniFileSize = 64000;

class TplimbIniFile : public vcl::TObject {
 public:
  // Opens on Name when that file exists (a bare name in the current folder), else on
  // the Windows folder's file of that name when it exists, else on Name as it came.
  explicit TplimbIniFile(std::string_view Name);

  // Reads give the default for a missing file, section or key.
  std::string ReadString(std::string_view Section, std::string_view Key, std::string_view Default);
  bool ReadBool(std::string_view Section, std::string_view Key, bool Default);
  // A failed write is tried once more through the whole-file engine when the file has
  // grown past the limit; an error the retry does not mend propagates.
  bool WriteString(std::string_view Section, std::string_view Key, std::string_view Value);
  bool WriteBool(std::string_view Section, std::string_view Key, bool Value);

  std::string GetFileName();
  // Whether the file is now larger than the limit; the wrapper opens again on it, so
  // the engine follows the file's present size.
  bool CheckBigFile();

  const std::string& FileName() const { return fileName_; }
  bool BigFileMode() const { return bigFileMode_; }

 private:
  void Open(std::string_view Name);
  bool Write(const std::function<void(vcl::TCustomIniFile&)>& write);
  // The whole-file engine keeps texts of at most 255 characters.
  std::string Cut(std::string_view s) const;

  std::string fileName_;
  bool bigFileMode_ = false;
  std::unique_ptr<vcl::TCustomIniFile> ini_;
};

}  // namespace setup
