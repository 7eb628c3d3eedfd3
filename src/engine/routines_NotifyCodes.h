// Broadcast codes that install objects send to their dialog helpers, and the parameter
// objects that travel with them.
#pragma once

#include <cstdint>
#include <string>

#include "compressor/cmp_TKtrnCompress.h"
#include "platform/vcl/classes.h"

namespace engine {

// Codes answered by dialog managers or dialog components.
constexpr int ncProcess = -999;
constexpr int ncFileStatus = -998;  // TFileStatusParameter
constexpr int ncOperationDone = -996;
constexpr int ncGoodInstall = -995;
constexpr int ncBadInstall = -994;
constexpr int ncNewDisk = -993;  // list: the install file, its TDiskParameter
constexpr int ncInstallFileGroup = -992;
constexpr int ncInstallLinkGroup = -991;
constexpr int ncDownloadStatus = -988;  // TDownloadStatusParameter
constexpr int ncReboot = -987;
constexpr int ncWelcome = -982;
constexpr int ncBeforeInstallDialogs = -980;
constexpr int ncAfterGoodInstallDialogs = -979;
constexpr int ncAfterBadInstallDialogs = -978;
constexpr int ncPushStatus = -974;  // TMessageParameter
constexpr int ncPopStatus = -973;
// Codes sent for receivers of one's own; no class of the engine answers them. The run
// also sends -986, -976, -975, -981 and -977, which carry no name.
constexpr int ncReplacing = -997;  // the install file itself
constexpr int ncBeforeProcess = -990;
constexpr int ncAfterProcess = -989;
constexpr int ncBeforeReadArchiveInfo = -984;
constexpr int ncAfterReadArchiveInfo = -983;

// Information events: from an install file up through every running file container.
constexpr int ieInstalled = 1001;           // the install file
constexpr int ieBeforeInstall = 1002;       // the install file
constexpr int ieReplacing = 1003;           // the install file
constexpr int ieBeforeCompress = 1004;      // the install file
constexpr int ieAfterCompress = 1005;       // the install file
constexpr int ieBeforeCopy = 1006;          // the install file
constexpr int ieAfterCopy = 1007;           // the install file
constexpr int ieInstallProgress = 1008;     // list: the install file, a TFileStatusParameter
constexpr int ieCompressProgress = 1009;    // same list
constexpr int ieCopyProgress = 1010;        // same list
constexpr int ieNextDisk = 1011;            // list: the install file, a TDiskParameter
constexpr int ieSubContainerBegins = 1012;  // the sub-container
constexpr int ieSubContainerEnds = 1013;    // the sub-container
constexpr int ieDownloadProgress = 1014;    // TDownloadStatusParameter
constexpr int ieSkipped = 1015;             // the install file: its OnBeforeInstall aborted silently
constexpr int ieKept = 1016;                // the install file: the overwrite rule kept the old copy

// The next disk of an archive; a receiver may change Path to where the user put it.
class TDiskParameter : public vcl::TObject {
 public:
  std::int32_t DiskNumber = 0;
  std::string Path;  // without trailing backslash
};

// A status text.
class TMessageParameter : public vcl::TObject {
 public:
  std::string Text;
};

// Progress of one file and of the running containers.
class TFileStatusParameter : public vcl::TObject {
 public:
  std::int32_t FileBytes = 0;
  std::int32_t FilePercent = 0;
  std::string FileName;
  // The record of the compressor event behind this progress; all zero when none
  // caused it (a skipped file).
  compressor::TlzhFileStats Stats;
  std::int32_t TotalBytes = 0;
  std::int32_t TotalPercent = 0;
};

// Progress of one download.
class TDownloadStatusParameter : public vcl::TObject {
 public:
  TDownloadStatusParameter() = default;
  // Percent is worked out from TotalBytes and FileSize (0 for a size of 0).
  TDownloadStatusParameter(std::int32_t bytes, std::string fileName, std::int32_t fileSize, std::int32_t totalBytes);
  std::int32_t Bytes = 0;
  std::string FileName;
  std::int32_t FileSize = 0;
  std::int32_t TotalBytes = 0;
  std::int32_t Percent = 0;
};

// Nearest whole percent of Part / Whole (a half to the even neighbour); 0 for Whole 0.
std::int32_t PercentOf(std::int64_t Part, std::int64_t Whole);

}  // namespace engine
