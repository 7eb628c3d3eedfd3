// The install component: the top file container of a run, its settings, its start-up
// when the form has been read, and the setup program's command line.
#pragma once

#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/cmp_TInstallContainer.h"
#include "engine/cmp_TInstall_sfx.h"
#include "engine/loader_folder.h"
#include "foundation/cmp_TTranslator.h"
#include "platform/vcl/classes.h"
#include "platform/vcl/forms.h"
#include "platform/win/datetime.h"
#include "platform/win/prefix.h"

namespace engine {

class IEInstallNetLocNil : public IEInstall {
 public:
  using IEInstall::IEInstall;
};
// Process was called while a run was going on; the running one goes on untouched.
class IEInstallRunning : public IEInstall {
 public:
  using IEInstall::IEInstall;
};

// The engine's key of install records, below HKEY_LOCAL_MACHINE.
inline constexpr const char* InstallRecordsKey = "\\SOFTWARE\\Kestrine\\Install";

// How the last run of the install component ended.
// ieProgramEnded: the program ended during the run (its window closed, a signal to end);
// the run stopped at its next step and ended with no tail, its record kept for the next run.
enum class TInstallEnding { ieNone, ieGood, ieRestart, ieUserAbort, ieError, ieProgramEnded };

// Build settings: only stored and read with the form.
class TBuildInfo : public vcl::TPersistent {
 public:
  VCL_DECLARE_CLASS()
  std::string AppName;
  std::string AppURL;
  std::string BuildDirectory = "c:\\build";
  std::string CredentialsFile;
  std::string OCXName = "kwsetup";
  std::string PrivateKeyFile;
  std::string URLPath;
  bool SignCode = false;
  void Assign(const vcl::TPersistent& Source) override;
};

// The product the run installs.
class TInstallInformation : public vcl::TPersistent {
 public:
  VCL_DECLARE_CLASS()
  std::string CompanyName = "My Company";
  std::string ProductName = "My product";
  std::string Version = "1.0";
  void Assign(const vcl::TPersistent& Source) override;
};

class TCustomInstall;
using TUserAbortEvent = std::function<void(TCustomInstall* Install, bool& QuitOut)>;
using TRebootWindowsEvent = std::function<void(TCustomInstall* Install, bool& Continue)>;
using TCleanupEvent = std::function<void(TCustomInstall* Install, bool& Continue)>;
using TBeforeRunFileEvent =
    std::function<void(TCustomInstall* Install, const std::string& FileToRun, bool& DefaultAction)>;

// Command-line switches in the order of their values.
enum class TSwitch { swBuild, swFloppies, swDebug, swSelfExtractor, swReboot, swSource, swCleanup };
using TSwitches = vcl::TSet<TSwitch>;
inline constexpr char SwitchLetters[] = "bfdersc";  // by TSwitch
inline constexpr int SwitchCount = 7;

class TCustomInstall : public TFileContainer, public IInstallComponent {
 public:
  VCL_DECLARE_CLASS()
  // The owner must be a form or a data module; one install component per program.
  explicit TCustomInstall(vcl::TComponent* AOwner);
  ~TCustomInstall() override;

  // ---- Settings ----
  bool RunAutomatic = true;
  bool Reboot = false;
  bool AutoMaximizeWindow() const { return autoMaximizeWindow_; }
  virtual void SetAutoMaximizeWindow(bool Value);
  bool HideMainForm() const { return hideMainForm_; }
  virtual void SetHideMainForm(bool Value);
  bool UseLoadingProgram() const { return useLoadingProgram_; }
  virtual void SetUseLoadingProgram(bool Value);
  virtual void SetDistributeType(TDistributeType Value);
  TBuildInfo& BuildInfo() { return buildInfo_; }
  virtual void SetBuildInfo(const TBuildInfo& Value) { buildInfo_.Assign(Value); }
  // 117 x 290 pixels; empty until the program carries its "INSTALLTHEME1" picture.
  vcl::TPictureData& DialogThemeBitmap() { return dialogThemeBitmap_; }
  virtual void SetDialogThemeBitmap(const vcl::TPictureData& Value) { dialogThemeBitmap_ = Value; }
  TInstallInformation& Information() { return information_; }
  const TInstallInformation& Information() const { return information_; }
  vcl::TStrings& PresetupFiles() { return presetupFiles_; }
  virtual void SetPresetupFiles(vcl::TStrings& List);
  virtual void AddPresetupFile(const std::string& Name, bool CheckDuplicate);
  void SetNetLocation(vcl::TComponent* Value) override;

  // ---- Events (fired by the run and its endings) ----
  vcl::TNotifyEvent OnAfterInitialized;
  vcl::TNotifyEvent OnBeforeReadArchiveInfo;
  vcl::TNotifyEvent OnAfterReadArchiveInfo;
  vcl::TNotifyEvent OnBeforeNotifyGoodInstall;
  vcl::TNotifyEvent OnAfterNotifyGoodInstall;
  vcl::TNotifyEvent OnBeforeNotifyBadInstall;
  vcl::TNotifyEvent OnAfterNotifyBadInstall;
  TUserAbortEvent OnUserAbort;
  TUserAbortEvent OnBeforeShutdown;
  TRebootWindowsEvent OnBeforeReboot;
  vcl::TNotifyEvent OnFailedReboot;
  TCleanupEvent OnBeforeCleanup;
  TBeforeRunFileEvent OnBeforeRunFile;

  // ---- Command line and start-up ----
  TSwitches Switches() const { return switches_; }
  const std::string& SwitchValues(TSwitch S) const { return switchValues_[static_cast<std::size_t>(S)]; }
  // Fills Switches and SwitchValues from the application's command line.
  virtual void ParseCommandLine();
  // The folder of the running program file, without trailing backslash.
  std::string GetSetupDir() const;
  // The setup program's file for the command after a restart.
  std::string GetSetupFileName();
  void SetInstallSource(const std::string& Value) { installSource_ = Value; }
  vcl::TCustomForm* MainForm() const { return mainForm_; }
  bool ActivationDone() const { return activationDone_; }
  void MainFormActivate(vcl::TObject* Sender);

  // The translator made for a form being designed that had none; freed when loaded.
  vcl::TComponent* AutoCreatedTranslator = nullptr;

  // ---- Run state ----
  bool RunningFlag = false;
  int UnfinishedCount = 0;
  std::string BatchFile;
  bool BatchWritten = false;
  // When the current or last run started; 0 before the first.
  win::TDateTime InstallStartTime = 0;
  TInstallEnding Ending() const { return ending_; }

  // ---- Archive information and the remote file list ----
  // Size, date and version of every install file, once per program run: from the local
  // archive headers, then for the net distributions from the server's "filelist.lst".
  void ReadArchiveInfo() override;
  // Writes "filelist.lst" of the install files packed in this build into the net folder.
  virtual void WriteFileList();
  // Gives the first install file of that name (in any letter case) the record's values.
  void ApplyFileRecord(const std::string& ComponentName, const std::string& FileVersion, std::int32_t FileSize,
                       double FileDate);

  // ---- The run and its endings ----
  // The whole installation; raises on failure, which the exception handler finishes.
  void Process() override;
  virtual void NotifyGoodInstall();
  virtual void NotifyBadInstall();
  // Asks OnUserAbort whether a cancel may end the run.
  virtual bool UserAbort();
  // Ends the program once OnBeforeShutdown agrees.
  virtual void Shutdown();
  // Removes the loader's temporary copy of the setup program ("-c").
  virtual void Cleanup();
  virtual void RunFilesAfterInstall();
  void RebootWindows();
  // The application's exception handler for the whole life of the program.
  virtual void HandleException(vcl::TObject* Sender, std::exception_ptr E);
  // A run through the loading program needs the "-s" folder; IEInstall when missing.
  void RequireLoaderSource() const;

  // ---- Install record and after-restart work ----
  // Key: the full key of this program file's record, or empty.
  virtual void FindInstallRecord(bool CreateIfMissing, std::string& Key);
  // Removes the record, the archives it names and the engine keys left empty.
  virtual void DeleteInstallRecord();
  virtual void ReadUnfinished(vcl::TStrings& List);
  virtual void ClearUnfinished();
  // The command that starts this program again after the restart.
  std::string RunOnceCommand();
  virtual void RegisterRunOnce();
  // The "-r" run: finishes what waited for the restart, then the good-install tail.
  void ResumeAfterReboot() override;
  void SaveLanguage();
  foundation::TKtrnLanguage LoadSavedLanguage();

  // ---- Building the distribution (cmp_TInstall_build.cpp) ----
  // The "-b" run: builds into the folder that the first line of "BUILD.INF" beside the
  // program names; shows any error and ends the program.
  virtual void BuildFromBuildInf();
  // Builds into BuildDir from the setup program file SetupExe; SelfExtract asks for the
  // self-extracting "setup.exe".
  virtual void Build(const std::string& SetupExe, const std::string& BuildDir, bool SelfExtract);
  // Puts "setup.exe" (or the setup program) and "setup.1" into the build folder.
  virtual void CopyInstallApp(const std::string& BuildDir, const std::string& SetupExe);
  // Writes "setup.1": the setup program first, then the pre-setup files.
  virtual void CreateSetupArchive(const std::string& BuildDir, const std::string& SetupExe);
  // Clears every install file's build state, then packs as the file container does.
  void Compress(TCompressOptions Options) override;

  // ---- Floppy transfer (cmp_TInstall_floppies.cpp) ----
  // Splits the self-extracting distribution onto floppy disks in Drive; shows any error
  // and ends the program.
  virtual void TransferToFloppies(const std::string& Drive);
  void FloppyNewDisk(compressor::TKtrnCompress& Sender, int DiskNumber, std::string& Path);
  void FloppyStatus(compressor::TKtrnCompress& Sender, const compressor::TlzhFileStats& Stats);

  // ---- IInstallComponent ----
  bool Running() const override { return RunningFlag; }
  TDistributeType DistributeType() const override { return distributeType_; }
  std::string ProductName() const override { return information_.ProductName; }
  TFileContainer& AsFileContainer() override { return *this; }
  TInstallContainer& AsContainer() override { return *this; }
  std::string InstallSource() const override { return installSource_; }
  bool HasSwitch(char Letter) const override;
  std::string SwitchValue(char Letter) const override;
  void SetReboot(bool Value) override { Reboot = Value; }
  // Adds Name with its code to the install record's after-restart list.
  void AddUnfinished(const std::string& Name, int Code) override;

  bool NeedsNetLocation() override { return TFileContainer::NeedsNetLocation(); }
  void Loaded() override;
  void Notification(vcl::TComponent* AComponent, vcl::TOperation Operation) override;

 private:
  void ClearSwitches();
  void CreateDesignTranslator(vcl::TComponent& AOwner);
  void CheckDebugSource() const;
  void FindMainForm();
  void PickInstallType();
  void HookMainForm();
  void GiveBackActivation();
  void AddToSetupArchive(const std::string& BuildDir, const std::string& Path, compressor::TlzhCommand Command);
  void WriteNetDigests(const std::string& BuildDir);
  void CopyFloppyParts(const std::string& SelfExtractor, const TSfxTrailer& Trailer, const std::string& Drive);
  void CopyMainArchiveToDisks(const std::string& SelfExtractor, const TSfxTrailer& Trailer, const std::string& Drive);
  void ReadRemoteFileList();

  void StartRun();
  void TakeRunLock();
  // The run lock is held: taken by the run, or by the setup program for its whole run.
  bool HoldsRunLock() const;
  // Throws IEInstall when an installation waits for its resume after the restart.
  void RefuseWhileResumeWaits();
  void Checkpoint();
  void UseSelfExtractorArchive();
  bool EndForRestart();
  void GoodInstallTail();
  void FinishFailedRun(std::exception_ptr E);
  void EndWithProgram();
  void StartCleanupBatch();
  void RemoveLoaderFolder();
  void RemoveDeadCleanupBatches();
  bool IsLoaderFolder(const std::string& Folder) const;
  std::string KeepLoaderFolderForResume();
  void ResumeEntry(const std::string& Entry);

  TInstallEnding ending_ = TInstallEnding::ieNone;
  // Held from the start of a run (or of the resume) to its ending.
  std::optional<win::PrefixRunLock> runLock_;

  TSwitches switches_;
  std::array<std::string, SwitchCount> switchValues_;
  std::string installSource_;
  vcl::TCustomForm* mainForm_ = nullptr;
  bool mainFormNotifies_ = false;  // another form than the owner: it tells when it goes
  vcl::TNotifyEvent savedOnActivate_;
  bool activationHooked_ = false;
  bool activationDone_ = false;
  bool exceptionHookSet_ = false;
  bool autoMaximizeWindow_ = true;
  bool hideMainForm_ = false;
  bool useLoadingProgram_ = true;
  TDistributeType distributeType_ = TDistributeType::dtTraditional;
  TBuildInfo buildInfo_;
  vcl::TPictureData dialogThemeBitmap_;
  TInstallInformation information_;
  vcl::TStringList presetupFiles_;
  // The install files of "setup.1": they have no owner and live as long as the component.
  std::vector<std::unique_ptr<TCustomInstallFile>> setupArchiveFiles_;
};

// The install component as stored forms name it.
class TInstall : public TCustomInstall {
 public:
  VCL_DECLARE_CLASS()
  using TCustomInstall::TCustomInstall;
};

// The install component of the process; nil without one.
TCustomInstall* TheCustomInstall();

// The user's cancel of the whole run (the copy window's Cancel): every extraction, packing,
// copy and download stops at its next block and the run ends as a user abort.
void CancelInstallRun();
// The program ends during a run (the main form's close, a signal to end): the run stops as
// at a cancel, but ends without the user abort's tail, so its install record and downloads
// stay for the next run, as after an error.
void EndInstallRun();

// Why Setup cannot take the run lock of the prefix named PrefixName: who holds it, or what failed.
IEInstall RunLockRefusal(const win::PrefixRunLock& Lock, const std::string& PrefixName);

// Path in double quotes for a command line the command interpreter reads; nothing when the
// path holds what would change the command even in quotes (a quote, "%", a line break).
std::optional<std::string> QuotedForCommand(const std::string& Path);
// The command interpreter's line that removes Folder with all it holds: "DELTREE" on the
// Windows 95 family, "RMDIR /S" on the NT family, without asking when Quiet; nothing when
// Folder cannot be quoted safely.
std::optional<std::string> RemoveTreeCommand(const std::string& Folder, bool Quiet);

}  // namespace engine
