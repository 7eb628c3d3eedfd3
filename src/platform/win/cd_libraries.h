// The CD access library "akrip32.dll" over the host's CD drives, and the ASPI layer
// "WNASPI32.DLL" that a prefix may carry: built-in modules of the module table.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/win/modules.h"

namespace win {

// The CD list record: capacity, number found, then the drive entries.
inline constexpr std::size_t CD_LIST_SIZE = 970;
inline constexpr std::size_t CD_ENTRY_SIZE = 121;
inline constexpr std::size_t CD_LIST_ENTRIES = 8;
inline constexpr std::size_t CD_HANDLE_REQUEST_SIZE = 12;
// The capability query for reading audio tracks digitally.
inline constexpr std::int32_t CDP_READ_AUDIO = 13;

// One CD drive of the host, as the kernel lists it.
struct HostCdDrive {
  std::string name;  // "sr0"
  bool readsAudio = false;
};

// The drives of the kernel's CD information text ("drive name:" and "Can play audio:"
// rows, one column per drive); none for a text without them.
std::vector<HostCdDrive> ParseCdromInfo(const std::string& text);
// The host's drives, from /proc/sys/dev/cdrom/info; none when it cannot be read.
std::vector<HostCdDrive> HostCdDrives();

// The exports of "akrip32.dll": GetCDList(list) fills the CD list (at most as many
// entries as its capacity byte allows, the number found in byte 1, which may be more);
// GetCDHandle(request) answers a handle or 0; QueryCDParms(handle, which, value) is
// non-zero when the drive has the capability; CloseCDHandle(handle).
using GetCDListProc = std::uint32_t (*)(std::uint8_t* List);
using GetCDHandleProc = std::uintptr_t (*)(const std::uint8_t* Request);
using QueryCDParmsProc = std::int32_t (*)(std::uintptr_t Handle, std::int32_t Which, std::uint32_t* Value);
using CloseCDHandleProc = std::int32_t (*)(std::uintptr_t Handle);
std::vector<TModuleExport> AkripExports();
// The exports of "WNASPI32.DLL": GetASPI32SupportInfo and SendASPI32Command; the ASPI
// layer here reports no host adapter and runs no command.
std::vector<TModuleExport> AspiExports();

namespace testing {
// Reads the drives from this file instead of the kernel's; empty is the kernel's again.
void SetCdromInfoFile(const std::filesystem::path& file);
// Handles given out and not closed.
int OpenCdHandles();
}  // namespace testing

}  // namespace win
