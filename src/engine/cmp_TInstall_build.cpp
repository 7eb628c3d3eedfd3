// The distribution builder: "-b", the setup archive, the main archive and the
// self-extracting program.
#include "engine/cmp_TInstall_build.h"

#include <memory>
#include <vector>

#include "engine/cmp_TInstall.h"
#include "engine/cmp_TInstallContainer_installfile.h"
#include "engine/cmp_TInstall_filelist.h"
#include "engine/engine_NetDigests.h"
#include "foundation/exceptions_Kestrine.h"
#include "foundation/routines_Strings.h"
#include "platform/vcl/sysutils.h"
#include "platform/win/files.h"

namespace engine {

namespace {

// Both %s texts of this group go through IEInstall's formatting; ReadSfxTrailer raises this one
// for every failure, from a file that does not open to a trailer that does not fit.
constexpr const char* kTrailerUnreadable =
    "Could not read the extraction info from the archive file %s when trying to find the correct offset into the "
    "self extracting file";
// The appended file comes first and the program it goes onto second.
constexpr const char* kNotAppended = "Cannot create the self-extracting exe because %s could not be loaded onto %s";
constexpr const char* kMorvilKey = "\\Software\\Pellory\\Morvil";

// Compress options of each distribution type, as bit sets.
constexpr std::uint64_t kTraditionalOptions = 46;
constexpr std::uint64_t kWebOptions = 54;
// The three sets share 32 + 4 + 2 = 38. The traditional set adds the bit 8 (46) and the web set
// the bit 16 (54), so this one is the common part alone.
constexpr std::uint64_t kTraditionalNetOptions = 38;

// A negative size counts as 0, so a part that cannot be read does not lower the total in
// MakeSelfExtractor. AppendFile raises for such a part when it fails to open it.
std::int64_t SizeOrZero(const std::string& File) { return std::max<std::int64_t>(win::GetFileSize(File), 0); }

// Appends all of Source to Target at its position.
void AppendFile(win::File& Target, const std::string& Source) {
  const auto fail = [&] { return IEInstall(kNotAppended, Source, Target.Path()); };
  win::File in = win::File::Open(Source, win::OpenMode::Read);
  if (!in.IsOpen()) throw fail();
  const std::int64_t size = in.Size();
  std::vector<std::uint8_t> chunk(64 * 1024);
  std::int64_t appended = 0;
  // A read of 0 bytes ends the loop whether the source is at its end or the read failed. Only the
  // comparison with the size taken beforehand tells the two apart.
  while (std::size_t n = in.Read(chunk.data(), chunk.size())) {
    const std::size_t written = Target.Write(chunk.data(), n);
    appended += static_cast<std::int64_t>(written);
    if (written < n) break;
  }
  if (appended < size) throw fail();
}

}  // namespace

// The result is the loader, "setup.1", "files.1" and the trailer, end to end. With a loader of
// 1000 bytes and parts of 500 and 2000, SetupStart is 1000, SetupEnd 1499, FilesStart 1500 and
// FilesEnd 3499, and the trailer begins at 3500. The ends are inclusive, so a reader gets a length
// as end - start + 1. SetupExeFile must be a fresh loader copy, as a second call would append
// everything again.
void MakeSelfExtractor(const std::string& SetupExeFile, const std::string& Setup1File, const std::string& Files1File) {
  TSfxTrailer trailer;
  // Asked once, so that the size check and the appending agree. Without the file the two Files
  // positions keep their defaults.
  const bool hasFiles = vcl::FileExists(Files1File);
  win::File exe = win::File::Open(SetupExeFile, win::OpenMode::ReadWrite);
  if (!exe.IsOpen()) throw IEInstall(kNotAppended, Setup1File, SetupExeFile);
  // The trailer holds 32-bit positions: a larger program would point its readers astray.
  const std::int64_t total = exe.Size() + SizeOrZero(Setup1File) + (hasFiles ? SizeOrZero(Files1File) : 0) +
                             static_cast<std::int64_t>(TSfxTrailer::Size);
  // Checked before the first append, so a refusal leaves the loader copy as it was, and the
  // narrowing casts below stay in range.
  if (total > TSfxTrailer::MaxFileSize)
    throw IEInstall(
        "Cannot create the self-extracting exe %s: with %s bytes it would be larger than the 2 GiB that a "
        "self-extracting program can address. Build it without self-extraction or with fewer files",
        SetupExeFile, vcl::IntToStr(total));
  exe.Seek(0, win::SeekOrigin::End);
  trailer.SetupStart = static_cast<std::int32_t>(exe.Position());
  AppendFile(exe, Setup1File);
  trailer.SetupEnd = static_cast<std::int32_t>(exe.Position() - 1);
  if (hasFiles) {
    trailer.FilesStart = static_cast<std::int32_t>(exe.Position());
    AppendFile(exe, Files1File);
    trailer.FilesEnd = static_cast<std::int32_t>(exe.Position() - 1);
  }
  // The trailer must be the last thing written: ReadSfxTrailer looks for it only in the file's
  // final TSfxTrailer::Size bytes.
  const TSfxTrailer::Bytes bytes = trailer.Store();
  if (exe.Write(bytes.data(), bytes.size()) < bytes.size())
    throw IEInstall("Cannot write the extraction info at the end of %s", SetupExeFile);
}

void ReadSfxTrailer(const std::string& FileName, TSfxTrailer& Trailer) {
  // Cleared first, so a caller whose read fails does not keep the positions of an earlier file.
  Trailer = TSfxTrailer{};
  win::File file = win::File::Open(FileName, win::OpenMode::Read);
  if (!file.IsOpen()) throw IEInstall(kTrailerUnreadable, FileName);
  const std::int64_t size = file.Size();
  TSfxTrailer::Bytes bytes{};
  const auto trailerSize = static_cast<std::int64_t>(TSfxTrailer::Size);
  // The size is compared first because a file shorter than the trailer would give a negative seek
  // position.
  if (size < trailerSize || file.Seek(size - trailerSize, win::SeekOrigin::Begin) < 0 ||
      file.Read(bytes.data(), bytes.size()) < bytes.size())
    throw IEInstall(kTrailerUnreadable, FileName);
  // Every reader goes to these positions: a foreign or damaged trailer stops here.
  const std::optional<TSfxTrailer> read = TSfxTrailer::Load(bytes);
  if (!read || !read->FitsFile(size)) throw IEInstall(kTrailerUnreadable, FileName);
  Trailer = *read;
}

// ---- The install component's build ----

void TCustomInstall::BuildFromBuildInf() {
  // Any standard exception is shown and turned into exit code 1, and the program terminates after
  // success and failure alike.
  try {
    const std::string name = foundation::AddBackslash(GetSetupDir()) + "BUILD.INF";
    if (!vcl::FileExists(name))
      throw IEInstall(
          "Need to have a BUILD.INF file in this directory with the first line specifying the build directory");
    win::File in = win::File::Open(name, win::OpenMode::Read);
    // A negative size becomes an empty text, which the line count below then refuses. The resize
    // afterwards drops whatever the read did not fill.
    std::string text(static_cast<std::size_t>(std::max<std::int64_t>(in.Size(), 0)), '\0');
    text.resize(in.Read(text.data(), text.size()));
    vcl::TStringList lines;
    lines.SetText(text);
    if (lines.Count() == 0)
      throw IEInstall("Must be 1 line in BUILD.INF. This line should specify the build directory");
    // The running program packs itself. Only the first line is used, exactly as it stands, and
    // further lines are ignored.
    Build(vcl::Application().ParamStr(0), lines[0], true);
  } catch (const std::exception&) {
    vcl::Application().ShowException(std::current_exception());
    // Whoever started the build learns it failed, not only the one who saw the message.
    vcl::Application().ExitCode = 1;
  }
  vcl::Application().Terminate();
}

// The order matters: CopyInstallApp makes the loader copy and "setup.1", Compress packs the files,
// and the net types then write the file list and its digests. Joining comes last because
// WriteNetDigests still adds to "setup.1".
void TCustomInstall::Build(const std::string& SetupExe, const std::string& BuildDir, bool SelfExtract) {
  // Refused before anything is written: without the loading program CopyInstallApp makes neither a
  // loader copy nor a "setup.1" to join.
  if (SelfExtract && !useLoadingProgram_)
    throw IEInstall(
        "Cannot build a stand alone executable if the UseLoadingProgram property of the TInstall is set to False");
  const std::string dir = foundation::AddBackslash(BuildDir);
  const std::string setupExeTarget = dir + "setup.exe";
  const std::string setup1Target = dir + "setup.1";
  const std::string files1Target = dir + "files.1";
  CopyInstallApp(BuildDir, SetupExe);
  TCustomPathSpecifier* const savedType = ArchiveFileType();
  const std::string savedFile = ArchiveFile();
  SetArchiveFileType(nullptr);
  SetArchiveFile(files1Target);
  // The list and the digests are written inside this block because both derive the net folder from
  // the archive file, which must still be the build's "files.1". The component's own settings come
  // back even when a step raises.
  vcl::TryFinally(
      [&] {
        switch (distributeType_) {
          case TDistributeType::dtTraditional:
            Compress(TCompressOptions::FromBits(kTraditionalOptions));
            break;
          case TDistributeType::dtWeb:
            Compress(TCompressOptions::FromBits(kWebOptions));
            // The list has to exist before the digests, since WriteNetDigests takes a digest of it
            // too.
            WriteFileList();
            WriteNetDigests(BuildDir);
            break;
          case TDistributeType::dtTraditionalNet:
            Compress(TCompressOptions::FromBits(kTraditionalNetOptions));
            WriteFileList();
            WriteNetDigests(BuildDir);
            break;
        }
      },
      [&] {
        SetArchiveFileType(savedType);
        SetArchiveFile(savedFile);
      });
  if (SelfExtract) MakeSelfExtractor(setupExeTarget, setup1Target, files1Target);
}

void TCustomInstall::CopyInstallApp(const std::string& BuildDir, const std::string& SetupExe) {
  const std::string dir = foundation::AddBackslash(BuildDir);
  // Without the loader the program is copied under its own name, and the presetup files are not
  // packed.
  if (!useLoadingProgram_) {
    vcl::ForceDirectories(BuildDir);
    const std::string target = dir + vcl::ExtractFileName(SetupExe);
    if (!win::CopyFile(SetupExe, target, false))
      throw IEInstall("Cannot copy the installation application from %s to %s", SetupExe, target);
    return;
  }
  try {
    CreateSetupArchive(BuildDir, SetupExe);
  } catch (const foundation::EkcDiskFull&) {
    throw IEInstall(
        "The disk that you have specified has been determined to be either too full or is corrupt while trying to "
        "copy the SETUP.1 archive file. You should probably clear all files off of the drive. Minimally, you should "
        "leave enough space on the drive for the SETUP.1 archive file.");
  }
  std::string engineDir;
  try {
    KestrineInfo::GetEngineDirectory(true, engineDir);
  } catch (const std::exception&) {
    throw IEInstall(
        "The HKEY_LOCAL_MACHINE | %s key in the registry is either missing or points to an invalid Kestrine "
        "directory",
        kMorvilKey);
  }
  const std::string loader = foundation::AddBackslash(engineDir) + "KestrineLoadProgram.exe";
  if (!vcl::FileExists(loader)) throw IEInstall("The loader program %s was not found", loader);
  const std::string target = dir + "setup.exe";
  // An existing "setup.exe" is overwritten, so parts appended by an earlier build do not remain in
  // it.
  if (!win::CopyFile(loader, target, false))
    throw IEInstall("Cannot copy the loading program from %s to %s", loader, target);
}

void TCustomInstall::CreateSetupArchive(const std::string& BuildDir, const std::string& SetupExe) {
  if (vcl::Trim(SetupExe).empty()) throw IEInstall("Cannot create setup file. Executable is blank");
  if (!vcl::FileExists(SetupExe)) throw IEInstall("TInstall: Cannot find the executable file %s", SetupExe);
  // The program goes in first with the overwriting command, which starts the archive anew; the
  // presetup files are then only added.
  AddToSetupArchive(BuildDir, SetupExe, compressor::lzcOverwrite);
  for (int i = 0; i < presetupFiles_.Count(); ++i)
    AddToSetupArchive(BuildDir, presetupFiles_[i], compressor::lzcOnlyAdd);
}

void TCustomInstall::AddToSetupArchive(const std::string& BuildDir, const std::string& Path,
                                       compressor::TlzhCommand Command) {
  auto file = std::make_unique<TCustomInstallFile>(nullptr);
  TCustomInstallFile& f = *file;
  // The list takes ownership before the work starts, so the component outlives this call and stays
  // listed even if packing raises. The reference stays valid, as only the pointer moves.
  setupArchiveFiles_.push_back(std::move(file));
  f.SetNet(false);
  f.CreateFromFile(Path);
  f.AddToArchive = Command;
  f.SetArchiveFileType(nullptr);
  f.SetArchiveFile(foundation::AddBackslash(BuildDir) + "setup.1");
  f.Compress();
}

// What a net run downloads is checked against these digests: every archive this build
// wrote into the net folder and the file list. The list lies in the build folder and,
// for the loader, in "setup.1", so that a self-extracting program carries it too.
void TCustomInstall::WriteNetDigests(const std::string& BuildDir) {
  // Built to end in one backslash, as ExtractFilePath leaves it, or the comparison below would
  // match nothing. With an archive C:\Out\files.1 and a cache path "net" it is C:\Out\net\.
  const std::string netFolder = foundation::AddBackslash(
      foundation::RemoveBackslash(vcl::ExtractFilePath(GetFullArchiveFile())) + "\\" + GetNetCachePath());
  TNetDigestList digests;
  // A file packed into "files.1" fails the folder test and gets no digest here.
  for (TCustomInstallFile* file : InstallFileList())
    if (file->PackedInBuild && vcl::SameText(vcl::ExtractFilePath(file->PackedArchive), netFolder))
      digests.AddFile(file->PackedArchive);
  digests.AddFile(netFolder + FileListName);
  const std::string list = foundation::AddBackslash(BuildDir) + NetDigestListName;
  digests.SaveToFile(list);
  if (useLoadingProgram_) AddToSetupArchive(BuildDir, list, compressor::lzcOnlyAdd);
}

void TCustomInstall::Compress(TCompressOptions Options) {
  // Marks of an earlier build must go before packing: WriteFileList lists each file marked as
  // packed, and WriteNetDigests reads the archive path kept with the mark.
  for (TCustomInstallFile* file : InstallFileList()) {
    file->PackedInBuild = false;
    file->PackedArchive.clear();
    file->OwnNetArchive = false;
  }
  TFileContainer::Compress(Options);
}

}  // namespace engine
