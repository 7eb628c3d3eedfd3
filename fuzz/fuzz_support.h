// What the harnesses share: a scratch prefix for the run and a file written from the input.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/win/prefix.h"

namespace fuzz {

// A prefix in a fresh folder under TMPDIR, made on first use (scripts/fuzz.sh gives each
// harness its own TMPDIR and removes it afterwards).
inline const std::filesystem::path& ScratchPrefix() {
  static const std::filesystem::path root = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "sonabird-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    const std::filesystem::path made(pattern);
    win::SetCurrentPrefix(made / "prefix");
    // Drive Z: is the whole host in a prefix; here it is a folder of the scratch, so
    // no input can make a harness write outside it.
    const auto z = made / "prefix" / "dosdevices" / "z:";
    std::filesystem::remove(z);
    std::filesystem::create_directories(made / "z");
    std::filesystem::create_directory_symlink(made / "z", z);
    return made;
  }();
  return root;
}

// Writes the input to a file of the scratch prefix's drive C and gives its Windows path.
inline std::string WriteToDriveC(std::string_view name, const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path folder = ScratchPrefix() / "prefix" / "drive_c" / "fuzz";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / name, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return "C:\\fuzz\\" + std::string(name);
}

}  // namespace fuzz
