// The compressor's error classes and their fixed texts.
#pragma once

#include "foundation/exceptions_Kestrine.h"

namespace compressor {

using foundation::EkcAborted;
using foundation::EkcDiskFull;
using foundation::EKtrnCompress;

inline constexpr const char* kDiskFullText = "The disk is full";
inline constexpr const char* kAbortedText = "Operation aborted by user";

}  // namespace compressor
