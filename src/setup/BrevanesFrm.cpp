// The main form: its start, layout, feature lights, the earlier version's uninstaller,
// the exit and web links, the install component's endings and the end of the program.
#include "setup/BrevanesFrm.h"

#include <cstdio>
#include <exception>
#include <utility>

#include "actions/cmp_TInstallRegistry.h"
#include "dialogs/cmp_TBackDrop.h"
#include "engine/cmp_TInstall.h"
#include "engine/cmp_TInstallContainer_installfile.h"
#include "foundation/cmp_TTranslator.h"
#include "foundation/routines_API.h"
#include "netlocation/cmp_TNetInstallLocation.h"
#include "platform/vcl/buttons.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/extra_controls.h"
#include "platform/vcl/stdctrls.h"
#include "platform/vcl/sysutils.h"
#include "platform/win/files.h"
#include "platform/win/prefix.h"
#include "platform/win/programs.h"
#include "platform/win/registry.h"
#include "setup/AutoPlayKeys.h"
#include "setup/BrevanesFrm_internal.h"
#include "setup/Globalv.h"
#include "setup/InetDLFrm.h"
#include "setup/LanguageTables.h"
#include "setup/Win95.h"
#include "setup/plimbIniFile.h"

namespace setup {

int SetupExitCode = 255;
std::string UninstallerPath;

namespace {

constexpr const char* kOldUninstaller = "C:\\Quorvane\\Sonabird\\UNINST~1.EXE";
constexpr const char* kFixedUninstaller = "C:\\Quorvane\\Sonabird\\UNINSTal.EXE";
constexpr const char* kUninstallKeys = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// Switches auto-size off and on, so the control takes the size of its content again.
template <class C>
void Remeasure(C* Control) {
  if (!Control) return;
  Control->SetAutoSize(false);
  Control->SetAutoSize(true);
}

void Grow(vcl::TControl* Control, int Width, int Height) {
  Control->SetBounds(Control->Left(), Control->Top(), Control->Width() + Width, Control->Height() + Height);
}

}  // namespace

bool NamesExistingFile(const std::string& Path) {
  // Windows drops the blanks that end a path's last name; the registry's command keeps one.
  std::string path = Path;
  while (!path.empty() && path.back() == ' ') path.pop_back();
  // A file that waits to be deleted at the next start is gone: Wine's start deletes it
  // before anything could run it.
  return !path.empty() && vcl::FileExists(path) && !win::DeletedAtRestart(path);
}

std::optional<std::string> ReadClassesRootDefault(const std::string& Key) {
  constexpr int kValueBuffer = 254;
  vcl::TRegistry registry;
  registry.SetRootKey(win::HKEY_CLASSES_ROOT);
  if (!registry.OpenKeyReadOnly(Key)) return std::nullopt;
  vcl::TRegDataInfo info;
  if (!registry.GetDataInfo("", info)) return std::nullopt;
  if (info.RegData != vcl::TRegDataType::rdString && info.RegData != vcl::TRegDataType::rdExpandString)
    return std::nullopt;
  std::string value = registry.ReadString("");
  if (static_cast<int>(value.size()) + 1 > kValueBuffer) return std::nullopt;
  return value;
}

void WriteClassesRootDefault(const std::string& Key, const std::string& Value) {
  std::string key = Key;
  while (!key.empty() && key.back() == '\\') key.pop_back();
  vcl::TRegistry registry;
  registry.SetRootKey(win::HKEY_CLASSES_ROOT);
  if (registry.OpenKey(key, true)) registry.WriteString("", Value);
}

// ---- Buttons while something runs ----

TBusyButtons::TBusyButtons(TSetupFrm& Form, bool RestoreUninstall) : form_(Form), restoreUninstall_(RestoreUninstall) {
  auto* setupBtn = form_.Find<vcl::TBitBtn>("SetupBtn");
  auto* uninstallBtn = form_.Find<vcl::TBitBtn>("UnInstallBtn");
  setupWasEnabled_ = setupBtn && setupBtn->Enabled();
  uninstallWasEnabled_ = uninstallBtn && uninstallBtn->Enabled();
  if (setupBtn) setupBtn->SetEnabled(false);
  if (uninstallBtn) uninstallBtn->SetEnabled(false);
  ++form_.busy_;
}

TBusyButtons::~TBusyButtons() {
  --form_.busy_;
  if (auto* setupBtn = form_.Find<vcl::TBitBtn>("SetupBtn"); setupBtn && setupWasEnabled_) setupBtn->SetEnabled(true);
  if (auto* uninstallBtn = form_.Find<vcl::TBitBtn>("UnInstallBtn");
      uninstallBtn && restoreUninstall_ && uninstallWasEnabled_ && NamesExistingFile(UninstallerPath))
    uninstallBtn->SetEnabled(true);
}

// ---- The form ----

const vcl::TClassInfo& TSetupFrm::StaticClass() {
  using T = TSetupFrm;
  static const vcl::TClassInfo info = vcl::TClassBuilder<T>("TSetupFrm", &vcl::TForm::StaticClass())
                                          .Field("ProductWebPage", &T::ProductWebPage)
                                          .Field("ProductWebHost", &T::ProductWebHost)
                                          .Field("AspiDownloadPage", &T::AspiDownloadPage)
                                          .Build();
  return info;
}

TSetupFrm::TSetupFrm(vcl::TComponent* AOwner) : vcl::TForm(AOwner) {
  PublishHandlers();
  PublishVerbHandlers();
}

TSetupFrm::~TSetupFrm() { BeginDestroy(); }

void TSetupFrm::PublishHandlers() {
  using vcl::TNotifyEvent;
  const auto notify = [this](const char* name, void (TSetupFrm::*handler)(vcl::TObject*)) {
    PublishMethod<TNotifyEvent>(name, [this, handler](vcl::TObject* Sender) { (this->*handler)(Sender); });
  };
  notify("FormCreate", &TSetupFrm::FormCreate);
  notify("FormResize", &TSetupFrm::FormResize);
  notify("FlashLEDTimer", &TSetupFrm::FlashLEDTimer);
  notify("ExitBtnClick", &TSetupFrm::ExitBtnClick);
  notify("UnInstallBtnClick", &TSetupFrm::UnInstallBtnClick);
  notify("WWWLblClick", &TSetupFrm::WWWLblClick);
  notify("SetupBtnClick", &TSetupFrm::SetupBtnClick);
  notify("Install1AfterNotifyGoodInstall", &TSetupFrm::Install1AfterNotifyGoodInstall);
  notify("Install1BeforeNotifyBadInstall", &TSetupFrm::Install1BeforeNotifyBadInstall);
  notify("Install1BeforeNotifyGoodInstall", &TSetupFrm::Install1BeforeNotifyGoodInstall);
  notify("NetLocationBeforeLogin", &TSetupFrm::NetLocationBeforeLogin);
  PublishMethod<vcl::TCloseEvent>(
      "FormClose", [this](vcl::TObject* Sender, vcl::TCloseAction& Action) { FormClose(Sender, Action); });
  PublishMethod<engine::TUserAbortEvent>("Install1UserAbort", [this](engine::TCustomInstall* Install, bool& QuitOut) {
    Install1UserAbort(Install, QuitOut);
  });
  const auto fileEvent = [this](const char* name, void (TSetupFrm::*handler)(engine::TCustomInstallFile*)) {
    PublishMethod<engine::TInstallFileNotifyEvent>(
        name, [this, handler](engine::TCustomInstallFile* File) { (this->*handler)(File); });
  };
  fileEvent("UninstallEXEReplacing", &TSetupFrm::UninstallEXEReplacing);
  fileEvent("UninstallEXEBeforeCopy", &TSetupFrm::UninstallEXEBeforeCopy);
  fileEvent("UninstallEXEAfterCopy", &TSetupFrm::UninstallEXEAfterCopy);
  fileEvent("COMCTL32updateAfterCopy", &TSetupFrm::COMCTL32updateAfterCopy);
  PublishMethod<netlocation::TDataReceivedEvent>(
      "NetLocationDataReceived", [this](vcl::TObject* Sender, const std::string& FileName, std::int64_t Bytes,
                                        std::int64_t TotalBytes, std::int64_t FileSize, const void* Buffer) {
        NetLocationDataReceived(Sender, FileName, Bytes, TotalBytes, FileSize, Buffer);
      });
}

void TSetupFrm::FormCreate(vcl::TObject* Sender) {
  (void)Sender;
  SetupExitCode = 255;
  SetTop(0);
  SetLeft(0);
  for (int i = 0; i < ComponentCount(); ++i) {
    if (auto* led = dynamic_cast<vcl::TLEDCheck*>(Components(i))) led->SetChecked(false);
    if (auto* label = dynamic_cast<vcl::TrhFramedLabel3D*>(Components(i))) Remeasure(label);
  }
  PreviousUninstallCommand.clear();
  if (vcl::FileExists(kOldUninstaller) &&
      vcl::MessageBox("Before installing this version of Sonabird, the previous version must be uninstalled. Run the "
                      "uninstall program now?",
                      "Must UnInstall", vcl::MB_YESNO | vcl::MB_ICONWARNING) == vcl::IDYES) {
    UninstallerPath = kOldUninstaller;
    UnInstallBtnClick(this);
  }
  UninstallerPath = kFixedUninstaller;
  if (!vcl::FileExists(UninstallerPath) && IsWin95OrNT()) {
    vcl::TRegistry registry;
    registry.SetRootKey(win::HKEY_LOCAL_MACHINE);
    if (registry.OpenKeyReadOnly(std::string(kUninstallKeys) + "Sonabird")) {
      PreviousUninstallCommand = registry.ReadString("UninstallString");
      // The program ends with the blank after the first ".exe "; the arguments follow.
      const auto end = PreviousUninstallCommand.find(".exe ");
      UninstallerPath = end == std::string::npos ? std::string() : PreviousUninstallCommand.substr(0, end + 5);
    } else if (registry.OpenKeyReadOnly(std::string(kUninstallKeys) + "Sonabird32")) {
      PreviousUninstallCommand = registry.ReadString("UninstallString");
      // The command names the uninstaller (quoted) and then the product: the program is the file.
      const std::optional<win::ProgramCommand> command = win::ParseProgramCommand(PreviousUninstallCommand);
      UninstallerPath = command ? command->program : std::string();
    }
  }
  if (!NamesExistingFile(UninstallerPath)) {
    TplimbIniFile settings("Sonabird.ini");
    UninstallerPath = settings.ReadString("Global", "UnInstallFileName", "");
  }
  if (NamesExistingFile(UninstallerPath)) {
    if (auto* button = Find<vcl::TBitBtn>("UnInstallBtn")) button->SetEnabled(true);
  } else {
    PreviousUninstallCommand.clear();
  }
  if (auto* label = Find<vcl::TLabel>("WWWLbl")) label->SetCursor(crHandPointer);
  InstallFailed = false;
}

// The form is loaded before the components it holds, so the translator has its tables
// when the install component's load step resumes a run in the saved language.
void TSetupFrm::Loaded() {
  vcl::TForm::Loaded();
  // The product's sixteen tables are compiled in rather than stored with the form.
  if (auto* translator = Find<foundation::TTranslator>("MainTranslator")) LoadLanguageTables(*translator);
}

void TSetupFrm::FormResize(vcl::TObject* Sender) {
  (void)Sender;
  auto* feature2 = Find<vcl::TrhFramedLabel3D>("Feature2");
  if (!feature2) return;
  Remeasure(feature2);
  int w = feature2->Width();
  Grow(feature2, 0, 5);
  for (int pass = 0; pass < 2; ++pass)
    for (int i = 0; i < ComponentCount(); ++i) {
      auto* label = dynamic_cast<vcl::TrhFramedLabel3D*>(Components(i));
      if (!label) continue;
      if (label->Width() > w) {
        Remeasure(label);
        w = label->Width();
        Grow(label, 0, 5);
      } else if (label->Width() < w) {
        label->SetAutoSize(false);
        label->SetWidth(w);
        Grow(label, 0, 5);
      }
    }

  auto* logo = Find<vcl::TSmartImage>("QuorvaneLogo");
  auto* title = Find<vcl::TrhFramedLabel3D>("Title");
  auto* feature1 = Find<vcl::TrhFramedLabel3D>("Feature1");
  auto* appLogo = Find<vcl::TSmartImage>("AppLogo");
  auto* oses = Find<vcl::TSmartImage>("OSes");
  auto* y2k = Find<vcl::TSmartImage>("Y2Kimg");
  auto* www = Find<vcl::TLabel>("WWWLbl");
  auto* setupBtn = Find<vcl::TBitBtn>("SetupBtn");
  auto* exitBtn = Find<vcl::TBitBtn>("ExitBtn");
  auto* uninstallBtn = Find<vcl::TBitBtn>("UnInstallBtn");
  auto* legal = Find<vcl::TLabel>("legal1Lbl");
  if (!logo || !title || !feature1 || !appLogo || !oses || !y2k || !www || !setupBtn || !exitBtn || !uninstallBtn ||
      !legal)
    return;

  Remeasure(logo);
  if (ClientWidth() < logo->Width() - 2) return;
  logo->SetLeft(ClientWidth() - logo->Width() - 2);
  logo->SetTop(Top() + 2);

  title->SetLeft(feature1->Left());
  title->SetWidth(logo->Left() - title->Left() - 5);

  appLogo->SetTop(logo->Top() + logo->Height() + 2);
  appLogo->SetLeft(logo->Left() + logo->Width() - appLogo->Width());

  oses->SetTop(appLogo->Top() + appLogo->Height() - oses->Height());
  oses->SetLeft(appLogo->Left() - oses->Width() - 5);

  y2k->SetTop(oses->Top());
  y2k->SetLeft(oses->Left() - y2k->Width() - 5);
  y2k->SetAutoSize(false);
  y2k->SetHeight(oses->Height());

  Remeasure(www);
  Grow(www, 5, 5);
  www->SetTop(appLogo->Top() + appLogo->Height() + 2);
  www->SetLeft(appLogo->Left() + appLogo->Width() - www->Width());

  setupBtn->SetLeft(ClientWidth() - setupBtn->Width() - 35);
  setupBtn->SetTop(ClientHeight() - setupBtn->Height() - 35);
  exitBtn->SetLeft(Left() + 35);
  exitBtn->SetTop(setupBtn->Top());
  if (setupBtn->Top() < www->Top()) {
    www->SetLeft(exitBtn->Left());
    www->SetTop(exitBtn->Top() - www->Height() - 5);
  }

  const int exitRight = exitBtn->Left() + exitBtn->Width();
  uninstallBtn->SetTop(setupBtn->Top());
  int left = (setupBtn->Left() - exitRight) / 2;
  if (exitRight >= left) left = exitRight + 5;
  uninstallBtn->SetLeft(left);

  Remeasure(legal);
  const int b = setupBtn->Top() + setupBtn->Height();
  legal->SetTop((ClientHeight() - b - legal->Height() / 2) / 2 + b);
  legal->SetLeft(exitBtn->Left());
}

void TSetupFrm::FlashLEDTimer(vcl::TObject* Sender) {
  auto* timer = dynamic_cast<vcl::TTimer*>(Sender);
  if (!timer) timer = Find<vcl::TTimer>("FlashLED");
  if (!timer) return;
  const auto led = [this](int line) {
    return Find<vcl::TLEDCheck>(("Feature" + std::to_string(line) + "LED").c_str());
  };
  const auto set = [&](int line, bool on) {
    if (auto* l = led(line)) l->SetChecked(on);
  };
  const int step = timer->Tag;
  if (step >= 1 && step <= 7) {
    if (step > 1) set(step - 1, false);
    set(step, true);
    if (step == 1) set(2, false);
  } else {
    set(7, false);
    timer->Tag = 0;
  }
  timer->Tag = timer->Tag + 1;
  auto* uninstallBtn = Find<vcl::TBitBtn>("UnInstallBtn");
  if (uninstallBtn && uninstallBtn->Enabled() && !NamesExistingFile(UninstallerPath)) uninstallBtn->SetEnabled(false);
}

void TSetupFrm::ExitBtnClick(vcl::TObject* Sender) {
  (void)Sender;
  SetupExitCode = 1;
  Close();
}

void TSetupFrm::UnInstallBtnClick(vcl::TObject* Sender) {
  (void)Sender;
  auto* button = Find<vcl::TBitBtn>("UnInstallBtn");
  const auto disable = [button] {
    if (button) button->SetEnabled(false);
  };
  if (!NamesExistingFile(UninstallerPath)) return disable();
  {
    TBusyButtons busy(*this, false);
    std::string path = UninstallerPath;
    while (!path.empty() && path.back() == ' ') path.pop_back();
    // The path is quoted so that a folder with blanks names one program.
    const std::string command =
        !PreviousUninstallCommand.empty() ? PreviousUninstallCommand : win::Quoted(path) + " Sonabird32";
    // The uninstall program takes the prefix's lock itself: setup lets it go meanwhile, and
    // writes nothing more once another program took it after.
    win::ProgramRunLock* lock = win::ProgramRunLock::Current();
    if (lock) lock->Release();
    win::WinExecAndWait(command, win::SW_SHOWNORMAL, [] { vcl::Application().ProcessMessages(); });
    if (lock && !lock->Retake()) {
      vcl::Application().ShowException(std::make_exception_ptr(
          engine::RunLockRefusal(lock->lock(), win::ToWindowsPath(win::CurrentPrefix().Root()))));
      SetupExitCode = 1;
      FinishSetup(SetupExitCode);
      return;
    }
    if (!NamesExistingFile(UninstallerPath)) disable();
    try {
      vcl::TCursorScope hourglass(vcl::crHourGlass);
      RestoreAutoPlayBackups(true);
    } catch (const std::exception&) {
      // The button goes off below all the same.
    }
  }
  disable();
}

namespace {

// The value names the product's own program: its icon, or a command that starts it.
bool NamesProductProgram(const std::string& Value) {
  const std::string upper = vcl::UpperCase(Value);
  const std::string name = vcl::UpperCase(kMainProgramName);
  for (auto at = upper.find(name); at != std::string::npos; at = upper.find(name, at + 1)) {
    const char before = at == 0 ? '\\' : upper[at - 1];
    const std::size_t end = at + name.size();
    const char after = end == upper.size() ? ' ' : upper[end];
    if ((before == '\\' || before == '"') && (after == ' ' || after == '"' || after == ',')) return true;
  }
  return false;
}

// The product's value goes from the key, and the key with it when nothing else is left
// there; a key at the root stays, since its being there is what the product looks for.
void RemoveProductValue(const std::string& Key) {
  std::string key = Key;
  while (!key.empty() && key.back() == '\\') key.pop_back();
  vcl::TRegistry registry;
  registry.SetRootKey(win::HKEY_CLASSES_ROOT);
  if (!registry.OpenKey(key, false)) return;
  registry.DeleteValue("");
  for (auto slash = key.rfind('\\'); slash != std::string::npos; slash = key.rfind('\\')) {
    registry.CloseKey();
    if (!registry.OpenKeyReadOnly(key) || registry.HasSubKeys() || !registry.GetValueNames().empty()) break;
    registry.CloseKey();
    if (!registry.DeleteKey(key)) break;
    key.resize(slash);
  }
}

}  // namespace

void TSetupFrm::RestoreAutoPlayBackups(bool DeleteBackups) {
  for (const TAutoPlayBackup& pair : kAutoPlayBackups) {
    const std::optional<std::string> value = ReadClassesRootDefault(pair.backup);
    // What the product took over with nothing (or only itself) to put back: its own value
    // goes, or the removed program would stay the player.
    if (DeleteBackups && (!value || NamesProductProgram(*value))) {
      const std::optional<std::string> current = ReadClassesRootDefault(pair.target);
      if (value) {
        vcl::TRegistry registry;
        registry.SetRootKey(win::HKEY_CLASSES_ROOT);
        registry.DeleteKey(pair.backup);
      }
      if (current && NamesProductProgram(*current)) RemoveProductValue(pair.target);
      continue;
    }
    if (!value) continue;
    WriteClassesRootDefault(pair.target, *value);
    if (DeleteBackups) {
      vcl::TRegistry registry;
      registry.SetRootKey(win::HKEY_CLASSES_ROOT);
      registry.DeleteKey(pair.backup);
    }
  }
}

void OpenWebPage(const std::string& Address) {
  // Any other failed start goes unreported, as the shell's would; a desktop without the
  // opener would leave the user's "Yes" without any answer.
  if (win::ShellExecute("Open", Address, "", ".", win::SW_SHOWNORMAL) != win::SE_ERR_NOASSOC) return;
  vcl::MessageBox("No program to open web pages was found (xdg-open, of the package xdg-utils), so the page " +
                      Address + " could not be opened. Please open it in your web browser.",
                  vcl::Application().Title, vcl::MB_OK | vcl::MB_ICONSTOP);
}

void TSetupFrm::WWWLblClick(vcl::TObject* Sender) {
  (void)Sender;
  OpenWebPage(ProductWebPage);
}

namespace {

// The install component; nil without one, also when the engine does not run.
engine::TCustomInstall* InstallOrNull() {
  return engine::InstallContainerUnitOrNull() ? engine::TheCustomInstall() : nullptr;
}

// Ending in the middle of a run would leave its work half done: the run stops at its next
// step first and ends with the program, keeping its install record and downloads for the
// next run (only the copy window's Cancel is the user's abort, which deletes them).
void EndRunInProgress() {
  engine::TCustomInstall* install = InstallOrNull();
  if (install && install->Running()) engine::EndInstallRun();
}

}  // namespace

void TSetupFrm::FormClose(vcl::TObject* Sender, vcl::TCloseAction& Action) {
  (void)Sender;
  (void)Action;
  if (SetupExitCode != 0) EndRunInProgress();
  FinishSetup(SetupExitCode);
}

// ---- Endings ----

void TSetupFrm::HideDownloadForm() {
  if (internetDLFrm_ && internetDLFrm_->Visible()) internetDLFrm_->Hide();
}

void TSetupFrm::Install1AfterNotifyGoodInstall(vcl::TObject* Sender) {
  (void)Sender;
  SetupExitCode = 0;
  Close();
}

void TSetupFrm::Install1BeforeNotifyBadInstall(vcl::TObject* Sender) {
  (void)Sender;
  HideDownloadForm();
  InstallFailed = true;
}

void TSetupFrm::Install1UserAbort(engine::TCustomInstall* Install, bool& QuitOut) {
  (void)QuitOut;
  HideDownloadForm();
  Install1BeforeNotifyBadInstall(Install);
}

namespace {

// A folder the user is asked to remove by hand: the setup program runs from an unpacked
// copy ("LZH" in its path) that nothing else removes.
void OfferFolderCleanup() {
  engine::TCustomInstall* install = InstallOrNull();
  if (!install) return;
  const std::string folder = install->GetSetupDir();
  // A folder is never deleted as a file; trying would only unlink a link that names it.
  if (!vcl::DirectoryExists(folder) || vcl::UpperCase(folder).find("LZH") == std::string::npos) return;
  const std::optional<std::string> command = engine::RemoveTreeCommand(folder, false);
  if (!command) return;
  vcl::ShowMessage("Setup will now open a DOS Window.\rPlease confirm the " + *command +
                   " command to cleanup after this installation!");
  // DELTREE is a program of the 95 family; the NT family's RMDIR lives in its interpreter.
  if (foundation::GetWindowsVersion() == 1)
    win::WinExec(*command, win::SW_SHOW);
  else
    win::WinExec(win::Quoted(win::GetSystemDirectory() + "\\cmd.exe") + " /C " + *command, win::SW_SHOW);
}

}  // namespace

// Every ending goes through the end of the message loop, whatever its code: the windows and
// every file object are destroyed on the way out, so what they hold reaches the disk, and
// the registry is written when the process ends.
void FinishSetup(int Code) {
  // Once: the exit button's form closes itself again after its click.
  if (!vcl::Application().Terminated()) OfferFolderCleanup();
  vcl::Application().ExitCode = Code;
  vcl::Application().Terminate();
}

// A request to end from outside (a plain kill, a closed terminal): a run in progress stops at
// its next step as at the main form's close; then the program ends, asking nothing, with the
// code of a program that the signal ended (128 + its number).
void EndOnRequest(int Signal) {
  EndRunInProgress();
  vcl::Application().ExitCode = 128 + Signal;
  vcl::Application().Terminate();
}

void RegisterSetupClasses() {
  vcl::RegisterControlClasses();
  vcl::RegisterExtraControlClasses();
  vcl::RegisterClass(dialogs::TBackdrop::StaticClass());
  vcl::RegisterClass(TSetupFrm::StaticClass());
  vcl::RegisterClass(TInternetDLFrm::StaticClass());
}

namespace testing {
void ResetSetupState() {
  SetupExitCode = 255;
  UninstallerPath.clear();
}
}  // namespace testing

}  // namespace setup
