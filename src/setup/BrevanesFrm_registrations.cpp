// The product's own registrations around a good installation: its settings file, the
// AutoPlay player, its help, the uninstaller's copy for the next start, and the download
// question and progress.
#include "engine/cmp_TInstall.h"
#include "engine/cmp_TInstallContainer_installfile.h"
#include "foundation/exceptions_Kestrine.h"
#include "foundation/routines_API.h"
#include "foundation/routines_Strings.h"
#include "platform/vcl/comctrls.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/registry.h"
#include "platform/vcl/sysutils.h"
#include "platform/win/files.h"
#include "platform/win/prefix.h"
#include "platform/win/programs.h"
#include "setup/BrevanesFrm.h"
#include "setup/BrevanesFrm_internal.h"
#include "setup/InetDLFrm.h"
#include "setup/plimbIniFile.h"

namespace setup {
namespace {

// The name carries no folder; WriteProductSettings hands it to TplimbIniFile as it stands.
constexpr const char* kSettingsFile = "Sonabird.ini";
constexpr int kHelpContext = 590;

// A server name: a dot somewhere after the first character.
bool HasDotAfterFirst(const std::string& Text) { return Text.size() > 1 && Text.find('.', 1) != std::string::npos; }

std::string WithoutTrailingBlanksAndBackslashes(std::string Text) {
  while (!Text.empty() && (Text.back() == ' ' || Text.back() == '\\')) Text.pop_back();
  return Text;
}

// The closing backslash stays on the folder, so callers append a file name directly.
std::string FolderOf(const std::string& Path) { return vcl::ExtractFilePath(Path); }

// A built-in program is configured (App names it) or the user keeps it: UseInternal.
void SettleBuiltIn(TplimbIniFile& Settings, const char* Section, const char* DefaultApp, const char* BuiltIn,
                   const std::string& Question) {
  // Both callers pass the built-in program's own name as the default, so settings without an App
  // entry count as built-in and raise no question.
  const std::string app = Settings.ReadString(Section, "App", DefaultApp);
  // The search ignores case and accepts the name anywhere: an App of "c:\tools\cdrip.exe" matches
  // "CDRIP".
  if (vcl::UpperCase(app).find(vcl::UpperCase(BuiltIn)) != std::string::npos) {
    Settings.WriteBool(Section, "UseInternal", true);
    return;
  }
  // An earlier Yes is kept without asking. An earlier No is stored as false, the same as no entry,
  // so the next installation asks again.
  if (Settings.ReadBool(Section, "UseInternal", false)) return;
  const int answer = vcl::MessageDlg(Question, vcl::TMsgDlgType::mtConfirmation,
                                     {vcl::TMsgDlgBtn::mbYes, vcl::TMsgDlgBtn::mbNo, vcl::TMsgDlgBtn::mbCancel}, 0);
  // No, Cancel and a closed dialog all store false, which leaves the configured external program
  // in use.
  Settings.WriteBool(Section, "UseInternal", answer == vcl::mrYes);
}

}  // namespace

// Looks in the user's Internet settings first, then in the machine's, and returns Default when
// neither holds a usable name. Registry errors caught here count as not found, so reading the
// proxy does not stop the installation.
std::string GetIEProxyServer(const std::string& Default) {
  std::string value;
  bool found = false;
  try {
    vcl::TRegistry user;
    user.SetRootKey(win::HKEY_CURRENT_USER);
    if (user.OpenKeyReadOnly("Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings")) {
      value = user.ReadString("ProxyServer");
      if (!value.empty()) {
        // A list per protocol ("ftp=a:21;http=b:80"): the web proxy, up to the next ";".
        if (const auto http = value.find("http="); http != std::string::npos) {
          // The 5 is the length of "http=": "ftp=a:21;http=b.c:80;gopher=d:70" is cut to
          // "b.c:80;gopher=d:70" and then to "b.c:80". A value without "http=" is taken whole.
          value = value.substr(http + 5);
          if (const auto end = value.find(';'); end != std::string::npos) value.resize(end);
        }
        found = HasDotAfterFirst(value);
      }
    }
  } catch (const std::exception&) {
    found = false;
  }
  // Reached also when the user's value exists but has no dot, as with "b:80"; a value found here
  // then replaces it.
  if (!found) {
    try {
      vcl::TRegistry machine;
      machine.SetRootKey(win::HKEY_LOCAL_MACHINE);
      if (machine.OpenKeyReadOnly("Config\\0001\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings")) {
        value = machine.ReadString("ProxyServer");
        found = value.find('.') != std::string::npos;
      }
    } catch (const std::exception&) {
      found = false;
    }
  }
  return found ? value : Default;
}

// Tries the planned path, then the installation's root folder, and only then asks the user. Empty
// when the dialog is missing or cancelled, and the caller then leaves out the remaining
// registrations.
std::optional<std::string> TSetupFrm::LocateMainProgram() {
  std::string path = PlannedMainProgramPath();
  if (vcl::FileExists(path)) return path;
  auto* install = Find<engine::TCustomInstall>("Install1");
  const std::string root = install ? WithoutTrailingBlanksAndBackslashes(install->GetFullDestDir()) : std::string();
  path = win::NormalizeWindowsPath(root) + "\\" + kMainProgramName;
  if (vcl::FileExists(path)) return path;
  const std::string folder = FolderOf(path);
  vcl::ShowMessage("Setup could not find Sonabird in the " + folder + " directory. " +
                   "Please click OK and locate it for me.");
  auto* dialog = Find<vcl::TOpenDialog>("OpenDialog1");
  if (!dialog) return std::nullopt;
  dialog->InitialDir = folder;
  if (!dialog->Execute()) return std::nullopt;
  return win::NormalizeWindowsPath(dialog->FileName);
}

// UninstallerPath must be set before this call, since it is written first.
void TSetupFrm::WriteProductSettings() {
  TplimbIniFile settings(kSettingsFile);
  settings.WriteString("Global", "UnInstallFileName", UninstallerPath);
  std::string proxy = settings.ReadString("Global", "Proxy", "");
  // A proxy already in the settings wins. Otherwise the old value goes in as the default and may
  // come back unchanged, so the result is tested again before it is written.
  if (!HasDotAfterFirst(proxy)) {
    proxy = GetIEProxyServer(proxy);
    if (HasDotAfterFirst(proxy)) settings.WriteString("Global", "Proxy", proxy);
  }
  SettleBuiltIn(settings, "CD2WAV", "CDRIP", "CDRIP",
                "Setup detected a CD->WAV ripper configured for use with Sonabird32. For this reason, the new "
                "version's built-in CD ripper has be disabled.\r"
                "Do you wish to use the built-in CD->WAV ripper?");
  SettleBuiltIn(settings, "WAV2MP3", "BladeEnc", "BladeEnc",
                "Setup detected a WAV->MP3 encoder configured for use with Sonabird32. For this reason, the new "
                "version's built-in MP3 Encoder has be disabled.\r"
                "Do you wish to use the built-in WAV->MP3 Encoder?\r"
                "     (not recommended if you were using XING)");
}

void TSetupFrm::TakeOverAutoPlay(const std::string& MainProgram) {
  vcl::TCursorScope hourglass(vcl::crHourGlass);
  // What stood before the first installation stays in the backups.
  RestoreAutoPlayBackups(false);
  vcl::TRegistry registry;
  registry.SetRootKey(win::HKEY_CLASSES_ROOT);
  // The order matters: the old value is saved before it is overwritten, and missing keys are
  // logged before the write creates them, because the log skips keys that exist.
  const auto takeOver = [](const std::string& key, const std::string& backup, const std::string& value) {
    if (const std::optional<std::string> old = ReadClassesRootDefault(key)) WriteClassesRootDefault(backup, *old);
    // The uninstall program gives the player back; the keys made for it go then too.
    LogClassesRootKeysToBeMade(key, true);
    WriteClassesRootDefault(key, value);
  };
  // The shell types are taken over only where they exist; a missing one is not created. For a
  // program C:\S\P.EXE the icon becomes C:\S\P.EXE,0 and the command "C:\S\P.EXE" -play "%1",
  // where the shell puts the track's path for %1.
  if (registry.KeyExists("cdafile")) {
    takeOver("cdafile\\DefaultIcon", "cdafile\\DefaultIcon\\OrginalIcon", MainProgram + ",0");
    takeOver("cdafile\\shell\\play\\command", "cdafile\\shell\\play\\command\\OrginalCommand",
             win::Quoted(MainProgram) + " -play \"%1\"");
  }
  if (registry.KeyExists("AudioCD"))
    takeOver("AudioCD\\shell\\play\\command", "AudioCD\\shell\\play\\command\\OrginalCommand",
             win::Quoted(MainProgram) + " /play \"%1\"");
}

// The steps build on each other: the program's location gives the product folder, and that gives
// the uninstaller's path, the settings and the help file.
void TSetupFrm::Install1BeforeNotifyGoodInstall(vcl::TObject* Sender) {
  (void)Sender;
  HideDownloadForm();
  if (InstallFailed) return;
  // The flag is still set only if the after-copy step has not handled the replacement; that step
  // clears it, so the work is not done twice.
  if (UninstallerReplaced) UninstallEXEAfterCopy(Find<engine::TCustomInstallFile>("UninstallEXE"));
  const std::optional<std::string> mainProgram = LocateMainProgram();
  if (!mainProgram) return;
  const std::string productFolder = FolderOf(*mainProgram);
  UninstallerPath = productFolder + "UNInstall.EXE";
  // The settings name the uninstaller, so they are written only when its file is really there.
  if (vcl::FileExists(UninstallerPath)) WriteProductSettings();
  if (vcl::MessageDlg("Setup would like to install Sonabird as the main CDPlayer. This would allow Sonabird to "
                      "automatically start when a new CD is entered in the CDROM drive. Do you want setup to provide "
                      "this feature?",
                      vcl::TMsgDlgType::mtConfirmation,
                      {vcl::TMsgDlgBtn::mbYes, vcl::TMsgDlgBtn::mbNo, vcl::TMsgDlgBtn::mbCancel}, 0) == vcl::mrYes)
    TakeOverAutoPlay(*mainProgram);
  // The help file has to be set before the next call, which opens a topic in it.
  vcl::Application().HelpFile = productFolder + "Sonabird.HLP";
  vcl::Application().HelpContext(kHelpContext);
}

// Has to run before the file is copied, since afterwards the destination exists in either case. It
// only sets the flag; UninstallEXEAfterCopy clears it.
void TSetupFrm::UninstallEXEReplacing(engine::TCustomInstallFile* InstallFile) {
  if (InstallFile && vcl::FileExists(InstallFile->GetDestFileName())) UninstallerReplaced = true;
}

void TSetupFrm::UninstallEXEBeforeCopy(engine::TCustomInstallFile* InstallFile) { UninstallEXEReplacing(InstallFile); }

// Copies the uninstaller to newUnInstall.exe beside it and schedules that copy to be moved back
// over the original at the next start. Does nothing unless an existing uninstaller was replaced.
void TSetupFrm::UninstallEXEAfterCopy(engine::TCustomInstallFile* InstallFile) {
  if (!UninstallerReplaced || !InstallFile) return;
  UninstallerReplaced = false;
  const std::string dest = InstallFile->GetDestFileName();
  const std::string copy = FolderOf(dest) + "newUnInstall.exe";
  // With false, a copy left by an earlier run is overwritten instead of making the call fail.
  win::CopyFile(dest, copy, false);
  // Without the copy there would be nothing to move, so no move is scheduled.
  if (!vcl::FileExists(copy)) return;
  if (foundation::GetWindowsVersion() == 1) {
    vcl::TRegistry registry;
    registry.SetRootKey(win::HKEY_LOCAL_MACHINE);
    // The key is opened without being created; where RunOnce is missing, no command is written.
    if (registry.OpenKey("Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce", false))
      registry.WriteString("FixInstall", "move /Y \"" + copy + "\" \"" + dest + "\"");
  } else {
    // The destination exists already, so the delayed move needs the replace flag as well.
    win::MoveFileEx(copy, dest, win::MOVEFILE_REPLACE_EXISTING | win::MOVEFILE_DELAY_UNTIL_REBOOT);
  }
}

void TSetupFrm::NetLocationBeforeLogin(vcl::TObject* Sender) {
  (void)Sender;
  // A Yes is remembered, so later logins of the same form go on without the question.
  if (OnlineConfirmed) return;
  const int answer = vcl::MessageDlg(
      "To continue with this Installation, files must be downloaded from the Internet.\n"
      " Are you currently connected to the Internet?",
      vcl::TMsgDlgType::mtConfirmation, {vcl::TMsgDlgBtn::mbYes, vcl::TMsgDlgBtn::mbNo, vcl::TMsgDlgBtn::mbAbort}, 0);
  if (answer == vcl::mrYes) {
    OnlineConfirmed = true;
    return;
  }
  // Not online: the program ends (code 255); its close stops the run, which ends here with
  // the program before anything is downloaded, its record kept.
  Close();
  // Close returns to this point, so the exception is what keeps the login from going on.
  throw foundation::EAIUserAbort();
}

// Called for each piece of data; the gauge follows the running total, so the size of the single
// piece is not used.
void TSetupFrm::NetLocationDataReceived(vcl::TObject* Sender, const std::string& FileName, std::int64_t Bytes,
                                        std::int64_t TotalBytes, std::int64_t FileSize, const void* Buffer) {
  (void)Sender;
  (void)Bytes;
  (void)Buffer;
  // The window is made when the first data arrives and is used again for later files.
  if (!internetDLFrm_) internetDLFrm_ = CreateInternetDLFrm();
  std::string name = FileName;
  if (name.find("COMCTL") != std::string::npos) {
    name = "COMCTL32.DLL update";
    // With a size of 0 the last test below would hold at once and hide the window; the fixed size
    // gives the gauge an end to run to.
    if (FileSize == 0) FileSize = 435310;
  }
  internetDLFrm_->ShowProgress(name, TotalBytes, FileSize);
  if (!internetDLFrm_->Visible()) internetDLFrm_->Show();
  // A complete file hides the window, and the next file's data shows it again.
  if (TotalBytes >= FileSize && internetDLFrm_->Visible()) internetDLFrm_->Hide();
}

// The real file may be smaller than the size assumed for it, so the total may never reach it; the
// window is put away here in any case.
void TSetupFrm::COMCTL32updateAfterCopy(engine::TCustomInstallFile* InstallFile) {
  (void)InstallFile;
  HideDownloadForm();
}

}  // namespace setup
