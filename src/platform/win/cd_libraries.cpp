// The CD access library over the kernel's list of CD drives, and a silent ASPI layer.
#include "platform/win/cd_libraries.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

namespace win {
namespace {

// An empty path, the starting value, stands for the kernel's own file. HostCdDrives looks here on
// each call, so a change takes effect at the next one.
std::filesystem::path& InfoFileSlot() {
  static std::filesystem::path file;
  return file;
}

// Handle -> drive, for the drives asked for by host adapter 0, target = list index.
std::map<std::uintptr_t, HostCdDrive>& Handles() {
  static std::map<std::uintptr_t, HostCdDrive> handles;
  return handles;
}

// Splits on runs of white space, so tabs used as padding make no empty columns and a drive has the
// same index in each row.
std::vector<std::string> Columns(const std::string& rest) {
  std::vector<std::string> columns;
  std::istringstream in(rest);
  std::string word;
  while (in >> word) columns.push_back(word);
  return columns;
}

// Answers 0 only for a null list. A host without drives still gives 1, with 0 in byte 1.
std::uint32_t GetCDList(std::uint8_t* List) {
  if (!List) return 0;
  const std::vector<HostCdDrive> drives = HostCdDrives();
  // The caller's capacity is capped at 8 because the record ends there: 2 + 8 * 121 = 970 bytes.
  const std::size_t capacity = std::min<std::size_t>(List[0], CD_LIST_ENTRIES);
  // The number found goes into one byte, hence the cap at 255; it doesn't depend on the capacity.
  List[1] = static_cast<std::uint8_t>(std::min<std::size_t>(drives.size(), 255));
  for (std::size_t i = 0; i < drives.size() && i < capacity; ++i) {
    std::uint8_t* entry = List + 2 + i * CD_ENTRY_SIZE;
    // Clears all 121 bytes, so nothing of the caller's old data stays in the parts not set below.
    std::memset(entry, 0, CD_ENTRY_SIZE);
    entry[0] = 0;                             // host adapter
    entry[1] = static_cast<std::uint8_t>(i);  // target
    entry[2] = 0;                             // LUN
  }
  return 1;
}

// The target in byte 3 indexes a list read afresh here, so it matches an earlier GetCDList only
// while the host's drives stay the same.
std::uintptr_t GetCDHandle(const std::uint8_t* Request) {
  if (!Request || Request[0] != CD_HANDLE_REQUEST_SIZE || Request[2] != 0 || Request[4] != 0) return 0;
  const std::vector<HostCdDrive> drives = HostCdDrives();
  const std::size_t target = Request[3];
  if (target >= drives.size()) return 0;
  // Counting starts above 0 because 0 is the answer for failure; a closed handle's number is not
  // given out again.
  static std::uintptr_t next = 0x100;
  const std::uintptr_t handle = next++;
  // The handle keeps a copy of the drive, so QueryCDParms needs no second read of the kernel's
  // list.
  Handles()[handle] = drives[target];
  return handle;
}

// An unknown handle leaves Value untouched, while a known one writes 0 or 1 there; Value may be
// null.
std::int32_t QueryCDParms(std::uintptr_t Handle, std::int32_t Which, std::uint32_t* Value) {
  const auto it = Handles().find(Handle);
  if (it == Handles().end()) return 0;
  const bool has = Which == CDP_READ_AUDIO && it->second.readsAudio;
  if (Value) *Value = has ? 1 : 0;
  return has ? 1 : 0;
}

std::int32_t CloseCDHandle(std::uintptr_t Handle) { return Handles().erase(Handle) ? 1 : 0; }

// No host adapter: status "completed" in the second byte, none in the low byte.
std::uint32_t GetASPI32SupportInfo() { return 0x0100; }
std::uint32_t SendASPI32Command(void* Command) {
  (void)Command;
  return 0x04;  // "error": no adapter to run it
}

}  // namespace

// The key must match exactly up to the first colon. Rows with the names "sr1 sr0" and the audio
// flags "1 0" give sr1 with audio and sr0 without.
std::vector<HostCdDrive> ParseCdromInfo(const std::string& text) {
  std::vector<std::string> names, audio;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string key = line.substr(0, colon);
    if (key == "drive name")
      names = Columns(line.substr(colon + 1));
    else if (key == "Can play audio")
      audio = Columns(line.substr(colon + 1));
  }
  std::vector<HostCdDrive> drives;
  // The name row decides how many drives there are; a missing audio column counts as no audio.
  for (std::size_t i = 0; i < names.size(); ++i) drives.push_back({names[i], i < audio.size() && audio[i] == "1"});
  return drives;
}

std::vector<HostCdDrive> HostCdDrives() {
  const std::filesystem::path file =
      InfoFileSlot().empty() ? std::filesystem::path("/proc/sys/dev/cdrom/info") : InfoFileSlot();
  std::ifstream in(file);
  if (!in) return {};
  return ParseCdromInfo(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

std::vector<TModuleExport> AkripExports() {
  return {TModuleExport::Proc("GetCDList", &GetCDList), TModuleExport::Proc("GetCDHandle", &GetCDHandle),
          TModuleExport::Proc("QueryCDParms", &QueryCDParms), TModuleExport::Proc("CloseCDHandle", &CloseCDHandle)};
}

std::vector<TModuleExport> AspiExports() {
  return {TModuleExport::Proc("GetASPI32SupportInfo", &GetASPI32SupportInfo),
          TModuleExport::Proc("SendASPI32Command", &SendASPI32Command)};
}

namespace testing {
void SetCdromInfoFile(const std::filesystem::path& file) { InfoFileSlot() = file; }
int OpenCdHandles() { return static_cast<int>(Handles().size()); }
}  // namespace testing

}  // namespace win
