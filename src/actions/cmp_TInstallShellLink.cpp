/*
 * Creates shortcuts during an installation, as shell link files, Internet shortcut files or
 * Program Manager items, together with the menu folders that hold them. Install checks the name,
 * logs the shortcut, and then hands over to one of three creators, chosen by the name's extension,
 * Method and the Windows version. The target's path comes from a typed location or, through the
 * TpsObjectLink specifier, from another install object. A unit object made by StartShellLinkUnit
 * holds the shared lists and the single main group. That group must exist before sub groups and
 * main links, and a sub group before sub links.
 */
#include "actions/cmp_TInstallShellLink.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "actions/cmp_TProgramManager.h"
#include "compressor/path_parts.h"
#include "engine/cmp_TInstallContainer_installfile.h"
#include "engine/cmp_TInstallContainer_publish.h"
#include "engine/cmp_TUninstallEXE.h"
#include "engine/routines_ExpandPaths.h"
#include "foundation/routines_API.h"
#include "foundation/routines_Strings.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/sysutils.h"
#include "platform/win/codepage.h"
#include "platform/win/com_shell_link.h"
#include "platform/win/errors.h"
#include "platform/win/files.h"
#include "platform/win/profile_ini.h"

namespace actions {

namespace {

// Empty before StartShellLinkUnit and after StopShellLinkUnit. The destructors look here directly
// instead of calling ShellLinkUnit, which raises when the unit is stopped: a component may be
// destroyed later than the unit.
std::optional<TShellLinkUnit>& UnitSlot() {
  static std::optional<TShellLinkUnit> unit;
  return unit;
}

// The wide-character buffer of a saved link's name holds this much, its end included.
constexpr std::size_t kMaxLinkPath = 260;

// The extension of a path's file name, with its dot; empty when it has none.
std::string ExtractFileExt(std::string_view Path) {
  // The folder is cut off first, so that a dot in it does not count: C:\a.b\tool has no extension,
  // while C:\a.b\tool.exe gives ".exe".
  const std::string name = vcl::ExtractFileName(Path);
  const auto dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string UpperExt(std::string_view Path) { return vcl::AnsiUpperCase(ExtractFileExt(Path)); }

bool IsFormOrModule(const vcl::TComponent* C) {
  return C && (C->InheritsFrom(vcl::TDataModule::StaticClass()) || C->InheritsFrom(vcl::TCustomForm::StaticClass()));
}

bool IsUninstallerFile(const engine::TInstallContainer* Obj) {
  return dynamic_cast<const engine::TUninstallEXE*>(Obj) != nullptr;
}

void ForceFolder(const std::string& Folder) {
  if (!vcl::ForceDirectories(Folder))
    throw vcl::Exception(vcl::Format("Unable to create directory %s: %s", Folder, win::LastErrorText()));
}

// Called from the constructor's initializer list, so the owner is given its TpsObjectLink
// specifier before the base class is built. An owner that is no form or data module, or is null,
// passes through unchanged.
vcl::TComponent* PrepareLinkOwner(vcl::TComponent* AOwner) {
  if (IsFormOrModule(AOwner)) engine::CreatePathSpecifier(AOwner, TpsObjectLink::StaticClass(), true);
  return AOwner;
}

// The COM step that failed, with its result code, and the file it failed to write, if any.
struct ComFailure {
  win::HRESULT code;
  std::string file;
  std::string cause;  // the system's text, taken while the last error still tells it
};

// ComFailure is not derived from std::exception, so CreateShellLink can catch it apart and report
// its code. Success codes other than S_OK, such as S_FALSE, pass.
void Check(win::HRESULT hr) {
  if (win::FAILED(hr)) throw ComFailure{hr, {}, {}};
}

// Gives a few common codes a translatable text of their own; the others get the system's message.
// S_OK gives an empty text.
std::string ComExplanation(win::HRESULT hr) {
  switch (hr) {
    case win::E_UNEXPECTED:
      return foundation::TranslateEnglishText("Indicates an unexpected error occurred");
    case win::CLASS_E_NOAGGREGATION:
      return foundation::TranslateEnglishText("Indicates this class cannot be created as part of an aggregate");
    case win::REGDB_E_CLASSNOTREG:
      return foundation::TranslateEnglishText(
          "Indicates that a specified class is not registered in the registration database");
    case win::E_OUTOFMEMORY:
      return foundation::TranslateEnglishText("Out of memory");
    case win::E_INVALIDARG:
      return foundation::TranslateEnglishText("Indicates one or more arguments are invalid");
    case win::S_OK:
      return std::string();
    default:
      return win::ComErrorMessage(hr);
  }
}

// A Program Manager field that a double quote or a control character would break out of.
bool BreaksQuoting(std::string_view Text) {
  // The bytes must be read as unsigned. As signed characters, those from 0x80 up would be negative
  // and so below 0x20, and a path with an accented letter would be refused: 0xE9 is 233 here, but
  // -23 when signed.
  for (unsigned char c : Text)
    if (c == '"' || c < 0x20) return true;
  return false;
}

}  // namespace

const vcl::TEnumInfo& MethodTypeInfo() {
  static const vcl::TEnumInfo info{"TMethodType", {"mtAutoDetect", "mtShellLinkInterface", "mtProgramManager"}};
  return info;
}

// ---- TpsObjectLink ----

const vcl::TClassInfo& TpsObjectLink::StaticClass() {
  static const vcl::TClassInfo info = [] {
    vcl::TClassBuilder<TpsObjectLink> b("TpsObjectLink", &engine::TStandardPathSpecifier::StaticClass());
    b.Creatable();
    return b.Build();
  }();
  return info;
}

TpsObjectLink::TpsObjectLink(vcl::TComponent* AOwner)
    : TStandardPathSpecifier(AOwner, "psObjectLink", "Path of the file or file group in the ObjectLink property") {}

// Raises for a component that is no shortcut and for a shortcut without ObjectLink.
// SetObjectLocationType relies on this to refuse the specifier before it changes anything.
void TpsObjectLink::Validate(vcl::TComponent& Component) {
  auto* link = dynamic_cast<TCustomInstallShellLink*>(&Component);
  if (!link)
    throw engine::IEPathSpecifier("%s must be a %s to use the %s path specifier", Component.Name(),
                                  std::string("TCustomInstallShellLink"), DefaultName());
  if (!link->ObjectLink())
    throw engine::IEPathSpecifier("Cannot use ddObjectLink for %s unless you assign a value to ObjectLink",
                                  Component.Name());
}

std::string TpsObjectLink::GetPath(vcl::TComponent& Component) {
  // Validated again at the time of use, since ObjectLink may have been cleared after the specifier
  // was chosen. The cast and the use of target below rest on this check.
  Validate(Component);
  engine::TInstallContainer* target = static_cast<TCustomInstallShellLink&>(Component).ObjectLink();
  // A link outlives the restart that moves a copy waiting under a numbered name.
  if (auto* file = dynamic_cast<engine::TCustomInstallFile*>(target))
    return foundation::RemoveBackslash(file->GetFinalDestFileName());
  // A target that is no single file, such as a group, is linked by its folder, without a trailing
  // backslash.
  return foundation::RemoveBackslash(target->GetFullDestDir());
}

// ---- Groups ----

const vcl::TClassInfo& TCustomShellLinkGroup::StaticClass() {
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<TCustomShellLinkGroup>("TCustomShellLinkGroup", &engine::TInstallObject::StaticClass())
          .Build();
  return info;
}

TCustomShellLinkGroup::TCustomShellLinkGroup(vcl::TComponent* AOwner) : TInstallObject(AOwner) {
  AutoProcess = true;
  Include = true;
}

void TCustomShellLinkGroup::ContainerRemoved(engine::TInstallContainer* Obj) {
  if (Obj && Obj == Container()) {
    // The group goes too: only the container's list is left, without the setter's
    // change of destination, which a fixed destination could not follow.
    TInstallContainer::ContainerRemoved(Obj);
    // An object already being destroyed must not be deleted a second time. After the delete no
    // member may be touched, so the method returns at once.
    if (!IsDestroying()) delete this;
    return;
  }
  TInstallObject::ContainerRemoved(Obj);
}

// The broadcast goes out before the folder is made. The folder is created by the group itself, so
// it appears even when no shortcut is put into it.
void TCustomShellLinkGroup::Install() {
  Broadcast(this, engine::ncInstallLinkGroup, nullptr);
  ForceFolder(GetFullDestDir());
  TInstallObject::Install();
}

namespace {
// DestDirType is not published for the groups: both fix it in their setters, so a stored value
// would have no effect.
template <class T>
vcl::TClassBuilder<T> GroupClass(const char* Name) {
  vcl::TClassBuilder<T> b(Name, &TCustomShellLinkGroup::StaticClass());
  b.Creatable();
  engine::PublishContainer(b);
  engine::PublishDestDir(b);
  engine::PublishInclude(b);
  engine::PublishProcessEvents(b);
  return b;
}
}  // namespace

const vcl::TClassInfo& TMainLinkGroup::StaticClass() {
  static const vcl::TClassInfo info = GroupClass<TMainLinkGroup>("TMainLinkGroup").Build();
  return info;
}

// The unit's pointer is set as the last step. If an earlier step raises, the destructor does not
// run, and the unit must not be left pointing to an object that was never finished. The null
// passed to SetDestDirType is ignored there; the call just puts the fixed specifier in place.
TMainLinkGroup::TMainLinkGroup(vcl::TComponent* AOwner) : TCustomShellLinkGroup(AOwner) {
  TShellLinkUnit& unit = ShellLinkUnit();
  if (unit.MainLinkGroup) throw IEShellLinkGroup("You can only have one TMainLinkGroup component in your project");
  SetDestDirType(nullptr);
  engine::IInstallComponent* install = engine::TheInstall();
  SetDestDir(install ? "\\" + install->ProductName() : std::string("\\MainFolderName"));
  unit.MainLinkGroup = this;
}

TMainLinkGroup::~TMainLinkGroup() {
  if (auto& unit = UnitSlot(); unit && unit->MainLinkGroup == this) unit->MainLinkGroup = nullptr;
}

// Whatever is passed, the main group stays under the program menu.
void TMainLinkGroup::SetDestDirType(engine::TCustomPathSpecifier* Value) {
  (void)Value;
  TInstallObject::SetDestDirType(engine::StandardSpecifier<engine::TpsProgramMenu>());
}

const vcl::TClassInfo& TSubLinkGroup::StaticClass() {
  static const vcl::TClassInfo info = GroupClass<TSubLinkGroup>("TSubLinkGroup").Build();
  return info;
}

// The container is set before the destination type, since that type takes the folder from the
// container. The group joins the list last, so a constructor that raises leaves no dangling
// pointer in it.
TSubLinkGroup::TSubLinkGroup(vcl::TComponent* AOwner) : TCustomShellLinkGroup(AOwner) {
  TMainLinkGroup* main = MainLinkGroup();
  if (!main)
    throw IEShellLinkGroup("To create a TSubLinkGroup you must first have a TMainLinkGroup component in your project");
  SetContainer(main);
  SetDestDirType(nullptr);
  SetDestDir("\\ASubGroup");
  SubLinkGroupList().Add(this);
}

TSubLinkGroup::~TSubLinkGroup() {
  if (auto& unit = UnitSlot()) unit->SubLinkGroupList.Remove(this);
}

// Accepts just the one main group, and refuses null as well; a sub group therefore cannot be
// nested in another sub group.
void TSubLinkGroup::SetContainer(engine::TInstallContainer* Value) {
  if (!Value || Value != MainLinkGroup())
    throw IEInstallShellLink(
        "The TMainLinkGroup component must be the Container for TInstallMainLink and TSubLinkGroup components");
  TInstallObject::SetContainer(Value);
}

// The argument is ignored: the folder of a sub group is formed from that of its container.
void TSubLinkGroup::SetDestDirType(engine::TCustomPathSpecifier* Value) {
  (void)Value;
  TInstallObject::SetDestDirType(engine::StandardSpecifier<engine::TpsContainerDestDir>());
}

// ---- Shortcuts ----

const vcl::TClassInfo& TCustomInstallShellLink::StaticClass() {
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<TCustomInstallShellLink>("TCustomInstallShellLink", &engine::TInstallObject::StaticClass())
          .Build();
  return info;
}

namespace {
// The shortcut classes' stored properties; Container and DestDirType where the class has them.
template <class T>
vcl::TClassBuilder<T> LinkClass(const char* Name, bool StoresContainer, bool StoresDestDirType) {
  vcl::TClassBuilder<T> b(Name, &TCustomInstallShellLink::StaticClass());
  b.Creatable();
  if (StoresContainer) engine::PublishContainer(b);
  engine::PublishDestDir(b);
  if (StoresDestDirType) engine::PublishDestDirType(b);
  engine::PublishInclude(b);
  b.Field("HotKey", &T::HotKey);
  b.String("LinkName", &T::LinkName, &T::SetLinkName);
  b.Field("Method", MethodTypeInfo(), &T::Method, mtAutoDetect);
  // The template keyword is needed because the type of b depends on T; without it the < after
  // Component would be read as a comparison.
  b.template Component<engine::TInstallContainer>("ObjectLink", &T::ObjectLink, &T::SetObjectLink);
  b.String("ObjectLocation", &T::ObjectLocation, &T::SetObjectLocation);
  b.template Component<engine::TCustomPathSpecifier>("ObjectLocationType", &T::ObjectLocationType,
                                                     &T::SetObjectLocationType);
  b.Field("Parameters", &T::Parameters);
  engine::PublishProcessEvents(b);
  return b;
}
}  // namespace

TCustomInstallShellLink::TCustomInstallShellLink(vcl::TComponent* AOwner) : TInstallObject(PrepareLinkOwner(AOwner)) {
  AutoProcess = true;
  Include = true;
  // TInstallMainLink and TInstallSubLink pass through here too, so ShellLinkList holds them along
  // with the plain shortcuts.
  ShellLinkList().Add(this);
}

TCustomInstallShellLink::~TCustomInstallShellLink() {
  if (auto& unit = UnitSlot()) unit->ShellLinkList.Remove(this);
}

// The flag is set after CoInitialize succeeded, so a failed attempt can be repeated, while a call
// after a successful one does nothing.
void TCustomInstallShellLink::InitializeShellLink() {
  if (ComInitialized) return;
  const win::HRESULT hr = win::CoInitialize(nullptr);
  if (win::FAILED(hr))
    throw IEInstallShellLink("Could not initialize IShellLink with following error code returned: %d",
                             static_cast<int>(hr));
  ComInitialized = true;
}

std::string TCustomInstallShellLink::GetObjectPath() {
  // The two parts are joined as they are, so the location has to bring its own backslash: C:\App
  // and \Tool.exe give C:\App\Tool.exe. With an ObjectLink the location is empty and the
  // specifier's path is the whole target.
  if (objectLocationType_) return objectLocationType_->GetPath(*this) + objectLocation_;
  return foundation::RemoveBackslash(objectLocation_);
}

std::string TCustomInstallShellLink::GetLinkFileName() {
  return foundation::AddBackslash(GetFullDestDir()) + linkName_;
}

bool TCustomInstallShellLink::IsInternetShortcut() const { return UpperExt(linkName_) == ".URL"; }

void TCustomInstallShellLink::Install() {
  // The name is checked before LogForUninstall, so a shortcut refused for its name leaves nothing
  // in the log.
  if (vcl::Trim(linkName_).empty())
    throw IEInstallShellLink("The LinkName is blank for %s and therefore could not be installed", Name());
  // The name is joined to the folder: a path in it would put the file elsewhere.
  if (!compressor::IsPlainFileName(linkName_))
    throw IEInstallShellLink("The LinkName %s of %s is no plain file name and therefore could not be installed",
                             linkName_, Name());
  // Logged before it is made: a kill or a failure may leave a logged shortcut missing,
  // which the uninstaller passes over, never a shortcut in place unlogged.
  LogForUninstall();
  if (objectLink_) {
    // A target that was not installed gets no shortcut. The base class's Install is skipped as
    // well.
    if (!objectLink_->Processed) return;
    if (IsUninstallerFile(objectLink_)) {
      engine::IInstallComponent* install = engine::TheInstall();
      if (!install)
        throw IEInstallShellLink("%s cannot perform operation because there is no TInstall component", Name());
      // A link to the uninstaller is given the product's name as its argument, in place of
      // whatever Parameters held. This must come before the creators below, which expand
      // Parameters.
      Parameters = install->ProductName();
    }
    // The folder of a linked group may not have been made yet; it is created so that the shortcut
    // has something to point to.
    if (dynamic_cast<TCustomShellLinkGroup*>(objectLink_)) ForceFolder(objectLink_->GetFullDestDir());
  }
  // The extension outranks Method: a name ending in .url becomes an Internet shortcut whatever
  // method is set.
  if (IsInternetShortcut()) {
    CreateInternetShortcut();
  } else {
    switch (Method) {
      case mtShellLinkInterface:
        CreateShellLink();
        break;
      case mtProgramManager:
        CreateProgramManagerItem();
        break;
      case mtAutoDetect: {
        // The results 1 and 2 lead to a shell link; any other value falls back to a Program
        // Manager item.
        const int version = foundation::GetWindowsVersion();
        if (version == 1 || version == 2)
          CreateShellLink();
        else
          CreateProgramManagerItem();
        break;
      }
    }
  }
  TInstallObject::Install();
}

// Builds the link in memory through IShellLink, then saves it through the IPersistFile interface
// of the same object. Failures leave as IEInstallShellLink with the component's name; those of a
// COM step also carry the result code.
void TCustomInstallShellLink::CreateShellLink() {
  ComInitialized = true;
  try {
    ForceFolder(GetFullDestDir());
    const std::string args = engine::ExpandMetaVariables(Parameters, this);
    const std::string target = GetObjectPath();
    // With the terminating zero, the longest name that fits is 259 characters; one of 260 is
    // refused below.
    const std::string linkFile = GetLinkFileName();
    // A longer name does not fit the buffer; cut short it would name another file.
    if (linkFile.size() >= kMaxLinkPath)
      throw vcl::Exception(
          vcl::Format("The file name %s is longer than %d characters", linkFile, static_cast<int>(kMaxLinkPath) - 1));
    win::ComPtr<win::IShellLinkA> link;
    Check(win::CoCreateInstance(win::CLSID_ShellLink, nullptr, win::CLSCTX_INPROC_SERVER, win::IID_IShellLinkA,
                                link.Put()));
    Check(link->SetPath(target.c_str()));
    Check(link->SetHotkey(HotKey));
    Check(link->SetArguments(args.c_str()));
    Check(link->SetWorkingDirectory(foundation::RemoveBackslash(vcl::ExtractFilePath(target)).c_str()));
    win::ComPtr<win::IPersistFile> file;
    Check(link->QueryInterface(win::IID_IPersistFile, file.Put()));
    // Save takes a wide-character name, unlike the ANSI interface used above. The explanation is
    // fetched right here, before the interfaces are released on the way to the handler, which
    // could change the last error.
    if (const win::HRESULT hr = file->Save(win::AnsiToUtf16(linkFile).c_str(), true); win::FAILED(hr))
      throw ComFailure{hr, linkFile, ComExplanation(hr)};
  } catch (const ComFailure& e) {
    // A link that cannot be written is named with the cause, as a file copy names its file.
    const std::string explanation =
        e.file.empty() ? ComExplanation(e.code) : vcl::Format("Cannot write the file %s: %s", e.file, e.cause);
    throw IEInstallShellLink(
        "The TCustomInstallShellLink %s name could not be installed. The following error was reported %s. Error "
        "code %d",
        Name(), explanation, static_cast<int>(e.code));
  } catch (const std::exception& e) {
    throw IEInstallShellLink(
        "The TCustomInstallShellLink %s name could not be installed. The following error was reported %s", Name(),
        std::string(e.what()));
  }
}

// The file is a small INI file with a section [InternetShortcut] and one line URL=, followed by
// the location as it was typed. ObjectLocationType plays no part in it.
void TCustomInstallShellLink::CreateInternetShortcut() {
  ForceFolder(GetFullDestDir());
  const std::string file = GetLinkFileName();
  // The writer refuses a line break, which would add lines of its own to the file.
  if (!win::WritePrivateProfileString("InternetShortcut", "URL", objectLocation_, file))
    throw vcl::Exception(vcl::Format("Unable to write to %s: %s", file, win::LastErrorText()));
}

void TCustomInstallShellLink::CreateProgramManagerItem() {
  // Program Manager has groups but no folders, so a shortcut that is to lie outside the program
  // menu has no counterpart there and is passed over without an error.
  if (!engine::IsSpecifier<engine::TpsProgramMenu>(DestDirType())) return;
  const std::string group = vcl::ExtractFileName(foundation::RemoveBackslash(GetFullDestDir()));
  if (vcl::Trim(group).empty())
    throw IEInstallShellLink("%s cannot become a Program Manager item because its folder has no name", Name());
  if (!ProgramManager) throw vcl::Exception("The Program Manager client is not available");
  // The group comes first, since items are added to the group last created or shown.
  ProgramManager->CreateGroup(group);
  const std::string item = vcl::ChangeFileExt(linkName_, "");
  // ReplaceItem removes the old item and keeps its place for the next AddItem, so it has to come
  // before that call. FindItem gives -1 when there is no such item; without this step a repeated
  // installation would leave two of them.
  if (ProgramManager->FindItem(item) != -1) ProgramManager->ReplaceItem(item);
  const std::string args = engine::ExpandMetaVariables(Parameters, this);
  const std::string target = GetObjectPath();
  const std::string folder = foundation::RemoveBackslash(vcl::ExtractFilePath(target));
  // The program is quoted in the command: a quote in its path would end that early and
  // turn the rest into arguments of another program.
  if (BreaksQuoting(target))
    throw IEInstallShellLink("%s cannot become a Program Manager item: its target %s holds a double quote", Name(),
                             target);
  // The arguments stand outside the quotes: target C:\App\Tool.exe with /x gives "C:\App\Tool.exe"
  // /x. The quotes keep a path with spaces together as one program name.
  ProgramManager->AddItem("\"" + target + "\" " + args, item, "", 0, "\"" + folder + "\"", "");
}

// The path has to be formed just as GetLinkFileName forms it, or the uninstaller would look for
// another file than the one created. A log that does not take the entry raises instead of letting
// the shortcut go unrecorded.
void TCustomInstallShellLink::WriteUninstallInformation(const std::string& UninstallKey) {
  const std::string path = foundation::AddBackslash(GetFullDestDir()) + linkName_;
  if (!engine::LogUninstallFile(UninstallKey, path))
    throw IEInstallShellLink("Cannot log the shortcut %s for its uninstall under %s: no key below it takes the entry",
                             path, foundation::AddBackslash(UninstallKey) + "Files");
}

void TCustomInstallShellLink::SetLinkName(const std::string& Value) {
  // Read before the name is replaced, since a new name without a known extension takes over the
  // old one.
  const std::string oldExt = UpperExt(linkName_);
  linkName_ = Value;
  // While a form is read the stored name is kept as it is, and ObjectLink is not touched, whatever
  // the extension. An empty name gets no extension either, which SetObjectLocation takes as a sign
  // that it may choose a name.
  if (IsReading() || vcl::Trim(Value).empty()) return;
  const std::string newExt = UpperExt(Value);
  if (newExt == ".URL") {
    // An Internet shortcut leads to an address, not to an installed object, so the link to one is
    // dropped.
    objectLink_ = nullptr;
    return;
  }
  if (newExt == ".LNK") return;
  // Setting Notes gives Notes.LNK when there was no extension before, and Notes.URL when the old
  // name ended in .url. An unknown extension is replaced, not kept: Notes.txt also becomes
  // Notes.LNK.
  linkName_ = vcl::ChangeFileExt(Value, oldExt.empty() ? ".LNK" : oldExt);
}

void TCustomInstallShellLink::SetObjectLocation(const std::string& Value) {
  // With the TpsObjectLink specifier the path comes from ObjectLink alone; a location kept here
  // would be appended to it by GetObjectPath.
  objectLocation_ = engine::IsSpecifier<TpsObjectLink>(objectLocationType_) ? std::string() : Value;
  if (IsReading()) return;
  // A name that is already set is left alone. An empty one, or a bare .lnk with nothing before it,
  // is filled in from the location below.
  if (!vcl::Trim(linkName_).empty() && vcl::AnsiUpperCase(vcl::Trim(linkName_)) != ".LNK") return;
  const std::string upper = vcl::AnsiUpperCase(objectLocation_);
  // The search runs on an upper-case copy, but the name is cut from the original text at the same
  // position, so its letter case is kept. For an HTTP address at position 0, the name starts at
  // character 7.
  for (const char* scheme : {"HTTP://", "FTP://"}) {
    const auto at = upper.find(scheme);
    if (at == std::string::npos) continue;
    // The rest of an address holds slashes and other characters no file name may.
    linkName_ = foundation::MakeValidFileName(objectLocation_.substr(at + std::string_view(scheme).size())) + ".URL";
    return;
  }
  // For C:\App\Tool.exe this passes Tool, to which SetLinkName adds the extension, giving
  // Tool.LNK.
  SetLinkName(vcl::ChangeFileExt(vcl::ExtractFileName(Value), ""));
}

void TCustomInstallShellLink::SetObjectLocationType(engine::TCustomPathSpecifier* Value) {
  // No validation while a form is read: the specifier needs ObjectLink, which may not have been
  // read yet.
  if (!IsReading() && Value) {
    Value->Validate(*this);
    if (engine::IsSpecifier<TpsObjectLink>(Value)) objectLocation_.clear();
  }
  objectLocationType_ = Value;
  if (Value) FreeNotification(Value);
}

void TCustomInstallShellLink::SetObjectLink(engine::TInstallContainer* Value) {
  if (IsReading()) {
    // The stored name, location and container are read on their own, so nothing is derived from
    // the target here.
    objectLink_ = Value;
    return;
  }
  if (!Value) {
    objectLink_ = nullptr;
    objectLocationType_ = nullptr;
    return;
  }
  // Assigned directly, not through SetObjectLocationType: its Validate would raise, because
  // objectLink_ is not set until the end of this method.
  objectLocationType_ = engine::StandardSpecifier<TpsObjectLink>();
  FreeNotification(objectLocationType_);
  objectLocation_.clear();
  // An installed file gives the shortcut its destination name, so Tool.exe becomes Tool.lnk; a
  // file group gives its group name, and any other object its component name.
  if (auto* file = dynamic_cast<engine::TCustomInstallFile*>(Value))
    linkName_ = vcl::ChangeFileExt(file->DestName(), ".lnk");
  else if (auto* group = dynamic_cast<engine::TFileContainer*>(Value))
    linkName_ = group->GroupName + ".lnk";
  else
    linkName_ = Value->Name() + ".lnk";
  // Without a container the shortcut is made right after its target, in its folder.
  if (!Container()) SetContainer(Value);
  objectLink_ = Value;
}

// A shortcut does not survive its target or its container: the loss of either one deletes it.
// Other objects are passed on to the base class.
void TCustomInstallShellLink::ContainerRemoved(engine::TInstallContainer* Obj) {
  if (Obj && (Obj == objectLink_ || Obj == Container())) {
    // The target is let go first, together with the specifier that depends on it, before the
    // shortcut leaves the container's list and is deleted.
    if (Obj == objectLink_) SetObjectLink(nullptr);
    // Leaves the container's list as the group's does: the shortcut goes.
    TInstallContainer::ContainerRemoved(Obj);
    if (!IsDestroying()) delete this;
    return;
  }
  TInstallObject::ContainerRemoved(Obj);
}

// Clears the specifier alone; the loss of the target or the container is handled in
// ContainerRemoved.
void TCustomInstallShellLink::Notification(vcl::TComponent* AComponent, vcl::TOperation Operation) {
  TInstallObject::Notification(AComponent, Operation);
  if (Operation == vcl::TOperation::opRemove && AComponent && AComponent == objectLocationType_)
    objectLocationType_ = nullptr;
}

// Unlike the two classes below, this one lets the user choose both the container and the kind of
// destination, so both are stored.
const vcl::TClassInfo& TInstallShellLink::StaticClass() {
  static const vcl::TClassInfo info = LinkClass<TInstallShellLink>("TInstallShellLink", true, true).Build();
  return info;
}

// Neither Container nor DestDirType is stored: the constructor sets both, and the setters allow no
// other values.
const vcl::TClassInfo& TInstallMainLink::StaticClass() {
  static const vcl::TClassInfo info = LinkClass<TInstallMainLink>("TInstallMainLink", false, false).Build();
  return info;
}

// The base constructor has already put the link into ShellLinkList. If this one raises, the base
// destructor still runs and takes it out again, while MainLinkList is joined only when nothing can
// fail before it.
TInstallMainLink::TInstallMainLink(vcl::TComponent* AOwner) : TCustomInstallShellLink(AOwner) {
  TMainLinkGroup* main = MainLinkGroup();
  if (!main)
    throw IEInstallShellLink(
        "To create a TInstallMainLink you must first have a TMainLinkGroup component in your project");
  SetContainer(main);
  SetDestDirType(nullptr);
  MainLinkList().Add(this);
}

TInstallMainLink::~TInstallMainLink() {
  if (auto& unit = UnitSlot()) unit->MainLinkList.Remove(this);
}

void TInstallMainLink::SetContainer(engine::TInstallContainer* Value) {
  if (!Value || Value != MainLinkGroup())
    throw IEInstallShellLink(
        "The TMainLinkGroup component must be the Container for TInstallMainLink and TSubLinkGroup components");
  TInstallObject::SetContainer(Value);
}

// The argument is ignored, so the link always lies in the folder of the main group.
void TInstallMainLink::SetDestDirType(engine::TCustomPathSpecifier* Value) {
  (void)Value;
  TInstallObject::SetDestDirType(engine::StandardSpecifier<engine::TpsContainerDestDir>());
}

const vcl::TClassInfo& TInstallSubLink::StaticClass() {
  // Container is stored because there may be several sub groups to choose from; the destination
  // type is fixed and is not.
  static const vcl::TClassInfo info = LinkClass<TInstallSubLink>("TInstallSubLink", true, false).Build();
  return info;
}

TInstallSubLink::TInstallSubLink(vcl::TComponent* AOwner) : TCustomInstallShellLink(AOwner) {
  const TShellLinkGroupList& groups = SubLinkGroupList();
  if (groups.Count() == 0)
    throw IEInstallShellLink(
        "To create a TInstallSubLink you must first have at least one TSubLinkGroup component in your project");
  // The first sub group in the list is a starting value; a stored form or the user may choose
  // another.
  SetContainer(groups.Items(0));
  SetDestDirType(nullptr);
}

// The cast gives null for a null Value too, so a sub link cannot be left without a container
// through this setter.
void TInstallSubLink::SetContainer(engine::TInstallContainer* Value) {
  if (!dynamic_cast<TSubLinkGroup*>(Value))
    throw IEInstallShellLink("A TSubLinkGroup component must be the Container for TInstallSubLink components");
  TInstallObject::SetContainer(Value);
}

void TInstallSubLink::SetDestDirType(engine::TCustomPathSpecifier* Value) {
  (void)Value;
  TInstallObject::SetDestDirType(engine::StandardSpecifier<engine::TpsContainerDestDir>());
}

// ---- The unit ----

namespace {
// Starting and stopping the unit both walk this one table, so a class added here is registered and
// unregistered alike.
std::span<const vcl::TClassInfo* const> StoredClasses() {
  static const vcl::TClassInfo* const classes[] = {
      &TpsObjectLink::StaticClass(),     &TMainLinkGroup::StaticClass(),   &TSubLinkGroup::StaticClass(),
      &TInstallShellLink::StaticClass(), &TInstallMainLink::StaticClass(), &TInstallSubLink::StaticClass(),
  };
  return classes;
}
}  // namespace

void StartShellLinkUnit() {
  if (UnitSlot()) throw vcl::Exception("The shortcuts' unit is already started");
  // The unit is filled before the classes are registered, since the components' constructors use
  // its lists and its main group.
  UnitSlot().emplace();
  for (const vcl::TClassInfo* info : StoredClasses()) vcl::RegisterClass(*info);
}

void StopShellLinkUnit() {
  // Stopping a unit that is not running does nothing. Otherwise the classes go before the lists,
  // so that no stored form can create a component whose lists are gone.
  if (!UnitSlot()) return;
  for (const vcl::TClassInfo* info : StoredClasses()) vcl::UnregisterClass(*info);
  UnitSlot().reset();
}

TShellLinkUnit& ShellLinkUnit() {
  if (!UnitSlot()) throw vcl::Exception("The shortcuts' unit has not been started");
  return *UnitSlot();
}

}  // namespace actions
