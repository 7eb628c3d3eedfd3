/*
 * Writes a component's list of values under one registry key and keeps a numbered log entry of
 * that key and its values for the uninstaller. Install first logs what is in the list, then walks
 * it, letting a handler veto an entry or add more, and each entry writes itself by its type. The
 * key is either typed in or formed from the install component's company, product and version, so
 * that component is watched for removal. Components join a shared list held in a slot, which
 * StartInstallRegistryUnit must fill before the first one is created and StopInstallRegistryUnit
 * empties.
 */
#include "actions/cmp_TInstallRegistry.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/cmp_TInstall.h"
#include "engine/cmp_TInstallContainer_publish.h"
#include "foundation/routines_Strings.h"
#include "platform/vcl/registry.h"
#include "platform/vcl/sysutils.h"

namespace actions {

namespace {

// The list exists only between StartInstallRegistryUnit and StopInstallRegistryUnit; outside that
// span the optional is empty, which is also how the two functions tell whether the unit is
// running.
std::optional<TInstallRegistryList>& ListSlot() {
  static std::optional<TInstallRegistryList> list;
  return list;
}

// The install component's information; IEInstallRegistry without one.
const engine::TInstallInformation& Information() {
  engine::TCustomInstall* install = engine::TheCustomInstall();
  if (!install) throw IEInstallRegistry("There is no TInstall component in your project");
  return install->Information();
}

}  // namespace

// The names stand in the same order as the enumerators of TRegistryEntryType; a new type needs its
// name at the matching place, and a case in WriteToRegistry.
const vcl::TEnumInfo& RegistryEntryTypeInfo() {
  static const vcl::TEnumInfo info{"TRegistryEntryType", {"retText", "retInteger", "retBoolean"}};
  return info;
}
const vcl::TEnumInfo& KeySpecifierInfo() {
  static const vcl::TEnumInfo info{"TKeySpecifier", {"ksAbsolute", "ksCompanyName", "ksProductName", "ksVersion"}};
  return info;
}
const vcl::TEnumInfo& RootKeysInfo() {
  static const vcl::TEnumInfo info{
      "TRootKeys", {"hkClassesRoot", "hkCurrentConfig", "hkCurrentUser", "hkDynData", "hkLocalMachine", "hkUsers"}};
  return info;
}

// ---- TRegistryEntry ----

const vcl::TClassInfo& TRegistryEntry::StaticClass() {
  static const vcl::TClassInfo info = [] {
    using T = TRegistryEntry;
    vcl::TClassBuilder<T> b("TRegistryEntry", &vcl::TCollectionItem::StaticClass());
    b.Boolean("Boolean", &T::Boolean, &T::SetBoolean);
    b.Enum("EntryType", RegistryEntryTypeInfo(), &T::EntryType, &T::SetEntryType);
    b.String("Ident", &T::Ident, &T::SetIdent);
    b.Integer("Integer", &T::Integer, &T::SetInteger);
    b.Component<engine::TCustomPathSpecifier>("PathSpecifier", &T::PathSpecifier, &T::SetPathSpecifier);
    b.String("Text", &T::Text, &T::SetText);
    return b.Build();
  }();
  return info;
}

// Without this test, loading a stored form would spoil EntryType. An entry stored as retInteger
// whose Text is read after it would end as retText, because SetText would choose the type again.
// An entry without an owner does not choose either.
bool TRegistryEntry::ChoosesType() const { return owner_ && !owner_->IsReading(); }

void TRegistryEntry::SetBoolean(bool Value) {
  boolean_ = Value;
  if (ChoosesType()) entryType_ = retBoolean;
}

void TRegistryEntry::SetInteger(std::int32_t Value) {
  integer_ = Value;
  if (ChoosesType()) entryType_ = retInteger;
}

void TRegistryEntry::SetText(const std::string& Value) {
  text_ = Value;
  if (ChoosesType()) entryType_ = retText;
}

// Outside loading, Validate comes first, so a specifier that raises leaves the entry as it was. A
// null Value turns the type to retText but leaves Text alone, so a "%p" set earlier stays there as
// plain text. During loading just the pointer is taken, and the stored Text and EntryType stand.
void TRegistryEntry::SetPathSpecifier(engine::TCustomPathSpecifier* Value) {
  if (ChoosesType()) {
    if (Value) {
      Value->Validate(*owner_);
      text_ = "%p";
    }
    entryType_ = retText;
  }
  pathSpecifier_ = Value;
  // A specifier on another form tells the component when it goes.
  if (Value && owner_) owner_->FreeNotification(Value);
}

std::string TRegistryEntry::GetValueText() const {
  if (!pathSpecifier_ || !owner_) return text_;
  return engine::TPathSpecifier::ExpandPathVariable(text_, pathSpecifier_->GetPath(*owner_));
}

// The key is opened anew for each entry, so entries do not depend on one another and the first one
// written creates the key. An entry that cannot open it raises before anything is written.
void TRegistryEntry::WriteToRegistry(foundation::TRootKeys Root, const std::string& Key) const {
  vcl::TRegistry registry;
  foundation::SetRootKey(registry, Root);
  if (!registry.OpenKey(Key, true))
    throw IERegistryEntry("%s cannot create the key %s in the registry", owner_ ? owner_->Name() : std::string(), Key);
  switch (entryType_) {
    case retText:
      registry.WriteString(ident_, GetValueText());
      break;
    case retInteger:
      registry.WriteInteger(ident_, integer_);
      break;
    case retBoolean:
      // A boolean is kept as an integer value: true becomes 1 and false becomes 0.
      registry.WriteInteger(ident_, boolean_ ? 1 : 0);
      break;
  }
  registry.CloseKey();
}

// The fields are copied directly because the setters would choose the type again: SetText, called
// last, would turn a copied retInteger into retText. The owner is not copied; the entry stays with
// its own, which then asks to be told when the shared specifier goes.
void TRegistryEntry::Assign(const vcl::TPersistent& Source) {
  const auto* other = dynamic_cast<const TRegistryEntry*>(&Source);
  if (!other) return TCollectionItem::Assign(Source);
  boolean_ = other->boolean_;
  entryType_ = other->entryType_;
  ident_ = other->ident_;
  integer_ = other->integer_;
  pathSpecifier_ = other->pathSpecifier_;
  text_ = other->text_;
  if (pathSpecifier_ && owner_) owner_->FreeNotification(pathSpecifier_);
}

// ---- TRegistryEntries ----

const vcl::TClassInfo& TRegistryEntries::StaticClass() {
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<TRegistryEntries>("TRegistryEntries", &vcl::TCollection::StaticClass()).Build();
  return info;
}

namespace {
TCustomInstallRegistry* RequireOwner(TCustomInstallRegistry* Owner) {
  if (!Owner) throw IERegistryEntries("Cannot create a TRegistryEntries component with a Nil Owner");
  return Owner;
}
}  // namespace

// Each entry the collection makes gets the Owner captured here. The base is built before owner_,
// so a null Owner is found once the collection exists, and the exception then takes the half-built
// object down before an entry can be added.
TRegistryEntries::TRegistryEntries(TCustomInstallRegistry* Owner)
    : TCollection([Owner](vcl::TCollection& c) { return std::make_unique<TRegistryEntry>(c, Owner); }),
      owner_(RequireOwner(Owner)) {}

// Idents are not compared with those already in the list. Two calls with the same Ident give two
// entries, and since Install writes in list order the later text is the one that stays in the
// registry.
TRegistryEntry& TRegistryEntries::AddText(const std::string& Ident, const std::string& Text) {
  TRegistryEntry& entry = Add();
  entry.SetIdent(Ident);
  entry.SetText(Text);
  return entry;
}

// ---- TCustomInstallRegistry ----

const vcl::TClassInfo& TCustomInstallRegistry::StaticClass() {
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<TCustomInstallRegistry>("TCustomInstallRegistry", &engine::TInstallObject::StaticClass())
          .Build();
  return info;
}

// Key and KeySpecifierType go through their setters even when a stored form is read, which is why
// SetKeySpecifierType has to ask IsReading.
const vcl::TClassInfo& TInstallRegistry::StaticClass() {
  static const vcl::TClassInfo info = [] {
    using T = TInstallRegistry;
    vcl::TClassBuilder<T> b("TInstallRegistry", &TCustomInstallRegistry::StaticClass());
    b.Creatable();
    engine::PublishContainer(b);
    b.Persistent("Entries", [](T& o) -> vcl::TPersistent& { return o.Entries(); });
    engine::PublishInstallTypes(b);
    b.String("Key", &T::Key, &T::SetKey);
    b.Enum("KeySpecifierType", KeySpecifierInfo(), &T::KeySpecifierType, &T::SetKeySpecifierType);
    b.Field("RootKey", RootKeysInfo(), &T::RootKey, foundation::hkLocalMachine);
    engine::PublishProcessEvents(b);
    // The member is declared in TCustomInstallRegistry, so its address has that class's
    // pointer-to-member type; the cast makes it one of TInstallRegistry, the class the builder
    // works for.
    b.Event("OnBeforeWriteEntry", static_cast<TBeforeWriteEntry T::*>(&T::OnBeforeWriteEntry));
    return b.Build();
  }();
  return info;
}

TCustomInstallRegistry::TCustomInstallRegistry(vcl::TComponent* AOwner) : TInstallObject(AOwner) {
  AutoProcess = true;
  Include = true;
  InstallRegistryList().Add(this);
}

// Looks into the slot instead of calling InstallRegistryList, which raises once the unit is
// stopped. A component may outlive the unit, and an exception must not leave a destructor.
TCustomInstallRegistry::~TCustomInstallRegistry() {
  if (auto& list = ListSlot()) list->Remove(this);
}

void TCustomInstallRegistry::SetKey(const std::string& Value) {
  key_ = keySpecifierType_ == ksAbsolute ? Value : std::string();
}

// The check comes before any change, so a refused form leaves the key and the type as they were. A
// named form drops the typed key, and going back to ksAbsolute does not bring it back: Key stays
// empty until SetKey is called.
void TCustomInstallRegistry::SetKeySpecifierType(TKeySpecifier Value) {
  if (Value != ksAbsolute) {
    if (!IsReading() && !engine::TheCustomInstall())
      throw IEInstallRegistry("There is no TInstall component in your project");
    key_.clear();
    RootKey = foundation::hkLocalMachine;
  }
  keySpecifierType_ = Value;
  WatchInstall();
}

// Safe to call repeatedly: the same install component is not asked for notification twice.
// SetKeySpecifierType may run during loading before an install component exists, so Loaded calls
// this again.
void TCustomInstallRegistry::WatchInstall() {
  engine::TCustomInstall* install = engine::TheCustomInstall();
  if (keySpecifierType_ == ksAbsolute || !install || install == watchedInstall_) return;
  watchedInstall_ = install;
  FreeNotification(install);
}

// Each form adds one level to the one before. With company C, product P and version 1.0,
// ksCompanyName gives \SOFTWARE\C, ksProductName gives \SOFTWARE\C\P and ksVersion gives
// \SOFTWARE\C\P\1.0. The named forms raise IEInstallRegistry when there is no install component.
std::string TCustomInstallRegistry::GetFullKey() const {
  if (keySpecifierType_ == ksAbsolute) return foundation::RemoveBackslash(key_);
  const engine::TInstallInformation& info = Information();
  std::string key = "\\SOFTWARE\\" + info.CompanyName;
  if (keySpecifierType_ == ksCompanyName) return key;
  key += "\\" + info.ProductName;
  if (keySpecifierType_ == ksProductName) return key;
  return key + "\\" + info.Version;
}

void TCustomInstallRegistry::Install() {
  // Logged before any value is written: a kill or a failed write may leave a logged value
  // missing, which the uninstaller passes over, never a written one unlogged.
  logEntry_.clear();
  // Both fields are reset because a component may be processed more than once; entries added now
  // must not join the log entry of an earlier run.
  loggedEntries_ = 0;
  LogForUninstall();
  // A handler may add entries; they are written in this run too.
  for (int i = 0; i < entries_.Count(); ++i) {
    TRegistryEntry& entry = entries_.GetItem(i);
    // With two entries logged at the start and a third added by the handler during the first pass,
    // loggedEntries_ is 2, so the entry at index 2 is logged here just before it is written, and
    // the count becomes 3.
    if (i >= loggedEntries_) LogAddedEntry(entry);
    bool Continue = true;
    // Continue starts as true, so without a handler the entry is written. A handler that clears it
    // skips this entry alone; the loop goes on.
    if (OnBeforeWriteEntry) OnBeforeWriteEntry(this, &entry, Continue);
    if (Continue) entry.WriteToRegistry(RootKey, GetFullKey());
  }
  TInstallObject::Install();
}

namespace {
void LogEntryValue(foundation::TRegWriteBatch& Log, const std::string& LogEntry, const TRegistryEntry& Entry) {
  Log.WriteString(LogEntry + "\\Entries", Entry.Ident(), Entry.GetValueText());
}
}  // namespace

void TCustomInstallRegistry::LogAddedEntry(const TRegistryEntry& Entry) {
  // No log entry was made in this run, so there is nothing to join; the count stays as it is and
  // the value is still written by Install.
  if (logEntry_.empty()) return;
  foundation::TRegWriteBatch log(foundation::hkLocalMachine);
  LogEntryValue(log, logEntry_, Entry);
  log.Commit();
  ++loggedEntries_;
}

namespace {
// The next "RegistryKey" entry of the log; its key.
std::string LogRegistryKey(const std::string& UninstallKey, foundation::TRootKeys Root, const std::string& Key,
                           const std::function<void(foundation::TRegWriteBatch&, const std::string&)>& Values) {
  using foundation::hkLocalMachine;
  const std::string log = foundation::AddBackslash(UninstallKey) + "RegistryKeys";
  std::string entries;
  // The counter is kept as text. When it cannot be read it counts as "0", so the first entry
  // becomes RegistryKey1; a stored "3" makes this one RegistryKey4 and sets the counter to "4".
  foundation::ReadRegString(hkLocalMachine, log, "Entries", entries, "0");
  const std::string n = std::to_string(vcl::StrToInt(entries) + 1);
  const std::string key = log + "\\RegistryKey" + n;
  // The whole entry reaches the disk in one write: a kill never leaves a key without its root.
  foundation::TRegWriteBatch entry(hkLocalMachine);
  entry.WriteString(log, "Entries", n);
  entry.WriteString(key, "Key", Key);
  entry.WriteInteger(key, "Root", static_cast<int>(Root));
  // The caller's values go into the same batch before Commit, so they reach the registry together
  // with the key, the root and the new counter.
  Values(entry, key);
  entry.Commit();
  return key;
}
}  // namespace

void TCustomInstallRegistry::WriteUninstallInformation(const std::string& UninstallKey) {
  // logEntry_ is assigned after the batch was committed; if logging raises, it stays empty and
  // LogAddedEntry adds nothing to an entry that does not exist.
  logEntry_ = LogRegistryKey(UninstallKey, RootKey, GetFullKey(), [this](foundation::TRegWriteBatch& Log,
                                                                         const std::string& Entry) {
    for (int i = 0; i < entries_.Count(); ++i) LogEntryValue(Log, Entry, entries_.GetItem(i));
  });
  loggedEntries_ = entries_.Count();
}

void LogMadeRegistryKey(foundation::TRootKeys Root, const std::string& Key,
                        const std::vector<std::pair<std::string, std::string>>& Values) {
  const std::string uninstallKey = engine::ProductUninstallKey();
  if (uninstallKey.empty()) return;
  LogRegistryKey(uninstallKey, Root, Key, [&](foundation::TRegWriteBatch& Log, const std::string& Entry) {
    for (const auto& [name, text] : Values) Log.WriteString(Entry + "\\Entries", name, text);
  });
}

// Runs once the whole form is read, when an install component stored after this one can be found
// at last.
void TCustomInstallRegistry::Loaded() {
  TInstallObject::Loaded();
  for (int i = 0; i < entries_.Count(); ++i) entries_.GetItem(i).SetOwner(this);
  WatchInstall();
}

// Drops the pointers to a component that is going, so that GetValueText and WatchInstall never
// meet a dead one. Several entries may share one specifier, hence the walk through the whole list.
void TCustomInstallRegistry::Notification(vcl::TComponent* AComponent, vcl::TOperation Operation) {
  TInstallObject::Notification(AComponent, Operation);
  if (Operation != vcl::TOperation::opRemove || !AComponent) return;
  for (int i = 0; i < entries_.Count(); ++i) {
    TRegistryEntry& entry = entries_.GetItem(i);
    if (entry.PathSpecifier() == AComponent) entry.ForgetPathSpecifier();
  }
  // The class of a component being destroyed is no longer known here: it is told apart
  // by the install component this one watches.
  if (AComponent == watchedInstall_) {
    watchedInstall_ = nullptr;
    keySpecifierType_ = ksAbsolute;
  }
}

// ---- The unit ----

void StartInstallRegistryUnit() {
  if (ListSlot()) throw vcl::Exception("The registry components' unit is already started");
  // The list is made before the class is registered, because creating a TInstallRegistry from a
  // stored form adds it to the list at once. StopInstallRegistryUnit undoes the two steps in
  // reverse.
  ListSlot().emplace("Cannot add blank entry to the registry list");
  vcl::RegisterClass(TInstallRegistry::StaticClass());
}

void StopInstallRegistryUnit() {
  if (!ListSlot()) return;
  vcl::UnregisterClass(TInstallRegistry::StaticClass());
  ListSlot().reset();
}

TInstallRegistryList& InstallRegistryList() {
  if (!ListSlot()) throw vcl::Exception("The registry components' unit has not been started");
  return *ListSlot();
}

}  // namespace actions
