/*
 * Turns symbolic folder choices, such as the Desktop or the destination of a component's
 * container, into real paths at the moment they are asked for. Each specifier enters the unit's
 * lists in its constructor and leaves them in its destructor; standard ones stand in a second list
 * too. Callers find one by class, may check a component with Validate, and then call GetPath,
 * where the specifiers that depend on the component or the running install validate again. The
 * unit must be started before a specifier is made, and starting it also hooks the container unit,
 * so that forms and data modules receive the standard specifiers they lack.
 */
#include "engine/cmp_TPathSpecifier.h"

#include <exception>
#include <memory>

#include "engine/routines_ExpandPaths.h"
#include "foundation/routines_API.h"
#include "foundation/routines_Registry.h"
#include "foundation/routines_Strings.h"
#include "platform/vcl/sysutils.h"

namespace engine {

namespace {

// Made at start-up and freed at the end; a constant-initialised pointer, so no static
// constructor runs for it.
std::unique_ptr<TPathSpecifierUnit> pathSpecifierUnit;

const char* const BDEKey = "\\Software\\Borland\\Database Engine";
const char* const NoInstallMessage =
    "There is no TInstall component so the path specifier could not be expanded for %s";

// Forms come with the controls; the class library names their base TCustomForm.
bool IsFormOrDataModule(const vcl::TComponent& Owner) {
  if (Owner.InheritsFrom(vcl::TDataModule::StaticClass())) return true;
  // The walk begins at the owner's own class and goes up to the root, so TCustomForm itself counts
  // as well as its descendants. The comparison is by name and ignores case.
  for (const vcl::TClassInfo* c = &Owner.ClassType(); c; c = c->parent)
    if (vcl::SameText(c->name, "TCustomForm")) return true;
  return false;
}

// Component as an install object; IEPathSpecifier naming Specifier when it is none.
TInstallContainer& RequireInstallObject(vcl::TComponent& Component, const TCustomPathSpecifier& Specifier) {
  // The pointer form of the cast gives null for a component of another type, which then gets the
  // same message as a container that says it is no install object.
  auto* object = dynamic_cast<TInstallContainer*>(&Component);
  if (!object || !object->IsInstallObject())
    throw IEPathSpecifier("%s must be a %s to use the %s path specifier", Component.Name(), "TInstallObject",
                          Specifier.DefaultName());
  return *object;
}

// Never returns null: without an install component it throws. Component serves only to name the
// asker in the message.
IInstallComponent& RequireInstall(const vcl::TComponent& Component) {
  IInstallComponent* install = TheInstall();
  if (!install) throw IEPathSpecifier(NoInstallMessage, Component.Name());
  return *install;
}

// Begins the description of a class that can be made by class reference. The two base classes are
// described without it, and CreatePathSpecifier refuses a class that has no factory.
template <class T>
vcl::TClassBuilder<T> Creatable(const char* Name, const vcl::TClassInfo& Parent) {
  vcl::TClassBuilder<T> b(Name, &Parent);
  b.Creatable();
  return b;
}

}  // namespace

// ---- TCustomPathSpecifier ----

const vcl::TClassInfo& TCustomPathSpecifier::StaticClass() {
  // Built once, on the first call. Asking for the parent's StaticClass here describes the parent
  // first, whatever class is asked for first.
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<TCustomPathSpecifier>("TCustomPathSpecifier", &vcl::TComponent::StaticClass()).Build();
  return info;
}

TCustomPathSpecifier::TCustomPathSpecifier(vcl::TComponent* AOwner) : vcl::TComponent(AOwner) {
  PathSpecifierList().Add(this);
}

TCustomPathSpecifier::~TCustomPathSpecifier() {
  // Tests the pointer itself, because PathSpecifierUnit() throws when the unit has stopped and an
  // exception leaving a destructor ends the program. A specifier may outlive the unit; its lists
  // are gone by then and there is nothing to leave.
  if (pathSpecifierUnit) pathSpecifierUnit->PathSpecifierList.Remove(this);
}

// The base accepts any component. Overrides report a component they cannot serve by throwing, not
// by a result.
void TCustomPathSpecifier::Validate(vcl::TComponent& Component) { (void)Component; }

std::string TCustomPathSpecifier::GetDescription() const { return "Unspecified"; }

std::string TCustomPathSpecifier::GetComponentDescription(vcl::TComponent& Component) {
  (void)Component;
  return GetDescription();
}

// The path stays empty when no handler is assigned or the handler leaves it alone. The handler
// receives the component that asks, not this specifier.
std::string TCustomPathSpecifier::GetPath(vcl::TComponent& Component) {
  std::string path;
  if (OnGetPath) OnGetPath(&Component, path);
  return path;
}

// ---- TPathSpecifier ----

const vcl::TClassInfo& TPathSpecifier::StaticClass() {
  static const vcl::TClassInfo info = [] {
    auto b = Creatable<TPathSpecifier>("TPathSpecifier", TCustomPathSpecifier::StaticClass());
    b.Field("Description", &TPathSpecifier::Description);
    // The event is declared in a base class, so its member pointer has the base's type; the cast
    // turns it into one of TPathSpecifier, to match the class the builder describes.
    b.Event("OnGetPath", static_cast<TGetPathEvent TPathSpecifier::*>(&TPathSpecifier::OnGetPath));
    return b.Build();
  }();
  return info;
}

TPathSpecifier::TPathSpecifier(vcl::TComponent* AOwner)
    : TCustomPathSpecifier(AOwner), Description("My cool new path specifier") {}

// Replaces "%p" or "%P" with Path and "%%" with one percent sign; before another character the
// sign is dropped and the character kept, and a single sign at the end vanishes. With Path
// "C:\App", the text "%p\100%%" becomes "C:\App\100%". Path is inserted without being scanned, so
// percent signs in it stay as they are.
std::string TPathSpecifier::ExpandPathVariable(std::string_view Text, const std::string& Path) {
  std::string result;
  bool pending = false;
  for (const char c : Text) {
    if (c == '%') {
      if (pending) result += '%';
      // A second sign in a row closes the pair, so "%%p" gives "%p" and not a percent sign
      // followed by the path.
      pending = !pending;
    } else if (pending) {
      if (c == 'p' || c == 'P')
        result += Path;
      else
        result += c;
      pending = false;
    } else {
      result += c;
    }
  }
  return result;
}

// ---- TStandardPathSpecifier ----

const vcl::TClassInfo& TStandardPathSpecifier::StaticClass() {
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<TStandardPathSpecifier>("TStandardPathSpecifier", &TCustomPathSpecifier::StaticClass())
          .Build();
  return info;
}

TStandardPathSpecifier::TStandardPathSpecifier(vcl::TComponent* AOwner, std::string DefaultName,
                                               std::string Description)
    : TCustomPathSpecifier(AOwner), description_(std::move(Description)) {
  defaultName_ = std::move(DefaultName);
  // The base constructor has already entered it in the general list, so a standard specifier
  // stands in both. The destructors undo this in reverse: this list first, then the general one.
  StandardPathSpecList().Add(this);
}

TStandardPathSpecifier::~TStandardPathSpecifier() {
  if (pathSpecifierUnit) pathSpecifierUnit->StandardPathSpecList.Remove(this);
}

// ---- The standard specifiers ----

#define ENGINE_DESCRIBE_STANDARD(Class)                                                                          \
  const vcl::TClassInfo& Class::StaticClass() {                                                                  \
    static const vcl::TClassInfo info = Creatable<Class>(#Class, TStandardPathSpecifier::StaticClass()).Build(); \
    return info;                                                                                                 \
  }

// The class name becomes the registered name as it is spelled here. A new standard specifier needs
// a line here and an entry in StandardSpecifierClasses, or it is not created with the others.
ENGINE_DESCRIBE_STANDARD(TpsBDEDLL)
ENGINE_DESCRIBE_STANDARD(TpsCommonFiles)
ENGINE_DESCRIBE_STANDARD(TpsContainerArchiveFile)
ENGINE_DESCRIBE_STANDARD(TpsContainerDestDir)
ENGINE_DESCRIBE_STANDARD(TpsDesktopMenu)
ENGINE_DESCRIBE_STANDARD(TpsInstallSource)
ENGINE_DESCRIBE_STANDARD(TpsMainInstall)
ENGINE_DESCRIBE_STANDARD(TpsProgramFiles)
ENGINE_DESCRIBE_STANDARD(TpsProgramMenu)
ENGINE_DESCRIBE_STANDARD(TpsStartMenu)
ENGINE_DESCRIBE_STANDARD(TpsStartupMenu)
ENGINE_DESCRIBE_STANDARD(TpsSystem)
ENGINE_DESCRIBE_STANDARD(TpsMainArchiveFile)
ENGINE_DESCRIBE_STANDARD(TpsWindow)

#undef ENGINE_DESCRIBE_STANDARD

TpsBDEDLL::TpsBDEDLL(vcl::TComponent* AOwner)
    : TStandardPathSpecifier(AOwner, "psBDEDLL", "Borland Database Engine DLL Path") {}

// Given as built, trailing backslash and all.
std::string TpsBDEDLL::GetPath(vcl::TComponent&) {
  std::string dllPath;
  foundation::ReadRegString(foundation::hkLocalMachine, BDEKey, "DLLPath", dllPath, "");
  if (dllPath.empty()) return foundation::AddBackslash(GetProgramFilesDir()) + "Borland\\Common Files\\BDE";
  // The value may list several folders separated by semicolons and the first one counts:
  // "C:\BDE;D:\Other" gives "C:\BDE". Without a semicolon, find returns npos and substr keeps the
  // whole value.
  return dllPath.substr(0, dllPath.find(';'));
}

TpsCommonFiles::TpsCommonFiles(vcl::TComponent* AOwner)
    : TStandardPathSpecifier(AOwner, "psCommonFiles",
                             "Path of the common files directory under the program files directory") {}

std::string TpsCommonFiles::GetPath(vcl::TComponent&) { return foundation::RemoveBackslash(GetCommonFilesDir()); }

TpsContainerArchiveFile::TpsContainerArchiveFile(vcl::TComponent* AOwner)
    : TStandardPathSpecifier(AOwner, "psContainerArchiveFile", "Path to the archive file of the container") {}

// The order matters: the component must be an install object before its container can be asked
// for, and the container must exist before it can be asked whether it is file-related.
void TpsContainerArchiveFile::Validate(vcl::TComponent& Component) {
  TInstallContainer& object = RequireInstallObject(Component, *this);
  TInstallContainer* container = object.GetContainer();
  if (!container)
    throw IEPathSpecifier("Cannot use ddContainerArchiveFile for %s unless you assign a Container", Component.Name());
  if (!container->IsFileRelated())
    throw IEPathSpecifier(
        "Cannot use the ddContainerArchiveFile path specifier for %s because the Container is not a TFileRelated "
        "descendant",
        Component.Name());
}

std::string TpsContainerArchiveFile::GetPath(vcl::TComponent& Component) {
  // A caller may come here without validating first. Once this has passed, the reference cast
  // below cannot throw and the container is not null.
  Validate(Component);
  return foundation::RemoveBackslash(dynamic_cast<TInstallContainer&>(Component).GetContainer()->GetFullArchiveFile());
}

TpsContainerDestDir::TpsContainerDestDir(vcl::TComponent* AOwner)
    : TStandardPathSpecifier(AOwner, "psContainerDestDir", "Path of the group (container)") {}

// Any kind of container will do here, since only its destination folder is needed;
// TpsContainerArchiveFile also demands a file-related one.
void TpsContainerDestDir::Validate(vcl::TComponent& Component) {
  TInstallContainer& object = RequireInstallObject(Component, *this);
  if (!object.GetContainer())
    throw IEPathSpecifier("Cannot use ddContainerDestDir for %s unless you assign a Container", Component.Name());
}

std::string TpsContainerDestDir::GetPath(vcl::TComponent& Component) {
  Validate(Component);
  return foundation::RemoveBackslash(dynamic_cast<TInstallContainer&>(Component).GetContainer()->GetFullDestDir());
}

// Shown in the designer and the pages as it is: not translated.
std::string TpsContainerDestDir::GetComponentDescription(vcl::TComponent& Component) {
  // Validate serves as the test here: a component without a container gets the general description
  // instead of an error, so a description can be asked for before a container is assigned.
  try {
    Validate(Component);
    const TInstallContainer* container = dynamic_cast<TInstallContainer&>(Component).GetContainer();
    return vcl::Format("Path of the <%s> group", container->ContainerDescriptionName());
  } catch (const std::exception&) {
    return GetDescription();
  }
}

TpsDesktopMenu::TpsDesktopMenu(vcl::TComponent* AOwner)
    : TStandardPathSpecifier(AOwner, "psDesktopMenu", "Path of the Desktop") {}

std::string TpsDesktopMenu::GetPath(vcl::TComponent&) { return foundation::RemoveBackslash(GetDesktopDir()); }

TpsInstallSource::TpsInstallSource(vcl::TComponent* AOwner)
    : TStandardPathSpecifier(AOwner, "psInstallSource", "Path from which the user ran the install") {}

void TpsInstallSource::Validate(vcl::TComponent& Component) { RequireInstall(Component); }

std::string TpsInstallSource::GetPath(vcl::TComponent& Component) {
  // Throws when there is no install component, so the pointer used in the next line is not null.
  Validate(Component);
  return foundation::RemoveBackslash(TheInstall()->InstallSource());
}

TpsMainInstall::TpsMainInstall(vcl::TComponent* AOwner)
    : TStandardPathSpecifier(AOwner, "psMainInstall", "Path of the destination directory of the TInstall") {}

void TpsMainInstall::Validate(vcl::TComponent& Component) {
  IInstallComponent& install = RequireInstall(Component);
  // Compared by address, so it refuses only the running install itself. This path is that
  // component's own destination directory, which would then be defined by itself.
  if (&Component == &install.AsContainer())
    throw IEPathSpecifier("Cannot use the ddMainInstallDir path specifier for a TInstall component");
}

std::string TpsMainInstall::GetPath(vcl::TComponent& Component) {
  Validate(Component);
  return foundation::RemoveBackslash(TheInstall()->AsContainer().GetFullDestDir());
}

TpsProgramFiles::TpsProgramFiles(vcl::TComponent* AOwner)
    : TStandardPathSpecifier(AOwner, "psProgramFiles", "Path of the program files directory") {}

std::string TpsProgramFiles::GetPath(vcl::TComponent&) { return foundation::RemoveBackslash(GetProgramFilesDir()); }

TpsProgramMenu::TpsProgramMenu(vcl::TComponent* AOwner)
    : TStandardPathSpecifier(AOwner, "psProgramMenu", "Path of the Programs folder under the Start Menu") {}

std::string TpsProgramMenu::GetPath(vcl::TComponent&) { return foundation::RemoveBackslash(GetProgramsMenuDir()); }

TpsStartMenu::TpsStartMenu(vcl::TComponent* AOwner)
    : TStandardPathSpecifier(AOwner, "psStartMenu", "Path of Start Menu") {}

std::string TpsStartMenu::GetPath(vcl::TComponent&) { return foundation::RemoveBackslash(GetStartMenuDir()); }

TpsStartupMenu::TpsStartupMenu(vcl::TComponent* AOwner)
    : TStandardPathSpecifier(AOwner, "psStartupMenu",
                             "Path of the Startup folder in the Programs folder under the Start Menu") {}

std::string TpsStartupMenu::GetPath(vcl::TComponent&) { return foundation::RemoveBackslash(GetStartupDir()); }

TpsSystem::TpsSystem(vcl::TComponent* AOwner)
    : TStandardPathSpecifier(AOwner, "psSystem", "Path of system directory") {}

std::string TpsSystem::GetPath(vcl::TComponent&) { return foundation::RemoveBackslash(foundation::GetSystemDir()); }

TpsMainArchiveFile::TpsMainArchiveFile(vcl::TComponent* AOwner)
    : TStandardPathSpecifier(AOwner, "psMainArchiveFile",
                             "Archive containing most or all non-internet installation files") {}

void TpsMainArchiveFile::Validate(vcl::TComponent& Component) { RequireInstall(Component); }

// A file, given as built; with "-e" the self-extracting program holds the archive.
std::string TpsMainArchiveFile::GetPath(vcl::TComponent& Component) {
  Validate(Component);
  IInstallComponent& install = *TheInstall();
  const std::string source = foundation::AddBackslash(install.InstallSource());
  // With the install source "D:\kit" the result is "D:\kit\files.1"; with the switch "-eSetup.exe"
  // it is "D:\kit\Setup.exe".
  if (!install.HasSwitch('e')) return source + "files.1";
  const std::string selfExtractor = install.SwitchValue('e');
  // A switch without a name would leave just the folder as the archive's path. Trim is used for
  // this test alone; the name is appended as it was passed.
  if (vcl::Trim(selfExtractor).empty())
    throw IEInstall("You forgot to pass in the name of the self-extracting executable. Usage example: \"-eSetup.exe\"");
  return source + selfExtractor;
}

TpsWindow::TpsWindow(vcl::TComponent* AOwner)
    : TStandardPathSpecifier(AOwner, "psWindow", "Path of the Windows directory") {}

std::string TpsWindow::GetPath(vcl::TComponent&) { return foundation::RemoveBackslash(foundation::GetWindowsDir()); }

// ---- Lists ----

bool TPathSpecifierList::HoldsClass(const vcl::TClassInfo& Class) const {
  // A descendant of Class counts as well, here and in FindByClass.
  for (const TCustomPathSpecifier* s : *this)
    if (s->InheritsFrom(Class)) return true;
  return false;
}

// Returns the first match in list order and throws when there is none, so the result is never
// null. Ask HoldsClass first where a missing specifier is no error.
TCustomPathSpecifier* TPathSpecifierList::FindByClass(const vcl::TClassInfo& Class) const {
  for (TCustomPathSpecifier* s : *this)
    if (s->InheritsFrom(Class)) return s;
  throw IEPathSpecifier("Could not find the path specifier");
}

void TStandardPathSpecList::CreateStandardSpecifiers(vcl::TComponent* Container, vcl::TComponent* Owner,
                                                     bool OnlyMissing) {
  (void)Container;
  if (!Owner) return;
  // The returned pointers can be dropped, because Owner owns what is created. With OnlyMissing,
  // classes already present are passed over one by one, so a partial set is completed.
  for (const vcl::TClassInfo* c : StandardSpecifierClasses()) CreatePathSpecifier(Owner, *c, OnlyMissing);
}

TCustomPathSpecifier* CreatePathSpecifier(vcl::TComponent* Owner, const vcl::TClassInfo& Class, bool OnlyIfMissing) {
  // The search covers the whole unit's list, not just Owner's components: once one form holds the
  // standard specifiers, a second form gets none of its own. Null means only that nothing had to
  // be made.
  if (OnlyIfMissing && PathSpecifierList().HoldsClass(Class)) return nullptr;
  if (!Class.factory || !Class.InheritsFrom(TCustomPathSpecifier::StaticClass()))
    throw IEPathSpecifier("%s is no path specifier that can be created", Class.name);
  // Owned by Owner from here; a name the owner refuses must not leave it behind unnamed.
  std::unique_ptr<vcl::TComponent> created(Class.factory(Owner));
  // The class check above makes this static cast valid.
  auto* specifier = static_cast<TCustomPathSpecifier*>(created.get());
  // If this throws, the unique_ptr deletes the specifier, and its destructors take it out of the
  // lists again.
  specifier->SetName(specifier->DefaultName());
  created.release();
  return specifier;
}

// The array and the class descriptions are static, so the span stays valid after the call. Its
// order is the order in which the specifiers are created.
std::span<const vcl::TClassInfo* const> StandardSpecifierClasses() {
  static const vcl::TClassInfo* const classes[] = {
      &TpsBDEDLL::StaticClass(),           &TpsCommonFiles::StaticClass(),  &TpsContainerArchiveFile::StaticClass(),
      &TpsContainerDestDir::StaticClass(), &TpsDesktopMenu::StaticClass(),  &TpsInstallSource::StaticClass(),
      &TpsMainInstall::StaticClass(),      &TpsProgramFiles::StaticClass(), &TpsProgramMenu::StaticClass(),
      &TpsStartMenu::StaticClass(),        &TpsStartupMenu::StaticClass(),  &TpsSystem::StaticClass(),
      &TpsMainArchiveFile::StaticClass(),  &TpsWindow::StaticClass(),
  };
  return classes;
}

// ---- Unit ----

void StartPathSpecifierUnit() {
  if (pathSpecifierUnit) throw vcl::Exception("The path specifier unit is already started");
  // Raises before anything is made when the container unit is not started.
  InstallContainerUnit().CreateStandardSpecifiers = [](vcl::TComponent& Owner) {
    // The final argument asks for missing classes only, so the hook may run for many owners
    // without making duplicates.
    if (IsFormOrDataModule(Owner)) StandardPathSpecList().CreateStandardSpecifiers(nullptr, &Owner, true);
  };
  pathSpecifierUnit = std::make_unique<TPathSpecifierUnit>();
}

void StopPathSpecifierUnit() {
  if (!pathSpecifierUnit) return;
  // The hook goes first, so that nothing creates specifiers through it once the lists are freed.
  // This calls the container unit, which must therefore be stopped after this one.
  InstallContainerUnit().CreateStandardSpecifiers = nullptr;
  pathSpecifierUnit.reset();
}

TPathSpecifierUnit& PathSpecifierUnit() {
  // Reports use before the start or after the stop as an exception instead of following a null
  // pointer.
  if (!pathSpecifierUnit) throw vcl::Exception("The install engine has not been started");
  return *pathSpecifierUnit;
}

}  // namespace engine
