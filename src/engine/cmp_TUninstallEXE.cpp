#include "engine/cmp_TUninstallEXE.h"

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
  return "\"" + foundation::AddBackslash(GetFullDestDir()) + DestName() + "\" " + TheInstall()->ProductName();
}

void TUninstallEXE::WriteUninstallInformation(const std::string& UninstallKey) {
  if (!TheInstall())
    throw IEUninstallEXE(
        "%s could not write information about the uninstall to the registry because there was no TInstall "
        "component",
        Name());
  foundation::WriteRegString(foundation::hkLocalMachine, UninstallKey, "DisplayName", TheInstall()->ProductName());
  foundation::WriteRegString(foundation::hkLocalMachine, UninstallKey, "UninstallString", GetUninstallString());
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
    b.String(
        "DestName", &T::DestName, [](T& o, const std::string& v) { o.SetDestName(v); }, std::string());
    b.String(
        "FileName", &T::FileName, [](T& o, const std::string& v) { o.SetFileName(v); }, std::string());
    b.Enum(
        "FileType", InstallFileTypeInfo(), &T::FileType, [](T& o, TInstallFileType v) { o.SetFileType(v); },
        static_cast<std::int64_t>(TInstallFileType::iftNormal));
    b.String(
        "IncludeFromDir", &T::IncludeFromDir, [](T& o, const std::string& v) { o.SetIncludeFromDir(v); },
        std::string());
    PublishNet(b, true);
    PublishNetLocation(b);
    b.Enum(
        "OverwriteMode", compressor::OverwriteTypeInfo(), [](const T& o) { return o.OverwriteMode; },
        [](T& o, foundation::TOverwriteType v) { o.OverwriteMode = v; },
        static_cast<std::int64_t>(foundation::owAlways));
    b.Enum(
        "State", InstallFileStateInfo(), &T::State, [](T& o, TInstallFileState v) { o.SetState(v); },
        static_cast<std::int64_t>(TInstallFileState::ifsNone));
    b.Boolean(
        "UpdateDLLCounter", [](const T& o) { return o.UpdateDLLCounter; }, [](T& o, bool v) { o.UpdateDLLCounter = v; },
        false);
    b.Event("OnAfterCompress", static_cast<TInstallFileNotifyEvent T::*>(&T::OnAfterCompress));
    b.Event("OnAfterCopy", static_cast<TInstallFileNotifyEvent T::*>(&T::OnAfterCopy));
    b.Event("OnAfterInstall", static_cast<TInstallFileNotifyEvent T::*>(&T::OnAfterInstall));
    b.Event("OnBeforeCompress", static_cast<TInstallFileNotifyEvent T::*>(&T::OnBeforeCompress));
    b.Event("OnBeforeCopy", static_cast<TInstallFileNotifyEvent T::*>(&T::OnBeforeCopy));
    b.Event("OnBeforeInstall", static_cast<TInstallFileNotifyEvent T::*>(&T::OnBeforeInstall));
    b.Event("OnStatus", static_cast<TInstallFileStatusEvent T::*>(&T::OnStatus));
    b.Event("OnNewDisk", static_cast<TInstallFileNewDiskEvent T::*>(&T::OnNewDisk));
    b.Event("OnReplacing", static_cast<TInstallFileNotifyEvent T::*>(&T::OnReplacing));
    b.Integer("UniqueID", &T::UniqueID, [](T& o, std::int32_t v) { o.SetUniqueID(v); });
    return b.Build();
  }();
  return info;
}

}  // namespace engine
