/*
 * Sets up the single install component of a program and carries it from construction to the moment
 * its work begins. The class information lets a stored form fill the settings; Loaded then parses
 * the command line, finds the source folder, the install record and the main form, and chooses
 * between building, floppy transfer, resuming and a normal run. A normal run waits for the main
 * form's first activation, where MainFormActivate calls Process. The component registers itself in
 * InstallContainerUnit().TheInstall during construction and the destructor withdraws it. Switch
 * queries give meaningful answers only after ParseCommandLine; until then they read as not given.
 */
#include "engine/cmp_TInstall.h"

#include <cctype>
#include <cstring>
#include <memory>

#include "engine/cmp_TInstallContainer_installfile.h"
#include "engine/cmp_TInstallContainer_publish.h"
#include "engine/cmp_TPathSpecifier.h"
#include "foundation/cmp_TTranslator.h"
#include "foundation/routines_Naming.h"
#include "foundation/routines_Registry.h"
#include "foundation/routines_Strings.h"
#include "netlocation/cmp_TNetInstallLocation.h"
#include "platform/vcl/sysutils.h"
#include "platform/win/codepage.h"
#include "platform/win/prefix.h"

namespace engine {

namespace {

// The %s takes the whole argument as typed, dash included.
constexpr const char* InvalidParameterMessage =
    "Invalid parameter <%s>. Valid command line parameters are: -b (Build), -d (Debug), -f (Transfer to floppies), "
    "-e (Called by self-extractor), -r (After reboot)";

const vcl::TEnumInfo& DistributeTypeInfo() {
  static const vcl::TEnumInfo info{"TDistributeType", {"dtTraditional", "dtWeb", "dtTraditionalNet"}};
  return info;
}

// The switch of a letter in either case; nothing for a letter that is none.
std::optional<TSwitch> SwitchOf(char Letter) {
  // The cast matters because tolower is undefined for negative values, which a plain char above
  // 127 may have.
  const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(Letter)));
  // The zero letter is excluded first: strchr would find the string's terminator and give index 7,
  // which is no TSwitch.
  const char* at = lower ? std::strchr(SwitchLetters, lower) : nullptr;
  if (!at) return std::nullopt;
  // The position in SwitchLetters is the enum value, so both must keep the same order. For 'D' the
  // lower-case 'd' stands at index 2, which is swDebug.
  return static_cast<TSwitch>(at - SwitchLetters);
}

// A null owner is refused too, so the constructor can use AOwner without a further check once this
// has passed.
bool IsOwnerKind(const vcl::TComponent* AOwner) {
  return AOwner && (AOwner->InheritsFrom(vcl::TCustomForm::StaticClass()) ||
                    AOwner->InheritsFrom(vcl::TDataModule::StaticClass()));
}

}  // namespace

// ---- Build settings and product information ----

const vcl::TClassInfo& TBuildInfo::StaticClass() {
  using T = TBuildInfo;
  // Built once, on the first call, and shared from then on; the returned reference stays valid
  // because the object is static.
  static const vcl::TClassInfo info = [] {
    vcl::TClassBuilder<T> b("TBuildInfo", &vcl::TPersistent::StaticClass());
    b.Field("AppName", &T::AppName);
    b.Field("AppURL", &T::AppURL);
    b.Field("BuildDirectory", &T::BuildDirectory);
    b.Field("CredentialsFile", &T::CredentialsFile);
    b.Field("OCXName", &T::OCXName);
    b.Field("PrivateKeyFile", &T::PrivateKeyFile);
    b.Field("SignCode", &T::SignCode);
    b.Field("URLPath", &T::URLPath);
    return b.Build();
  }();
  return info;
}

// Copies all settings from another TBuildInfo; a source of a different class goes to the inherited
// Assign.
void TBuildInfo::Assign(const vcl::TPersistent& Source) {
  if (const auto* s = dynamic_cast<const TBuildInfo*>(&Source)) {
    if (s != this) *this = *s;
    return;
  }
  vcl::TPersistent::Assign(Source);
}

const vcl::TClassInfo& TInstallInformation::StaticClass() {
  using T = TInstallInformation;
  static const vcl::TClassInfo info = [] {
    vcl::TClassBuilder<T> b("TInstallInformation", &vcl::TPersistent::StaticClass());
    b.Field("CompanyName", &T::CompanyName);
    b.Field("ProductName", &T::ProductName);
    b.Field("Version", &T::Version);
    return b.Build();
  }();
  return info;
}

// Works as TBuildInfo::Assign does: a member-wise copy for the same class, the inherited Assign
// for others.
void TInstallInformation::Assign(const vcl::TPersistent& Source) {
  if (const auto* s = dynamic_cast<const TInstallInformation*>(&Source)) {
    if (s != this) *this = *s;
    return;
  }
  vcl::TPersistent::Assign(Source);
}

// ---- The install component ----

const vcl::TClassInfo& TCustomInstall::StaticClass() {
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<TCustomInstall>("TCustomInstall", &TFileContainer::StaticClass()).Build();
  return info;
}

// Publishes the settings and events under the names that stored forms use, so renaming a string
// here breaks the reading of existing forms. Settings whose change affects others go through their
// setters, while plain ones are bound directly to the field.
const vcl::TClassInfo& TInstall::StaticClass() {
  using T = TInstall;
  static const vcl::TClassInfo info = [] {
    vcl::TClassBuilder<T> b("TInstall", &TCustomInstall::StaticClass());
    b.Creatable();
    b.Field("AllowChangeDir", &T::AllowChangeDir, true);
    b.Boolean("AutoMaximizeWindow", &T::AutoMaximizeWindow, &T::SetAutoMaximizeWindow, true);
    b.Persistent("BuildInfo", [](T& o) -> vcl::TPersistent& { return o.BuildInfo(); });
    b.Strings("Description", [](T& o) -> vcl::TStrings& { return o.Description(); });
    PublishDestDir(b);
    PublishDestDirType(b);
    b.Picture("DialogThemeBitmap", &T::SetDialogThemeBitmap);
    b.Enum("DistributeType", DistributeTypeInfo(), &T::DistributeType, &T::SetDistributeType, 0);
    b.Field("GroupName", &T::GroupName);
    b.Boolean("HideMainForm", &T::HideMainForm, &T::SetHideMainForm);
    b.Persistent("Information", [](T& o) -> vcl::TPersistent& { return o.Information(); });
    PublishInstallTypes(b);
    PublishNetLocation(b);
    b.Strings("PresetupFiles", [](T& o) -> vcl::TStrings& { return o.PresetupFiles(); });
    b.Field("Reboot", &T::Reboot);
    b.Field("RunAutomatic", &T::RunAutomatic, true);
    b.Boolean("UseLoadingProgram", &T::UseLoadingProgram, &T::SetUseLoadingProgram);
    // The events are declared in base classes, so &T::OnAfterInitialized has the base's
    // member-pointer type; the cast turns it into a member pointer of T.
    b.Event("OnAfterInitialized", static_cast<vcl::TNotifyEvent T::*>(&T::OnAfterInitialized));
    b.Event("OnAfterInstallObjects", static_cast<TAfterInstallObjectsEvent T::*>(&T::OnAfterInstallObjects));
    b.Event("OnAfterNotifyBadInstall", static_cast<vcl::TNotifyEvent T::*>(&T::OnAfterNotifyBadInstall));
    b.Event("OnAfterNotifyGoodInstall", static_cast<vcl::TNotifyEvent T::*>(&T::OnAfterNotifyGoodInstall));
    b.Event("OnAfterReadArchiveInfo", static_cast<vcl::TNotifyEvent T::*>(&T::OnAfterReadArchiveInfo));
    b.Event("OnBeforeCleanup", static_cast<TCleanupEvent T::*>(&T::OnBeforeCleanup));
    b.Event("OnBeforeInstallObjects", static_cast<TInstallContainerNotifyEvent T::*>(&T::OnBeforeInstallObjects));
    b.Event("OnBeforeNotifyBadInstall", static_cast<vcl::TNotifyEvent T::*>(&T::OnBeforeNotifyBadInstall));
    b.Event("OnBeforeNotifyGoodInstall", static_cast<vcl::TNotifyEvent T::*>(&T::OnBeforeNotifyGoodInstall));
    b.Event("OnBeforeReadArchiveInfo", static_cast<vcl::TNotifyEvent T::*>(&T::OnBeforeReadArchiveInfo));
    b.Event("OnBeforeReboot", static_cast<TRebootWindowsEvent T::*>(&T::OnBeforeReboot));
    b.Event("OnBeforeRunFile", static_cast<TBeforeRunFileEvent T::*>(&T::OnBeforeRunFile));
    b.Event("OnBeforeShutdown", static_cast<TUserAbortEvent T::*>(&T::OnBeforeShutdown));
    b.Event("OnFailedReboot", static_cast<vcl::TNotifyEvent T::*>(&T::OnFailedReboot));
    b.Event("OnNewDisk", static_cast<TInstallFileNewDiskEvent T::*>(&T::OnNewDisk));
    b.Event("OnReplacing", static_cast<TInstallFileNotifyEvent T::*>(&T::OnReplacing));
    b.Event("OnStatus", static_cast<TInstallFileStatusEvent T::*>(&T::OnStatus));
    b.Event("OnUserAbort", static_cast<TUserAbortEvent T::*>(&T::OnUserAbort));
    return b.Build();
  }();
  return info;
}

TCustomInstall::TCustomInstall(vcl::TComponent* AOwner) : TFileContainer(AOwner) {
  ClearSwitches();
  // Thrown before this object registers itself, so the component already registered stays in
  // place.
  if (TheInstall())
    throw IEInstall(
        "The TInstall component does not currently support the use of 2 TInstall components in the same "
        "project");
  if (!IsOwnerKind(AOwner)) throw IEInstall("The owner of the TInstall component must be a form");
  RunAutomatic = true;
  useLoadingProgram_ = true;
  distributeType_ = TDistributeType::dtTraditional;
  activationDone_ = false;
  RunningFlag = false;
  // Set before the archive's specifier, which checks that the install component exists.
  InstallContainerUnit().TheInstall = this;
  // A constructor that throws never reaches its destructor, so the catch block must withdraw the
  // registration by hand, or TheInstall would point at a dead object.
  try {
    SetArchiveFileType(StandardSpecifier<TpsMainArchiveFile>());
    SetArchiveFile("");
    autoMaximizeWindow_ = true;
    SetDesignDefaultDestDirType(StandardSpecifier<TpsProgramFiles>());
    SetDestDir("\\MyApplication");
    AllowChoice = false;
    AllowChangeDir = true;
    GroupName = "Main";
    // A new component takes its owner's designing state only after construction.
    if (AOwner->IsDesigning()) CreateDesignTranslator(*AOwner);
  } catch (...) {
    InstallContainerUnit().TheInstall = nullptr;
    throw;
  }
  // Done last, when nothing after it can throw, so a failed construction leaves no handler that
  // captured this object. The flag tells the destructor that the handler is its own to remove.
  if (!AOwner->IsDesigning()) {
    vcl::Application().OnException = [this](vcl::TObject* Sender, std::exception_ptr E) { HandleException(Sender, E); };
    exceptionHookSet_ = true;
  }
}

TCustomInstall::~TCustomInstall() {
  // A form that is itself going keeps its handler; any other main form gets its own
  // back even when the owner goes, so that it never calls into this object.
  if (mainForm_ && !IsDesigning() && activationHooked_ && !mainForm_->IsDestroying())
    mainForm_->OnActivate = savedOnActivate_;
  // Matches the registration in FindMainForm, which is made only when the main form is not the
  // owner.
  if (mainForm_ && mainFormNotifies_) mainForm_->RemoveFreeNotification(this);
  // The handler points at this object: it must not outlive it.
  if (exceptionHookSet_) vcl::Application().OnException = nullptr;
  // The unit may already be gone when the program ends, hence the variant that can answer null.
  // The pointer is cleared only while it still names this object.
  if (TInstallContainerUnit* u = InstallContainerUnitOrNull(); u && u->TheInstall == this) u->TheInstall = nullptr;
  if (BatchWritten) StartCleanupBatch();
}

// Gives the designed form a translator unless one is already among its direct components.
void TCustomInstall::CreateDesignTranslator(vcl::TComponent& AOwner) {
  for (int i = 0; i < AOwner.ComponentCount(); ++i)
    if (AOwner.Components(i)->InheritsFrom(foundation::TTranslator::StaticClass())) return;
  // The unique_ptr frees the translator if naming it throws; after release the owner passed to its
  // constructor is responsible for it.
  auto translator = std::make_unique<foundation::TTranslator>(&AOwner);
  foundation::SetUniqueName(*translator, "MainTranslator");
  AutoCreatedTranslator = translator.release();
  // Without this, deleting the translator elsewhere would leave AutoCreatedTranslator dangling;
  // Notification sets it to null.
  FreeNotification(AutoCreatedTranslator);
}

// ---- Setters ----

void TCustomInstall::SetAutoMaximizeWindow(bool Value) {
  autoMaximizeWindow_ = Value;
  if (!IsReading() && Value) hideMainForm_ = false;
}

void TCustomInstall::SetHideMainForm(bool Value) {
  hideMainForm_ = Value;
  if (!IsReading() && Value) autoMaximizeWindow_ = false;
}

// Turning the loading program on outside form reading also resets the archive to the main archive
// type with an empty name. Turning it off leaves the archive settings unchanged.
void TCustomInstall::SetUseLoadingProgram(bool Value) {
  useLoadingProgram_ = Value;
  if (IsReading() || !Value) return;
  SetArchiveFileType(StandardSpecifier<TpsMainArchiveFile>());
  SetArchiveFile("");
}

void TCustomInstall::SetDistributeType(TDistributeType Value) {
  // Both checks are skipped while the form is read, since the net location may not have been set
  // yet at that point.
  if (!IsReading()) {
    if (!IsDesigning()) throw IEInstall("DistributeType can only be set at design-time");
    if (Value != TDistributeType::dtTraditional && !NetLocation())
      throw IEInstallNetLocNil(
          "Must assign a net location via the NetLocation property before you can set the distribute type");
  }
  distributeType_ = Value;
}

// Blank lines are deleted from the caller's own list before it is copied, which is why the
// parameter is not const.
void TCustomInstall::SetPresetupFiles(vcl::TStrings& List) {
  // Runs backwards so that a deletion does not shift the entries still to be checked.
  for (int i = List.Count() - 1; i >= 0; --i)
    if (vcl::Trim(List.Get(i)).empty()) List.Delete(i);
  presetupFiles_.Assign(List);
}

// With CheckDuplicate only the file names are compared, ignoring case and folder: after
// "C:\A\Tool.dll", adding "D:\B\tool.dll" does nothing. The first entry wins.
void TCustomInstall::AddPresetupFile(const std::string& Name, bool CheckDuplicate) {
  if (CheckDuplicate) {
    const std::string file = vcl::ExtractFileName(Name);
    for (int i = 0; i < presetupFiles_.Count(); ++i)
      if (vcl::SameText(vcl::ExtractFileName(presetupFiles_.Get(i)), file)) return;
  }
  presetupFiles_.Add(Name);
}

void TCustomInstall::SetNetLocation(vcl::TComponent* Value) {
  TFileContainer::SetNetLocation(Value);
  // The process-wide default follows this property; it becomes null for a null Value or a
  // component that is no TCustomNetInstallLocation.
  netlocation::DefaultNetLocation() = dynamic_cast<netlocation::TCustomNetInstallLocation*>(Value);
  // Keeps the rule of SetDistributeType that a distribution other than dtTraditional needs a net
  // location.
  if (!Value) distributeType_ = TDistributeType::dtTraditional;
}

void TCustomInstall::Notification(vcl::TComponent* AComponent, vcl::TOperation Operation) {
  TFileContainer::Notification(AComponent, Operation);
  // The main form may be another form than the owner and go first.
  if (Operation != vcl::TOperation::opRemove || !AComponent) return;
  // Clearing the pointer and both flags together keeps the destructor and GiveBackActivation from
  // touching the form that is going.
  if (AComponent == mainForm_) {
    mainForm_ = nullptr;
    mainFormNotifies_ = false;
    activationHooked_ = false;
  }
  if (AComponent == AutoCreatedTranslator) AutoCreatedTranslator = nullptr;
}

// ---- Command line ----

void TCustomInstall::ClearSwitches() {
  switches_ = TSwitches{};
  for (std::string& value : switchValues_) value.clear();
}

namespace {
// A Linux path is seen through the drive that holds it, as the program's own location is.
std::string SourceFolder(const std::string& Value) {
  return Value.starts_with('/') ? win::ToWindowsPath(win::HostNameFromAnsi(Value)) : Value;
}
}  // namespace

// Reads each argument as a dash, one switch letter and an optional value directly behind it:
// "-sC:\My Build" sets swSource with the value "C:\My Build". A malformed argument or unknown
// letter raises at once, leaving the switches before it already set.
void TCustomInstall::ParseCommandLine() {
  ClearSwitches();
  const vcl::TApplication& app = vcl::Application();
  // Starts at 1 because parameter 0 is the program file itself.
  for (int i = 1; i <= app.ParamCount(); ++i) {
    const std::string arg = app.ParamStr(i);
    if (arg.size() < 2 || arg[0] != '-') throw foundation::IException(InvalidParameterMessage, arg);
    const std::optional<TSwitch> s = SwitchOf(arg[1]);
    if (!s) throw foundation::IException(InvalidParameterMessage, arg);
    switches_.Include(*s);
    std::string value = arg.substr(2);
    if (*s == TSwitch::swSource) value = SourceFolder(value);
    // A repeated switch overwrites its earlier value, so the last one counts.
    switchValues_[static_cast<std::size_t>(*s)] = std::move(value);
  }
}

bool TCustomInstall::HasSwitch(char Letter) const {
  const std::optional<TSwitch> s = SwitchOf(Letter);
  return s && switches_.Contains(*s);
}

// Empty both for a switch that was not given and for one given without a value; HasSwitch tells
// the two apart.
std::string TCustomInstall::SwitchValue(char Letter) const {
  const std::optional<TSwitch> s = SwitchOf(Letter);
  return s ? switchValues_[static_cast<std::size_t>(*s)] : std::string();
}

std::string TCustomInstall::GetSetupDir() const {
  // For "C:\Setup\setup.exe" the result is "C:\Setup".
  return foundation::RemoveBackslash(vcl::ExtractFilePath(vcl::Application().ParamStr(0)));
}

std::string TCustomInstall::GetSetupFileName() {
  if (HasSwitch('e')) return StandardSpecifier<TpsMainArchiveFile>()->GetPath(*this);
  if (useLoadingProgram_) return foundation::AddBackslash(installSource_) + vcl::Application().ParamStr(2);
  return vcl::Application().ParamStr(0);
}

// ---- Start-up ----

void TCustomInstall::CheckDebugSource() const {
  // A debug run starts outside the build folder, so "-d" is accepted only with an "-s" whose value
  // is not blank. Without "-d" nothing is checked.
  if (HasSwitch('d') && (!HasSwitch('s') || vcl::Trim(SwitchValue('s')).empty()))
    throw IEInstall(
        "You forgot to pass in the build directory. In Run | Parameters, follow this format: -d \"-sC:\\My Build\"");
}

// Takes the application's main form, or else the owner when that is a form; a data module as owner
// gives null. Having no form is an error only when the run should start automatically, since
// activation of that form is what starts it.
void TCustomInstall::FindMainForm() {
  // Drops the registration of an earlier call first, before mainForm_ is replaced and the old form
  // can no longer be reached.
  if (mainForm_ && mainFormNotifies_) mainForm_->RemoveFreeNotification(this);
  mainForm_ = vcl::Application().MainForm();
  if (!mainForm_) mainForm_ = dynamic_cast<vcl::TCustomForm*>(Owner());
  mainFormNotifies_ = mainForm_ && mainForm_ != Owner();
  if (mainFormNotifies_) mainForm_->FreeNotification(this);
  if (!mainForm_ && RunAutomatic)
    throw IEInstall(
        "Application.MainForm is undefined and the TInstall is not on a form. Therefore, therefore the "
        "TInstall can't run the installation automatically");
}

// The first type offered wins, in the order default, compact, full, custom: with only compact and
// custom offered, compact is picked. itAlways remains when none of the four is offered.
void TCustomInstall::PickInstallType() {
  SetCurrentInstallType(TInstallType::itAlways);
  for (TInstallType t :
       {TInstallType::itDefault, TInstallType::itCompact, TInstallType::itFull, TInstallType::itCustom}) {
    if (InstallTypes().Contains(t)) {
      SetCurrentInstallType(t);
      return;
    }
  }
}

void TCustomInstall::HookMainForm() {
  // The form's own handler must be saved before it is replaced; MainFormActivate still calls it,
  // and GiveBackActivation and the destructor restore it.
  savedOnActivate_ = mainForm_->OnActivate;
  mainForm_->OnActivate = [this](vcl::TObject* Sender) { MainFormActivate(Sender); };
  activationHooked_ = true;
  if (hideMainForm_) {
    const int w = mainForm_->Width();
    const int h = mainForm_->Height();
    // Moves the form off the screen instead of hiding it, so it can still be activated and start
    // the run. A form of 640 x 480 goes to -1280, -960 and keeps its size.
    mainForm_->SetBounds(-2 * w, -2 * h, w, h);
  }
}

// Runs once the form's properties are read. The order counts: the switches must be parsed before
// the checks and the source folder use them, and the main form must be found before it can be
// hooked.
void TCustomInstall::Loaded() {
  TFileContainer::Loaded();
  if (!IsDesigning()) {
    ParseCommandLine();
    CheckDebugSource();
  }
  // Only a new installation is turned away; a build, a transfer and the resume itself are not.
  if (!IsDesigning() && !HasSwitch('b') && !HasSwitch('f') && !HasSwitch('r')) RefuseWhileResumeWaits();
  // The "-s" folder takes precedence over the folder of the running program.
  installSource_ = HasSwitch('s') ? SwitchValue('s') : GetSetupDir();
  std::string key;
  // Only looks the record up: false means that a missing one is not created here.
  FindInstallRecord(false, key);
  InstallContainerUnit().InstallRecordKey = key;
  if (std::string found; FindLocalArchive(found)) LocalArchive = found;
  FindMainForm();
  PickInstallType();
  if (IsDesigning()) {
    // The translator made by the constructor is dropped after loading. Deleting a null pointer
    // does nothing, so a form without one needs no check.
    delete AutoCreatedTranslator;
    AutoCreatedTranslator = nullptr;
    return;
  }
  // Only the first matching switch decides, so "-b" wins over "-f" and "-f" over "-r". A normal
  // run merely hooks the form here; the installation itself starts at activation. With no main
  // form, possible only when RunAutomatic is off, nothing is hooked.
  if (HasSwitch('b'))
    BuildFromBuildInf();
  else if (HasSwitch('f'))
    TransferToFloppies("a:");
  else if (HasSwitch('r'))
    ResumeAfterReboot();
  else if (mainForm_)
    HookMainForm();
}

// Restores the form's own handler if there was one. Otherwise the hook stays, and activationDone_
// makes its later calls return at once.
void TCustomInstall::GiveBackActivation() {
  const bool ownerGoing = Owner() && Owner()->IsDestroying();
  if (mainForm_ && activationHooked_ && !ownerGoing && savedOnActivate_) {
    mainForm_->OnActivate = savedOnActivate_;
    activationHooked_ = false;
  }
}

void TCustomInstall::MainFormActivate(vcl::TObject* Sender) {
  (void)Sender;
  if (activationDone_) return;
  if (savedOnActivate_) savedOnActivate_(Owner());
  // Set before Process, so that the form being activated again during the run, such as after a
  // dialog closes, does not start a second one.
  activationDone_ = true;
  if (mainForm_ && autoMaximizeWindow_) {
    mainForm_->SetWindowState(vcl::TWindowState::wsMaximized);
    // Paints the maximized form now, as Process may keep the program busy before the next paint
    // message is handled.
    mainForm_->Repaint();
  }
  if (RunAutomatic) {
    GiveBackActivation();
    Process();
  }
}

// ---- Work of later units ----

void TCustomInstall::RequireLoaderSource() const {
  // A setup that does not use the loading program passes without "-s".
  if (useLoadingProgram_ && !HasSwitch('s'))
    throw IEInstall(
        "The path of the loading program was not passed correctly. If you are running your install project in the "
        "IDE, then you need to add two command line parameters. In Run | Parameters | \"Run Parameters\", type in: "
        "-d \"-sBUILDPATH\" where BUILDPATH is the path into which you built the distributables. Example: -d "
        "\"-sC:\\My Build\".");
}

TCustomInstall* TheCustomInstall() {
  TInstallContainerUnit& u = InstallContainerUnit();
  // The unit holds a more general type, so the cast gives null when the registered component is
  // not a TCustomInstall.
  return u.TheInstall ? dynamic_cast<TCustomInstall*>(u.TheInstall) : nullptr;
}

}  // namespace engine
