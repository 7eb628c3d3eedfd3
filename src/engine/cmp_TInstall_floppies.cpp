// The floppy transfer: the self-extracting distribution split back into "setup.exe",
// "setup.1" and the disk volumes of the main archive.
#include <algorithm>
#include <vector>

#include "engine/cmp_TInstall.h"
#include "engine/cmp_TInstall_build.h"
#include "foundation/routines_Strings.h"
#include "platform/vcl/message_pump.h"
#include "platform/vcl/screen.h"
#include "platform/vcl/sysutils.h"
#include "platform/win/files.h"

namespace engine {

namespace {

constexpr std::size_t kFloppyChunk = 8192;

// Copies Count bytes of Source from its position into a new file Target, in chunks,
// letting messages run after each; false when the target takes fewer bytes.
bool CopyPart(win::File& Source, const std::string& Target, std::int64_t Count) {
  win::File out = win::File::Open(Target, win::OpenMode::Create);
  if (!out.IsOpen()) return false;
  std::vector<std::uint8_t> chunk(kFloppyChunk);
  while (Count > 0) {
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(Count, kFloppyChunk));
    const std::size_t got = Source.Read(chunk.data(), want);
    if (got < want || out.Write(chunk.data(), got) < got) return false;
    Count -= static_cast<std::int64_t>(got);
    vcl::PumpMessages();
  }
  return true;
}

}  // namespace

void TCustomInstall::TransferToFloppies(const std::string& Drive) {
  vcl::Screen().SetCursor(vcl::crHourGlass);
  vcl::PumpMessages();
  try {
    if (!HasSwitch('e'))
      throw IEInstall(
          "Sorry... You can only transfer this installation to floppies through the self-extracting file. Usage "
          "example: setup.exe *TODISK");
    const std::string selfExtractor = GetFullArchiveFile();
    TSfxTrailer trailer;
    ReadSfxTrailer(selfExtractor, trailer);
    PushStatusMessage("Transferring this installation to floppies. Please wait...");
    vcl::TryFinally([&] { CopyFloppyParts(selfExtractor, trailer, Drive); }, [this] { PopStatusMessage(); });
    // A build whose files all come from the net has no main archive to split.
    if (trailer.HasFiles()) CopyMainArchiveToDisks(selfExtractor, trailer, Drive);
  } catch (const std::exception&) {
    vcl::Application().ShowException(std::current_exception());
  }
  vcl::Screen().SetCursor(vcl::crDefault);
  vcl::PumpMessages();
  vcl::Application().Terminate();
}

// The main archive as disk volumes, each disk asked for.
void TCustomInstall::CopyMainArchiveToDisks(const std::string& SelfExtractor, const TSfxTrailer& Trailer,
                                            const std::string& Drive) {
  compressor::TKtrnCompress& packer = GlobalCompressor();
  packer.OnNewDisk = [this](compressor::TKtrnCompress& Sender, int DiskNumber, std::string& Path) {
    FloppyNewDisk(Sender, DiskNumber, Path);
  };
  packer.OnStatus = [this](compressor::TKtrnCompress& Sender, const compressor::TlzhFileStats& Stats) {
    FloppyStatus(Sender, Stats);
  };
  vcl::TryFinally(
      [&] {
        packer.Offset = Trailer.FilesStart;
        packer.SetCompressedFile(SelfExtractor);
        packer.CopyToDisks(Drive, "files.1");
      },
      [&] {
        packer.OnNewDisk = nullptr;
        packer.OnStatus = nullptr;
      });
}

// Loader and setup archive onto the first disk.
void TCustomInstall::CopyFloppyParts(const std::string& SelfExtractor, const TSfxTrailer& Trailer,
                                     const std::string& Drive) {
  win::File source = win::File::Open(SelfExtractor, win::OpenMode::Read);
  if (!source.IsOpen()) throw IEInstall("Cannot open the self-extracting file %s", SelfExtractor);
  const std::string disk = foundation::AddBackslash(Drive);
  if (!CopyPart(source, disk + "setup.exe", Trailer.SetupStart))
    throw IEInstall("Cannot create setup.exe on the A drive. Probably not enough room");
  const std::int64_t setupSize = std::int64_t{Trailer.SetupEnd} - Trailer.SetupStart + 1;
  if (source.Seek(Trailer.SetupStart, win::SeekOrigin::Begin) < 0 || !CopyPart(source, disk + "setup.1", setupSize))
    throw IEInstall("Cannot create setup.1 on the A drive. Probably not enough room");
}

void TCustomInstall::FloppyNewDisk(compressor::TKtrnCompress& Sender, int DiskNumber, std::string& Path) {
  (void)Sender;
  (void)Path;
  const vcl::TCursorScope normal(vcl::crDefault);
  const TInsertDiskPrompt& ask = InstallContainerUnit().InsertDiskPrompt;
  if (!ask || !ask(vcl::Format("Please insert disk %d", DiskNumber))) throw IEInstall("Aborted by user");
}

void TCustomInstall::FloppyStatus(compressor::TKtrnCompress& Sender, const compressor::TlzhFileStats& Stats) {
  (void)Sender;
  (void)Stats;
  vcl::PumpMessages();
}

}  // namespace engine
