// Install files: registrations after placing (help, shared-library counts, COM
// servers) and the uninstall log of files.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "engine/cmp_TInstallContainer_installfile.h"
#include "foundation/routines_API.h"
#include "foundation/routines_Registry.h"
#include "foundation/routines_Strings.h"
#include "platform/vcl/registry.h"
#include "platform/vcl/sysutils.h"
#include "platform/win/errors.h"
#include "platform/win/prefix.h"
#include "platform/win/programs.h"
#include "platform/win/registry.h"

namespace engine {

namespace {

constexpr const char* kHelpKey = "\\SOFTWARE\\Microsoft\\Windows\\Help";
constexpr const char* kSharedDLLsKey = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
// "Files" moves on to a numbered key when one is full; when every write fails (no
// right to write below HKEY_LOCAL_MACHINE) the search ends after this many keys.
constexpr int kMaxFilesKeys = 100;

bool IsProgramServer(const std::string& FileName) {
  return vcl::AnsiUpperCase(vcl::ExtractFileExt(FileName)) == ".EXE";
}

// Makes a folder current for a registration and gives the old one back however it ends.
class CurrentFolderSwitch {
 public:
  explicit CurrentFolderSwitch(const std::string& Folder) : saved_(win::GetCurrentDirectory()) {
    win::SetCurrentDirectory(Folder);
  }
  ~CurrentFolderSwitch() { win::SetCurrentDirectory(saved_); }
  CurrentFolderSwitch(const CurrentFolderSwitch&) = delete;
  CurrentFolderSwitch& operator=(const CurrentFolderSwitch&) = delete;

 private:
  std::string saved_;
};

// "Entries" of a log key plus one; a value that is no number raises the conversion
// error, and so does one whose next number is no 32-bit number (it would wrap onto an
// entry that is there).
int NextEntry(const std::string& Key) {
  std::string entries;
  foundation::ReadRegString(foundation::hkLocalMachine, Key, "Entries", entries, "0");
  const std::int64_t count = vcl::StrToInt(entries);
  if (count < std::numeric_limits<std::int32_t>::min() || count >= std::numeric_limits<std::int32_t>::max())
    throw vcl::EConvertError("'" + entries + "' is not a valid integer value");
  return static_cast<int>(count) + 1;
}

}  // namespace

TRunRegistrations::TRunRegistrations() {
  for (const TCustomInstallFile* file : InstallFileList())
    if (file->ActiveX() && !IsProgramServer(file->FileName())) {
      win::PrepareRegistrations();
      return;
    }
}

TRunRegistrations::~TRunRegistrations() { win::EndRegistrations(); }

void BeginRegistrationRetries() {
  TInstallContainerUnit& unit = InstallContainerUnit();
  unit.RaiseRegistrationErrors = false;
  const std::vector<TCustomInstallFile*> waiting(unit.RetryRegistrationList.begin(), unit.RetryRegistrationList.end());
  for (TCustomInstallFile* file : waiting) unit.RetryRegistrationList.Remove(file);
}

void RetryFailedRegistrations() {
  // A registration may free files, and a freed file leaves the list.
  const TCustomInstallFileList& list = RetryRegistrationList();
  const std::vector<TCustomInstallFile*> waiting(list.begin(), list.end());
  for (TCustomInstallFile* file : waiting)
    if (list.Contains(file)) file->RegisterSelf();
}

void TCustomInstallFile::PostInstall() {
  if (RegisterAsHelp)
    foundation::WriteRegString(foundation::hkLocalMachine, kHelpKey, vcl::AnsiUpperCase(FinalDestName()),
                               GetFullDestDir());
  if (UpdateDLLCounter && !IncrementSharedDLLCount())
    throw IECustomInstallFile("Cannot update the DLL count for the following file :%s:", FileName());
  if (ReplaceAtReboot && TheInstall()) {
    // The new copy is not in its place before the restart: it registers then.
    TheInstall()->AddUnfinished(Name(), 0);
    return;
  }
  if (!ActiveX()) return;
  try {
    RegisterSelf();
  } catch (const std::exception&) {
    TInstallContainerUnit& unit = InstallContainerUnit();
    if (unit.RaiseRegistrationErrors) throw;
    unit.RetryRegistrationList.Add(this);
  }
}

void TCustomInstallFile::RegisterSelf() {
  if (IsProgramServer(FileName()))
    RegisterEXEServer();
  else
    RegisterDLLServer();
}

void TCustomInstallFile::RegisterDLLServer() {
  const std::string folder = GetFullDestDir();
  const std::string path = foundation::AddBackslash(folder) + DestName();
  if (vcl::Trim(folder + DestName()).empty() || !vcl::FileExists(path))
    throw IECustomInstallFile(kBlankDestination, Name());
  CurrentFolderSwitch current(folder);
  const std::optional<win::ProductLibrary> library = win::ProductLibrary::Load(path);
  if (!library)
    throw IECustomInstallFile(
        "Could not register the ActiveX component, %s, because the LoadLibrary(%s) procedure returned a value "
        "of 0. The file component is %s. The following value is the value of the GetLastError function: %d",
        path, path, Name(), static_cast<int>(win::GetLastError()));
  if (!library->HasExport("DllRegisterServer"))
    throw IECustomInstallFile(
        "Could not register the ActiveX component, %s, because the DllRegisterServer function could not be "
        "found. The file component is %s. The following value is the value of the GetLastError function: %d",
        path, Name(), static_cast<int>(win::GetLastError()));
  const win::ExportAnswer answer = library->DllRegisterServer();
  if (!answer.result)
    throw IECustomInstallFile(
        "Could not register the ActiveX component, %s, because its DllRegisterServer function gave no result: %s. "
        "The file component is %s",
        path, answer.failure, Name());
  if (*answer.result != 0)
    throw IECustomInstallFile(
        "Could not register the ActiveX component, %s, because the DllRegisterServer function returned a value "
        "of %d. The file component is %s",
        path, static_cast<int>(*answer.result), Name());
}

void TCustomInstallFile::RegisterEXEServer() {
  const std::string folder = GetFullDestDir();
  const std::string path = foundation::AddBackslash(folder) + DestName();
  if (vcl::Trim(folder + DestName()).empty() || !vcl::FileExists(path))
    throw IECustomInstallFile(kBlankDestination, Name());
  CurrentFolderSwitch current(folder);
  // Quoted, so that a folder with spaces can never start another program on the way.
  if (win::WinExec("\"" + path + "\" /REGSERVER", win::SW_HIDE) < 32)
    throw IECustomInstallFile(
        "Could not register the ActiveX component, %s, because the WinExec(%s,SW_HIDE) function returned a "
        "value < 32. The file component is %s. The following value is the value of the GetLastError function: "
        "%d",
        path, path, Name(), static_cast<int>(win::GetLastError()));
}

bool TCustomInstallFile::IncrementSharedDLLCount() {
  vcl::TRegistry registry;
  registry.SetRootKey(win::HKEY_LOCAL_MACHINE);
  if (!registry.OpenKey(kSharedDLLsKey, true))
    throw IECustomInstallFile(
        "Could not open the key SharedDLLs key in the registry. File component %s. GetLastError return: %d", Name(),
        static_cast<int>(win::GetLastError()));
  // A new copy that waits for the restart counts for the file it becomes.
  const std::string longName = GetFinalDestFileName();
  try {
    const std::string shortName = foundation::GetShortPath(longName);
    registry.WriteInteger(shortName, registry.ReadInteger(shortName) + 1);
  } catch (const std::exception&) {
    // Not counted under its short path before: the long path keeps the count.
    int count = 0;
    try {
      count = registry.ReadInteger(longName);
    } catch (const std::exception&) {
    }
    registry.WriteInteger(longName, count + 1);
  }
  registry.CloseKey();
  return true;
}

void TCustomInstallFile::ResumeAfterReboot() {
  if (ActiveX()) RegisterSelf();
}

bool LogUninstallFile(const std::string& UninstallKey, const std::string& Path) {
  for (int k = 0; k < kMaxFilesKeys; ++k) {
    const std::string key = foundation::AddBackslash(UninstallKey) + "Files" + (k ? std::to_string(k) : "");
    // The entry and its count reach the disk together: a kill leaves both or neither.
    foundation::TRegWriteBatch entry(foundation::hkLocalMachine);
    int n = 0;
    try {
      n = NextEntry(key);
      entry.WriteString(key, "File" + std::to_string(n), Path);
    } catch (const std::exception&) {
      continue;
    }
    entry.WriteString(key, "Entries", std::to_string(n));
    entry.Commit();
    return true;
  }
  return false;
}

void TCustomInstallFile::WriteUninstallInformation(const std::string& UninstallKey) {
  // The numbered name of a copy that waits for the restart is gone after it.
  const std::string path = GetFinalDestFileName();
  if (ActiveX()) {
    const std::string key = foundation::AddBackslash(UninstallKey) + "ActiveX";
    const int n = NextEntry(key);
    foundation::TRegWriteBatch entry(foundation::hkLocalMachine);
    entry.WriteString(key, "File" + std::to_string(n), path + ";" + (IsProgramServer(FileName()) ? "1" : "0"));
    entry.WriteString(key, "Entries", std::to_string(n));
    entry.Commit();
    return;
  }
  if (LogUninstallFile(UninstallKey, path)) return;
  throw IECustomInstallFile("Cannot log the file %s for its uninstall under %s: no key below it takes the entry", path,
                            foundation::AddBackslash(UninstallKey) + "Files");
}

}  // namespace engine
