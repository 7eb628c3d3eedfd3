#include "engine/cmp_TUninstallEXE.h"

#include "engine/cmp_TInstallContainer_publish.h"
#include "engine/cmp_TPathSpecifier.h"
#include "foundation/routines_Registry.h"
#include "foundation/routines_Strings.h"
#include "platform/vcl/sysutils.h"

namespace engine {

namespace {

constexpr const char* kUninstallProgram = "uninstall.exe";

const vcl::TEnumInfo& InstallFileStateInfo() {
  static const vcl::TEnumInfo info{"TInstallFileState", {"ifsNone", "ifsCompress", "ifsInstall", "ifsCopying"}};
  return info;
}

}  // namespace

TUninstallEXE::TUninstallEXE(vcl::TComponent* AOwner) : TCustomInstallFile(AOwner) {
  SetNet(true);
  // A component takes its owner's designing state when it joins it.
  if (!engine::IsDesigning(*this) && !(AOwner && AOwner->IsDesigning())) return;
  try {
    std::string dir;
    KestrineInfo::GetEngineDirectory(false, dir);
    if (dir.empty() || !vcl::FileExists(foundation::AddBackslash(dir) + kUninstallProgram)) return;
    // A new object of the designer: the rules of the setters have nothing to check yet.
    includeFromDir_ = foundation::RemoveBackslash(dir);
    fileName_ = kUninstallProgram;
    destName_ = kUninstallProgram;
  } catch (const std::exception&) {
  }
}

std::string TUninstallEXE::GetUninstallString() {
  // Quoted: a folder with blanks must not split the program's path.
  return "\"" + GetFinalDestFileName() + "\" " + TheInstall()->ProductName();
}

void TUninstallEXE::WriteUninstallInformation(const std::string& UninstallKey) {
  if (!TheInstall())
    throw IEUninstallEXE(
        "%s could not write information about the uninstall to the registry because there was no TInstall "
        "component",
        Name());
  // Together: the product is never listed without the command that removes it.
  foundation::TRegWriteBatch entry(foundation::hkLocalMachine);
  entry.WriteString(UninstallKey, "DisplayName", TheInstall()->ProductName());
  entry.WriteString(UninstallKey, "UninstallString", GetUninstallString());
  entry.Commit();
}

const vcl::TClassInfo& TUninstallEXE::StaticClass() {
  using T = TUninstallEXE;
  static const vcl::TClassInfo info = [] {
    vcl::TClassBuilder<T> b("TUninstallEXE", &TCustomInstallFile::StaticClass());
    b.Creatable();
    PublishArchiveFile(b);
    PublishArchiveFileType(b);
    PublishAddToArchive(b);
    PublishContainer(b);
    PublishDestDir(b);
    PublishDestDirType(b);
    PublishInclude(b);
    PublishInstallTypes(b);
    PublishOrder(b);
    PublishFileNames(b);
    PublishNet(b, true);
    PublishNetLocation(b);
    PublishOverwriteMode(b);
    b.Enum("State", InstallFileStateInfo(), &T::State, &T::SetState,
           static_cast<std::int64_t>(TInstallFileState::ifsNone));
    b.Field("UpdateDLLCounter", &T::UpdateDLLCounter, false);
    PublishFileEvents(b);
    PublishUniqueID(b);
    return b.Build();
  }();
  return info;
}

}  // namespace engine
