// Shell links (.lnk files) in the documented shell-link binary format: written whole, read bounds-checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/show_window.h"

namespace win {

// Modifier flags in the high byte of a hot key; the low byte is the virtual-key code.
enum : std::uint8_t { HOTKEYF_SHIFT = 0x01, HOTKEYF_CONTROL = 0x02, HOTKEYF_ALT = 0x04 };

// What a link holds. Text is code page 1252; paths are Windows paths.
struct ShellLink {
  // The target: a drive path is kept with its volume, a network path with its share, any
  // other path as the relative path when that is it, else as it is.
  std::string path;
  std::string arguments;
  std::string workingDirectory;
  std::string description;
  std::string iconLocation;
  int iconIndex = 0;
  std::uint16_t hotKey = 0;
  int showCommand = SW_SHOWNORMAL;  // other values than the three above are stored as SW_SHOWNORMAL
  // The target seen from the link's folder; SaveShellLink works it out (a target without
  // drive or share is its own relative path), reading fills it.
  std::string relativePath;

  bool operator==(const ShellLink&) const = default;
};

// A link file that cannot be read or parsed; offset 0 when the file as a whole failed.
class ShellLinkError : public std::runtime_error {
 public:
  ShellLinkError(std::string file, std::size_t offset, const std::string& what);
  const std::string& File() const { return file_; }
  std::size_t Offset() const { return offset_; }

 private:
  std::string file_;
  std::size_t offset_;
};

// The bytes of a link, which decode to it again; the target's attributes, size and dates are left zero.
// Raises ShellLinkError for a text longer than the format holds (65535 characters).
std::vector<std::uint8_t> EncodeShellLink(const ShellLink& link);
// Raises ShellLinkError for bytes that are no shell link or end early.
ShellLink DecodeShellLink(std::span<const std::uint8_t> bytes);

// Writes the link to linkFile (a Windows path), replacing any file there, with the
// target's attributes, size and dates when the target exists and the relative path from
// linkFile's folder when both lie on one drive. False with GetLastError on failure
// (ERROR_INVALID_PARAMETER for a text too long for the format); no partial file is left.
bool SaveShellLink(const ShellLink& link, std::string_view linkFile);
// Raises ShellLinkError naming the file.
ShellLink LoadShellLink(std::string_view linkFile);

}  // namespace win
