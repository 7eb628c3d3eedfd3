// The Explorer verbs of the main form's registry components: the one question, the value
// each component adds when the run reaches it, the ".mp3" file type and the change notice.
#include <string>
#include <utility>
#include <vector>

#include "actions/cmp_TInstallRegistry.h"
#include "engine/cmp_TInstallContainer.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/registry.h"
#include "platform/vcl/sysutils.h"
#include "platform/win/prefix.h"
#include "platform/win/programs.h"
#include "setup/BrevanesFrm.h"
#include "setup/BrevanesFrm_internal.h"

namespace setup {
namespace {

// A verb's value: its menu text, or, with a switch, the command that runs the program.
struct TVerbValue {
  const char* handler;
  const char* component;
  const char* text;     // the menu text; empty for a command
  const char* command;  // the program's switch for a command
};

constexpr TVerbValue kVerbValues[] = {
    {"cdafileRipCmdRegBeforeProcess", "cdafileRipCmdReg", "", "-Rip"},
    {"cdafileRipRegBeforeProcess", "cdafileRipReg", "Rip to .WAV", ""},
    {"AudCDRAllRegBeforeProcess", "AudCDRAllReg", "Rip ALL to .WAV", ""},
    {"AudCDRAllCmdRegBeforeProcess", "AudCDRAllCmdReg", "", "-RipALL"},
    {"cdaEncRegBeforeProcess", "cdaEncReg", "Encode to .MP3", ""},
    {"cdaEncCmdRegBeforeProcess", "cdaEncCmdReg", "", "-Encode"},
    {"ACDEncALLCmdRegBeforeProcess", "ACDEncALLCmdReg", "", "-EncodeALL"},
    {"ACDEncAllRegBeforeProcess", "ACDEncAllReg", "Encode ALL to .MP3", ""},
    {"MP3DecCMDRegBeforeProcess", "MP3DecCMDReg", "", "-DeEncode"},
};

constexpr const char* kDecodeText = "De-encode to .WAV";

std::string ClassesRootDefault(vcl::TRegistry& Registry, const std::string& Key) {
  if (!Registry.OpenKeyReadOnly(Key)) return {};
  std::string value = Registry.ReadString("");
  Registry.CloseKey();
  return value;
}

// Creates the key with Type as its default value (none when Type is empty); the uninstall
// takes both away again.
void CreateFileType(vcl::TRegistry& Registry, const std::string& Key, const std::string& Type) {
  std::vector<std::pair<std::string, std::string>> values;
  if (!Type.empty()) values.emplace_back("", Type);
  actions::LogMadeRegistryKey(foundation::hkClassesRoot, Key, values);
  if (!Registry.OpenKey(Key, true))
    throw vcl::Exception(vcl::Format("The registry key HKEY_CLASSES_ROOT%s could not be created", Key));
  if (!Type.empty()) Registry.WriteString("", Type);
  Registry.CloseKey();
}

// The keys above a component's own key that its write will make are logged as the
// installation's; a key of another registry component of the form is left to that
// component's own log.
void LogKeysToBeMade(const vcl::TComponent& Form, const actions::TCustomInstallRegistry& Component) {
  LogClassesRootKeysToBeMade(Component.GetFullKey(), false, [&Form](const std::string& Key) {
    for (int i = 0; i < Form.ComponentCount(); ++i)
      if (const auto* other = dynamic_cast<const actions::TCustomInstallRegistry*>(Form.Components(i));
          other && vcl::SameText(other->GetFullKey(), Key))
        return true;
    return false;
  });
}

}  // namespace

void LogClassesRootKeysToBeMade(const std::string& Key, bool WithKey,
                                const std::function<bool(const std::string&)>& LoggedElsewhere) {
  vcl::TRegistry registry;
  registry.SetRootKey(win::HKEY_CLASSES_ROOT);
  const std::string key = Key.starts_with('\\') ? Key : "\\" + Key;
  const auto log = [&](const std::string& made) {
    if (!registry.KeyExists(made) && !(LoggedElsewhere && LoggedElsewhere(made)))
      actions::LogMadeRegistryKey(foundation::hkClassesRoot, made, {});
  };
  for (auto slash = key.find('\\', 1); slash != std::string::npos; slash = key.find('\\', slash + 1))
    log(key.substr(0, slash));
  if (WithKey) log(key);
}

std::string TSetupFrm::PlannedMainProgramPath() {
  auto* group = Find<engine::TInstallContainer>("MainFileGroup");
  const std::string folder = group ? win::NormalizeWindowsPath(group->GetFullDestDir()) : std::string();
  return folder + "\\" + kMainProgramName;
}

void TSetupFrm::PublishVerbHandlers() {
  for (const TVerbValue& verb : kVerbValues) {
    PublishMethod<engine::TInstallContainerNotifyEvent>(verb.handler, [this, verb](engine::TInstallContainer*) {
      auto* registry = Find<actions::TCustomInstallRegistry>(verb.component);
      if (!registry) return;
      LogKeysToBeMade(*this, *registry);
      // Quoted, so that a product folder with blanks and a track's path are one word each.
      const std::string value =
          *verb.text ? std::string(verb.text) : win::Quoted(PlannedMainProgramPath()) + " " + verb.command + " \"%1\"";
      registry->Entries().AddText("", value);
    });
  }
  PublishMethod<engine::TInstallContainerNotifyEvent>(
      "MP3DecRegBeforeProcess", [this](engine::TInstallContainer* Container) { MP3DecRegBeforeProcess(Container); });
  PublishMethod<engine::TInstallContainerNotifyEvent>(
      "MP3DecCMDRegAfterProcess",
      [this](engine::TInstallContainer* Container) { MP3DecCMDRegAfterProcess(Container); });
  PublishMethod<actions::TBeforeWriteEntry>(
      "reRegBeforeWriteEntry", [this](actions::TCustomInstallRegistry* InstallRegistry, actions::TRegistryEntry* Entry,
                                      bool& Continue) { reRegBeforeWriteEntry(InstallRegistry, Entry, Continue); });
}

void TSetupFrm::reRegBeforeWriteEntry(actions::TCustomInstallRegistry* InstallRegistry, actions::TRegistryEntry* Entry,
                                      bool& Continue) {
  (void)InstallRegistry;
  (void)Entry;
  if (ExplorerVerbAnswer == 0) {
    const int answer =
        vcl::MessageDlg("Would you like to use a right mouse click in Explorer to rip or encode CD Tracks?",
                        vcl::TMsgDlgType::mtConfirmation,
                        {vcl::TMsgDlgBtn::mbYes, vcl::TMsgDlgBtn::mbNo, vcl::TMsgDlgBtn::mbCancel}, 0);
    if (answer == vcl::mrYes) ExplorerVerbAnswer = 1;
    if (answer == vcl::mrNo) ExplorerVerbAnswer = 2;
  }
  Continue = ExplorerVerbAnswer == 1;
}

void TSetupFrm::MP3DecRegBeforeProcess(engine::TInstallContainer* Container) {
  (void)Container;
  vcl::TRegistry registry;
  registry.SetRootKey(win::HKEY_CLASSES_ROOT);
  std::string type = "mp3file";
  if (registry.KeyExists("\\.mp3")) {
    type = ClassesRootDefault(registry, "\\.mp3");
    // A type named by ".mp3" whose key is missing (or no type at all) leaves the verbs
    // on the stored "mp3file" keys.
    if (!type.empty() && registry.KeyExists("\\" + type)) {
      const std::string path = "\\" + type + "\\shell\\Decode";
      if (auto* decode = Find<actions::TCustomInstallRegistry>("MP3DecReg")) decode->SetKey(path);
      if (auto* command = Find<actions::TCustomInstallRegistry>("MP3DecCMDReg")) command->SetKey(path + "\\command");
    } else {
      type.clear();
    }
  } else {
    CreateFileType(registry, "\\.mp3", "mp3file");
  }
  for (const char* extension : {"\\.mp2", "\\.mp1"})
    if (!registry.KeyExists(extension)) CreateFileType(registry, extension, type);
  if (auto* decode = Find<actions::TCustomInstallRegistry>("MP3DecReg")) {
    LogKeysToBeMade(*this, *decode);
    decode->Entries().AddText("", kDecodeText);
  }
}

void TSetupFrm::MP3DecCMDRegAfterProcess(engine::TInstallContainer* Container) {
  (void)Container;
  win::SHChangeNotify(win::SHCNE_ASSOCCHANGED, win::SHCNF_FLUSH, nullptr, nullptr);
}

}  // namespace setup
