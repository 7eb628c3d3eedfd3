// Pieces the compressor's reading and writing halves share.
#pragma once

#include <string>
#include <utility>

#include "platform/win/files.h"

namespace compressor {

inline constexpr const char* kCorruptHeaders =
    "Could not read the file headers for the compressed file. The Archive file could possible "
    "be corrupt";

// Runs a clean-up step when the scope ends, however it ends.
template <typename F>
class Finally {
 public:
  explicit Finally(F f) : f_(std::move(f)) {}
  ~Finally() { f_(); }
  Finally(const Finally&) = delete;
  Finally& operator=(const Finally&) = delete;

 private:
  F f_;
};

// Makes every missing folder on the way to the file path; raises when it cannot.
void CreateFolderOf(const std::string& path);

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
