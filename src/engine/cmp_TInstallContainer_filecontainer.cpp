/*
 * Runs the install, copy and compress operations of a group of install files, which may hold
 * further groups. An operation sets state_, reads file or archive information, takes
 * ProgressTotal, resets ProgressDone and then works through the helpers. Helpers report back
 * through DoInformationEventControl, which turns their events into group totals, handler calls and
 * broadcasts and passes them on to the parent container. Two maps kept in step, filesBySource_ and
 * sourceKeys_, let a file be found by its source path. When packing, each helper's archive
 * settings are swapped for the length of its own run and then put back.
 */
#include "engine/cmp_TInstallContainer.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <memory>

#include "engine/cmp_TInstallContainer_installfile.h"
#include "engine/cmp_TInstallContainer_internal.h"
#include "engine/cmp_TInstallContainer_publish.h"
#include "engine/cmp_TPathSpecifier.h"
#include "engine/engine_NetDigests.h"
#include "engine/routines_NotifyCodes.h"
#include "foundation/exceptions_Kestrine.h"
#include "foundation/routines_API.h"
#include "foundation/routines_Registry.h"
#include "foundation/routines_Strings.h"
#include "platform/vcl/registry.h"
#include "platform/vcl/screen.h"
#include "platform/vcl/sysutils.h"
#include "platform/win/files.h"
#include "platform/win/prefix.h"

namespace engine {

// ---- File containers ----

const vcl::TClassInfo& TFileContainer::StaticClass() {
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<TFileContainer>("TFileContainer", &TFileRelated::StaticClass()).Build();
  return info;
}

TFileContainer::TFileContainer(vcl::TComponent* AOwner) : TFileRelated(AOwner) {}

// The files are freed in the destructor body because the index maps and other members are
// destroyed right after it.
TFileContainer::~TFileContainer() { FreeFiles(); }

int TInstallContainer::FileContainerCount() const { return CompCount(TFileContainer::StaticClass()); }

TFileContainer* TInstallContainer::FileContainers(int Index) const {
  // The cast relies on Comp filtering by the class passed to it; Index counts only components of
  // that class, not all helpers.
  return static_cast<TFileContainer*>(Comp(Index, TFileContainer::StaticClass()));
}

int TFileContainer::FileCount() const { return CompCount(TCustomInstallFile::StaticClass()); }

TCustomInstallFile* TFileContainer::Files(int Index) const {
  return static_cast<TCustomInstallFile*>(Comp(Index, TCustomInstallFile::StaticClass()));
}

// Looks at direct helpers only: a net file inside a nested group does not count, and neither
// Include nor the selection is consulted.
bool TFileContainer::HasNetFiles() const {
  for (int i = 0; i < HelperCount(); ++i)
    if (auto* f = dynamic_cast<TCustomInstallFile*>(Helpers(i)); f && f->Net()) return true;
  return false;
}

void TFileContainer::FreeFiles() { FreeHelpers(TCustomInstallFile::StaticClass()); }

// -- Information events --

void TFileContainer::DoInformationEventControl(vcl::TObject* Sender, int Code, vcl::TObject* PO) {
  (void)Sender;
  // Events count only while an operation runs. In the idle state they are dropped here and do not
  // reach the parent either.
  if (state_ == TInstallFileState::ifsNone) return;
  // The codes handled below all need a PO, so nil is refused in one place first. Other codes, such
  // as ieSubContainerBegins, skip both switches and are only passed on.
  switch (Code) {
    case ieReplacing:
    case ieInstallProgress:
    case ieCompressProgress:
    case ieCopyProgress:
    case ieNextDisk:
    case ieDownloadProgress:
    case ieSkipped:
    case ieKept:
      if (!PO) throw IEFileContainer("%s got a nil PO parameter", Name());
      break;
    default:
      break;
  }
  switch (Code) {
    case ieReplacing: {
      auto* file = dynamic_cast<TCustomInstallFile*>(PO);
      if (!file) throw IEFileContainer("DoInformationEventControl parameter is not TInstallFile");
      DoReplacing(file);
      break;
    }
    case ieInstallProgress:
    case ieCompressProgress:
    case ieCopyProgress:
      ProgressStep(PO);
      break;
    case ieNextDisk:
      NewDiskStep(PO);
      break;
    case ieDownloadProgress:
      DownloadStep(PO);
      break;
    case ieSkipped:
    case ieKept:
      SkipStep(PO);
      break;
    default:
      break;
  }
  // The parent is told last, with this group as sender and the same PO. Its handling therefore
  // runs after this group's handlers, and an exception above keeps the event from climbing
  // further.
  if (TInstallContainer* c = Container()) c->DoInformationEventControl(this, Code, PO);
}

namespace {

// Progress and disk events carry a list with the file at index 0 and the parameter object at index
// 1; further items are ignored. Download, replacing and skip events pass their object directly and
// must not come through here.
const vcl::TList& StatusList(vcl::TObject* PO) {
  auto* list = dynamic_cast<vcl::TList*>(PO);
  if (!list) throw IEFileContainer("DoInformationEventControl--PO is not a TList object");
  if (list->Count() < 2) throw IEFileContainer("DoInformationEventControl--Not engouh parameters for status event");
  return *list;
}

}  // namespace

// Fills in the group totals that the sender of P does not know. With ProgressDone 3000, FileBytes
// 500 and ProgressTotal 10000, TotalBytes becomes 3500, or 35 percent. The sum is made in 64 bits,
// since two large 32-bit counts could overflow before Clamp32 sees them.
void TFileContainer::ReportStatus(TCustomInstallFile* File, TFileStatusParameter& P) {
  P.TotalBytes = Clamp32(std::int64_t{ProgressDone} + P.FileBytes);
  P.TotalPercent = PercentOf(P.TotalBytes, ProgressTotal);
  DoStatus(File, P);
}

void TFileContainer::ProgressStep(vcl::TObject* PO) {
  const vcl::TList& list = StatusList(PO);
  auto* file = dynamic_cast<TCustomInstallFile*>(list.Items(0));
  if (!file) throw IEFileContainer("DoInformationEventControl says bad first parameter");
  auto* status = dynamic_cast<TFileStatusParameter*>(list.Items(1));
  if (!status) throw IEFileContainer("DoInformationEventControl says bad second parameter");
  ReportStatus(file, *status);
  // A finished file joins ProgressDone only after its last report. Adding it earlier would count
  // it twice, because ReportStatus already adds FileBytes to ProgressDone.
  if (status->Stats.Done) ProgressDone = Clamp32(std::int64_t{ProgressDone} + status->Stats.FileSize);
}

void TFileContainer::NewDiskStep(vcl::TObject* PO) {
  const vcl::TList& list = StatusList(PO);
  auto* file = dynamic_cast<TCustomInstallFile*>(list.Items(0));
  if (!file) throw IEFileContainer("DoInformationEventControl says bad %d parameter", 1);
  auto* disk = dynamic_cast<TDiskParameter*>(list.Items(1));
  if (!disk) throw IEFileContainer("DoInformationEventControl says bad %d parameter", 2);
  // Runs before the broadcast so that listeners find the path chosen by the handler in the disk
  // parameter.
  DoNewDisk(file, *disk);
  Broadcast(this, ncNewDisk, PO);
}

void TFileContainer::DownloadStep(vcl::TObject* PO) {
  // Here PO is the status object itself, not a list, and ProgressDone is left alone: downloaded
  // bytes are not part of the group's totals.
  auto* status = dynamic_cast<TDownloadStatusParameter*>(PO);
  if (!status) throw IEFileContainer("The PO object passed to %s is not a TDownloadStatusParameter object", Name());
  if (OnDataReceived)
    OnDataReceived(this, status->FileName, status->Bytes, status->TotalBytes, status->FileSize, nullptr);
  Broadcast(this, ncDownloadStatus, status);
}

// A skipped or kept file counts as done, so the totals still reach 100 percent.
void TFileContainer::SkipStep(vcl::TObject* PO) {
  auto* file = dynamic_cast<TCustomInstallFile*>(PO);
  if (!file) throw IEFileContainer("DoInformationEventControl says bad first parameter");
  // Built on the stack and broadcast by address, so a listener may use it only during the call.
  // The parent receives the file rather than this object and works out a status from its own
  // totals.
  TFileStatusParameter status;
  status.FileBytes = file->Size;
  status.FilePercent = 100;
  status.FileName = file->FileName();
  ReportStatus(file, status);
  ProgressDone = Clamp32(std::int64_t{ProgressDone} + file->Size);
}

void TFileContainer::DoReplacing(TCustomInstallFile* File) {
  if (OnReplacing) OnReplacing(File);
  Broadcast(this, ncReplacing, File);
}

void TFileContainer::DoStatus(TCustomInstallFile* File, TFileStatusParameter& StatusParameter) {
  if (OnStatus) OnStatus(File, StatusParameter.FilePercent, StatusParameter.TotalPercent);
  Broadcast(this, ncFileStatus, &StatusParameter);
}

// The handler edits a copy of the path, which is written back afterwards; if it throws,
// DiskParameter keeps its old path. Without a handler the path goes back unchanged and the file's
// Tag is not set.
void TFileContainer::DoNewDisk(TCustomInstallFile* File, TDiskParameter& DiskParameter) {
  std::string path = DiskParameter.Path;
  if (OnNewDisk) {
    OnNewDisk(File, DiskParameter.DiskNumber, path);
    File->Tag = 1;
  }
  DiskParameter.Path = path;
}

// -- Sizes and lookups --

namespace {

// A size summed over the selected helpers (all with IncludeAll): of each install file,
// of each file container.
std::int32_t SumOverHelpers(const TInstallContainer& Container, bool IncludeAll,
                            const std::function<std::int64_t(const TCustomInstallFile&)>& OfFile,
                            const std::function<std::int64_t(TFileContainer&)>& OfGroup) {
  // Summed in 64 bits and clamped once at the end, so that many large files cannot wrap the 32-bit
  // result.
  std::int64_t sum = 0;
  const int count = Container.HelperCount();
  for (int i = 0; i < count; ++i) {
    TInstallContainer* h = Container.Helpers(i);
    // An unselected group is skipped as a whole, together with selected files inside it.
    if (!IncludeAll && !h->IsSelected()) continue;
    if (auto* file = dynamic_cast<TCustomInstallFile*>(h))
      sum += OfFile(*file);
    else if (auto* group = dynamic_cast<TFileContainer*>(h))
      sum += OfGroup(*group);
  }
  return Clamp32(sum);
}

}  // namespace

// Without Recurse a nested group adds 0, so the result covers the direct files alone.
std::int32_t TFileContainer::GetFilesSize(bool IncludeAll, bool Recurse) {
  return SumOverHelpers(
      *this, IncludeAll, [](const TCustomInstallFile& f) { return f.Size; },
      [&](TFileContainer& g) { return Recurse ? g.GetTotalSize(IncludeAll) : 0; });
}

// Unlike GetFilesSize, this always descends into nested groups.
std::int32_t TFileContainer::GetCompressedSize(bool IncludeAll) {
  return SumOverHelpers(
      *this, IncludeAll, [](const TCustomInstallFile& f) { return f.CompressedSize; },
      [&](TFileContainer& g) { return g.GetCompressedSize(IncludeAll); });
}

// Every install file's rules ask this, so it must not walk the helpers.
TCustomInstallFile* TFileContainer::FindFile(const std::string& SourcePath) {
  // Keys are upper-cased here and in IndexFile, so c:\src\a.txt finds a file stored as
  // C:\Src\A.TXT. Both places must convert in the same way.
  auto it = filesBySource_.find(vcl::AnsiUpperCase(SourcePath));
  if (it == filesBySource_.end()) return nullptr;
  const std::vector<TInstallContainer*>& same = it->second;
  // The downcast holds because IndexFile, the one place that fills the buckets, takes only install
  // files. A bucket is never left empty, since UnindexFile erases it with its last entry.
  if (same.size() == 1) return static_cast<TCustomInstallFile*>(same.front());
  // Of files that share the path, the first helper answers.
  const int count = HelperCount();
  // Bucket order will not do here: a file that is renamed away and back is appended at the end,
  // while its place among the helpers is unchanged.
  for (int i = 0; i < count; ++i)
    if (std::ranges::find(same, Helpers(i)) != same.end()) return static_cast<TCustomInstallFile*>(Helpers(i));
  return nullptr;
}

void TFileContainer::AddHelper(TInstallContainer* Obj) {
  TFileRelated::AddHelper(Obj);
  if (auto* file = dynamic_cast<TCustomInstallFile*>(Obj)) IndexFile(*file);
}

// Obj may be in its destructor: it is found by address alone.
void TFileContainer::RemoveHelper(TInstallContainer* Obj) {
  TFileRelated::RemoveHelper(Obj);
  UnindexFile(Obj);
}

void TFileContainer::SourceNameChanged(TCustomInstallFile& File) {
  // Only a file already in the index is moved. One that gets its name before it is added is
  // indexed by AddHelper instead.
  if (sourceKeys_.contains(&File)) IndexFile(File);
}

void TFileContainer::IndexFile(TCustomInstallFile& File) {
  // The old entry must go first. It is found through the key stored in sourceKeys_, as the file
  // itself may already answer with its new name; besides, emplace below would not replace an
  // existing key.
  UnindexFile(&File);
  std::string key = vcl::AnsiUpperCase(File.GetSourceFileName());
  filesBySource_[key].push_back(&File);
  sourceKeys_.emplace(&File, std::move(key));
}

// Works from the pointer value and the stored key and never calls into Obj. Unknown pointers are
// ignored, which lets RemoveHelper pass helpers that are not files.
void TFileContainer::UnindexFile(const TInstallContainer* Obj) {
  auto it = sourceKeys_.find(Obj);
  if (it == sourceKeys_.end()) return;
  // The bucket is used without a check because a key in sourceKeys_ implies a bucket in
  // filesBySource_. Any change to one map must be matched in the other.
  auto bucket = filesBySource_.find(it->second);
  std::erase(bucket->second, Obj);
  if (bucket->second.empty()) filesBySource_.erase(bucket);
  sourceKeys_.erase(it);
}

// The throwing form of FindLocalArchive, for callers that cannot go on without the archive.
// Install calls FindLocalArchive itself because there a missing archive is acceptable.
void TFileContainer::GetLocalArchive(std::string& Path) {
  if (!FindLocalArchive(Path))
    throw IEFileContainer(
        "%s has not yet downloaded the archive file and therefore cannot retrieve the path of the archive file",
        Name());
}

bool TFileContainer::NeedsNetLocation() {
  // Traditional distribution needs no net location, so the files are not examined.
  if (GetDistributeType() == TDistributeType::dtTraditional) return false;
  const int count = FileCount();
  for (int i = 0; i < count; ++i) {
    TCustomInstallFile* file = Files(i);
    // One included net file without a location of its own is enough. Files in nested groups are
    // not considered.
    if (file->Net() && file->Include && !file->NetLocation()) return true;
  }
  return false;
}

// -- Operations --

void RunStateOperation(TInstallFileState Value, TInstallFileState& State, const TStateOperations& Operations) {
  // Runs the operation that belongs to Value and returns when it is over. State is never set to
  // Value here: the operations set it themselves, and it ends as ifsNone even when one throws.
  // Passing ifsNone merely resets it.
  vcl::TryFinally(
      [&] {
        switch (Value) {
          case TInstallFileState::ifsCompress:
            Operations.Compress();
            break;
          case TInstallFileState::ifsInstall:
            Operations.Install();
            break;
          case TInstallFileState::ifsCopying:
            Operations.Copy();
            break;
          case TInstallFileState::ifsNone:
            break;
        }
      },
      [&State] { State = TInstallFileState::ifsNone; });
}

void TFileContainer::SetState(TInstallFileState Value) {
  // Assigning a state starts the work at once. The three lambdas are matched to the members of
  // TStateOperations by position, so their order matters; installing goes through Process rather
  // than straight to Install.
  RunStateOperation(Value, state_, {[this] { Compress({}); }, [this] { Process(); }, [this] { CopyFiles(); }});
}

// The operation's closing steps: the idle state comes back even when they fail.
void TFileContainer::EndOperation(const std::function<void()>& Steps) {
  vcl::TryFinally(Steps, [this] { state_ = TInstallFileState::ifsNone; });
}

void TFileContainer::ReadArchiveInfo() {
  vcl::TCursorScope cursor(vcl::crHourGlass);
  const int files = FileCount();
  for (int i = 0; i < files; ++i) Files(i)->ReadInfoFromArchive();
  const int groups = FileContainerCount();
  for (int i = 0; i < groups; ++i) FileContainers(i)->ReadArchiveInfo();
  // Reached only when all files and nested groups were read; an exception on the way leaves the
  // flag as it was.
  ArchiveInfoRead = true;
}

void TFileContainer::ReadSourceFileInfo() {
  vcl::TCursorScope cursor(vcl::crHourGlass);
  const int files = FileCount();
  for (int i = 0; i < files; ++i) Files(i)->ReadSourceFileInfo();
  const int groups = FileContainerCount();
  for (int i = 0; i < groups; ++i) FileContainers(i)->ReadSourceFileInfo();
}

void TFileContainer::Install() {
  // Set before anything else, because DoInformationEventControl ignores events while the state is
  // ifsNone.
  state_ = TInstallFileState::ifsInstall;
  vcl::TryFinally(
      [this] {
        vcl::TCursorScope cursor(vcl::crHourGlass);
        std::string found;
        // The search writes to a local variable, so LocalArchive keeps its earlier value when
        // nothing is found. This comes before ReadArchiveInfo so that the files are read with the
        // path already settled.
        if (FindLocalArchive(found)) LocalArchive = found;
        ReadArchiveInfo();
        Broadcast(this, ncInstallFileGroup, nullptr);
        if (TInstallContainer* c = Container()) c->DoInformationEventControl(this, ieSubContainerBegins, this);
        // Taken after the archive information is read and before OnBeforeInstallObjects. A handler
        // that changes the selection does not change this total.
        ProgressTotal = GetTotalSize(false);
        ProgressDone = 0;
        if (OnBeforeInstallObjects) OnBeforeInstallObjects(this);
        TFileRelated::Install();
        if (TInstallContainer* c = Container()) c->DoInformationEventControl(this, ieSubContainerEnds, this);
      },
      [this] {
        // The group's archive is not held open past its files: its disk may be taken out.
        compressor::CloseKeptArchives();
        // Runs after a failed install too. The state stays ifsInstall while the listeners and the
        // handler run and turns idle only afterwards, the reverse of RunOperation.
        EndOperation([this] {
          // Read before the broadcast, so the handler learns how the install ended even if a
          // listener changes the flag.
          const bool wasAborted = GlobalCompressor().Abort;
          Broadcast(this, ncOperationDone, nullptr);
          if (OnAfterInstallObjects) OnAfterInstallObjects(this, wasAborted);
        });
      });
}

// A copying or packing run: the idle state comes back and the dialogs hear of the end
// whatever happens.
void TFileContainer::RunOperation(TInstallFileState Operation, const std::function<void()>& Steps) {
  state_ = Operation;
  vcl::TryFinally(Steps, [this] {
    // Reset before the broadcast, so listeners that look at the state on ncOperationDone already
    // see the group as idle.
    state_ = TInstallFileState::ifsNone;
    Broadcast(this, ncOperationDone, nullptr);
  });
}

void TFileContainer::CopyFiles() {
  RunOperation(TInstallFileState::ifsCopying, [this] {
    if (OnBeforeProcess) OnBeforeProcess(this);
    // Checked after OnBeforeProcess, so the handler can still switch the group on or off. A group
    // left out sends no begin or end event and skips OnAfterProcess, but RunOperation still
    // broadcasts ncOperationDone.
    if (!Include) return;
    if (TInstallContainer* c = Container()) c->DoInformationEventControl(this, ieSubContainerBegins, this);
    ReadSourceFileInfo();
    // The total must follow ReadSourceFileInfo, so that it rests on the information just read.
    ProgressTotal = GetTotalSize(false);
    ProgressDone = 0;
    const int files = FileCount();
    for (int i = 0; i < files; ++i) Files(i)->Copy();
    const int groups = FileContainerCount();
    // A nested group runs its own full operation with its own totals, and its events climb to this
    // group through its container.
    for (int i = 0; i < groups; ++i) FileContainers(i)->CopyFiles();
    if (OnAfterProcess) OnAfterProcess(this);
    if (TInstallContainer* c = Container()) c->DoInformationEventControl(this, ieSubContainerEnds, this);
  });
}

namespace {

// A failed delete throws and so ends the packing, rather than letting new files join a leftover
// archive.
void DeleteArchive(const TFileContainer& group, const std::string& file) {
  if (!win::DeleteFile(file)) throw IEFileContainer("%s cannot delete the archive file %s", group.Name(), file);
}

}  // namespace

void TFileContainer::Compress(TCompressOptions Options) {
  using enum TCompressOption;
  // Refused before RunOperation, so the state is untouched and no ncOperationDone is broadcast.
  if (Options.Contains(coForceNetFilesLocal) && Options.Contains(coForceFilesNet))
    throw IEFileContainer("Cannot pass both coForceNetFilesLocal and coForceFilesNet to Compress");
  RunOperation(TInstallFileState::ifsCompress, [&] { CompressSteps(Options); });
}

void TFileContainer::CompressSteps(TCompressOptions Options) {
  using enum TCompressOption;
  if (OnBeforeProcess) OnBeforeProcess(this);
  if (!Include) return;
  if (TInstallContainer* c = Container()) c->DoInformationEventControl(this, ieSubContainerBegins, this);
  ReadSourceFileInfo();
  // With coIncludeAll, unselected helpers count as well, in line with PackHelper, which turns
  // Include on for them.
  ProgressTotal = GetTotalSize(Options.Contains(coIncludeAll));
  ProgressDone = 0;
  const std::string archiveDir = foundation::RemoveBackslash(vcl::ExtractFilePath(GetFullArchiveFile()));
  try {
    // With the archive C:\Build\Setup.exe, cache path net and group name Files, this gives
    // C:\Build\net\Files.1.
    LocalArchive = archiveDir + "\\" + GetNetCachePath() + "\\" + Name() + ".1";
  } catch (const IEFileRel_NoNetLocation&) {
    // A missing net location can be passed over only with coForceNetFilesLocal, because PackHelper
    // then treats no file as a net file and never packs into LocalArchive.
    if (!Options.Contains(coForceNetFilesLocal)) throw;
  }
  if (AddToArchive == compressor::lzcOverwrite) {
    // Only the extension changes: C:\Build\Setup.exe gives C:\Build\Setup.1. It is deleted here,
    // ahead of the loop, because helpers may add to the group's archive one after another.
    const std::string own = vcl::ChangeFileExt(GetFullArchiveFile(), ".1");
    if (vcl::FileExists(own)) DeleteArchive(*this, own);
  }
  // Net files that share LocalArchive are packed with lzcOnlyAdd, so a leftover from an earlier
  // run has to go once, before the first of them. Forcing files onto the net matters only if the
  // group has files of its own.
  if ((HasNetFiles() || (Options.Contains(coForceFilesNet) && FileCount() > 0)) && vcl::FileExists(LocalArchive))
    DeleteArchive(*this, LocalArchive);
  const int count = HelperCount();
  // Files and groups are packed in helper order, unlike CopyFiles, which takes all files first.
  for (int i = 0; i < count; ++i)
    if (auto* r = dynamic_cast<TFileRelated*>(Helpers(i))) PackHelper(*r, Options, archiveDir);
  if (OnAfterProcess) OnAfterProcess(this);
  if (TInstallContainer* c = Container()) c->DoInformationEventControl(this, ieSubContainerEnds, this);
}

// Packs one helper into the archive this build gives it, and gives back its own
// archive settings afterwards, also when packing failed.
void TFileContainer::PackHelper(TFileRelated& R, TCompressOptions Options, const std::string& ArchiveDir) {
  using enum TCompressOption;
  auto* file = dynamic_cast<TCustomInstallFile*>(&R);
  // Only install files can be net here. A nested group is never redirected as a whole; it gets the
  // same Options and decides for its own files.
  const bool isNet = file && !Options.Contains(coForceNetFilesLocal) && (R.Net() || Options.Contains(coForceFilesNet));
  const compressor::TlzhCommand addToArchive = R.AddToArchive;
  const std::string archiveFile = R.ArchiveFile();
  // Only the pointer is kept, so the specifier has to survive being replaced by nullptr until it
  // is set again below.
  TCustomPathSpecifier* const archiveFileType = R.ArchiveFileType();
  const bool include = R.Include;
  vcl::TryFinally(
      [&] {
        // Without this a nested group would return at its own Include check.
        if (!R.Include && Options.Contains(coIncludeAll)) R.Include = true;
        // A lambda, so that GetNetCachePath is asked only in the net branches; a local helper need
        // not have a net location.
        const auto ownNetArchive = [&] { return ArchiveDir + "\\" + R.GetNetCachePath() + "\\" + R.Name() + ".1"; };
        if (isNet && R.NetLocation()) {
          // A file with its own net location gets an archive to itself, which may simply be
          // overwritten.
          R.AddToArchive = compressor::lzcOverwrite;
          R.SetArchiveFileType(nullptr);
          R.SetArchiveFile(ownNetArchive());
        } else if (isNet) {
          // Without its own location the file joins the group's LocalArchive, unless it has its
          // own archive. Overwriting here would lose the files packed before it.
          R.AddToArchive = compressor::lzcOnlyAdd;
          R.SetArchiveFileType(nullptr);
          R.SetArchiveFile(file->HasOwnArchive() ? ownNetArchive() : LocalArchive);
        } else if (IsSpecifier<TpsContainerArchiveFile>(archiveFileType)) {
          // The helper shares its container's archive, so it may only add; path and specifier stay
          // as they are.
          R.AddToArchive = compressor::lzcOnlyAdd;
        } else if (IsSpecifier<TpsInstallSource>(archiveFileType)) {
          IInstallComponent* install = TheInstall();
          const std::string base = install ? install->AsFileContainer().GetFullArchiveFile() : GetFullArchiveFile();
          R.AddToArchive = compressor::lzcOverwrite;
          R.SetArchiveFileType(nullptr);
          // No separator is inserted, so the stored name must start with a backslash: C:\Build and
          // \Data.1 make C:\Build\Data.1.
          R.SetArchiveFile(foundation::RemoveBackslash(vcl::ExtractFilePath(base)) + archiveFile);
        } else if (Options.Contains(coRelocateArchives)) {
          // Read while the helper still has its own name and specifier. The drive is then replaced
          // by ArchiveDir: with C:\Build, D:\Data\a.1 becomes C:\Build\Data\a.1. Helpers that
          // match none of these branches keep their settings.
          const std::string full = R.GetFullArchiveFile();
          R.AddToArchive = compressor::lzcOverwrite;
          R.SetArchiveFileType(nullptr);
          R.SetArchiveFile(ArchiveDir + foundation::TextAfterColon(full));
        }
        // A group derives its directories from the archive file set just above, so the redirection
        // reaches its contents. A file takes no options and is steered by its changed settings
        // alone.
        if (auto* group = dynamic_cast<TFileContainer*>(&R))
          group->Compress(Options);
        else if (file)
          file->Compress();
      },
      [&] {
        R.AddToArchive = addToArchive;
        R.SetArchiveFileType(archiveFileType);
        R.SetArchiveFile(archiveFile);
        R.Include = include;
      });
}

// ---- File groups ----

const vcl::TClassInfo& TInstallFileGroup::StaticClass() {
  using T = TInstallFileGroup;
  static const vcl::TClassInfo info = [] {
    vcl::TClassBuilder<T> b("TInstallFileGroup", &TFileContainer::StaticClass());
    b.Creatable();
    PublishAddToArchive(b);
    b.Field("AllowChangeDir", &T::AllowChangeDir, true);
    b.Field("AllowChoice", &T::AllowChoice, true);
    PublishArchiveFile(b);
    PublishArchiveFileType(b);
    PublishContainer(b);
    b.Strings("Description", [](T& o) -> vcl::TStrings& { return o.Description(); });
    PublishDestDir(b);
    PublishDestDirType(b);
    b.Field("GroupName", &T::GroupName, std::string());
    PublishInclude(b);
    PublishInstallTypes(b);
    PublishNetLocation(b);
    PublishOrder(b);
    // The address of an inherited member has the type of the class that declares it. The casts
    // turn it into a member pointer of T, so that it matches the builder's class.
    b.Event("OnAfterInstallObjects", static_cast<TAfterInstallObjectsEvent T::*>(&T::OnAfterInstallObjects));
    b.Event("OnAfterProcess", static_cast<TInstallContainerNotifyEvent T::*>(&T::OnAfterProcess));
    b.Event("OnBeforeInstallObjects", static_cast<TInstallContainerNotifyEvent T::*>(&T::OnBeforeInstallObjects));
    b.Event("OnBeforeProcess", static_cast<TInstallContainerNotifyEvent T::*>(&T::OnBeforeProcess));
    b.Event("OnDataReceived", static_cast<TDataReceivedEvent T::*>(&T::OnDataReceived));
    b.Event("OnNewDisk", static_cast<TInstallFileNewDiskEvent T::*>(&T::OnNewDisk));
    b.Event("OnReplacing", static_cast<TInstallFileNotifyEvent T::*>(&T::OnReplacing));
    b.Event("OnStatus", static_cast<TInstallFileStatusEvent T::*>(&T::OnStatus));
    return b.Build();
  }();
  return info;
}

// Only a designer attaches a new group to a container at once (it would be numbered
// "Group #n"); here a group starts unattached, and the stored GroupName replaces this.
TInstallFileGroup::TInstallFileGroup(vcl::TComponent* AOwner) : TFileContainer(AOwner) {
  AutoProcess = true;
  Include = true;
  GroupName = "Unnamed File Group";
}

// Removes the entries of direct files whose source no longer exists on disk; nested groups are
// left alone. It counts down because a deletion shifts the later indexes.
void TInstallFileGroup::RemoveMissingFiles() {
  for (int i = FileCount() - 1; i >= 0; --i) {
    // One deletion can take more than one entry with it. If five files shrink to three after index
    // 4, index 3 is passed over and the loop goes on at 2.
    if (i >= FileCount()) continue;
    TCustomInstallFile* file = Files(i);
    if (!vcl::FileExists(foundation::AddBackslash(file->IncludeFromDir()) + file->FileName())) delete file;
  }
}

}  // namespace engine
