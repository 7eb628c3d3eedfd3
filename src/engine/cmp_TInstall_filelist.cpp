// The install component's archive information: the local archive headers, then for the
// net distributions the remote file list "filelist.lst" that the build wrote beside the
// net archives.
#include "engine/cmp_TInstall_filelist.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <unordered_map>

#include "engine/cmp_TInstall.h"
#include "engine/cmp_TInstallContainer_installfile.h"
#include "engine/engine_NetDigests.h"
#include "engine/routines_NotifyCodes.h"
#include "foundation/exceptions_Kestrine.h"
#include "foundation/routines_API.h"
#include "foundation/routines_Strings.h"
#include "platform/vcl/screen.h"
#include "platform/vcl/sysutils.h"
#include "platform/win/files.h"

namespace engine {

namespace {

enum : std::size_t { kFileSizeAt = 0, kFileDateAt = 4, kComponentNameAt = 12, kFileVersionAt = 52 };

constexpr const char* kCannotReadList = "Cannot read the remote list of files: %s";

void PutLittleEndian(std::uint8_t* at, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint64_t GetLittleEndian(const std::uint8_t* at, int bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= static_cast<std::uint64_t>(at[i]) << (8 * i);
  return value;
}

// A zero-ended text field: the text up to its first zero, or the whole field.
std::string TextField(const std::uint8_t* at, std::size_t width) {
  const auto* text = reinterpret_cast<const char*>(at);
  return std::string(text, strnlen(text, width));
}

}  // namespace

// ---- The file record ----

TFileRecord::TBytes TFileRecord::Store() const {
  // A cut name would give the values to another file, or to none.
  if (ComponentName.size() >= kComponentNameWidth)
    throw IEInstall(
        "The install file %s has a name of %d characters; the remote list of files holds names of at most %d",
        ComponentName, static_cast<int>(ComponentName.size()), static_cast<int>(kComponentNameWidth - 1));
  TBytes bytes{};
  PutLittleEndian(&bytes[kFileSizeAt], static_cast<std::uint32_t>(FileSize), 4);
  PutLittleEndian(&bytes[kFileDateAt], std::bit_cast<std::uint64_t>(FileDate), 8);
  std::memcpy(&bytes[kComponentNameAt], ComponentName.data(), ComponentName.size());
  // Readers take all 20 bytes when there is no zero, so a version of 20 characters stays whole.
  std::memcpy(&bytes[kFileVersionAt], FileVersion.data(), std::min(FileVersion.size(), kFileVersionWidth));
  return bytes;
}

TFileRecord TFileRecord::Load(const TBytes& Bytes) {
  TFileRecord r;
  r.FileSize = static_cast<std::int32_t>(static_cast<std::uint32_t>(GetLittleEndian(&Bytes[kFileSizeAt], 4)));
  r.FileDate = std::bit_cast<double>(GetLittleEndian(&Bytes[kFileDateAt], 8));
  r.ComponentName = TextField(&Bytes[kComponentNameAt], kComponentNameWidth);
  r.FileVersion = TextField(&Bytes[kFileVersionAt], kFileVersionWidth);
  return r;
}

void WriteFileRecord(const TCustomInstallFile& File, std::string& Stream) {
  const TFileRecord record{File.Size, File.Date, File.Name(), File.Version};
  const TFileRecord::TBytes bytes = record.Store();
  Stream.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// ---- Reading the archive information ----

namespace {

// The first install file of the engine-wide list of each name, without regard to case.
using TFileNameIndex = std::unordered_map<std::string, TCustomInstallFile*>;

TFileNameIndex IndexInstallFiles() {
  TFileNameIndex index;
  for (TCustomInstallFile* file : InstallFileList()) index.emplace(vcl::AnsiUpperCase(file->Name()), file);
  return index;
}

void ApplyRecordTo(TCustomInstallFile& File, const std::string& FileVersion, std::int32_t FileSize, double FileDate) {
  File.Size = FileSize;
  File.Date = FileDate;
  File.Version = FileVersion.substr(0, TFileRecord::kFileVersionWidth);
}

}  // namespace

void TCustomInstall::ApplyFileRecord(const std::string& ComponentName, const std::string& FileVersion,
                                     std::int32_t FileSize, double FileDate) {
  for (TCustomInstallFile* file : InstallFileList())
    if (vcl::SameText(file->Name(), ComponentName)) {
      ApplyRecordTo(*file, FileVersion, FileSize, FileDate);
      return;
    }
}

void TCustomInstall::ReadArchiveInfo() {
  if (ArchiveInfoRead) return;
  if (OnBeforeReadArchiveInfo) OnBeforeReadArchiveInfo(this);
  Broadcast(this, ncBeforeReadArchiveInfo, nullptr);
  {
    // The hourglass shows on the main form, when there is one.
    std::optional<vcl::TCursorScope> cursor;
    if (mainForm_) cursor.emplace(vcl::crHourGlass);
    PushStatusMessage(foundation::TranslateEnglishText("Reading file information..."));
    vcl::TryFinally(
        [this] {
          TFileContainer::ReadArchiveInfo();
          // The local headers alone are not the whole information of a net distribution.
          ArchiveInfoRead = false;
          if (distributeType_ != TDistributeType::dtTraditional) ReadRemoteFileList();
        },
        [this] { PopStatusMessage(); });
  }
  ArchiveInfoRead = true;
  if (OnAfterReadArchiveInfo) OnAfterReadArchiveInfo(this);
  Broadcast(this, ncAfterReadArchiveInfo, nullptr);
}

namespace {
// A Cancel during the transfer is the user's, however the transfer then ended (a part of
// the list would otherwise read as a list the build did not make).
void DownloadUnlessCancelled(INetLocationLink& link, vcl::TComponent& location, const std::string& listFile) {
  try {
    link.Download(location, FileListName, listFile);
  } catch (...) {
    if (!link.NetInstallAborted()) throw;
  }
  if (link.NetInstallAborted()) throw foundation::EAIUserAbort();
}
}  // namespace

void TCustomInstall::ReadRemoteFileList() {
  vcl::TComponent* location = FindNetLocation();
  if (!location) throw IEInstall("Could not find a net install location for %s", Name());
  INetLocationLink* link = InstallContainerUnit().NetLocationLink;
  if (!link) throw vcl::Exception("The network install location is not available");
  const std::string listFile = foundation::GetTempFile(false);
  vcl::TryFinally(
      [&] {
        DownloadUnlessCancelled(*link, *location, listFile);
        CheckDownload(FileListName, listFile);
        win::File list = win::File::Open(listFile, win::OpenMode::Read);
        std::array<std::uint8_t, 4> countBytes{};
        if (!list.IsOpen() || list.Read(countBytes.data(), countBytes.size()) < countBytes.size())
          throw IEInstall(kCannotReadList, listFile);
        const auto count = static_cast<std::int32_t>(static_cast<std::uint32_t>(GetLittleEndian(countBytes.data(), 4)));
        if (count < 0) throw IEInstall(kCannotReadList, listFile);
        const TFileNameIndex index = IndexInstallFiles();
        // Records are read as they come: a count larger than the file holds ends at its end.
        TFileRecord::TBytes bytes{};
        for (std::int32_t i = 0; i < count; ++i) {
          if (list.Read(bytes.data(), bytes.size()) < bytes.size()) throw IEInstall(kCannotReadList, listFile);
          const TFileRecord record = TFileRecord::Load(bytes);
          if (auto it = index.find(vcl::AnsiUpperCase(record.ComponentName)); it != index.end())
            ApplyRecordTo(*it->second, record.FileVersion, record.FileSize, record.FileDate);
        }
      },
      [&] { win::DeleteFile(listFile); });
}

// ---- Writing the list in a build ----

void TCustomInstall::WriteFileList() {
  if (distributeType_ == TDistributeType::dtTraditional) return;
  const std::string folder =
      foundation::RemoveBackslash(vcl::ExtractFilePath(GetFullArchiveFile())) + "\\" + GetNetCachePath();
  std::int32_t count = 0;
  std::string records;
  for (TCustomInstallFile* file : InstallFileList())
    if (file->PackedInBuild) {
      WriteFileRecord(*file, records);
      ++count;
    }
  std::string content(4, '\0');
  PutLittleEndian(reinterpret_cast<std::uint8_t*>(content.data()), static_cast<std::uint32_t>(count), 4);
  content += records;
  if (!win::MakeSureDirectoryPathExists(folder)) throw IEInstall("Cannot create the folder %s", folder);
  const std::string path = folder + "\\" + FileListName;
  win::File list = win::File::Open(path, win::OpenMode::Create);
  if (!list.IsOpen() || list.Write(content.data(), content.size()) < content.size())
    throw IEInstall("Cannot write the remote list of files %s", path);
}

}  // namespace engine
