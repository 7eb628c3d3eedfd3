// Version resources of Windows programs and libraries (PE32 and PE32+), read bounds-checked.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/pe_resources.h"

namespace win {

// The fixed part of a version resource, as the root "\" answers it.
struct VS_FIXEDFILEINFO {
  static constexpr std::uint32_t kSignature = 0xFEEF04BD;
  static constexpr std::size_t kSize = 52;

  std::uint32_t dwSignature = 0;
  std::uint32_t dwStrucVersion = 0;
  std::uint32_t dwFileVersionMS = 0;
  std::uint32_t dwFileVersionLS = 0;
  std::uint32_t dwProductVersionMS = 0;
  std::uint32_t dwProductVersionLS = 0;
  std::uint32_t dwFileFlagsMask = 0;
  std::uint32_t dwFileFlags = 0;
  std::uint32_t dwFileOS = 0;
  std::uint32_t dwFileType = 0;
  std::uint32_t dwFileSubtype = 0;
  std::uint32_t dwFileDateMS = 0;
  std::uint32_t dwFileDateLS = 0;

  // Nothing when the bytes are too few to hold the record.
  static std::optional<VS_FIXEDFILEINFO> Load(std::span<const std::uint8_t> bytes);
};

// One entry of "\VarFileInfo\Translation": a language and the code page of its strings.
struct VerTranslation {
  std::uint16_t language = 0;
  std::uint16_t codePage = 0;
};

// What VerQueryValue found: binary values as the bytes inside the block, text values
// converted to the ANSI code page ('?' for characters it lacks).
struct VerQueryResult {
  bool isText = false;
  std::span<const std::uint8_t> data;  // binary values only; points into the block
  std::string text;                    // text values only
};

// The size of the file's version block; 0 when the file is missing, is no PE file, or
// holds no version resource or a damaged one.
std::uint32_t GetFileVersionInfoSize(std::string_view fileName);
// Fills data with the file's version block, at most data.size() bytes; false as
// GetFileVersionInfoSize answers 0.
bool GetFileVersionInfo(std::string_view fileName, std::span<std::uint8_t> data);

// The version block of a file the caller holds open, of that size, read through it (its
// position stays); empty as GetFileVersionInfoSize answers 0.
std::vector<std::uint8_t> GetFileVersionBlock(const File& file, std::uint64_t size);

// Looks up a path in a version block: "\" (the fixed information), "\VarFileInfo\Translation",
// "\StringFileInfo\040904E4\CompanyName". Components match without regard to case.
// Nothing when the path is absent or the block is damaged along the way.
std::optional<VerQueryResult> VerQueryValue(std::span<const std::uint8_t> block, std::string_view subBlock);

// The translation entries of a block (an empty list when it has none).
std::vector<VerTranslation> VerQueryTranslations(std::span<const std::uint8_t> block);

// The version block inside a PE image held in memory; empty when there is none.
std::vector<std::uint8_t> FindVersionBlock(std::span<const std::uint8_t> image);

}  // namespace win
