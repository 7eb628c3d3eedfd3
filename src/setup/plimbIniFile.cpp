/*
 * Serves settings reads and writes through one of two INI engines, which Open picks by the file's
 * size. Write can reopen the file and repeat a write, and this replaces the engine behind ini_. No
 * reference to an engine may therefore be kept across a write.
 */
#include "setup/plimbIniFile.h"

#include <optional>

#include "platform/vcl/bigini.h"
#include "platform/vcl/sysutils.h"
#include "platform/win/files.h"

namespace setup {
namespace {

constexpr std::size_t kShortStringLength = 255;

// The file's size, or nothing when it cannot be opened or sized.
std::optional<std::int64_t> SizeOf(std::string_view name) {
  win::File file = win::File::Open(name, win::OpenMode::Read);
  if (!file.IsOpen()) return std::nullopt;
  const std::int64_t size = file.Size();
  if (size < 0) return std::nullopt;
  return size;
}

std::string Resolve(std::string_view name) {
  if (vcl::FileExists(name)) return std::string(name);
  const std::string inWindows = win::GetWindowsDirectory() + "\\" + std::string(name);
  if (vcl::FileExists(inWindows)) return inWindows;
  return std::string(name);
}

}  // namespace

TplimbIniFile::TplimbIniFile(std::string_view Name) { Open(Name); }

void TplimbIniFile::Open(std::string_view Name) {
  bigFileMode_ = false;
  const std::string resolved = Resolve(Name);
  if (vcl::FileExists(resolved)) {
    // A file that cannot even be sized is left to the engine that reads it whole.
    const auto size = SizeOf(resolved);
    // The limit itself still counts as small: 64000 bytes stay with the profile-string engine,
    // 64001 go to the whole-file engine.
    bigFileMode_ = !size || *size > kBigIniFileSize;
  }
  if (bigFileMode_) {
    ini_ = std::make_unique<vcl::TBigIniFile>(resolved);
  } else {
    ini_ = std::make_unique<vcl::TIniFile>(resolved);
  }
  fileName_ = resolved;
}

// A 300-character text loses its last 45 characters in big-file mode and passes whole otherwise.
std::string TplimbIniFile::Cut(std::string_view s) const {
  return std::string(bigFileMode_ ? s.substr(0, kShortStringLength) : s);
}

std::string TplimbIniFile::ReadString(std::string_view Section, std::string_view Key, std::string_view Default) {
  return Cut(ini_->ReadString(Cut(Section), Cut(Key), Cut(Default)));
}

bool TplimbIniFile::ReadBool(std::string_view Section, std::string_view Key, bool Default) {
  return ini_->ReadBool(Cut(Section), Cut(Key), Default);
}

// The write comes as a callable that is handed the engine, so the retry runs on the one
// CheckBigFile has just opened. Cut runs again inside it and shortens the texts if the mode has
// changed.
bool TplimbIniFile::Write(const std::function<void(vcl::TCustomIniFile&)>& write) {
  const auto once = [&] {
    write(*ini_);
    // The whole-file engine writes at once too, so its error reaches the caller
    // instead of being lost when the wrapper is freed.
    if (bigFileMode_) ini_->UpdateFile();
  };
  try {
    once();
    return true;
  } catch (const vcl::Exception&) {
    // In big-file mode the retry uses the same engine, without reopening.
    if (!bigFileMode_ && !CheckBigFile()) throw;
  }
  // This stands outside the try block, so a second failure reaches the caller.
  once();
  return true;
}

bool TplimbIniFile::WriteString(std::string_view Section, std::string_view Key, std::string_view Value) {
  return Write([&](vcl::TCustomIniFile& ini) { ini.WriteString(Cut(Section), Cut(Key), Cut(Value)); });
}

bool TplimbIniFile::WriteBool(std::string_view Section, std::string_view Key, bool Value) {
  return Write([&](vcl::TCustomIniFile& ini) { ini.WriteBool(Cut(Section), Cut(Key), Value); });
}

std::string TplimbIniFile::GetFileName() {
  fileName_ = ini_->FileName();
  return fileName_;
}

bool TplimbIniFile::CheckBigFile() {
  // The name comes from the engine, so it must be fetched before ini_ is reset.
  const std::string name = GetFileName();
  ini_.reset();
  const auto size = SizeOf(name);
  Open(name);
  return size && *size > kBigIniFileSize;
}

}  // namespace setup
