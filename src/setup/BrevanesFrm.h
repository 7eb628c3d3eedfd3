// The setup program's main form TSetupFrm: the start screen with its feature lights and
// buttons, and the owner of the whole installation with the product's own handlers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/vcl/forms.h"
#include "platform/vcl/registry.h"

namespace vcl {
class TrhFramedLabel3D;
class TLEDCheck;
class TSmartImage;
class TLabel;
class TBitBtn;
class TTimer;
class TOpenDialog;
}  // namespace vcl

namespace engine {
class TCustomInstall;
class TInstallContainer;
class TFileContainer;
class TCustomInstallFile;
}  // namespace engine

namespace actions {
class TCustomInstallRegistry;
class TRegistryEntry;
}  // namespace actions

namespace setup {

// The code FinishSetup ends the program with: 255 from the form's creation on, 1 after
// the exit button, 0 after a good installation.
extern int SetupExitCode;
// An earlier version's uninstaller; empty when none was found.
extern std::string UninstallerPath;

// The main program's file name inside the product folder.
inline constexpr const char* kMainProgramName = "Sonabird32.exe";

class TInternetDLFrm;

class TSetupFrm : public vcl::TForm {
 public:
  VCL_DECLARE_CLASS()
  explicit TSetupFrm(vcl::TComponent* AOwner);
  ~TSetupFrm() override;

  // ---- Settings of the product, stored with the form ----
  std::string ProductWebPage;  // what the web label opens
  std::string ProductWebHost;  // named when the common controls cannot be had
  std::string AspiDownloadPage;

  // ---- State ----
  std::string PreviousUninstallCommand;
  bool InstallFailed = false;
  bool OnlineConfirmed = false;
  int ExplorerVerbAnswer = 0;  // 0 not asked, 1 Yes, 2 No
  bool UninstallerReplaced = false;

  // ---- The form and its controls ----
  void Loaded() override;
  void FormCreate(vcl::TObject* Sender);
  void FormResize(vcl::TObject* Sender);
  void FlashLEDTimer(vcl::TObject* Sender);
  void ExitBtnClick(vcl::TObject* Sender);
  void UnInstallBtnClick(vcl::TObject* Sender);
  void WWWLblClick(vcl::TObject* Sender);
  void FormClose(vcl::TObject* Sender, vcl::TCloseAction& Action);

  // ---- The install component's endings ----
  void Install1AfterNotifyGoodInstall(vcl::TObject* Sender);
  void Install1BeforeNotifyBadInstall(vcl::TObject* Sender);
  void Install1UserAbort(engine::TCustomInstall* Install, bool& QuitOut);

  // ---- Machine checks and the run ----
  void SetupBtnClick(vcl::TObject* Sender);
  bool CheckASPI();

  // ---- Registrations after a good installation ----
  void Install1BeforeNotifyGoodInstall(vcl::TObject* Sender);
  void UninstallEXEReplacing(engine::TCustomInstallFile* InstallFile);
  void UninstallEXEBeforeCopy(engine::TCustomInstallFile* InstallFile);
  void UninstallEXEAfterCopy(engine::TCustomInstallFile* InstallFile);
  void NetLocationBeforeLogin(vcl::TObject* Sender);
  void NetLocationDataReceived(vcl::TObject* Sender, const std::string& FileName, std::int64_t Bytes,
                               std::int64_t TotalBytes, std::int64_t FileSize, const void* Buffer);
  void COMCTL32updateAfterCopy(engine::TCustomInstallFile* InstallFile);

  // ---- Explorer verbs ----
  void reRegBeforeWriteEntry(actions::TCustomInstallRegistry* InstallRegistry, actions::TRegistryEntry* Entry,
                             bool& Continue);
  void MP3DecRegBeforeProcess(engine::TInstallContainer* Container);
  void MP3DecCMDRegAfterProcess(engine::TInstallContainer* Container);
  // The main program as the installation places it: the product folder + the program.
  std::string PlannedMainProgramPath();

  // The download window; nil until the first download.
  TInternetDLFrm* InternetDLFrm() const { return internetDLFrm_.get(); }

  // A component of the form by name and class; nil when the form holds none.
  template <class T>
  T* Find(const char* Name) const {
    return dynamic_cast<T*>(FindComponent(Name));
  }

 private:
  void PublishHandlers();
  void PublishVerbHandlers();
  void HideDownloadForm();
  void RestoreAutoPlayBackups(bool DeleteBackups);
  void TakeOverAutoPlay(const std::string& MainProgram);
  void WriteProductSettings();
  std::optional<std::string> LocateMainProgram();
  void DetachPsapi();
  bool CheckAdministrator();
  void CheckCommonControls();
  void CheckPsapi();
  void CheckScreen();
  void CheckProcessor();

  std::unique_ptr<TInternetDLFrm> internetDLFrm_;
  // Both buttons wait while a run or the uninstaller goes on.
  int busy_ = 0;
  friend class TBusyButtons;
};

// The proxy server the browser is set up with, else Default.
std::string GetIEProxyServer(const std::string& Default);

// The default value of a key below HKEY_CLASSES_ROOT as the handlers read it (a buffer
// of 254 bytes); nothing when the key or the value is missing or does not fit.
std::optional<std::string> ReadClassesRootDefault(const std::string& Key);

// Ends the program with Code once the message loop has done its current event (a modal
// window open meanwhile closes as cancelled).
void FinishSetup(int Code);

// Ends the program on a signal to end it (SIGTERM, SIGHUP, SIGINT), a run in progress
// stopped first; from the message loop (vcl::HandleEndRequests).
void EndOnRequest(int Signal);

// Registers the form's and its controls' classes for stored forms.
void RegisterSetupClasses();

// Takes the common-controls updater out of the installation Form holds, and the net location
// with it, so that the run downloads nothing.
void DetachCommonControlsUpdate(vcl::TComponent& Form);

namespace testing {
// The module-level state as the program starts.
void ResetSetupState();
}  // namespace testing

}  // namespace setup
