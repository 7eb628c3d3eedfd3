// The set-up button: the machine checks in their order, what they take out of the stored
// installation, and the run itself.
#include <array>
#include <cstdint>
#include <exception>

#include "engine/cmp_TInstall.h"
#include "engine/cmp_TInstallContainer_installfile.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/screen.h"
#include "platform/vcl/sysutils.h"
#include "platform/win/cd_libraries.h"
#include "platform/win/files.h"
#include "platform/win/modules.h"
#include "platform/win/prefix.h"
#include "platform/win/programs.h"
#include "platform/win/system_profile.h"
#include "setup/BrevanesFrm.h"
#include "setup/BrevanesFrm_internal.h"
#include "setup/CpuId.h"
#include "setup/Misc.h"

namespace setup {
namespace {

using vcl::TMsgDlgBtn;
using vcl::TMsgDlgType;

// Versions here are whole numbers, major times 100 plus minor, so 4.70 is 470. CheckCommonControls
// also assigns this value when the user declines a download, to take the same way out as a good
// version.
constexpr int kNeededCommonControls = 470;
constexpr const char* kUpdater = "40Comupd.exe";

void Tell(const std::string& Text, TMsgDlgType Type) { vcl::MessageDlg(Text, Type, {TMsgDlgBtn::mbOK}, 0); }

bool AskYesNo(const std::string& Text, TMsgDlgType Type) {
  return vcl::MessageDlg(Text, Type, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}, 0) == vcl::mrYes;
}

// A failed query gives 0, which differs from VER_PLATFORM_WIN32_NT, so both callers then treat the
// machine as one without NT: no administrator check, and PSAPI left out.
std::uint32_t PlatformId() {
  win::OSVERSIONINFO info;
  return win::GetVersionEx(info) ? info.dwPlatformId : 0;
}

// A version number as "##.###" shows it: up to three decimals, no trailing zeros, and
// nothing at all for 0.
std::string VersionText(int Version) {
  // 470 becomes "4.70" and then "4.7", 405 gives "4.05" and 400 gives "4". Removing one zero is
  // enough, because the two digits after the point are not both 0 in that branch.
  if (Version == 0) return {};
  std::string text = std::to_string(Version / 100);
  const int hundredths = Version % 100;
  if (hundredths != 0) {
    text += "." + std::string(hundredths < 10 ? "0" : "") + std::to_string(hundredths);
    if (text.back() == '0') text.pop_back();
  }
  return text;
}

// The ASPI layer and its CD library, released on every path.
class TLibrary {
 public:
  explicit TLibrary(const char* Name) : module_(win::LoadLibrary(Name)) {}
  ~TLibrary() {
    if (module_) win::FreeLibrary(module_);
  }
  // A copy would hold the same module handle, and the two destructors would free it twice.
  TLibrary(const TLibrary&) = delete;
  TLibrary& operator=(const TLibrary&) = delete;
  explicit operator bool() const { return module_ != nullptr; }
  template <class F>
  F Proc(const char* Name) const {
    // A missing export comes back as null, so callers test the pointer before they call through
    // it. F must match the export's real signature, since the cast checks nothing.
    return reinterpret_cast<F>(win::GetProcAddress(module_, Name));
  }

 private:
  win::HMODULE module_;
};

}  // namespace

// Works on the stored components, so it has to run before Process. The updater and the install
// component each refer to the net location, hence both references are cleared. A component that is
// absent is passed over without stopping the other step.
void DetachCommonControlsUpdate(vcl::TComponent& Form) {
  if (auto* update = dynamic_cast<engine::TCustomInstallFile*>(Form.FindComponent("COMCTL32update"))) {
    update->SetContainer(nullptr);
    update->SetNet(false);
    update->Include = false;
    update->SetNetLocation(nullptr);
  }
  if (auto* install = dynamic_cast<engine::TCustomInstall*>(Form.FindComponent("Install1")))
    install->SetNetLocation(nullptr);
}

void TSetupFrm::DetachPsapi() {
  if (auto* psapi = Find<engine::TCustomInstallFile>("psapidll")) {
    psapi->SetContainer(nullptr);
    psapi->Include = false;
  }
}

bool TSetupFrm::CheckAdministrator() {
  // The rights are looked up on NT alone; other platforms pass at once.
  if (PlatformId() != win::VER_PLATFORM_WIN32_NT || IsAdministrator()) return true;
  // Ignore alone lets the setup go on; every other result of the box gives false, and
  // SetupBtnClick then stops before any component has been changed.
  return vcl::MessageDlg(
             "Installation of this program REQUIRES the current User has Administrator rights necessary to install "
             "programs. This setup program detected you do not have the necessary rights.\n"
             "Please contact your network Administrator to assist you in installing this program.",
             TMsgDlgType::mtError, {TMsgDlgBtn::mbAbort, TMsgDlgBtn::mbIgnore}, 0) == vcl::mrIgnore;
}

void TSetupFrm::CheckCommonControls() {
  int version = GetSystemDLLVersion("COMCTL32.DLL");
  // Version 0 means the DLL was not found. Yes keeps the 0, which falls below 470 and leads on to
  // the updater search; No skips the update altogether.
  if (version == 0 &&
      !AskYesNo("Setup was unable to locate COMCTL32.DLL in your window's system directory. This program requires "
                "4.70 or better. \n"
                "This DLL is usually installed with Office97, Win98,or IE3.0 or better. \n"
                "Do you wish to connect to the Internet to download this DLL?",
                TMsgDlgType::mtWarning))
    version = kNeededCommonControls;
  if (version >= kNeededCommonControls) return DetachCommonControlsUpdate(*this);

  // A local updater is preferred to a download: first the setup directory is searched, then the
  // current one. The string stays empty when neither has the file.
  std::string updater;
  auto* install = Find<engine::TCustomInstall>("Install1");
  if (install && vcl::FileExists(install->GetSetupDir() + "\\" + kUpdater))
    updater = install->GetSetupDir() + "\\" + kUpdater;
  else if (const std::string here = win::GetCurrentDirectory() + "\\" + kUpdater; vcl::FileExists(here))
    updater = here;
  const std::string have = "You currently have version " + VersionText(version) +
                           " of COMCTL32.DLL, but this program requires 4.70 or better. \n";
  if (!updater.empty()) {
    Tell(have + "We will now run the necessary installation program to update this DLL.", TMsgDlgType::mtWarning);
    // The path is quoted because a directory name may contain spaces. The component is then
    // detached so the run does not fetch the same update again.
    win::WinExec(win::Quoted(updater), win::SW_SHOWNORMAL);
    return DetachCommonControlsUpdate(*this);
  }
  // Yes returns with the updater still attached, leaving the download to the run that follows.
  if (AskYesNo(have + "This installation program will need to access the Internet to attempt to download the file.\n"
                      " If necessary, please connect to the Internet now.\n"
                      "Are you connected to the Internet now?",
               TMsgDlgType::mtConfirmation))
    return;
  Tell(
      "Sonabird may not function correctly without COMCTL32.DLL version 4.70 or better. \n"
      "This installation will continue. If Sonabird fails to function correctly, please visit " +
          ProductWebHost + " to download the needed DLL.",
      TMsgDlgType::mtError);
  DetachCommonControlsUpdate(*this);
}

void TSetupFrm::CheckPsapi() {
  // PSAPI stays in the installation only on NT with a version below 4.00: 351 keeps it, 400
  // detaches it.
  if (PlatformId() != win::VER_PLATFORM_WIN32_NT || GetSystemDLLVersion("PSAPI.DLL") > 399) DetachPsapi();
}

// True needs a loaded layer, the user's consent, both ASPI exports and a drive whose audio query
// succeeds. Every other outcome is false, which makes SetupBtnClick offer the download page.
bool TSetupFrm::CheckASPI() {
  const TLibrary aspi("WNASPI32.DLL");
  if (!aspi) return false;
  if (!AskYesNo("Setup has detected an ASPI layer installed on this machine. We are going to check for crude "
                "compatibility with Sonabird32.\n"
                "If you get a page fault/crash in the next few seconds, please re-run setup and hit the \"no\" button "
                "when this question is asked again.\n"
                "Do you want to perform the ASPI check?",
                TMsgDlgType::mtConfirmation))
    return false;
  if (!aspi.Proc<win::FARPROC>("GetASPI32SupportInfo") || !aspi.Proc<win::FARPROC>("SendASPI32Command")) return false;

  // Declared after the ASPI layer, so it is released first, while that layer is still loaded.
  const TLibrary cd("akrip32.dll");
  const auto getList = cd ? cd.Proc<win::GetCDListProc>("GetCDList") : nullptr;
  const auto getHandle = cd ? cd.Proc<win::GetCDHandleProc>("GetCDHandle") : nullptr;
  const auto query = cd ? cd.Proc<win::QueryCDParmsProc>("QueryCDParms") : nullptr;
  const auto close = cd ? cd.Proc<win::CloseCDHandleProc>("CloseCDHandle") : nullptr;
  // Byte 0 tells the library how many entries fit, byte 1 receives the count, and the entries
  // start at byte 2. The zero fill makes the count 0 if GetCDList is missing.
  std::array<std::uint8_t, win::CD_LIST_SIZE> list{};
  list[0] = win::CD_LIST_ENTRIES;
  if (getList) getList(list.data());
  // The library may count more drives than the list has room for.
  const std::size_t drives = std::min<std::size_t>(list[1], win::CD_LIST_ENTRIES);
  if (drives == 0 || !getHandle || !query || !close) {
    Tell("ASPI layer detected; however, we could not find any CD devices to manipulate with Sonabird32.",
         TMsgDlgType::mtInformation);
    return false;
  }
  bool readsAudio = false;
  for (std::size_t i = 0; i < drives; ++i) {
    const std::uint8_t* entry = list.data() + 2 + i * win::CD_ENTRY_SIZE;
    std::array<std::uint8_t, win::CD_HANDLE_REQUEST_SIZE> request{};
    request[0] = win::CD_HANDLE_REQUEST_SIZE;
    request[1] = 1;
    // The first three bytes of the list entry select the drive to open.
    request[2] = entry[0];
    request[3] = entry[1];
    request[4] = entry[2];
    const std::uintptr_t handle = getHandle(request.data());
    // A drive that cannot be opened is skipped, so it does not spoil the result for the others.
    if (!handle) continue;
    std::uint32_t value = 0;
    // One success is enough; later drives are opened and closed but no longer queried.
    if (!readsAudio) readsAudio = query(handle, win::CDP_READ_AUDIO, &value) != 0;
    close(handle);
  }
  if (!readsAudio) {
    Tell(
        "ASPI layer detected; however, none of your drives appear to be able to digitally extract CD Audio.\r"
        "This may be ok... take your chances.",
        TMsgDlgType::mtInformation);
    return false;
  }
  return true;
}

void TSetupFrm::CheckScreen() {
  // A 640x480 screen fails on height, while 800x600 at 8 bits, which is 256 colours, passes.
  if (vcl::Screen().Height() >= 500 && vcl::Screen().ColorDepth() >= 8) return;
  Tell(
      "Please note: Sonabird works best at 800x600 resolution with at least 256 colors. (1024x768 recommended)\n"
      "To change your display properties, try Start/Settings/Control Panel/Display.",
      TMsgDlgType::mtInformation);
  const std::string control = vcl::Trim(win::GetWindowsDirectory()) + "\\Control.EXE";
  if (vcl::FileExists(control)) win::WinExec(win::Quoted(control), win::SW_SHOWNORMAL);
}

void TSetupFrm::CheckProcessor() {
  const std::uint16_t family = GetCPUFamily();
  if (family <= 4 || !AskYesNo("Setup detected an enhanced CPU in your computer.\r"
                               "Do you want Setup to optimize your copy of Sonabird32 to your CPU?",
                               TMsgDlgType::mtConfirmation))
    return;
  auto* gen = Find<engine::TCustomInstallFile>("bladegen");
  auto* p1 = Find<engine::TCustomInstallFile>("bladep");
  auto* p2 = Find<engine::TCustomInstallFile>("bladep2");
  auto* p3 = Find<engine::TCustomInstallFile>("bladep3");
  // All four must be found before any flag changes, otherwise the stored choice of encoder would
  // be left half altered.
  if (!gen || !p1 || !p2 || !p3) return;
  gen->Include = false;
  p1->Include = true;
  // Family 5, or 6 without MMX, keeps bladep; family 6 with MMX moves to bladep2, and with SSE as
  // well to bladep3.
  if (GetCPUFamily() > 5 && CPUHasMMX()) {
    p1->Include = false;
    p2->Include = true;
    if (CPUHasSSE()) {
      p2->Include = false;
      p3->Include = true;
    }
  }
  if (p1->Include)
    Tell("Optimizing for a Pentium(r) class computer", TMsgDlgType::mtInformation);
  else if (p2->Include)
    Tell("Optimizing for a Pentium II(r) class computer", TMsgDlgType::mtInformation);
  else if (p3->Include)
    Tell("Optimizing for a Pentium III(r) class computer", TMsgDlgType::mtInformation);
}

void TSetupFrm::SetupBtnClick(vcl::TObject* Sender) {
  (void)Sender;
  if (busy_) return;
  // Clears what an earlier attempt on the same form left behind.
  InstallFailed = false;
  OnlineConfirmed = false;
  ExplorerVerbAnswer = 0;
  if (!CheckAdministrator()) return;
  // The checks from here on may detach or switch components, so they must finish before Process
  // uses them.
  CheckCommonControls();
  CheckPsapi();
  if (!CheckASPI() &&
      AskYesNo("Setup did not detect a version of WinASPI installed on this computer. Sonabird32 requires WinASPI for "
               "the internal CDRipper (CD->WAV/MP3) and the AudioCD Burner (WAV/MP3->CD-r).\r"
               "Do you wish to visit the internet to download a copy?",
               TMsgDlgType::mtWarning))
    OpenWebPage(AspiDownloadPage);
  CheckScreen();
  CheckProcessor();
  auto* install = Find<engine::TCustomInstall>("Install1");
  // Told to end during the checks (a signal, the close box): no run starts.
  if (!install || vcl::Application().Terminated()) return;
  // Lives outside the try block, so it still holds while the catch block handles the exception.
  TBusyButtons busy(*this, true);
  try {
    install->Process();
  } catch (...) {
    // The install component's handler finishes a failed run while the buttons still wait.
    vcl::Application().HandleException(install, std::current_exception());
  }
}

}  // namespace setup
