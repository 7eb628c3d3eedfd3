/*
 * Works out a download's percent once, in the constructor: 50 of 200 bytes give 25, and setting
 * TotalBytes or FileSize later leaves Percent unchanged.
 */
#include "engine/routines_NotifyCodes.h"

namespace engine {

std::int32_t PercentOf(std::int64_t Part, std::int64_t Whole) {
  return static_cast<std::int32_t>(compressor::RoundedPercent(Part, Whole));
}

TDownloadStatusParameter::TDownloadStatusParameter(std::int32_t bytes, std::string fileName, std::int32_t fileSize,
                                                   std::int32_t totalBytes)
    : Bytes(bytes),
      FileName(std::move(fileName)),
      FileSize(fileSize),
      TotalBytes(totalBytes),
      Percent(PercentOf(totalBytes, fileSize)) {}

}  // namespace engine
