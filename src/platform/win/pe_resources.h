// Resources of Windows programs and libraries (PE32 and PE32+), read bounds-checked.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace win {

class File;

// Little-endian numbers of PE files and their resources.
inline std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline constexpr std::uint32_t RT_STRING = 6, RT_VERSION = 16;

// The data of the resource of a type and numeric id (the type's first resource when no id is
// given), in the language Windows would load. Empty when the file is missing, is no PE file, or
// the resource is absent or does not fit.
std::vector<std::uint8_t> ReadPeResource(std::string_view fileName, std::uint32_t type,
                                         std::optional<std::uint32_t> id);
// The same from a file the caller holds open, of that size; its position stays.
std::vector<std::uint8_t> ReadPeResource(const File& file, std::uint64_t size, std::uint32_t type,
                                         std::optional<std::uint32_t> id);
std::vector<std::uint8_t> ReadPeResource(std::span<const std::uint8_t> image, std::uint32_t type,
                                         std::optional<std::uint32_t> id);

// Which of a resource's languages Windows loads: neutral, then the user's (exact, then its
// primary language), then English, then the first; nothing when the list is empty.
std::optional<std::size_t> ChooseResourceLanguage(std::span<const std::uint16_t> languages, std::uint16_t userLanguage);

}  // namespace win
