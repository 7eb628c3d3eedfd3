// Pieces the compressor's reading and writing halves share.
#pragma once

#include <string>

#include "platform/win/files.h"

namespace compressor {

inline constexpr const char* kCorruptHeaders =
    "Could not read the file headers for the compressed file. The Archive file could possible "
    "be corrupt";

// A temporary file in the folder of dest that becomes dest only when committed;
// otherwise it is removed again and dest stays as it was.
class TempFileBeside {
 public:
  explicit TempFileBeside(const std::string& dest);
  ~TempFileBeside();
  TempFileBeside(const TempFileBeside&) = delete;
  TempFileBeside& operator=(const TempFileBeside&) = delete;

  win::File& file() { return file_; }
  void Commit();

 private:
  std::string dest_;
  std::string temp_;
  win::File file_;
  bool committed_ = false;
};

}  // namespace compressor
