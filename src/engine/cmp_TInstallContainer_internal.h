// What the install container units share among themselves.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>

namespace engine {

// Sums of sizes stay within the 32-bit counters instead of wrapping round.
inline std::int32_t Clamp32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace engine
