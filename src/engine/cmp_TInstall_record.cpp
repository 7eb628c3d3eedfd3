// The install record of a setup program file in the registry, its after-restart list,
// the command that starts the program again after a restart, and the resume it runs.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/cmp_TInstall.h"
#include "engine/engine_ResumeEntry.h"
#include "foundation/routines_Registry.h"
#include "foundation/routines_Strings.h"
#include "platform/vcl/registry.h"
#include "platform/vcl/sysutils.h"
#include "platform/win/codepage.h"
#include "platform/win/files.h"
#include "platform/win/registry.h"

namespace engine {

namespace {

constexpr const char* kKestrineKey = "\\Software\\Kestrine";
constexpr const char* kUnfinishedError =
    "The TInstall could not either write or read unfinished business from the registry";
constexpr const char* kRunOnceError =
    "Cannot register the install to be run on reboot in the RunOnce key in the registry";
// Dates closer than this are the same file's.
constexpr double kSameDate = 1e-7;

// The program file as its record knows it.
struct ProgramFileFacts {
  std::string path;
  win::TDateTime date = 0;
  std::int64_t size = 0;
};

std::optional<ProgramFileFacts> ProgramFile() {
  ProgramFileFacts facts;
  facts.path = vcl::Application().ParamStr(0);
  const win::DosFileDate date = vcl::FileAge(facts.path);
  facts.size = win::GetFileSize(facts.path);
  if (date == -1 || facts.size < 0) return std::nullopt;
  facts.date = win::FileDateToDateTime(date);
  return facts;
}

// A registry object on HKEY_LOCAL_MACHINE whose changes reach the disk when it closes.
struct MachineRegistry : vcl::TRegistry {
  MachineRegistry() {
    SetRootKey(win::HKEY_LOCAL_MACHINE);
    SetLazyWrite(false);
  }
};

// Dates are kept as the class library keeps them: an 8-byte double.
std::optional<double> ReadDate(vcl::TRegistry& Registry, const std::string& Name) {
  double value = 0;
  if (Registry.GetDataSize(Name) != static_cast<int>(sizeof value)) return std::nullopt;
  if (Registry.ReadBinaryData(Name, &value, sizeof value) != static_cast<int>(sizeof value)) return std::nullopt;
  return value;
}

void WriteDate(vcl::TRegistry& Registry, const std::string& Name, double Value) {
  Registry.WriteBinaryData(Name, &Value, sizeof Value);
}

// The record under Name matches the program file by its date and size.
bool RecordMatches(const std::string& Name, const ProgramFileFacts& Facts) {
  try {
    MachineRegistry registry;
    if (!registry.OpenKeyReadOnly(foundation::AddBackslash(InstallRecordsKey) + Name)) return false;
    if (!registry.ValueExists("Path") || registry.GetDataType("Path") != vcl::TRegDataType::rdString) return false;
    const std::optional<double> created = ReadDate(registry, "CreationDate");
    if (!created || !registry.ValueExists("Size")) return false;
    const std::int64_t size = static_cast<std::uint32_t>(registry.ReadInteger("Size"));
    return std::fabs(*created - Facts.date) < kSameDate && size == Facts.size;
  } catch (const vcl::Exception&) {
    return false;
  }
}

// Removes Key when it holds no keys any more.
void DeleteWhenEmpty(const std::string& Key) {
  MachineRegistry registry;
  if (!registry.OpenKey(Key, false)) return;
  const bool empty = !registry.HasSubKeys();
  registry.CloseKey();
  if (empty) registry.DeleteKey(Key);
}

std::string EntryName(const std::string& Entry) { return Entry.substr(0, Entry.find(';')); }

// Removes a record with the downloaded archives its subkeys name; false when it does
// not open.
bool DeleteRecordKey(const std::string& Key) {
  MachineRegistry registry;
  if (!registry.OpenKey(Key, false)) return false;
  const std::vector<std::string> names = registry.GetKeyNames();
  registry.CloseKey();
  for (const std::string& name : names) {
    const std::string sub = foundation::AddBackslash(Key) + name;
    try {
      MachineRegistry archive;
      if (archive.OpenKeyReadOnly(sub) && archive.ValueExists("LocalFile")) {
        const std::string file = vcl::Trim(archive.ReadString("LocalFile"));
        if (!file.empty()) win::DeleteFile(file);
      }
    } catch (const vcl::Exception&) {
      // A missing or locked archive stays; the record goes all the same.
    }
    registry.DeleteKey(sub);
  }
  registry.DeleteKey(Key);
  return true;
}

std::string UnfinishedKey() {
  const std::string& record = InstallContainerUnit().InstallRecordKey;
  if (record.empty()) throw IEInstall(kUnfinishedError);
  return foundation::AddBackslash(record) + "Unfinished";
}

}  // namespace

// ---- The record ----

void TCustomInstall::FindInstallRecord(bool CreateIfMissing, std::string& Key) {
  Key.clear();
  // A program file that cannot be read has no record; the run goes on without one.
  const std::optional<ProgramFileFacts> facts = ProgramFile();
  if (!facts) return;
  // Records are written by the prefix's one run only: a start that the lock will refuse
  // must not rewrite or clear a record that a running installation is using.
  if (CreateIfMissing) TakeRunLock();
  const bool mayWrite = HoldsRunLock();
  try {
    MachineRegistry engineKey;
    // Only a record about to be made needs the engine's key: a search leaves no empty one.
    if (!engineKey.OpenKey(InstallRecordsKey, CreateIfMissing)) return;
    std::vector<std::string> names = engineKey.GetKeyNames();
    engineKey.CloseKey();
    const auto found =
        std::find_if(names.begin(), names.end(), [&](const std::string& name) { return RecordMatches(name, *facts); });
    const std::string match = found == names.end() ? std::string() : *found;
    if (!match.empty()) {
      const std::string full = foundation::AddBackslash(InstallRecordsKey) + match;
      if (mayWrite) {
        MachineRegistry record;
        if (!record.OpenKey(full, false)) return;
        WriteDate(record, "LastRunDate", InstallStartTime);
        record.WriteString("Path", facts->path);
      }
      Key = full;
      return;
    }
    if (!CreateIfMissing) return;

    std::unordered_set<std::string> taken;
    for (const std::string& name : names) taken.insert(win::CharUpper(name));
    std::string name;
    for (int n = 0;; ++n) {
      name = "Install" + std::to_string(n);
      if (!taken.contains(win::CharUpper(name))) break;
    }
    const std::string full = foundation::AddBackslash(InstallRecordsKey) + name;
    MachineRegistry record;
    if (!record.OpenKey(full, true)) return;
    record.WriteString("Path", facts->path);
    WriteDate(record, "LastRunDate", InstallStartTime);
    WriteDate(record, "CreationDate", facts->date);
    record.WriteInteger("Size", static_cast<int>(facts->size));
    if (HasSwitch('e'))
      record.WriteString("SelfExtract", foundation::AddBackslash(SwitchValue('s')) + SwitchValue('e'));
    record.CloseKey();
    Key = full;
  } catch (const vcl::Exception&) {
    Key.clear();
  }
}

void TCustomInstall::DeleteInstallRecord() {
  std::string& key = InstallContainerUnit().InstallRecordKey;
  // Without the run lock the record found may be a running installation's.
  if (key.empty() || !HoldsRunLock() || !DeleteRecordKey(key)) return;
  DeleteWhenEmpty(InstallRecordsKey);
  DeleteWhenEmpty(kKestrineKey);
  // Deleted keys reach the disk only with a flush.
  win::RegFlushKey(win::HKEY_LOCAL_MACHINE);
  // Nothing refers to the record any more.
  key.clear();
}

// ---- After-restart list ----

void TCustomInstall::AddUnfinished(const std::string& Name, int Code) {
  const std::string key = UnfinishedKey();
  ++UnfinishedCount;
  foundation::WriteRegString(foundation::hkLocalMachine, key, Name, vcl::IntToStr(Code));
}

void TCustomInstall::ReadUnfinished(vcl::TStrings& List) {
  List.Clear();
  const std::string key = UnfinishedKey();
  MachineRegistry registry;
  if (!registry.OpenKeyReadOnly(key)) return;
  for (const std::string& name : registry.GetValueNames()) List.Add(name + ";" + registry.ReadString(name));
}

void TCustomInstall::ClearUnfinished() { foundation::DeleteRegKeyTree(foundation::hkLocalMachine, UnfinishedKey()); }

// ---- Run-once command ----

std::string TCustomInstall::RunOnceCommand() {
  const std::string program = vcl::Application().ParamStr(0);
  const std::string setupFile = GetSetupFileName();
  const std::string name = vcl::ExtractFileName(setupFile);
  const std::string folder = foundation::RemoveBackslash(vcl::ExtractFilePath(setupFile));
  // A quote inside a part would end its quoting and let the rest pass as switches.
  for (const std::string* part : {&program, &name, &folder})
    if (part->find('"') != std::string::npos) throw IEInstall(kRunOnceError);
  std::string command = "\"" + program + "\" -r ";
  if (HasSwitch('e')) command += "\"-e" + name + "\" ";
  command += "\"-s" + folder + "\"";
  if (HasSwitch('c')) command += " -c";
  return command;
}

void TCustomInstall::RegisterRunOnce() {
  const std::string mark = KeepLoaderFolderForResume();
  if (foundation::AddRunOnce(ResumeRunOnceName, RunOnceCommand(), true)) return;
  if (!mark.empty()) win::DeleteFile(mark);
  throw IEInstall(kRunOnceError);
}

// The command names this program file: when it lies in the loader's folder, the loader
// must leave the folder to the run after the restart, whose clean-up removes it. The
// mark that tells the loader so, or empty.
std::string TCustomInstall::KeepLoaderFolderForResume() {
  const std::string folder = GetSetupDir();
  if (!IsLoaderFolder(folder)) return {};
  const std::string mark = foundation::AddBackslash(folder) + LoaderResumeMark;
  win::File file = win::File::Open(mark, win::OpenMode::Create);
  const std::string text = "The setup program here finishes its installation after the restart.\r\n";
  if (!file.IsOpen() || file.Write(text.data(), text.size()) != text.size() || !file.Close())
    throw IEInstall(
        "Setup cannot keep its folder %s for the installation after the restart: it cannot write %s "
        "(system error %d)",
        folder, mark, static_cast<int>(win::GetLastError()));
  return mark;
}

// ---- Language ----

void TCustomInstall::SaveLanguage() {
  const std::string& key = InstallContainerUnit().InstallRecordKey;
  if (!foundation::DefaultTranslator || key.empty()) return;
  foundation::WriteRegInteger(foundation::hkLocalMachine, key, "Language",
                              foundation::DefaultTranslator->TranslateIntoLanguage());
}

foundation::TKtrnLanguage TCustomInstall::LoadSavedLanguage() {
  const foundation::TKtrnLanguage fallback =
      foundation::DefaultTranslator ? foundation::DefaultTranslator->TranslateIntoLanguage() : foundation::klUser;
  const std::string& key = InstallContainerUnit().InstallRecordKey;
  if (key.empty()) return fallback;
  const int saved = foundation::ReadRegInteger(foundation::hkLocalMachine, key, "Language", fallback);
  // A value that names no language would make the translator refuse it.
  if (saved < foundation::klChineseSimplified || saved > foundation::klVietnamese) return fallback;
  return static_cast<foundation::TKtrnLanguage>(saved);
}

// ---- Resume after the restart ----

// A new installation over one that waits for its resume would take the resume's entry and
// install record from under it: the resume would then fail and leave the loader's folder.
void TCustomInstall::RefuseWhileResumeWaits() {
  MachineRegistry registry;
  if (!registry.OpenKeyReadOnly(foundation::RunOnceKey)) return;
  if (const std::optional<std::string> entry = WaitingResume(registry.GetValueNames()))
    throw IEInstall(
        "An installation waits for Windows to restart to finish its work (the run-once entry \"%s\"). Restart "
        "Windows first (Wine's restart, or the restart tool on this Windows prefix, finishes that installation), "
        "then start Setup again.",
        *entry);
}

// One entry "Name;Code" of the after-restart list.
void TCustomInstall::ResumeEntry(const std::string& Entry) {
  const std::string name = EntryName(Entry);
  const std::size_t at = Entry.find(';');
  const std::string codeText =
      at == std::string::npos ? std::string() : Entry.substr(at + 1, Entry.find(';', at + 1) - at - 1);
  std::int64_t code = 0;
  try {
    code = vcl::StrToInt(codeText);
  } catch (const vcl::EConvertError&) {
    throw IEInstall("There is an invalid entry for the unfinished install list %s", Entry);
  }
  if (code == 1) {
    win::DeleteFile(name);
  } else if (code == 0) {
    // Resuming may free containers; those that left the list are passed over.
    const TInstallContainerList& list = ContainerList();
    const std::vector<TInstallContainer*> containers(list.begin(), list.end());
    for (TInstallContainer* c : containers)
      if (list.Contains(c) && vcl::SameText(c->Name(), name)) c->ResumeAfterReboot();
  }
}

void TCustomInstall::ResumeAfterReboot() {
  RunningFlag = true;
  TakeRunLock();
  std::string key;
  FindInstallRecord(false, key);
  InstallContainerUnit().InstallRecordKey = key;
  if (foundation::DefaultTranslator) foundation::DefaultTranslator->SetTranslateIntoLanguage(LoadSavedLanguage());
  vcl::TStringList entries;
  ReadUnfinished(entries);
  // Each entry leaves the list only once its work is done: a failure keeps it, and
  // those after it, for the next resume.
  const std::string unfinished = UnfinishedKey();
  for (int i = 0; i < entries.Count(); ++i) {
    const std::string entry = entries.Get(i);
    ResumeEntry(entry);
    MachineRegistry registry;
    if (registry.OpenKey(unfinished, false)) registry.DeleteValue(EntryName(entry));
    Checkpoint();
  }
  ClearUnfinished();
  GoodInstallTail();
}

}  // namespace engine
