// The compressor's error classes and their fixed texts.
#pragma once

#include <string>

#include "foundation/exceptions_Kestrine.h"
#include "platform/vcl/sysutils.h"
#include "platform/win/errors.h"

namespace compressor {

using foundation::EkcAborted;
using foundation::EkcDiskFull;
using foundation::EKtrnCompress;

inline constexpr const char* kDiskFullText = "The disk is full";
inline constexpr const char* kAbortedText = "Operation aborted by user";

// A write that took fewer bytes than asked for lacked room only when the system says so.
inline bool LastWriteFoundDiskFull() {
  const std::uint32_t code = win::GetLastError();
  return code == win::ERROR_DISK_FULL || code == win::ERROR_HANDLE_DISK_FULL;
}

// The disk filled while the file was written; the file tells the user where room is wanted.
inline EkcDiskFull DiskFullWriting(const std::string& file) {
  return EkcDiskFull(vcl::Format("%s while the file %s was written", kDiskFullText, file));
}

// A file that could not be made or written, with the system's cause of the last error.
inline EKtrnCompress CannotCreateFile(const std::string& file) {
  return EKtrnCompress(vcl::Format("Cannot create the file %s: %s", file, win::LastErrorText()));
}

}  // namespace compressor
