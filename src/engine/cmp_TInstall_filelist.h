// The remote file list "filelist.lst" of net distributions: its 72-byte file record,
// written for each install file packed in a build and applied when a run reads it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/cmp_TInstallContainer.h"

namespace engine {

inline constexpr const char* FileListName = "filelist.lst";

// One install file's size, date and version; numbers little-endian.
struct TFileRecord {
  static constexpr std::size_t kSize = 72;
  static constexpr std::size_t kComponentNameWidth = 40;  // zero-ended, so 39 characters
  static constexpr std::size_t kFileVersionWidth = 20;    // the zero is left out at 20
  using TBytes = std::array<std::uint8_t, kSize>;

  std::int32_t FileSize = 0;
  double FileDate = 0;  // days since 30 December 1899
  std::string ComponentName;
  std::string FileVersion;

  // Raises IEInstall for a name that the field cannot hold; a version of 20 characters
  // is stored without its zero, longer ones are cut.
  TBytes Store() const;
  // Each text up to its first zero byte or the whole field.
  static TFileRecord Load(const TBytes& Bytes);
};

// Appends the file's record (its Size, Date, Name and Version) to Stream.
void WriteFileRecord(const TCustomInstallFile& File, std::string& Stream);

}  // namespace engine
