#include "engine/routines_NotifyCodes.h"

#include <cmath>

namespace engine {

std::int32_t PercentOf(std::int64_t Part, std::int64_t Whole) {
  if (Whole == 0) return 0;
  // nearbyint rounds a half to the even neighbour in the default rounding mode.
  return static_cast<std::int32_t>(std::nearbyint(static_cast<double>(Part) * 100.0 / static_cast<double>(Whole)));
}

TDownloadStatusParameter::TDownloadStatusParameter(std::int32_t bytes, std::string fileName, std::int32_t fileSize,
                                                   std::int32_t totalBytes)
    : Bytes(bytes),
      FileName(std::move(fileName)),
      FileSize(fileSize),
      TotalBytes(totalBytes),
      Percent(PercentOf(totalBytes, fileSize)) {}

}  // namespace engine
