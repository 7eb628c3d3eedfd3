/*
 * The base of the component model: property tables with class lookup by name, ownership and
 * notification between components, and the string lists and collections they publish. Each class
 * has a static TClassInfo linked to its parent's, and property searches walk that chain. An owner
 * deletes its components, and components that refer to each other without owning are linked both
 * ways so that either one's end is told to the other. TStrings builds its operations on a few
 * primitives, which TStringList supplies and extends with a sorted mode that relies on one
 * comparison for both ordering and searching.
 */
#include "platform/vcl/classes.h"

#include <algorithm>
#include <map>

#include "platform/vcl/sysutils.h"

namespace vcl {

// ---- Property table ----

int TEnumInfo::IndexOf(std::string_view identifier) const {
  // The position found is the enum's ordinal. Case is ignored, and -1 means no such identifier.
  for (std::size_t i = 0; i < identifiers.size(); ++i)
    if (CompareText(identifiers[i], identifier) == 0) return static_cast<int>(i);
  return -1;
}

// Declared defaults are tried first; without one, a null component reference or an unassigned
// event counts as default. Anything else reports false, so a property with no declared default is
// written whatever its value.
bool TPropInfo::HasDefaultValue(const TPersistent& obj) const {
  if (ordinalDefault && getOrdinal) return getOrdinal(obj) == *ordinalDefault;
  if (stringDefault && getString) return getString(obj) == *stringDefault;
  if (kind == TPropKind::Component && getComponent) return getComponent(obj) == nullptr;
  if (kind == TPropKind::Event && eventAssigned) return !eventAssigned(obj);
  return false;
}

bool TPropInfo::IsStored(const TPersistent& obj) const {
  // The property's own predicate can veto storing, but it cannot force out a value that equals the
  // default.
  if (stored && !stored(obj)) return false;
  return !HasDefaultValue(obj);
}

bool TClassInfo::InheritsFrom(const TClassInfo& other) const {
  // Classes are compared by the address of their info, and a class counts as inheriting from
  // itself.
  for (const TClassInfo* c = this; c; c = c->parent)
    if (c == &other) return true;
  return false;
}

const TPropInfo* TClassInfo::FindProperty(std::string_view propName) const {
  // The search starts at the most derived class, so a redeclared property hides the ancestor's.
  for (const TClassInfo* c = this; c; c = c->parent)
    for (const auto& p : c->properties)
      if (CompareText(p.name, propName) == 0) return &p;
  return nullptr;
}

// Lists ancestors' properties before those of descendants. A redeclared property takes the place
// of the ancestor's entry instead of being added: if the root lists Tag first and a descendant
// redeclares Tag, the descendant's entry stands at position 0. The pointers refer into the class
// infos themselves.
std::vector<const TPropInfo*> TClassInfo::AllProperties() const {
  std::vector<const TClassInfo*> chain;
  for (const TClassInfo* c = this; c; c = c->parent) chain.push_back(c);
  std::vector<const TPropInfo*> result;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    for (const auto& p : (*it)->properties) {
      auto same = std::find_if(result.begin(), result.end(),
                               [&](const TPropInfo* q) { return CompareText(q->name, p.name) == 0; });
      if (same != result.end())
        *same = &p;
      else
        result.push_back(&p);
    }
  }
  return result;
}

// ---- Class registry ----

namespace {
// Ordering without regard to case makes "tbutton" and "TButton" one key, for lookups and for
// clashes alike.
struct CaseBlindLess {
  bool operator()(const std::string& a, const std::string& b) const { return CompareText(a, b) < 0; }
};
// Made on first use: registration itself happens in the program's start-up order.
std::map<std::string, const TClassInfo*, CaseBlindLess>& Registry() {
  static std::map<std::string, const TClassInfo*, CaseBlindLess> registry;
  return registry;
}
}  // namespace

void RegisterClass(const TClassInfo& info) {
  // The map keeps the address of info, so info must outlive its registration. Registering the same
  // info again changes nothing; a second class of that name is an error.
  auto [it, added] = Registry().emplace(info.name, &info);
  if (!added && it->second != &info) throw EComponentError(Format("A class named %s is already registered", info.name));
}

void UnregisterClass(const TClassInfo& info) {
  auto it = Registry().find(info.name);
  // The entry goes only if it belongs to this very class, so a class that failed to register
  // cannot remove the one holding the name.
  if (it != Registry().end() && it->second == &info) Registry().erase(it);
}

const TClassInfo* FindClass(std::string_view name) {
  auto it = Registry().find(std::string(name));
  return it == Registry().end() ? nullptr : it->second;
}

// ---- TPersistent ----

const TClassInfo& TPersistent::StaticClass() {
  static const TClassInfo info = TClassBuilder<TPersistent>("TPersistent", nullptr).Build();
  return info;
}

// The copy is handed to the source, which may know how to write itself into the target. A class
// can therefore support a pair of types by overriding Assign on the target or AssignTo on the
// source; if neither does, the base AssignTo throws.
void TPersistent::Assign(const TPersistent& Source) { Source.AssignTo(*this); }

void TPersistent::AssignTo(TPersistent& Dest) const {
  throw EComponentError(Format("Cannot assign a %s to a %s", ClassName(), Dest.ClassName()));
}

// ---- TComponent ----

const TClassInfo& TComponent::StaticClass() {
  static const TClassInfo info =
      TClassBuilder<TComponent>("TComponent", &TPersistent::StaticClass()).Field("Tag", &TComponent::Tag, 0).Build();
  return info;
}

TComponent::TComponent(TComponent* AOwner) {
  // This runs while the derived constructors have yet to start. The name is still empty, so the
  // owner's name check is skipped, and those told of the insertion see an object that is so far
  // just a TComponent.
  if (AOwner) AOwner->InsertComponent(this);
}

TComponent::~TComponent() {
  // If BeginDestroy has already run, both of its lists are empty and this call does no further
  // work.
  BeginDestroy();
  if (owner_) owner_->RemoveComponent(this);
}

void TComponent::BeginDestroy() {
  // Set first, so that a component removed from this owner during teardown sets off no further
  // notifications.
  state_.Include(TComponentStateFlag::csDestroying);
  // Those who asked are told while this object still has its name and owner.
  while (!freeNotifies_.empty()) {
    // The entry is popped and the link back is cut before the call, so neither side holds a
    // pointer to the other afterwards. The list is tested afresh each time, since the receiver may
    // change it.
    TComponent* other = freeNotifies_.back();
    freeNotifies_.pop_back();
    std::erase(other->freeNotifies_, this);
    other->Notification(this, TOperation::opRemove);
  }
  DestroyComponents();
}

void TComponent::DestroyComponents() {
  // Last created first; each leaves the list before it is destroyed, so the owner
  // never walks a half-destroyed component.
  while (!components_.empty()) {
    TComponent* last = components_.back();
    components_.pop_back();
    // With no owner set, the component's destructor does not come back to RemoveComponent.
    last->owner_ = nullptr;
    delete last;
  }
}

TComponent* TComponent::Components(int Index) const {
  if (Index < 0 || Index >= ComponentCount()) throw EComponentError(Format("List index out of bounds (%d)", Index));
  return components_[static_cast<std::size_t>(Index)];
}

int TComponent::ComponentIndex() const {
  if (!owner_) return -1;
  auto it = std::find(owner_->components_.begin(), owner_->components_.end(), this);
  return it == owner_->components_.end() ? -1 : static_cast<int>(it - owner_->components_.begin());
}

TComponent* TComponent::FindComponent(std::string_view AName) const {
  // Several components may be unnamed, so an empty name matches none of them.
  if (AName.empty()) return nullptr;
  for (TComponent* c : components_)
    if (SameText(c->name_, AName)) return c;
  return nullptr;
}

// Takes ASCII letters, digits and underscore whatever the locale, with no digit first: "_a1"
// passes, "2nd" does not. The test for an empty name must come before the first character is read.
bool IsValidIdent(std::string_view name) {
  auto alpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (name.empty() || !alpha(name[0])) return false;
  return std::all_of(name.begin() + 1, name.end(), [&](char c) { return alpha(c) || digit(c); });
}

// An empty name is allowed and is not checked for clashes. Finding the component itself is no
// clash, so "edit1" can become "Edit1".
void TComponent::ValidateRename(const std::string& NewName) const {
  if (!NewName.empty() && !IsValidIdent(NewName))
    throw EComponentError(Format("\"%s\" is not a valid component name", NewName));
  if (owner_ && !NewName.empty()) {
    TComponent* other = owner_->FindComponent(NewName);
    if (other && other != this) throw EComponentError(Format("A component named %s already exists", NewName));
  }
}

void TComponent::SetName(const std::string& NewName) {
  if (NewName == name_) return;
  // Validation comes before the assignment, so a refused name leaves the old one in place.
  ValidateRename(NewName);
  name_ = NewName;
}

void TComponent::SetDesigning(bool Value) {
  if (Value)
    state_.Include(TComponentStateFlag::csDesigning);
  else
    state_.Exclude(TComponentStateFlag::csDesigning);
}

// Both flags are switched together here; Loaded clears them at the end of loading.
void TComponent::SetReadingState(bool Value) {
  if (Value) {
    state_.Include(TComponentStateFlag::csReading);
    state_.Include(TComponentStateFlag::csLoading);
  } else {
    state_.Exclude(TComponentStateFlag::csReading);
    state_.Exclude(TComponentStateFlag::csLoading);
  }
}

void TComponent::InsertComponent(TComponent* AComponent) {
  // The clash is checked before either owner is touched, so a throw leaves the component where it
  // was.
  if (!AComponent->name_.empty()) {
    TComponent* other = FindComponent(AComponent->name_);
    if (other) throw EComponentError(Format("A component named %s already exists", AComponent->name_));
  }
  if (AComponent->owner_) AComponent->owner_->RemoveComponent(AComponent);
  components_.push_back(AComponent);
  AComponent->owner_ = this;
  // Sent once the component is in the list and knows its owner, so receivers see the finished
  // link.
  Notification(AComponent, TOperation::opInsert);
}

// Takes the component out of the list without deleting it; one that is not owned here is ignored.
void TComponent::RemoveComponent(TComponent* AComponent) {
  auto it = std::find(components_.begin(), components_.end(), AComponent);
  if (it == components_.end()) return;
  components_.erase(it);
  AComponent->owner_ = nullptr;
  if (!IsDestroying()) Notification(AComponent, TOperation::opRemove);
}

// Records the link on both sides, so one call is enough for whichever of the two is destroyed
// first to tell the other. Null, the component itself and a link already present are ignored.
void TComponent::FreeNotification(TComponent* AComponent) {
  if (!AComponent || AComponent == this) return;
  if (std::find(freeNotifies_.begin(), freeNotifies_.end(), AComponent) == freeNotifies_.end()) {
    freeNotifies_.push_back(AComponent);
    AComponent->freeNotifies_.push_back(this);
  }
}

void TComponent::RemoveFreeNotification(TComponent* AComponent) {
  if (!AComponent) return;
  std::erase(freeNotifies_, AComponent);
  std::erase(AComponent->freeNotifies_, this);
}

// Publishing a name again, in whatever case, replaces its handler.
void TComponent::PublishMethodAny(const std::string& MethodName, std::any handler) {
  for (auto& [name, h] : methods_)
    if (CompareText(name, MethodName) == 0) {
      h = std::move(handler);
      return;
    }
  methods_.emplace_back(MethodName, std::move(handler));
}

const std::any* TComponent::FindMethod(std::string_view MethodName) const {
  for (const auto& [name, h] : methods_)
    if (CompareText(name, MethodName) == 0) return &h;
  return nullptr;
}

void TComponent::Loaded() { SetReadingState(false); }

// Passes the news down the ownership tree, each component handing it on to those it owns. An
// override must call this version, or the components below it are not told.
void TComponent::Notification(TComponent* AComponent, TOperation Operation) {
  // The link is dropped on removal because the component may be about to vanish, and BeginDestroy
  // would otherwise call it later.
  if (Operation == TOperation::opRemove && AComponent) RemoveFreeNotification(AComponent);
  // Index walk: a receiver may free components of this owner in answer.
  for (std::size_t i = 0; i < components_.size(); ++i)
    if (components_[i] != AComponent) components_[i]->Notification(AComponent, Operation);
}

// ---- TDataModule ----

const TClassInfo& TDataModule::StaticClass() {
  static const TClassInfo info = TClassBuilder<TDataModule>("TDataModule", &TComponent::StaticClass())
                                     .Creatable()
                                     .Event("OnCreate", &TDataModule::OnCreate)
                                     .Build();
  return info;
}

void TDataModule::AfterConstruction() {
  if (OnCreate) OnCreate(this);
}

// ---- TStrings ----

const TClassInfo& TStrings::StaticClass() {
  static const TClassInfo info = TClassBuilder<TStrings>("TStrings", &TPersistent::StaticClass()).Build();
  return info;
}

// Replaces a line by deleting and inserting, so a descendant needs no Put of its own. The object
// is fetched first because the deletion loses it.
void TStrings::Put(int Index, const std::string& S) {
  TObject* obj = GetObject(Index);
  Delete(Index);
  Insert(Index, S);
  PutObject(Index, obj);
}

int TStrings::Add(const std::string& S) {
  int index = Count();
  Insert(index, S);
  return index;
}

int TStrings::AddObject(const std::string& S, TObject* AObject) {
  int index = Add(S);
  // Add may return the place of an existing line, as a sorted list that ignores duplicates does;
  // that line then gets this object.
  if (index >= 0) PutObject(index, AObject);
  return index;
}

int TStrings::IndexOf(std::string_view S) const {
  for (int i = 0; i < Count(); ++i)
    if (SameText(Get(i), S)) return i;
  return -1;
}

void TStrings::Assign(const TPersistent& Source) {
  if (const auto* src = dynamic_cast<const TStrings*>(&Source)) {
    // Without this test, Clear would empty the source before it is copied.
    if (src == this) return;
    Clear();
    AddStrings(*src);
    return;
  }
  TPersistent::Assign(Source);
}

void TStrings::AddStrings(const TStrings& Strings) {
  for (int i = 0; i < Strings.Count(); ++i) AddObject(Strings.Get(i), Strings.GetObject(i));
}

// The last line gets a line end too, so an empty list gives "" and a list of one empty line gives
// CR LF.
std::string TStrings::Text() const {
  std::string text;
  for (int i = 0; i < Count(); ++i) {
    text += Get(i);
    text += "\r\n";
  }
  return text;
}

// CR, LF and CR LF each end one line, so "a", CR LF, CR LF, "b" gives three lines, the middle one
// empty. A line end at the very end of the text adds no empty line, which lets the output of Text
// be read back. Value must not point into this list's own strings, since Clear runs before it is
// read.
void TStrings::SetText(std::string_view Value) {
  Clear();
  std::size_t start = 0;
  while (start < Value.size()) {
    std::size_t end = Value.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      Add(std::string(Value.substr(start)));
      break;
    }
    Add(std::string(Value.substr(start, end - start)));
    start = end + 1;
    if (Value[end] == '\r' && start < Value.size() && Value[start] == '\n') ++start;
  }
}

// ---- TStringList ----

const TClassInfo& TStringList::StaticClass() {
  static const TClassInfo info = TClassBuilder<TStringList>("TStringList", &TStrings::StaticClass()).Build();
  return info;
}

TStringList::TStringList(std::initializer_list<std::string> lines) {
  for (const auto& l : lines) Add(l);
}

void TStringList::CheckIndex(int Index) const {
  if (Index < 0 || Index >= Count()) throw EStringListError(Format("List index out of bounds (%d)", Index));
}

const std::string& TStringList::Get(int Index) const {
  CheckIndex(Index);
  return items_[static_cast<std::size_t>(Index)].text;
}

void TStringList::Put(int Index, const std::string& S) {
  // New text could break the order that the binary search depends on.
  if (sorted_) throw EStringListError("Operation not allowed on sorted list");
  CheckIndex(Index);
  items_[static_cast<std::size_t>(Index)].text = S;
}

TObject* TStringList::GetObject(int Index) const {
  CheckIndex(Index);
  return items_[static_cast<std::size_t>(Index)].object;
}

void TStringList::PutObject(int Index, TObject* AObject) {
  CheckIndex(Index);
  items_[static_cast<std::size_t>(Index)].object = AObject;
}

// Sorting and searching both go through here, so they agree on the order.
int TStringList::Compare(std::string_view a, std::string_view b) const {
  if (caseSensitive_) return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  return AnsiCompareText(a, b);
}

// Binary search, which needs the items in Compare's order. Index gets the match, or on failure the
// place where S belongs. When duplicates are accepted it goes on to the first equal line: for "b"
// in a, b, b, c it tries position 1, then 0, and ends at 1. Otherwise one match is enough, and
// setting lo to mid while hi is mid - 1 ends the loop there.
bool TStringList::Find(std::string_view S, int& Index) const {
  int lo = 0, hi = Count() - 1;
  bool found = false;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    int c = Compare(items_[static_cast<std::size_t>(mid)].text, S);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) {
        found = true;
        if (Duplicates != TDuplicates::dupAccept) lo = mid;
      }
    }
  }
  Index = lo;
  return found;
}

int TStringList::Add(const std::string& S) {
  if (!sorted_) return TStrings::Add(S);
  int index = 0;
  if (Find(S, index)) {
    if (Duplicates == TDuplicates::dupIgnore) return index;
    if (Duplicates == TDuplicates::dupError) throw EStringListError("String list does not allow duplicates");
  }
  // The index from Find keeps the order whether or not S was found; an accepted duplicate goes in
  // front of its equals.
  items_.insert(items_.begin() + index, Item{S, nullptr});
  return index;
}

void TStringList::Insert(int Index, const std::string& S) {
  if (sorted_) throw EStringListError("Operation not allowed on sorted list");
  // Index may equal Count, which appends; TStrings::Add relies on that.
  if (Index < 0 || Index > Count()) throw EStringListError(Format("List index out of bounds (%d)", Index));
  items_.insert(items_.begin() + Index, Item{S, nullptr});
}

void TStringList::Delete(int Index) {
  CheckIndex(Index);
  items_.erase(items_.begin() + Index);
}

void TStringList::Clear() { items_.clear(); }

int TStringList::IndexOf(std::string_view S) const {
  // Unlike the TStrings version, this search follows the list's case setting.
  if (!sorted_) {
    for (int i = 0; i < Count(); ++i)
      if (Compare(items_[static_cast<std::size_t>(i)].text, S) == 0) return i;
    return -1;
  }
  int index = 0;
  return Find(S, index) ? index : -1;
}

// Lines that compare equal keep their relative order, and objects move with their lines. The
// sorted mode is not switched on, so later additions still go to the end.
void TStringList::Sort() {
  std::stable_sort(items_.begin(), items_.end(),
                   [this](const Item& a, const Item& b) { return Compare(a.text, b.text) < 0; });
}

void TStringList::SetSorted(bool Value) {
  // Turning the mode on puts existing lines in order but leaves duplicates among them; Duplicates
  // is applied when lines are added.
  if (Value && !sorted_) Sort();
  sorted_ = Value;
}

void TStringList::SetCaseSensitive(bool Value) {
  caseSensitive_ = Value;
  // The case setting changes what Compare returns, so the old order could make the binary search
  // miss lines.
  if (sorted_) Sort();
}

// ---- Collections ----

const TClassInfo& TCollectionItem::StaticClass() {
  static const TClassInfo info = TClassBuilder<TCollectionItem>("TCollectionItem", &TPersistent::StaticClass()).Build();
  return info;
}

int TCollectionItem::Index() const { return collection_->IndexOf(*this); }

const TClassInfo& TCollection::StaticClass() {
  static const TClassInfo info = TClassBuilder<TCollection>("TCollection", &TPersistent::StaticClass()).Build();
  return info;
}

TObject* TList::Items(int Index) const {
  if (Index < 0 || Index >= Count()) throw EListError(Format("List index out of bounds (%d)", Index));
  return items_[static_cast<std::size_t>(Index)];
}

TCollectionItem& TCollection::Add() {
  // The factory chooses the item's class and is given this collection. Items are held by pointer,
  // so the returned reference stays valid as the list grows.
  items_.push_back(factory_(*this));
  return *items_.back();
}

TCollectionItem& TCollection::Items(int Index) const {
  if (Index < 0 || Index >= Count()) throw EComponentError(Format("List index out of bounds (%d)", Index));
  return *items_[static_cast<std::size_t>(Index)];
}

void TCollection::Delete(int Index) {
  // Called for its range check, which throws before anything is erased.
  Items(Index);
  items_.erase(items_.begin() + Index);
}

// Looks for this very object, not for an equal one.
int TCollection::IndexOf(const TCollectionItem& Item) const {
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == &Item) return static_cast<int>(i);
  return -1;
}

void TCollection::Assign(const TPersistent& Source) {
  const auto* src = dynamic_cast<const TCollection*>(&Source);
  if (!src) return TPersistent::Assign(Source);
  if (src == this) return;
  Clear();
  // Each item is made by this collection's own factory and then filled through its Assign, so the
  // two collections share no items.
  for (int i = 0; i < src->Count(); ++i) Add().Assign(src->Items(i));
}

}  // namespace vcl
