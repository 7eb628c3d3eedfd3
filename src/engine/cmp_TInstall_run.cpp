// The installation run of the install component and its endings: good, restart, user
// abort and error, with the clean-up of the loader's temporary copy and the restart of Windows.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/cmp_TInstall.h"
#include "engine/cmp_TInstallContainer_installfile.h"
#include "engine/cmp_TInstall_build.h"
#include "engine/engine_CleanupBatch.h"
#include "foundation/cmp_TTranslator.h"
#include "foundation/exceptions_Kestrine.h"
#include "foundation/routines_API.h"
#include "foundation/routines_Strings.h"
#include "netlocation/cmp_TNetInstallLocation.h"
#include "platform/vcl/sysutils.h"
#include "platform/win/atomic_file.h"
#include "platform/win/codepage.h"
#include "platform/win/files.h"
#include "platform/win/prefix.h"
#include "platform/win/programs.h"
#include "platform/win/registry.h"
#include "platform/win/restart.h"

namespace engine {

namespace {

// Sent before the wizard, in this order; -980 makes the wizard show its pages.
constexpr int kStartCodes[] = {-986, -976, -975, ncWelcome, -981, -977, ncBeforeInstallDialogs};

// Batch is a clean-up batch as Cleanup writes it whose program and folder are gone: all it
// would still do is erase itself.
bool IsSpentCleanupBatch(const std::string& Batch, const std::string& Text) {
  const std::optional<cleanup_batch::Targets> targets = cleanup_batch::Parse(Batch, Text);
  return targets && !vcl::FileExists(targets->program) && !vcl::DirectoryExists(targets->folder);
}

template <class E>
bool Is(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const E&) {
    return true;
  } catch (...) {
    return false;
  }
}

// The steps of Windows NT's restart: the shutdown privilege first.
bool EnableShutdownPrivilege() {
  win::HANDLE token = 0;
  if (!win::OpenProcessToken(win::GetCurrentProcess(), win::TOKEN_ADJUST_PRIVILEGES | win::TOKEN_QUERY, token))
    return false;
  win::TOKEN_PRIVILEGES privileges;
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = win::SE_PRIVILEGE_ENABLED;
  const bool enabled = win::LookupPrivilegeValue(nullptr, win::SE_SHUTDOWN_NAME, privileges.Privileges[0].Luid) &&
                       win::AdjustTokenPrivileges(token, false, privileges);
  win::CloseHandle(token);
  return enabled;
}

bool RestartWindows() {
  int version = 4;
  try {
    version = foundation::GetWindowsVersion();
  } catch (const vcl::Exception&) {
    return false;  // a version that cannot be asked is no Windows that restarts
  }
  switch (version) {
    case 1:
      return win::ExitWindowsEx(win::EWX_REBOOT, 0);
    case 2:
      return EnableShutdownPrivilege() && win::ExitWindowsEx(win::EWX_REBOOT, 0);
    default:
      return false;
  }
}

}  // namespace

// ---- The run ----

void TCustomInstall::StartRun() {
  InstallStartTime = win::Now();
  BeginRegistrationRetries();
  // A cancel of an earlier run must not end this one at its first block.
  ClearRunAbort();
  GlobalCompressor().Abort = false;
  netlocation::NetInstallAborted() = false;
  UnfinishedCount = 0;
  BatchWritten = false;
  ending_ = TInstallEnding::ieNone;
  // This run's ending decides what the program reports, not an earlier run's.
  vcl::Application().ExitCode = 0;
  RunningFlag = true;
}

void TCustomInstall::Process() {
  if (RunningFlag) throw IEInstallRunning("An installation is already running");
  // Every value the run logs is written at once; the disk is waited for once, at the end.
  const win::TDeferredSync syncs;
  StartRun();
  // Nothing is installed into a prefix that cannot take it whole.
  win::CurrentPrefix().RequireUsable();
  TakeRunLock();
  RemoveDeadCleanupBatches();
  RequireLoaderSource();
  std::string key;
  FindInstallRecord(true, key);
  InstallContainerUnit().InstallRecordKey = key;
  // Without a record the run goes on; only after-restart work then fails.
  if (!key.empty()) ClearUnfinished();
  Checkpoint();
  if (HasSwitch('e')) UseSelfExtractorArchive();
  ReadArchiveInfo();
  if (OnAfterInitialized) OnAfterInitialized(this);
  for (int code : kStartCodes) Broadcast(this, code, nullptr);
  {
    const TRunRegistrations registrations;
    TFileContainer::Process();
    RetryFailedRegistrations();
  }
  if (UnfinishedCount > 0 || Reboot) RegisterRunOnce();
  Checkpoint();
  if (EndForRestart()) return;
  GoodInstallTail();
}

// Two runs in one prefix, or a run and an uninstall, would interleave their uninstall logs
// and registry writes: the second one ends as a failed run before it writes anything. The
// setup program holds the lock from its start; a run in it finds it held.
void TCustomInstall::TakeRunLock() {
  if (runLock_) return;
  const std::filesystem::path& root = win::CurrentPrefix().Root();
  if (win::ProgramRunLock::Holds(root)) return;
  runLock_.emplace(root);
  if (runLock_->state() == win::PrefixRunLock::State::Held) return;
  const IEInstall refusal = RunLockRefusal(*runLock_, win::ToWindowsPath(root));
  runLock_.reset();
  throw refusal;
}

bool TCustomInstall::HoldsRunLock() const {
  return runLock_ || win::ProgramRunLock::Holds(win::CurrentPrefix().Root());
}

IEInstall RunLockRefusal(const win::PrefixRunLock& Lock, const std::string& PrefixName) {
  const std::optional<win::PrefixRunLock::Runner> holder = Lock.holder();
  if (Lock.state() == win::PrefixRunLock::State::Busy && holder == win::PrefixRunLock::Runner::Restart)
    return IEInstall(
        "The work of a restart of Windows is being done in the Windows prefix %s. Wait until it has ended, then start "
        "Setup again.",
        PrefixName);
  if (Lock.state() == win::PrefixRunLock::State::Busy && holder == win::PrefixRunLock::Runner::Uninstall)
    return IEInstall(
        "The uninstall program is removing a product from the Windows prefix %s. Wait until it has ended, then start "
        "Setup again.",
        PrefixName);
  if (Lock.state() == win::PrefixRunLock::State::Busy)
    return IEInstall(
        "Another installation is running in the Windows prefix %s. Wait until it has ended, then start Setup again.",
        PrefixName);
  const std::string lockFile = PrefixName + "\\" + win::RunLockFile;
  // Another user's prefix, or one mounted read-only: no question can help, nothing there can be
  // installed.
  if (Lock.error() == EACCES || Lock.error() == EPERM || Lock.error() == EROFS)
    return IEInstall(
        "Setup cannot write into the Windows prefix %s (%s): %s. It can install nothing there: start Setup with a "
        "prefix that you may write (WINEPREFIX).",
        PrefixName, lockFile, std::strerror(Lock.error()));
  return IEInstall("Setup could not lock the Windows prefix %s for its installation (%s): %s", PrefixName, lockFile,
                   std::strerror(Lock.error()));
}

// The main archive lies inside the self-extracting program, where its trailer says.
void TCustomInstall::UseSelfExtractorArchive() {
  TSfxTrailer trailer;
  ReadSfxTrailer(GetFullArchiveFile(), trailer);
  GlobalCompressor().Offset = trailer.FilesStart;
}

bool TCustomInstall::EndForRestart() {
  const bool wasReboot = Reboot;
  if (Reboot) Broadcast(this, ncReboot, nullptr);
  if (Reboot && OnBeforeReboot) OnBeforeReboot(this, Reboot);
  if (Reboot) {
    SaveLanguage();
    RebootWindows();
    vcl::Application().Terminate();
  }
  if (!wasReboot) return false;
  // The run after the restart finishes the installation; until then it is not a success.
  ending_ = TInstallEnding::ieRestart;
  vcl::Application().ExitCode = 1;
  vcl::Application().Terminate();
  // Wine's restart hands the lock to the resume it starts: no other program comes between.
  if (runLock_) win::KeepRunLockForRestart(std::move(*runLock_));
  runLock_.reset();
  return true;
}

void TCustomInstall::GoodInstallTail() {
  NotifyGoodInstall();
  Cleanup();
  DeleteInstallRecord();
  Checkpoint();
  if (RunAutomatic) Shutdown();
  RunFilesAfterInstall();
  ending_ = TInstallEnding::ieGood;
  RunningFlag = false;
  runLock_.reset();
}

// What the run has written to the registry so far reaches the disk (or the prefix's
// running Wine server): a crash after this loses none of it.
void TCustomInstall::Checkpoint() { win::FlushRegistry(); }

// ---- Endings ----

void TCustomInstall::NotifyGoodInstall() {
  if (OnBeforeNotifyGoodInstall) OnBeforeNotifyGoodInstall(this);
  Broadcast(this, ncGoodInstall, nullptr);
  Broadcast(this, ncAfterGoodInstallDialogs, nullptr);
  if (OnAfterNotifyGoodInstall) OnAfterNotifyGoodInstall(this);
}

void TCustomInstall::NotifyBadInstall() {
  if (OnBeforeNotifyBadInstall) OnBeforeNotifyBadInstall(this);
  Broadcast(this, ncBadInstall, nullptr);
  Broadcast(this, ncAfterBadInstallDialogs, nullptr);
  if (OnAfterNotifyBadInstall) OnAfterNotifyBadInstall(this);
}

bool TCustomInstall::UserAbort() {
  bool quitOut = true;
  if (OnUserAbort) OnUserAbort(this, quitOut);
  return quitOut;
}

void TCustomInstall::Shutdown() {
  bool quitOut = true;
  if (OnBeforeShutdown) OnBeforeShutdown(this, quitOut);
  if (quitOut) vcl::Application().Terminate();
}

void TCustomInstall::HandleException(vcl::TObject* Sender, std::exception_ptr E) {
  (void)Sender;
  if (!RunningFlag || Is<IEInstallRunning>(E)) {
    vcl::Application().ShowException(E);
    return;
  }
  RunningFlag = false;
  FinishFailedRun(E);
}

void TCustomInstall::FinishFailedRun(std::exception_ptr E) {
  const bool userAbort = Is<foundation::EAIUserAbort>(E);
  if (userAbort && InstallContainerUnit().ProgramEnding) {
    EndWithProgram();
    return;
  }
  ending_ = userAbort ? TInstallEnding::ieUserAbort : TInstallEnding::ieError;
  // Whoever ends the program now must not report it as a good installation; a code the
  // program chose for its end while the run went on (a close of its window) stays.
  if (vcl::Application().ExitCode == 0) vcl::Application().ExitCode = 1;
  // The failure may be the disk itself: a step of the ending that fails too must not keep
  // the others, above all the run's own message, from the user.
  bool stepFailed = false;
  const auto step = [&stepFailed](const auto& action) {
    try {
      action();
    } catch (...) {
      stepFailed = true;
    }
  };
  step([this] { Checkpoint(); });
  step([this] { NotifyBadInstall(); });
  if (userAbort) {
    step([this] { Cleanup(); });
    step([this] { DeleteInstallRecord(); });
    step([this] { Checkpoint(); });
    if (RunAutomatic) step([this] { Shutdown(); });
  } else {
    // The record and its downloaded archives stay for the next run of this program.
    step([&E] { vcl::Application().ShowException(E); });
    step([this] { Shutdown(); });
  }
  runLock_.reset();
  if (stepFailed && RunAutomatic) vcl::Application().Terminate();
}

// The program is ending: nothing is shown or asked any more, and the install record with
// its downloads stays, so the next run of this program takes over what this one fetched.
void TCustomInstall::EndWithProgram() {
  ending_ = TInstallEnding::ieProgramEnded;
  if (vcl::Application().ExitCode == 0) vcl::Application().ExitCode = 1;
  try {
    Checkpoint();
  } catch (...) {
    // What the journal holds already is folded at the next start.
  }
  runLock_.reset();
  vcl::Application().Terminate();
}

// ---- Clean-up of the loader's copy ----

// Only a folder the loader made for itself may go: it holds the loader's marker and is
// not a drive's root.
bool TCustomInstall::IsLoaderFolder(const std::string& Folder) const {
  const std::string path = win::NormalizeWindowsPath(Folder);
  if (path.size() <= 3) return false;
  return vcl::FileExists(foundation::AddBackslash(path) + LoaderFolderMarker);
}

void TCustomInstall::Cleanup() {
  if (!useLoadingProgram_ || HasSwitch('d') || !HasSwitch('c') || IsDesigning()) return;
  const std::string folder = GetSetupDir();
  if (!IsLoaderFolder(folder)) return;
  bool proceed = true;
  if (OnBeforeCleanup) OnBeforeCleanup(this, proceed);
  if (!proceed) return;
  for (int i = 0; i < presetupFiles_.Count(); ++i)
    win::DeleteFile(foundation::AddBackslash(folder) + vcl::ExtractFileName(presetupFiles_.Get(i)));

  const std::string batch = vcl::ChangeFileExt(foundation::GetTempFile(false), ".bat");
  // A path that would change what the batch does is never written into it; the copy stays.
  for (const std::string& path : {vcl::Application().ParamStr(0), folder, batch})
    if (!QuotedForCommand(path)) return;
  const std::string text = cleanup_batch::Text(
      vcl::Application().ParamStr(0), cleanup_batch::RemoveTreeVerb(foundation::GetWindowsVersion() == 1, true), folder,
      batch);
  win::File file = win::File::Open(batch, win::OpenMode::CreateNew);
  // Without its batch the copy only stays behind: the installation itself is done.
  if (!file.IsOpen() || file.Write(text.data(), text.size()) != text.size()) return;
  file.Close();
  BatchFile = batch;
  BatchWritten = true;
}

// A run killed after it wrote its clean-up batch never started or removed it, and the loader
// removed the copy and folder the batch was for: nothing would ever remove it.
void TCustomInstall::RemoveDeadCleanupBatches() {
  const std::string temp = foundation::AddBackslash(win::GetTempPath());
  const std::optional<std::filesystem::path> folder = win::ResolvePath(temp);
  if (!folder) return;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(*folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = win::Utf8ToAnsi(it->path().filename().string());
    if (!cleanup_batch::IsBatchName(name)) continue;
    const std::string batch = temp + name;
    win::File file = win::File::Open(batch, win::OpenMode::Read);
    const std::int64_t size = file.IsOpen() ? file.Size() : -1;
    if (size <= 0 || size > static_cast<std::int64_t>(cleanup_batch::kMaxSize)) continue;
    std::string text(static_cast<std::size_t>(size), '\0');
    const bool read = file.Read(text.data(), text.size()) == text.size();
    file.Close();
    if (read && IsSpentCleanupBatch(batch, text)) win::DeleteFile(batch);
  }
}

void TCustomInstall::StartCleanupBatch() {
  if (win::WinExec(win::Quoted(BatchFile), win::SW_HIDE) > 31) return;
  // Nothing would ever run a batch that did not start (no Wine): it would only stay
  // behind, and so would the folder when no loader waits to remove it (the run after a
  // restart). Its work is done here; this system lets a running program's file go.
  win::DeleteFile(BatchFile);
  RemoveLoaderFolder();
}

void TCustomInstall::RemoveLoaderFolder() {
  const std::string folder = GetSetupDir();
  if (!IsLoaderFolder(folder)) return;
  if (const std::optional<std::filesystem::path> path = win::ResolvePath(folder)) {
    std::error_code ec;
    std::filesystem::remove_all(*path, ec);
  }
}

std::optional<std::string> QuotedForCommand(const std::string& Path) {
  // Inside quotes the interpreter still ends the word at a quote, expands "%" and ends
  // the line at a line break.
  for (const char c : Path)
    if (c == '"' || c == '%' || static_cast<unsigned char>(c) < 0x20) return std::nullopt;
  return win::Quoted(Path);
}

std::optional<std::string> RemoveTreeCommand(const std::string& Folder, bool Quiet) {
  const std::optional<std::string> folder = QuotedForCommand(Folder);
  if (!folder) return std::nullopt;
  return cleanup_batch::RemoveTreeVerb(foundation::GetWindowsVersion() == 1, Quiet) + *folder;
}

void CancelInstallRun() {
  CancelRun();
  GlobalCompressor().Abort = true;
  netlocation::NetInstallAborted() = true;
}

void EndInstallRun() {
  InstallContainerUnit().ProgramEnding = true;
  CancelInstallRun();
}

// ---- After the installation ----

void TCustomInstall::RunFilesAfterInstall() {
  // A handler may free files; those that left the list are passed over.
  const TCustomInstallFileList& list = InstallFileList();
  const std::vector<TCustomInstallFile*> files(list.begin(), list.end());
  for (TCustomInstallFile* file : files) {
    if (!list.Contains(file) || !file->RunAfterInstall || !file->Include) continue;
    const std::string path = file->GetDestFileName();
    bool defaultAction = true;
    if (OnBeforeRunFile) OnBeforeRunFile(this, path, defaultAction);
    if (defaultAction) win::WinExec(win::Quoted(path), win::SW_SHOW);
  }
}

void TCustomInstall::RebootWindows() {
  if (RestartWindows()) return;
  if (OnFailedReboot) {
    OnFailedReboot(this);
    return;
  }
  vcl::Application().ShowException(std::make_exception_ptr(
      vcl::Exception(foundation::TranslateEnglishText("Could not reboot windows. Please manually reboot windows."))));
}

}  // namespace engine
