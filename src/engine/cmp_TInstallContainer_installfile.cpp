// Install files: their rules, header data, placing at the destination, packing
// and copying.
#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <exception>
#include <memory>
#include <vector>

#include "engine/cmp_TInstallContainer_installfile.h"
#include "engine/cmp_TInstallContainer_publish.h"
#include "engine/cmp_TPathSpecifier.h"
#include "engine/routines_NotifyCodes.h"
#include "foundation/exceptions_Kestrine.h"
#include "foundation/routines_API.h"
#include "foundation/routines_Registry.h"
#include "foundation/routines_Strings.h"
#include "platform/vcl/sysutils.h"
#include "platform/win/files.h"
#include "platform/win/profile_ini.h"
#include "platform/win/version_resource.h"

namespace engine {

namespace {

// Both ReadHeaderFrom and ReadSourceFileInfo cut the version to this length, so Version has the
// same limit whichever source filled it.
constexpr std::size_t kVersionCapacity = 20;
// Eight characters, a dot and three more: ABCDEFGH.DLL has 12 and passes, ABCDEFGHI.DLL has 13 and
// is refused for a library type.
constexpr std::size_t kShortNameLimit = 12;
constexpr const char* kBlankArchive =
    "Cannot either compress or decompress the following file because it's "
    "archive file property is blank. File "
    "is :%s";

bool IsLibraryType(TInstallFileType Type) { return Type != TInstallFileType::iftNormal; }

// The extension of the name part with its dot, upper-cased; empty without one.
std::string UpperExtension(const std::string& FileName) { return vcl::AnsiUpperCase(vcl::ExtractFileExt(FileName)); }

bool IsProgramExtension(const std::string& Ext) {
  static constexpr std::array<const char*, 4> kinds = {".DLL", ".OCX", ".BLL", ".EXE"};
  return std::any_of(kinds.begin(), kinds.end(), [&](const char* k) { return Ext == k; });
}

TUniqueIDTable& IDTable() { return InstallContainerUnit().UniqueIDTable; }

bool InIDRange(std::int32_t ID) { return ID >= 0 && ID < kUniqueIDCount; }

// The lowest free number, marked as used by File. Two files must never share a number,
// since it keys the archive header: with all numbers taken no file gets one. A file
// being created has no name yet, so the message names none.
std::int32_t TakeUniqueID(TCustomInstallFile* File) {
  TUniqueIDTable& table = IDTable();
  // The search runs from the bottom: with 0, 1 and 3 in use it gives 2, so a number freed by a
  // destroyed file is taken again before higher ones.
  const auto free = std::find(table.used.begin(), table.used.end(), false);
  if (free == table.used.end())
    throw IECustomInstallFile("Cannot create another install file: all %d file numbers are in use", kUniqueIDCount);
  *free = true;
  const auto id = static_cast<std::size_t>(free - table.used.begin());
  table.holder[id] = File;
  return static_cast<std::int32_t>(id);
}

void MarkUniqueID(std::int32_t ID, bool Used) {
  if (InIDRange(ID)) IDTable().used[static_cast<std::size_t>(ID)] = Used;
}

// The folder part of a path, with its backslash.
std::string FolderOf(const std::string& Path) { return vcl::ExtractFilePath(Path); }

// Name with its extension replaced by "." and N (a name without one gets one).
std::string NumberedName(const std::string& Name, int N) { return vcl::ChangeFileExt(Name, "." + std::to_string(N)); }

// Where a replaced destination waits for its new copy: beside it, under a name that
// only this program gives, so that a leftover of a crashed run is known as ours.
std::string KeptAsideName(const std::string& Dest) { return Dest + ".~ksbkept"; }

}  // namespace

const vcl::TEnumInfo& InstallFileTypeInfo() {
  static const vcl::TEnumInfo info{
      "TInstallFileType",
      {"iftNormal", "iftJustADLL", "iftApplicationSpecificDLL", "iftVendorSharedDLL", "iftSystemWideDLL"}};
  return info;
}

// ---- Life ----

const vcl::TClassInfo& TCustomInstallFile::StaticClass() {
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<TCustomInstallFile>("TCustomInstallFile", &TFileRelated::StaticClass()).Build();
  return info;
}

TCustomInstallFile::TCustomInstallFile(vcl::TComponent* AOwner) : TFileRelated(AOwner) {
  AutoProcess = true;
  Include = true;
  SetNet(false);
  // Taken before the file joins the list: when all numbers are in use this raises, and the list
  // must not keep a pointer to a file that was not finished.
  uniqueID_ = TakeUniqueID(this);
  InstallFileList().Add(this);
}

TCustomInstallFile::~TCustomInstallFile() {
  // A file destroyed after the engine stopped has nothing left to tell.
  TInstallContainerUnit* u = nullptr;
  // The unit raises once it is gone, and a destructor must not let that out.
  try {
    u = &InstallContainerUnit();
  } catch (const vcl::Exception&) {
    return;
  }
  u->RetryRegistrationList.Remove(this);
  u->InstallFileList.Remove(this);
  MarkUniqueID(uniqueID_, false);
  ReleaseHolder();
}

void TCustomInstallFile::ReleaseHolder() {
  if (!InIDRange(uniqueID_)) return;
  TCustomInstallFile*& holder = IDTable().holder[static_cast<std::size_t>(uniqueID_)];
  // Another file may have taken the slot over in Loaded, so a file clears the entry just when it
  // is its own.
  if (holder == this) holder = nullptr;
}

void TCustomInstallFile::SetUniqueID(std::int32_t Value) {
  // The old slot is given up here, but the new number is neither marked nor held; for a file read
  // from a form, Loaded does that.
  if (Value != uniqueID_ && InstallContainerUnitOrNull()) ReleaseHolder();
  uniqueID_ = Value;
  // Marks the number as one that an archive may already be keyed by, so Loaded does not move this
  // file to another.
  if (IsReading()) storedUniqueID_ = true;
}

void TCustomInstallFile::Loaded() {
  TFileRelated::Loaded();
  TUniqueIDTable& table = IDTable();
  // Runs once for the unit, at the first file that finishes loading. A form's files took numbers
  // on creation before their stored ones were read, and without the reset those would stay marked
  // as used.
  if (!table.cleared) {
    table.used.fill(false);
    table.cleared = true;
    // Files made before the first stored form keep their numbers: only the
    // numbers that the form's own files took on creation are given back.
    for (TCustomInstallFile* file : InstallFileList())
      if (file != this && !file->IsReading()) MarkUniqueID(file->uniqueID_, true);
  }
  if (!InIDRange(uniqueID_)) return;
  MarkUniqueID(uniqueID_, true);
  TCustomInstallFile*& holder = table.holder[static_cast<std::size_t>(uniqueID_)];
  TCustomInstallFile* other = holder;
  // Example: a file made in code holds 0 and a form's only file, created with 1, stores 0. The
  // reset leaves just 0 marked, the form's file becomes holder of 0, and the other file moves to
  // 1, the lowest free number.
  holder = this;
  // A stored number keys the file's header in the archive built from the form, so it
  // stays; a file that only took the number on creation moves to a free one.
  if (other && other != this && !other->IsReading() && !other->storedUniqueID_ && other->uniqueID_ == uniqueID_)
    other->uniqueID_ = TakeUniqueID(other);
}

void TCustomInstallFile::CreateFromFile(const std::string& Path) {
  // The folder goes first, so that the rules triggered by the new name can already open the whole
  // path. C:\Src\app.exe becomes the folder C:\Src and the name app.exe.
  SetIncludeFromDir(foundation::RemoveBackslash(FolderOf(Path)));
  SetFileName(vcl::ExtractFileName(Path));
}

void TCustomInstallFile::CreateInContainer(TInstallContainer* Container, const std::string& Path) {
  CreateFromFile(Path);
  SetContainer(Container);
}

// ---- Rules ----

void TCustomInstallFile::SetFileName(const std::string& Value) {
  // The pattern of the property setters here: while a form is read, or while SetFileProperties is
  // storing its result, the value goes straight in. Otherwise the whole set of properties, with
  // this one exchanged, passes through the rules. Storing directly in the second case is what
  // stops the setters and the rules from calling each other without end.
  if (IsReading() || applyingRules_) {
    fileName_ = Value;
    SourceNameChanged();
  } else
    SetFileProperties(Container(), includeFromDir_, Value, DestDir(), destName_, DestDirType(), fileType_, activeX_);
}

void TCustomInstallFile::SetIncludeFromDir(const std::string& Value) {
  if (IsReading() || applyingRules_) {
    includeFromDir_ = Value;
    SourceNameChanged();
  } else
    SetFileProperties(Container(), Value, fileName_, DestDir(), destName_, DestDirType(), fileType_, activeX_);
}

void TCustomInstallFile::SetDestName(const std::string& Value) {
  if (IsReading() || applyingRules_)
    StoreDestName(Value);
  else
    SetFileProperties(Container(), includeFromDir_, fileName_, DestDir(), Value, DestDirType(), fileType_, activeX_);
}

void TCustomInstallFile::SetFileType(TInstallFileType Value) {
  if (IsReading() || applyingRules_)
    fileType_ = Value;
  else
    SetFileProperties(Container(), includeFromDir_, fileName_, DestDir(), destName_, DestDirType(), Value, activeX_);
}

void TCustomInstallFile::SetActiveX(bool Value) {
  if (IsReading() || applyingRules_)
    activeX_ = Value;
  else
    SetFileProperties(Container(), includeFromDir_, fileName_, DestDir(), destName_, DestDirType(), fileType_, Value);
}

void TCustomInstallFile::SetDestDir(const std::string& Value) {
  if (IsReading() || applyingRules_)
    TFileRelated::SetDestDir(Value);
  else
    SetFileProperties(Container(), includeFromDir_, fileName_, Value, destName_, DestDirType(), fileType_, activeX_);
}

void TCustomInstallFile::SetDestDirType(TCustomPathSpecifier* Value) {
  if (IsReading() || applyingRules_)
    TFileRelated::SetDestDirType(Value);
  else
    SetFileProperties(Container(), includeFromDir_, fileName_, DestDir(), destName_, Value, fileType_, activeX_);
}

void TCustomInstallFile::SetContainer(TInstallContainer* Value) {
  if (IsReading() || applyingRules_)
    TFileRelated::SetContainer(Value);
  else
    SetFileProperties(Value, includeFromDir_, fileName_, DestDir(), destName_, DestDirType(), fileType_, activeX_);
}

// Works on local copies and runs its checks before anything is stored, so an exception from a
// check leaves the file as it was. The stages build on one another: the source name gives the help
// and ActiveX flags, those and the specifier give the file type, the type gives overwrite mode and
// destination, and the block at the end stores the lot.
void TCustomInstallFile::SetFileProperties(TInstallContainer* NewContainer, const std::string& NewIncludeFromDir,
                                           const std::string& NewFileName, const std::string& NewDestDir,
                                           const std::string& NewDestName, TCustomPathSpecifier* NewDestDirType,
                                           TInstallFileType NewFileType, bool NewActiveX) {
  std::string destDir = NewDestDir;
  std::string destName = NewDestName;
  TInstallFileType fileType = NewFileType;
  bool activeX = NewActiveX;
  bool registerAsHelp = RegisterAsHelp;
  foundation::TOverwriteType overwriteMode = OverwriteMode;
  bool updateDLLCounter = UpdateDLLCounter;

  const bool containerChanged = NewContainer != Container();
  const bool specifierChanged = NewDestDirType != DestDirType();
  // Case is ignored: a change from app.dll to APP.DLL is stored but does not derive the flags
  // anew.
  const bool nameChanged = !vcl::SameText(NewFileName, fileName_);
  const bool dirChanged = !vcl::SameText(NewIncludeFromDir, includeFromDir_);
  const std::string sourcePath = foundation::AddBackslash(NewIncludeFromDir) + NewFileName;

  auto* group = dynamic_cast<TFileContainer*>(NewContainer);
  if (NewContainer && !group)
    throw IECustomInstallFile(
        "The following TInstallFile component %s requires the Container "
        "property to be a component descended from "
        "the TFileContainer component",
        Name());
  // Looked up just when something changed that could cause a clash. A file already in the group
  // finds itself, which is no duplicate.
  if (group && (containerChanged || nameChanged || dirChanged)) {
    const TCustomInstallFile* match = group->FindFile(sourcePath);
    if (match && match != this) throw IEfcDuplicateFile("There is already a file with the name :%s", sourcePath);
  }
  // A new source name replaces the destination name too, even one chosen by hand before.
  if (nameChanged && !vcl::Trim(NewFileName).empty()) destName = NewFileName;
  const std::string ext = UpperExtension(NewFileName);
  // Derived again just when the source changes, so flags set by hand survive a change of the other
  // properties.
  if (nameChanged || dirChanged) {
    registerAsHelp = ext == ".HLP" || ext == ".CNT";
    bool selfRegister = false;
    try {
      selfRegister = IsOLESelfRegisterFile(sourcePath);
    } catch (const std::exception&) {
    }
    activeX = ext == ".OCX" || selfRegister;
  }
  // Applies at the moment ActiveX turns on, so a file type picked afterwards is kept.
  if (activeX && activeX != activeX_) fileType = TInstallFileType::iftSystemWideDLL;
  if (destName.size() > kShortNameLimit && IsLibraryType(fileType))
    throw IECustomInstallFile(
        "The following file :%s: is specified to be a Shared DLL file. To be "
        "installed on the user's system, shared "
        "DLLs must be loaded into the WININIT.INI. However, the WININIT.INI "
        "supports only old 8.3 character "
        "filenames",
        NewFileName);
  // Moving app.dll to the TpsSystem specifier gives iftSystemWideDLL; when that is a new type, the
  // switch below then turns on UpdateDLLCounter and sets overwriting by version and date.
  if (specifierChanged && ext.size() == 4 && IsProgramExtension(ext)) {
    if (IsSpecifier<TpsWindow>(NewDestDirType) || IsSpecifier<TpsBDEDLL>(NewDestDirType))
      overwriteMode = foundation::owVersionDate;
    else if (IsSpecifier<TpsSystem>(NewDestDirType))
      fileType = TInstallFileType::iftSystemWideDLL;
  }
  // A mode chosen by hand is overridden just when the type changes. Going back to iftNormal keeps
  // the mode and counter as they are.
  if (fileType != fileType_) {
    switch (fileType) {
      case TInstallFileType::iftJustADLL:
      case TInstallFileType::iftApplicationSpecificDLL:
        overwriteMode = foundation::owVersionDate;
        break;
      case TInstallFileType::iftVendorSharedDLL:
      case TInstallFileType::iftSystemWideDLL:
        updateDLLCounter = true;
        overwriteMode = foundation::owVersionDate;
        break;
      case TInstallFileType::iftNormal:
        break;
    }
  }

  // The base class setters called below may come back into this class's setters, which must then
  // store and not start the rules again. The flag is dropped even after an exception, or the rules
  // would stay off.
  applyingRules_ = true;
  vcl::TryFinally(
      [&] {
        TFileRelated::SetDestDirType(NewDestDirType);
        TFileRelated::SetContainer(NewContainer);
        // Joining or leaving a container gave the destination the container's
        // defaults.
        if (containerChanged) destDir = DestDir();
        // Comes after the container's defaults because these three types dictate their folder: a
        // vendor shared DLL goes to \System under the common files specifier whatever the
        // container says. iftNormal and iftJustADLL keep destDir.
        switch (fileType) {
          case TInstallFileType::iftApplicationSpecificDLL:
            destDir = "\\System";
            AssignDestDirType(StandardSpecifier<TpsMainInstall>());
            break;
          case TInstallFileType::iftVendorSharedDLL:
            destDir = "\\System";
            AssignDestDirType(StandardSpecifier<TpsCommonFiles>());
            break;
          case TInstallFileType::iftSystemWideDLL:
            destDir.clear();
            AssignDestDirType(StandardSpecifier<TpsSystem>());
            break;
          default:
            break;
        }
        includeFromDir_ = NewIncludeFromDir;
        fileName_ = NewFileName;
        // Called once both parts are stored, so the group does not see a new folder with an old
        // name.
        SourceNameChanged();
        TFileRelated::SetDestDir(destDir);
        StoreDestName(destName);
        fileType_ = fileType;
        activeX_ = activeX;
        RegisterAsHelp = registerAsHelp;
        OverwriteMode = overwriteMode;
        UpdateDLLCounter = updateDLLCounter;
      },
      [this] { applyingRules_ = false; });
}

// ---- Names ----

void TCustomInstallFile::SourceNameChanged() {
  if (auto* group = dynamic_cast<TFileContainer*>(Container())) group->SourceNameChanged(*this);
}

std::string TCustomInstallFile::GetSourceFileName() const {
  return foundation::AddBackslash(includeFromDir_) + fileName_;
}

// Uses the current name, which ReplaceFile changes to a numbered one while the old copy is in use;
// GetFinalDestFileName gives the name held after the restart.
std::string TCustomInstallFile::GetDestFileName() { return foundation::AddBackslash(GetFullDestDir()) + destName_; }

std::string TCustomInstallFile::GetFinalDestFileName() {
  return foundation::AddBackslash(GetFullDestDir()) + FinalDestName();
}

// A name given by anyone but the renaming of a file in use is the file's own again.
void TCustomInstallFile::StoreDestName(const std::string& Value) {
  if (Value != destName_) restartName_.clear();
  destName_ = Value;
}

bool TCustomInstallFile::HasOwnArchive() {
  using enum foundation::TOverwriteType;
  // Such a file travels in its own archive, which WriteDestination downloads by itself; any other
  // net file comes with its group's archive. A location found through the group does not count
  // here.
  return NetLocation() != nullptr || OverwriteMode == owVersion || OverwriteMode == owDate ||
         OverwriteMode == owVersionDate;
}

std::string TCustomInstallFile::GetFullArchiveFile() {
  const TDistributeType type = GetDistributeType();
  const bool netArchive = type == TDistributeType::dtWeb || (type == TDistributeType::dtTraditionalNet && Net());
  // The local copies count just during an installation, so packing still writes to the configured
  // archive. ExtractFromArchive therefore sets state_ before it asks for the path.
  if (!netArchive || state_ != TInstallFileState::ifsInstall) return TFileRelated::GetFullArchiveFile();
  if (HasOwnArchive() && HasLocalArchive()) {
    // HasLocalArchive also holds when the path is known from the registry alone, so a blank
    // LocalArchive needs the second lookup.
    if (!vcl::Trim(LocalArchive).empty()) return LocalArchive;
    std::string recorded;
    if (FindLocalArchive(recorded)) return recorded;
  }
  if (auto* group = dynamic_cast<TFileContainer*>(Container()); group && group->HasLocalArchive()) {
    if (!vcl::Trim(group->LocalArchive).empty()) return group->LocalArchive;
    std::string path;
    group->GetLocalArchive(path);
    return path;
  }
  return TFileRelated::GetFullArchiveFile();
}

// ---- Header data ----

bool TCustomInstallFile::IsOLESelfRegister() { return IsOLESelfRegisterFile(GetSourceFileName()); }

bool TCustomInstallFile::IsOLESelfRegisterFile(const std::string& Path) {
  const std::uint32_t size = win::GetFileVersionInfoSize(Path);
  if (size == 0) return false;
  std::vector<std::uint8_t> block(size);
  if (!win::GetFileVersionInfo(Path, block)) return false;
  const std::vector<win::VerTranslation> translations = win::VerQueryTranslations(block);
  if (translations.empty()) return false;
  const win::VerTranslation& first = translations.front();
  // The entry is looked up under the first translation: language 1033 and code page 1252 give the
  // key 040904E4, whose eight digits and closing zero fill the array. The entry's presence is
  // enough, its text is not read.
  char key[9];
  std::snprintf(key, sizeof key, "%04X%04X", static_cast<unsigned>(first.language),
                static_cast<unsigned>(first.codePage));
  const std::string entry = std::string("\\StringFileInfo\\") + key + "\\OLESelfRegister";
  return win::VerQueryValue(block, entry).has_value();
}

void TCustomInstallFile::ReadInfoFromArchive() {
  if (IsResumingInstall() && ArchiveInfoRead) return;
  const TDistributeType type = GetDistributeType();
  if (type == TDistributeType::dtTraditional || (type == TDistributeType::dtTraditionalNet && !Net())) {
    // The base version is called by name, since these distributions read the configured archive
    // and no downloaded copy.
    ReadHeaderFrom(TFileRelated::GetFullArchiveFile());
    return;
  }
  if (HasOwnArchive() && HasLocalArchive()) {
    std::string archive = LocalArchive;
    if (vcl::Trim(archive).empty()) FindLocalArchive(archive);
    ReadHeaderFrom(archive);
    return;
  }
  auto* group = dynamic_cast<TFileContainer*>(Container());
  if (!group)
    throw IECustomInstallFile(
        "%s cannot perform ReadInfoFromArchive because either no container is "
        "assigned or the container is not "
        "TFileContainer",
        Name());
  // Nothing has been downloaded yet: the data stays unread and ArchiveInfoRead unchanged, without
  // an error.
  if (!group->HasLocalArchive()) return;
  std::string archive = group->LocalArchive;
  if (vcl::Trim(archive).empty()) group->GetLocalArchive(archive);
  ReadHeaderFrom(archive);
}

void TCustomInstallFile::ReadHeaderFrom(const std::string& Archive) {
  if (vcl::Trim(Archive).empty()) throw IECustomInstallFile(kBlankArchive, fileName_);
  IInstallComponent* install = TheInstall();
  std::unique_ptr<compressor::TKtrnCompress> own;
  compressor::TKtrnCompress* reader = &GlobalCompressor();
  // The shared compressor is kept for the main archive. Any other archive gets a private one, so
  // the shared one is not pointed elsewhere in the middle of a run.
  if (!install || !vcl::SameText(Archive, install->AsFileContainer().GetFullArchiveFile())) {
    own = std::make_unique<compressor::TKtrnCompress>(nullptr);
    reader = own.get();
  }
  reader->SetCompressedFile(Archive);
  // Found by number and not by name, which is why numbers must be unique. A file missing from the
  // archive leaves the fields and ArchiveInfoRead as they were.
  const int index = reader->GetIndexOfFileID(uniqueID_);
  if (index < 0) return;
  const compressor::TFileHeader& header = reader->Headers().GetFileHeaders(index);
  Size = header.FileSize;
  CompressedSize = header.CompressedSize;
  Date = header.FileDate;
  Version = header.FileVersion.substr(0, kVersionCapacity);
  ArchiveInfoRead = true;
}

void TCustomInstallFile::ReadSourceFileInfo() {
  const std::string source = GetSourceFileName();
  win::File file = win::File::Open(source, win::OpenMode::Read);
  if (!file.IsOpen())
    throw IECustomInstallFile(
        "Could not open or find the following file when "
        "trying to read the Size, Date, and "
        "Version :%s",
        source);
  Date = win::FileDateToDateTime(file.GetDate());
  // Size has 32 bits: a file of 3000000000 bytes is stored as 2147483647.
  Size = static_cast<std::int32_t>(std::min<std::int64_t>(file.Size(), INT32_MAX));
  file.Close();
  foundation::TVersionResource& reader = foundation::SharedVersionResource();
  reader.SetFileName(source);
  Version = reader.VersionInfo().FileVersion.substr(0, kVersionCapacity);
}

// ---- Operations ----

void TCustomInstallFile::SendInformation(int Code, vcl::TObject* PO) {
  if (TInstallContainer* c = Container()) c->DoInformationEventControl(this, Code, PO);
}

void TCustomInstallFile::SetState(TInstallFileState Value) {
  RunStateOperation(Value, state_, {[this] { Compress(); }, [this] { Process(); }, [this] { Copy(); }});
}

void TCustomInstallFile::AbortOperation(vcl::TObject* Sender) {
  (void)Sender;
  throw foundation::EAIUserAbort();
}

// The sequence matters: handlers may veto, a leftover old copy is sorted out, the versions are
// compared, the old file is cleared away, and the new one is logged and written. An EAbort from
// the first handlers skips the file, one during ReplaceFile keeps the old copy, and an error while
// writing lets EndReplacedCopy bring the old copy back.
void TCustomInstallFile::Install() {
  ReplaceAtReboot = false;
  try {
    SendInformation(ieBeforeInstall, this);
    if (OnBeforeInstall) OnBeforeInstall(this);
  } catch (const vcl::EAbort&) {
    SendInformation(ieSkipped, this);
    return;
  }
  if (vcl::Trim(GetFullDestDir()).empty()) throw IECustomInstallFile(kBlankDestination, Name());
  // Comes before the comparison, so that an old copy put back is what Version and Date are
  // compared with.
  RecoverReplacedCopy();

  const int answer = foundation::TVersionResource::IsFileNewerByInfo(Version, GetDestFileName(), OverwriteMode, Date);
  bool write = answer == foundation::kCompareFailed || answer == foundation::kCompareReplace;
  if (write) {
    try {
      ReplaceFile();
    } catch (const vcl::EAbort&) {
      write = false;
    }
  }
  // A kept file still gets the closing steps that ExtractFromArchive runs for a written one, with
  // ieKept sent first.
  if (!write) {
    SendInformation(ieKept, this);
    PostInstall();
    if (OnAfterInstall) OnAfterInstall(this);
    SendInformation(ieInstalled, this);
    TFileRelated::Install();
    return;
  }

  try {
    // Logged before it is placed: a crash or a full disk may leave a logged file
    // missing, which the uninstaller passes over, never a placed file unlogged.
    LogForUninstall();
    WriteDestination();
  } catch (...) {
    // An error may also come after the file is placed, for example from OnAfterInstall. The
    // destination exists then, so the new copy stays and the one set aside is removed.
    EndReplacedCopy(true);
    throw;
  }
  EndReplacedCopy(false);
}

void TCustomInstallFile::WriteDestination() {
  std::string recorded;
  if (FindLocalArchive(recorded)) LocalArchive = recorded;
  const TDistributeType type = GetDistributeType();
  std::unique_ptr<compressor::TKtrnCompress> own;
  if (type != TDistributeType::dtTraditional && (Net() || type == TDistributeType::dtWeb)) {
    if (HasOwnArchive()) {
      DownloadArchive();
    } else if (auto* group = dynamic_cast<TFileContainer*>(Container()); group && !group->HasLocalArchive()) {
      // Done for the first file that needs it; later files of the group find the copy through
      // HasLocalArchive.
      group->DownloadArchive();
    }
  } else if (IInstallComponent* install = TheInstall();
             install && vcl::SameText(install->AsFileContainer().GetFullArchiveFile(), GetFullArchiveFile())) {
    ExtractFromArchive(GlobalCompressor());
    return;
  }
  own = NewPrivateCompressor();
  ExtractFromArchive(*own);
}

void TCustomInstallFile::ReplaceFile() {
  // The three notices go out before the disk is touched, so an EAbort from a listener leaves the
  // old file whole and Install keeps it.
  if (OnReplacing) OnReplacing(this);
  Broadcast(this, ncReplacing, this);
  SendInformation(ieReplacing, this);

  const std::string folder = foundation::AddBackslash(GetFullDestDir());
  const std::string dest = folder + destName_;
  if (!vcl::FileExists(dest)) return;
  if (KeepReplacedCopy(dest) || win::DeleteFile(dest)) return;

  // In use, or not deletable for another reason: the new copy goes beside it.
  ReplaceAtReboot = true;
  std::string newName;
  // For app.dll with app.1 already there, the extraction goes to app.2 in the same folder, and the
  // restart gives it the name app.dll.
  for (int n = 1;; ++n) {
    newName = NumberedName(destName_, n);
    if (!vcl::FileExists(folder + newName)) break;
  }
  const std::string newPath = folder + newName;
  // A copy that already waits for an earlier move keeps the name that move gives it.
  const std::string finalName = FinalDestName();
  // This clears restartName_, so the final name is read before and stored after.
  SetDestName(newName);
  restartName_ = finalName;
  ArrangeMoveAtRestart(dest, newName, newPath);
}

// The old copy must not be lost when the extraction that replaces it fails: it is
// moved aside in its folder until then, which needs no room. A file that may not be
// written (read-only) or moved (in use) stays, and the caller's deletion decides.
bool TCustomInstallFile::KeepReplacedCopy(const std::string& Dest) {
  if (!win::File::Open(Dest, win::OpenMode::ReadWrite).IsOpen()) return false;
  const std::string aside = KeptAsideName(Dest);
  if (vcl::FileExists(aside) || !win::MoveFile(Dest, aside)) return false;
  replacedCopy_ = aside;
  replacedDest_ = Dest;
  return true;
}

// A run that ended before its new copy was in place (a crash) left the old copy
// aside: it goes back when nothing took its place, and is removed otherwise.
void TCustomInstallFile::RecoverReplacedCopy() {
  const std::string dest = GetDestFileName();
  const std::string aside = KeptAsideName(dest);
  if (!vcl::FileExists(aside)) return;
  if (!vcl::FileExists(dest))
    win::MoveFile(aside, dest);
  else
    win::DeleteFile(aside);
}

void TCustomInstallFile::EndReplacedCopy(bool Restore) {
  if (replacedCopy_.empty()) return;
  // The extraction writes whole files only: a destination that is there is the new copy.
  if (Restore && !vcl::FileExists(replacedDest_)) win::MoveFile(replacedCopy_, replacedDest_);
  if (vcl::FileExists(replacedCopy_)) win::DeleteFile(replacedCopy_);
  replacedCopy_.clear();
  replacedDest_.clear();
}

void TCustomInstallFile::ArrangeMoveAtRestart(const std::string& Dest, const std::string& NewName,
                                              const std::string& NewPath) {
  const std::string shortDest = foundation::GetShortPath(Dest);
  // The new copy is not there yet, so its short path cannot be asked for. It is built from the
  // destination's short folder: C:\PROGRA~1\Demo\app.dll and app.1 give C:\PROGRA~1\Demo\app.1.
  const std::string shortNew = FolderOf(shortDest) + NewName;
  IInstallComponent* install = TheInstall();
  if (foundation::GetWindowsVersion() == 1) {
    // Without the entry the new copy would never take the old one's place.
    if (!win::WritePrivateProfileString("Rename", shortDest, shortNew, "WININIT.INI"))
      throw IECustomInstallFile("%s cannot write the move of %s at the restart into WININIT.INI", Name(), shortDest);
    if (install) install->SetReboot(true);
    return;
  }
  if (install) install->SetReboot(true);
  // The destination is there (in use): without the replace flag the restart keeps it.
  if (win::MoveFileEx(NewPath, Dest, win::MOVEFILE_DELAY_UNTIL_REBOOT | win::MOVEFILE_REPLACE_EXISTING) || !install)
    return;
  MoveWithBatchFile(shortDest, shortNew, MoveTarget(Dest, shortDest));
}

// Erased first, a destination whose name is no 8.3 name would come back under its short name:
// the move gives it its own name again.
std::string TCustomInstallFile::MoveTarget(const std::string& Dest, const std::string& ShortDest) {
  // For a destination Long lib.dll with the short name LONGLI~1.DLL the result is the short folder
  // with Long lib.dll, in quotes; app.dll needs no such care and keeps ShortDest.
  const std::string name = vcl::ExtractFileName(Dest);
  if (vcl::SameText(vcl::ExtractFileName(ShortDest), name)) return ShortDest;
  return "\"" + FolderOf(ShortDest) + name + "\"";
}

void TCustomInstallFile::MoveWithBatchFile(const std::string& ShortDest, const std::string& ShortNew,
                                           const std::string& Target) {
  const std::string batch = vcl::ChangeFileExt(foundation::GetTempFile(false), ".bat");
  // The new copy's name is a long one when the destination's is: quoted, it stays one word.
  const std::string source = ShortNew.find(' ') == std::string::npos ? ShortNew : "\"" + ShortNew + "\"";
  // The erase frees the name for the move. For Long lib.dll waiting as Long lib.1 the lines are
  // erase C:\Demo\LONGLI~1.DLL and then move with both long names quoted.
  const std::string text = "erase " + ShortDest + "\r\nmove " + source + " " + Target + "\r\n";
  win::File file = win::File::Open(batch, win::OpenMode::CreateNew);
  // A partly written file counts as a failure, because it could hold the erase without the move.
  if (!file.IsOpen() || file.Write(text.data(), text.size()) != text.size())
    throw IECustomInstallFile("%s cannot write the batch file %s", Name(), batch);
  file.Close();
  TheInstall()->AddUnfinished(batch, 1);
  // Without this entry nothing would run the batch file at the restart, so a refusal is an error.
  if (!foundation::AddRunOnce("KestrineBatFile", batch, true))
    throw IECustomInstallFile(
        "%s cannot register a routine in the register to "
        "move the files after the computer is reboot",
        Name());
}

void TCustomInstallFile::ExtractFromArchive(compressor::TKtrnCompress& Compressor) {
  // Set first, because GetFullArchiveFile offers downloaded copies and StatusProxy reports install
  // progress just in this state.
  state_ = TInstallFileState::ifsInstall;
  vcl::TryFinally(
      [&] {
        vcl::ForceDirectories(GetFullDestDir());
        const std::string archive = GetFullArchiveFile();
        if (vcl::Trim(archive).empty()) throw IECustomInstallFile(kBlankArchive, fileName_);
        Compressor.SetCompressedFile(archive);
        Compressor.ExtractDirectory = GetFullDestDir();
        Compressor.TargetName = destName_;
        Compressor.Overwrite = OverwriteMode;
        Compressor.OnAborted = [this](vcl::TObject* Sender) { AbortOperation(Sender); };
        Compressor.OnNewDisk = [this](compressor::TKtrnCompress& Sender, int Disk, std::string& Path) {
          NewDiskProxy(Sender, Disk, Path);
        };
        Compressor.OnStatus = [this](compressor::TKtrnCompress& Sender, const compressor::TlzhFileStats& Stats) {
          StatusProxy(Sender, Stats);
        };
        vcl::TStringList lines;
        lines.Add(GetSourceFileName());
        Compressor.SetFilesToProcess(lines);
        Compressor.Extract();
        PostInstall();
        if (OnAfterInstall) OnAfterInstall(this);
        SendInformation(ieInstalled, this);
        TFileRelated::Install();
      },
      [&] {
        vcl::TryFinally(
            [&] {
              Compressor.OnNewDisk = nullptr;
              Compressor.OnStatus = nullptr;
              // The shared compressor outlives the file.
              Compressor.OnAborted = nullptr;
              // A cancel noted by a private compressor is passed on to the shared one, so it is
              // not lost with the private one.
              if (Compressor.Abort) GlobalCompressor().Abort = true;
              try {
                Broadcast(this, ncOperationDone, nullptr);
              } catch (...) {
                Compressor.Abort = true;
                throw;
              }
            },
            [this] { state_ = TInstallFileState::ifsNone; });
      });
}

void TCustomInstallFile::NewDiskProxy(compressor::TKtrnCompress& Sender, int DiskNumber, std::string& Path) {
  // Tag is the listeners' way to answer: one that deals with the disk change leaves it nonzero. It
  // is cleared before and after, so an old value is not taken for an answer.
  Tag = 0;
  TDiskParameter disk;
  disk.DiskNumber = DiskNumber;
  disk.Path = foundation::RemoveBackslash(FolderOf(GetFullArchiveFile()));
  vcl::TryFinally(
      [&] {
        if (OnNewDisk) OnNewDisk(this, DiskNumber, disk.Path);
        // The list carries the address of disk, so a listener can change disk.Path, which is read
        // back below.
        vcl::TList list{this, &disk};
        Broadcast(this, ncNewDisk, &list);
        SendInformation(ieNextDisk, &list);
        // The prompt is the last resort, for when there is no event handler and no listener
        // answered. A missing or declined prompt aborts the extraction.
        if (!OnNewDisk && Tag == 0) {
          const std::string text = vcl::Format(foundation::TranslateEnglishText("Please insert disk #%d"), DiskNumber);
          const TInsertDiskPrompt& prompt = InstallContainerUnit().InsertDiskPrompt;
          if (!prompt || !prompt(text)) Sender.Abort = true;
        }
        Path = foundation::RemoveBackslash(disk.Path);
      },
      [this] { Tag = 0; });
}

void TCustomInstallFile::StatusProxy(compressor::TKtrnCompress& Sender, const compressor::TlzhFileStats& Stats) {
  (void)Sender;
  TFileStatusParameter status;
  status.FileBytes = Stats.BytesDone;
  status.FilePercent = Stats.Percent;
  status.FileName = fileName_;
  status.Stats = Stats;
  status.TotalBytes = Stats.TotalBytesDone;
  status.TotalPercent = Stats.TotalPercent;
  if (OnStatus) OnStatus(this, Stats.Percent, Stats.TotalPercent);
  Broadcast(this, ncFileStatus, &status);
  int code = 0;
  switch (state_) {
    case TInstallFileState::ifsCompress:
      code = ieCompressProgress;
      break;
    case TInstallFileState::ifsInstall:
      code = ieInstallProgress;
      break;
    case TInstallFileState::ifsCopying:
      code = ieCopyProgress;
      break;
    case TInstallFileState::ifsNone:
      // An idle file has no progress code to send; the event and the broadcast have gone out by
      // then.
      return;
  }
  vcl::TList list{this, &status};
  SendInformation(code, &list);
}

void TCustomInstallFile::Compress() {
  RunOperation(TInstallFileState::ifsCompress, &TCustomInstallFile::CompressSteps);
}

// A packing or copying run: the file's own abort ends it quietly; the idle state comes
// back and the dialogs hear of the end whatever happens.
void TCustomInstallFile::RunOperation(TInstallFileState Operation, void (TCustomInstallFile::*Steps)()) {
  state_ = Operation;
  vcl::TryFinally(
      [&] {
        try {
          (this->*Steps)();
        } catch (const vcl::EAbort&) {
        }
      },
      [this] {
        // The idle state and the released callbacks come before the broadcast, so a listener finds
        // the file already at rest.
        state_ = TInstallFileState::ifsNone;
        ReleaseGlobalCompressor();
        Broadcast(this, ncOperationDone, nullptr);
      });
}

// The shared compressor outlives the file: it must not keep calling into it.
void TCustomInstallFile::ReleaseGlobalCompressor() {
  compressor::TKtrnCompress& shared = GlobalCompressor();
  shared.OnStatus = nullptr;
  shared.OnAborted = nullptr;
}

void TCustomInstallFile::CompressSteps() {
  if (OnBeforeCompress) OnBeforeCompress(this);
  SendInformation(ieBeforeCompress, this);
  const std::string archive = GetFullArchiveFile();
  if (vcl::Trim(archive).empty()) throw IECustomInstallFile(kBlankArchive, fileName_);
  // Tested after the handlers, which can still exclude the file. The EAbort is swallowed by
  // RunOperation, so nothing is packed and no error shows.
  if (!Include) throw vcl::EAbort();
  vcl::ForceDirectories(foundation::RemoveBackslash(FolderOf(archive)));
  compressor::TKtrnCompress& packer = GlobalCompressor();
  packer.SetCompressedFile(archive);
  packer.OnAborted = [this](vcl::TObject* Sender) { AbortOperation(Sender); };
  packer.OnStatus = [this](compressor::TKtrnCompress& Sender, const compressor::TlzhFileStats& Stats) {
    StatusProxy(Sender, Stats);
  };
  vcl::TStringList lines;
  lines.Add(GetSourceFileName());
  packer.SetFilesToProcess(lines);
  // The number becomes the key by which ReadHeaderFrom finds the file again.
  packer.Compress(AddToArchive, uniqueID_);
  // Reached just when packing succeeded; after an abort or error both values keep their former
  // state.
  PackedInBuild = true;
  PackedArchive = packer.CompressedFile();
  if (OnAfterCompress) OnAfterCompress(this);
  SendInformation(ieAfterCompress, this);
}

void TCustomInstallFile::Copy() { RunOperation(TInstallFileState::ifsCopying, &TCustomInstallFile::CopySteps); }

void TCustomInstallFile::CopySteps() {
  if (OnBeforeCopy) OnBeforeCopy(this);
  SendInformation(ieBeforeCopy, this);
  if (!Include) throw vcl::EAbort();
  if (vcl::Trim(GetFullDestDir()).empty()) throw IECustomInstallFile(kBlankDestination, Name());
  vcl::ForceDirectories(GetFullDestDir());
  compressor::TKtrnCompress& copier = GlobalCompressor();
  // OnAborted is not needed here: CopyFile reports a cancel by raising EkcAborted, which is turned
  // into the common abort below.
  copier.OnStatus = [this](compressor::TKtrnCompress& Sender, const compressor::TlzhFileStats& Stats) {
    StatusProxy(Sender, Stats);
  };
  try {
    copier.CopyFile(GetSourceFileName(), GetDestFileName());
  } catch (const compressor::EkcAborted&) {
    // The user's cancel ends the run as an extraction's does.
    AbortOperation(&copier);
  }
  if (OnAfterCopy) OnAfterCopy(this);
  SendInformation(ieAfterCopy, this);
}

// ---- The stored class ----

const vcl::TClassInfo& TInstallFile::StaticClass() {
  using T = TInstallFile;
  // Built on the first call and then shared. This class's setters store values as they stand while
  // a form is read, so loading does not run the rules.
  static const vcl::TClassInfo info = [] {
    vcl::TClassBuilder<T> b("TInstallFile", &TCustomInstallFile::StaticClass());
    b.Creatable();
    PublishArchiveFile(b);
    PublishArchiveFileType(b);
    PublishAddToArchive(b);
    PublishContainer(b);
    PublishDestDir(b);
    PublishDestDirType(b);
    PublishInclude(b);
    PublishInstallTypes(b);
    PublishNet(b, false);
    PublishNetLocation(b);
    PublishOrder(b);
    b.Boolean("ActiveX", &T::ActiveX, &T::SetActiveX, false);
    PublishFileNames(b);
    PublishOverwriteMode(b);
    // Plain fields without setters: a change to one of them does not pass through
    // SetFileProperties.
    b.Field("RegisterAsHelp", &T::RegisterAsHelp, false);
    b.Field("RunAfterInstall", &T::RunAfterInstall, false);
    b.Field("UpdateDLLCounter", &T::UpdateDLLCounter, false);
    PublishFileEvents(b);
    // Stored with the form because the built archive keys its headers by this number.
    PublishUniqueID(b);
    return b.Build();
  }();
  return info;
}

}  // namespace engine
