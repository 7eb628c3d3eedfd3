// The class library's component model: persistent objects, components with owners and
// names, the published-property table that the form reader and the translator walk, the
// class registry, string lists and collections.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/vcl/sysutils.h"

namespace vcl {

class TPersistent;
class TComponent;
class TStrings;
class TCollection;
struct TClassInfo;
struct TFormValue;

// A Pascal-style set of up to 64 enumeration members.
template <typename E>
class TSet {
 public:
  constexpr TSet() = default;
  constexpr TSet(std::initializer_list<E> members) {
    for (E e : members) bits_ |= Bit(e);
  }
  static constexpr TSet FromBits(std::uint64_t bits) {
    TSet s;
    s.bits_ = bits;
    return s;
  }
  constexpr std::uint64_t Bits() const { return bits_; }
  constexpr bool Contains(E e) const { return (bits_ & Bit(e)) != 0; }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr TSet operator+(TSet o) const { return FromBits(bits_ | o.bits_); }
  constexpr TSet operator-(TSet o) const { return FromBits(bits_ & ~o.bits_); }
  constexpr TSet operator*(TSet o) const { return FromBits(bits_ & o.bits_); }
  constexpr bool operator==(const TSet&) const = default;
  void Include(E e) { bits_ |= Bit(e); }
  void Exclude(E e) { bits_ &= ~Bit(e); }

 private:
  static constexpr std::uint64_t Bit(E e) { return std::uint64_t{1} << static_cast<unsigned>(e); }
  std::uint64_t bits_ = 0;
};

// The root of every class-library object; parameter objects and list items are TObjects.
class TObject {
 public:
  virtual ~TObject() = default;
};

// Errors of components: a bad or duplicate name, a failed Assign, a bad index.
class EComponentError : public Exception {
 public:
  using Exception::Exception;
};

// ---- Published-property table ----

// The identifiers of an enumeration, by ordinal; form text names members by them.
struct TEnumInfo {
  std::string name;
  std::vector<std::string> identifiers;
  // -1 when absent; identifiers are matched without regard to case.
  int IndexOf(std::string_view identifier) const;
};

enum class TPropKind { Integer, Boolean, Enum, Set, String, Strings, Persistent, Component, Event, Picture, Custom };

// A picture as stored: a file beside the form, or the bytes themselves.
struct TPictureData {
  std::string fileName;
  std::vector<std::uint8_t> bytes;
};

// One published property. Accessors take the object whose class publishes it; which
// pair is set depends on the kind:
//   Integer, Boolean, Enum, Set  getOrdinal/setOrdinal (a set is its bit mask)
//   String                       getString/setString (code page 1252)
//   Strings, Persistent          getObject: the sub-object (a TStrings, a TCollection...)
//   Component                    getComponent/setComponent; componentClass is the class
//                                a referenced component must be
//   Event                        setEvent takes a std::any holding the event's
//                                std::function type (wrong type raises), eventAssigned
//   Picture                      setPicture;  Custom  setCustom with the parsed value
struct TPropInfo {
  std::string name;
  TPropKind kind = TPropKind::Integer;
  const TEnumInfo* enumInfo = nullptr;
  const TClassInfo& (*componentClass)() = nullptr;  // a function, so a class may refer to itself
  std::function<std::int64_t(const TPersistent&)> getOrdinal;
  std::function<void(TPersistent&, std::int64_t)> setOrdinal;
  std::function<std::string(const TPersistent&)> getString;
  std::function<void(TPersistent&, const std::string&)> setString;
  std::function<TPersistent&(TPersistent&)> getObject;
  std::function<TComponent*(const TPersistent&)> getComponent;
  std::function<void(TPersistent&, TComponent*)> setComponent;
  std::function<void(TPersistent&, const std::any&)> setEvent;
  std::function<bool(const TPersistent&)> eventAssigned;
  std::function<void(TPersistent&, const TPictureData&)> setPicture;
  std::function<void(TPersistent&, const TFormValue&)> setCustom;
  // A value equal to its default is not stored.
  std::optional<std::int64_t> ordinalDefault;
  std::optional<std::string> stringDefault;
  // Set for a property whose class decides whether it is stored; false keeps it out
  // of the form whatever its value.
  std::function<bool(const TPersistent&)> stored;

  bool HasDefaultValue(const TPersistent& obj) const;
  // Written with a form: not its default, and its class does not keep it out.
  bool IsStored(const TPersistent& obj) const;
};

// A class: its name, its parent, how to create it, and the properties it declares.
struct TClassInfo {
  std::string name;
  const TClassInfo* parent = nullptr;
  std::function<TComponent*(TComponent* owner)> factory;  // empty: not creatable
  std::vector<TPropInfo> properties;                      // this class's own declarations

  bool InheritsFrom(const TClassInfo& other) const;
  // The most derived declaration of the name, matched without regard to case.
  const TPropInfo* FindProperty(std::string_view propName) const;
  // Every published property, base classes first; a redeclaration replaces the base's.
  std::vector<const TPropInfo*> AllProperties() const;
};

// Builds a class's table with typed accessors; T is the class being described.
// Getters are callables (const T&) -> value, setters (T&, value); member function
// pointers serve as both.
template <class T>
class TClassBuilder {
 public:
  TClassBuilder(std::string name, const TClassInfo* parent) {
    info_.name = std::move(name);
    info_.parent = parent;
  }

  // Registered classes are created by the form reader with an owner.
  TClassBuilder& Creatable() {
    info_.factory = [](TComponent* owner) -> TComponent* { return new T(owner); };
    return *this;
  }

  template <class G, class S>
  TClassBuilder& Integer(std::string name, G get, S set, std::optional<std::int64_t> def = {}) {
    auto& p = Ordinal(std::move(name), TPropKind::Integer, get, set, def);
    (void)p;
    return *this;
  }
  template <class G, class S>
  TClassBuilder& Boolean(std::string name, G get, S set, std::optional<bool> def = {}) {
    std::optional<std::int64_t> d;
    if (def) d = *def ? 1 : 0;
    Ordinal(std::move(name), TPropKind::Boolean, get, set, d);
    return *this;
  }
  template <class G, class S>
  TClassBuilder& Enum(std::string name, const TEnumInfo& info, G get, S set, std::optional<std::int64_t> def = {}) {
    Ordinal(std::move(name), TPropKind::Enum, get, set, def).enumInfo = &info;
    return *this;
  }
  // A property that only reads and writes a field of T or of its base: a bool, an
  // integer or a string; def is the value that is not stored.
  template <class M, class B>
  requires std::is_base_of_v<B, T> TClassBuilder& Field(std::string name, M B::*field,
                                                        std::optional<std::type_identity_t<M>> def = {}) {
    auto set = [field](T& o, const M& v) { o.*field = v; };
    if constexpr (std::is_same_v<M, bool>) {
      return Boolean(std::move(name), field, set, def);
    } else if constexpr (std::is_same_v<M, std::string>) {
      return String(std::move(name), field, set, std::move(def));
    } else {
      static_assert(std::is_integral_v<M>, "Field takes bool, integer and string fields");
      return Integer(std::move(name), field, set, def ? std::optional<std::int64_t>(*def) : std::nullopt);
    }
  }
  // An enumeration field, with the identifiers of its members.
  template <class M, class B>
  requires std::is_base_of_v<B, T> && std::is_enum_v<M> TClassBuilder& Field(std::string name, const TEnumInfo& info,
                                                                             M B::*field,
                                                                             std::optional<std::int64_t> def = {}) {
    return Enum(
        std::move(name), info, field, [field](T& o, M v) { o.*field = v; }, def);
  }
  // The getter answers a TSet, the setter takes one.
  template <class G, class S>
  TClassBuilder& Set(std::string name, const TEnumInfo& info, G get, S set, std::optional<std::uint64_t> defBits = {}) {
    TPropInfo p = Base(std::move(name), TPropKind::Set);
    p.enumInfo = &info;
    p.getOrdinal = [get](const TPersistent& o) {
      return static_cast<std::int64_t>(std::invoke(get, static_cast<const T&>(o)).Bits());
    };
    p.setOrdinal = [set](TPersistent& o, std::int64_t v) {
      using SetT = std::remove_cvref_t<decltype(std::invoke(std::declval<G>(), std::declval<const T&>()))>;
      std::invoke(set, static_cast<T&>(o), SetT::FromBits(static_cast<std::uint64_t>(v)));
    };
    if (defBits) p.ordinalDefault = static_cast<std::int64_t>(*defBits);
    info_.properties.push_back(std::move(p));
    return *this;
  }
  template <class G, class S>
  TClassBuilder& String(std::string name, G get, S set, std::optional<std::string> def = {}) {
    TPropInfo p = Base(std::move(name), TPropKind::String);
    p.getString = [get](const TPersistent& o) { return std::string(std::invoke(get, static_cast<const T&>(o))); };
    p.setString = [set](TPersistent& o, const std::string& v) { std::invoke(set, static_cast<T&>(o), v); };
    p.stringDefault = std::move(def);
    info_.properties.push_back(std::move(p));
    return *this;
  }
  // A sub-object read in place: a TStrings (Strings) or any persistent (Persistent),
  // a TCollection included. The getter is (T&) -> Sub&.
  template <class G>
  TClassBuilder& Strings(std::string name, G get) {
    return Object(std::move(name), TPropKind::Strings, get);
  }
  template <class G>
  TClassBuilder& Persistent(std::string name, G get) {
    return Object(std::move(name), TPropKind::Persistent, get);
  }
  // A reference to a component of class C, resolved after the whole form is read.
  template <class C, class G, class S>
  TClassBuilder& Component(std::string name, G get, S set) {
    TPropInfo p = Base(std::move(name), TPropKind::Component);
    p.componentClass = &C::StaticClass;
    p.getComponent = [get](const TPersistent& o) -> TComponent* { return std::invoke(get, static_cast<const T&>(o)); };
    p.setComponent = [set](TPersistent& o, TComponent* c) { std::invoke(set, static_cast<T&>(o), static_cast<C*>(c)); };
    info_.properties.push_back(std::move(p));
    return *this;
  }
  // A reference to a component whose class is known only when the form is read
  // (ClassOf answers it then). The getter answers a TComponent*, the setter takes one.
  template <class G, class S>
  TClassBuilder& ComponentOf(std::string name, const TClassInfo& (*ClassOf)(), G get, S set) {
    TPropInfo p = Base(std::move(name), TPropKind::Component);
    p.componentClass = ClassOf;
    p.getComponent = [get](const TPersistent& o) -> TComponent* { return std::invoke(get, static_cast<const T&>(o)); };
    p.setComponent = [set](TPersistent& o, TComponent* c) { std::invoke(set, static_cast<T&>(o), c); };
    info_.properties.push_back(std::move(p));
    return *this;
  }
  // An event kept in a std::function member of T.
  template <class E>
  TClassBuilder& Event(std::string name, E T::*field) {
    TPropInfo p = Base(std::move(name), TPropKind::Event);
    p.setEvent = [field, n = p.name](TPersistent& o, const std::any& handler) {
      const E* f = std::any_cast<E>(&handler);
      if (!f) throw EComponentError(Format("The handler does not fit the event %s", n));
      static_cast<T&>(o).*field = *f;
    };
    p.eventAssigned = [field](const TPersistent& o) { return static_cast<bool>(static_cast<const T&>(o).*field); };
    info_.properties.push_back(std::move(p));
    return *this;
  }
  template <class S>
  TClassBuilder& Picture(std::string name, S set) {
    TPropInfo p = Base(std::move(name), TPropKind::Picture);
    p.setPicture = [set](TPersistent& o, const TPictureData& d) { std::invoke(set, static_cast<T&>(o), d); };
    info_.properties.push_back(std::move(p));
    return *this;
  }
  template <class S>
  TClassBuilder& Custom(std::string name, S set) {
    TPropInfo p = Base(std::move(name), TPropKind::Custom);
    p.setCustom = [set](TPersistent& o, const TFormValue& v) { std::invoke(set, static_cast<T&>(o), v); };
    info_.properties.push_back(std::move(p));
    return *this;
  }

  // The property declared last is stored only when pred (const T&) -> bool says so.
  template <class P>
  TClassBuilder& StoredWhen(P pred) {
    info_.properties.back().stored = [pred](const TPersistent& o) {
      return static_cast<bool>(std::invoke(pred, static_cast<const T&>(o)));
    };
    return *this;
  }
  TClassBuilder& NotStored() {
    return StoredWhen([](const T&) { return false; });
  }

  TClassInfo Build() { return std::move(info_); }

 private:
  TPropInfo Base(std::string name, TPropKind kind) {
    TPropInfo p;
    p.name = std::move(name);
    p.kind = kind;
    return p;
  }
  template <class G, class S>
  TPropInfo& Ordinal(std::string name, TPropKind kind, G get, S set, std::optional<std::int64_t> def) {
    TPropInfo p = Base(std::move(name), kind);
    p.getOrdinal = [get](const TPersistent& o) {
      return static_cast<std::int64_t>(std::invoke(get, static_cast<const T&>(o)));
    };
    p.setOrdinal = [set](TPersistent& o, std::int64_t v) {
      using V = std::remove_cvref_t<decltype(std::invoke(std::declval<G>(), std::declval<const T&>()))>;
      std::invoke(set, static_cast<T&>(o), static_cast<V>(v));
    };
    p.ordinalDefault = def;
    info_.properties.push_back(std::move(p));
    return info_.properties.back();
  }
  template <class G>
  TClassBuilder& Object(std::string name, TPropKind kind, G get) {
    TPropInfo p = Base(std::move(name), kind);
    p.getObject = [get](TPersistent& o) -> TPersistent& { return std::invoke(get, static_cast<T&>(o)); };
    info_.properties.push_back(std::move(p));
    return *this;
  }

  TClassInfo info_;
};

// Declares a class's table: StaticClass() builds it once (on first use, so no static
// constructor runs across files) and ClassType() answers it for an instance.
#define VCL_DECLARE_CLASS()                      \
  static const ::vcl::TClassInfo& StaticClass(); \
  const ::vcl::TClassInfo& ClassType() const override { return StaticClass(); }

// ---- Class registry: class name -> class, for the form reader ----

// Registering a class twice is harmless; another class under a taken name raises.
void RegisterClass(const TClassInfo& info);
void UnregisterClass(const TClassInfo& info);
// nullptr when no class of that name (without regard to case) is registered.
const TClassInfo* FindClass(std::string_view name);

// ---- Persistent objects ----

class TPersistent : public TObject {
 public:
  static const TClassInfo& StaticClass();
  virtual const TClassInfo& ClassType() const { return StaticClass(); }
  const std::string& ClassName() const { return ClassType().name; }
  bool InheritsFrom(const TClassInfo& info) const { return ClassType().InheritsFrom(info); }

  // Copies Source into this object; the base asks Source to AssignTo and raises when
  // neither side knows the other.
  virtual void Assign(const TPersistent& Source);

 protected:
  virtual void AssignTo(TPersistent& Dest) const;
};

// ---- Components ----

enum class TComponentStateFlag { csLoading, csReading, csDestroying, csDesigning };
using TComponentState = TSet<TComponentStateFlag>;
enum class TOperation { opInsert, opRemove };

using TNotifyEvent = std::function<void(TObject* Sender)>;

// A named object owned by another; the owner frees its components, last first.
// Components are made with new and handed to their owner; a root is held by its creator.
class TComponent : public TPersistent {
 public:
  VCL_DECLARE_CLASS()
  explicit TComponent(TComponent* AOwner);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  const std::string& Name() const { return name_; }
  // Raises EComponentError for a name that is no identifier or is taken on the owner
  // (compared without regard to case).
  virtual void SetName(const std::string& NewName);
  TComponent* Owner() const { return owner_; }
  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent* Components(int Index) const;
  int ComponentIndex() const;
  // An owned component by name, without regard to case; nullptr when none.
  TComponent* FindComponent(std::string_view AName) const;

  std::int32_t Tag = 0;

  TComponentState ComponentState() const { return state_; }
  bool IsReading() const { return state_.Contains(TComponentStateFlag::csReading); }
  bool IsLoading() const { return state_.Contains(TComponentStateFlag::csLoading); }
  bool IsDestroying() const { return state_.Contains(TComponentStateFlag::csDestroying); }
  bool IsDesigning() const { return state_.Contains(TComponentStateFlag::csDesigning); }
  void SetDesigning(bool Value);
  // The form reader marks components while they are read.
  void SetReadingState(bool Value);

  void InsertComponent(TComponent* AComponent);
  void RemoveComponent(TComponent* AComponent);
  // Asks to be told (Notification opRemove) when AComponent goes, also across forms.
  void FreeNotification(TComponent* AComponent);
  void RemoveFreeNotification(TComponent* AComponent);

  // Handlers that stored events name: the form's method table. Handler holds the
  // event's std::function type (e.g. TNotifyEvent).
  template <class E, class F>
  void PublishMethod(const std::string& MethodName, F&& handler) {
    PublishMethodAny(MethodName, std::any(E(std::forward<F>(handler))));
  }
  void PublishMethodAny(const std::string& MethodName, std::any handler);
  const std::any* FindMethod(std::string_view MethodName) const;

  // The reader's hooks: the enclosing object of the stored data, the load-finished
  // step, and the step after a root has been read (forms fire OnCreate there).
  virtual void SetParentComponent(TComponent* Value) { (void)Value; }
  virtual void Loaded();
  virtual void AfterConstruction() {}

  virtual void Notification(TComponent* AComponent, TOperation Operation);

 protected:
  // The start of destruction: marks the component, tells those who asked and frees
  // the owned components. A class whose components use its members calls it in its own
  // destructor, while those members still live; here it runs again with nothing left.
  void BeginDestroy();

 private:
  void DestroyComponents();
  void ValidateRename(const std::string& NewName) const;

  std::string name_;
  TComponent* owner_ = nullptr;
  std::vector<TComponent*> components_;
  std::vector<TComponent*> freeNotifies_;
  std::vector<std::pair<std::string, std::any>> methods_;
  TComponentState state_;
};

// A non-visual root (forms come with the controls); fires OnCreate after reading.
class TDataModule : public TComponent {
 public:
  VCL_DECLARE_CLASS()
  using TComponent::TComponent;
  void AfterConstruction() override;
  TNotifyEvent OnCreate;
};

bool IsValidIdent(std::string_view name);

// ---- String lists ----

enum class TDuplicates { dupIgnore, dupAccept, dupError };

// Errors of string lists: a bad index, a duplicate in a list that refuses them.
class EStringListError : public Exception {
 public:
  using Exception::Exception;
};

// A list of strings, each with an optional object; Text joins lines with CR LF.
class TStrings : public TPersistent {
 public:
  VCL_DECLARE_CLASS()
  virtual int Count() const = 0;
  virtual const std::string& Get(int Index) const = 0;
  virtual void Put(int Index, const std::string& S);
  virtual TObject* GetObject(int Index) const = 0;
  virtual void PutObject(int Index, TObject* AObject) = 0;
  virtual int Add(const std::string& S);
  int AddObject(const std::string& S, TObject* AObject);
  virtual void Insert(int Index, const std::string& S) = 0;
  virtual void Delete(int Index) = 0;
  virtual void Clear() = 0;
  // Without regard to case; -1 when absent.
  virtual int IndexOf(std::string_view S) const;
  void Assign(const TPersistent& Source) override;
  void AddStrings(const TStrings& Strings);

  const std::string& operator[](int Index) const { return Get(Index); }
  // Lines ending in CR LF, the last one too.
  std::string Text() const;
  // Splits at CR LF, LF or a lone CR; a last line without a break counts.
  void SetText(std::string_view Value);
};

class TStringList : public TStrings {
 public:
  VCL_DECLARE_CLASS()
  TStringList() = default;
  TStringList(std::initializer_list<std::string> lines);

  int Count() const override { return static_cast<int>(items_.size()); }
  const std::string& Get(int Index) const override;
  void Put(int Index, const std::string& S) override;
  TObject* GetObject(int Index) const override;
  void PutObject(int Index, TObject* AObject) override;
  int Add(const std::string& S) override;
  void Insert(int Index, const std::string& S) override;
  void Delete(int Index) override;
  void Clear() override;
  int IndexOf(std::string_view S) const override;

  bool Sorted() const { return sorted_; }
  void SetSorted(bool Value);
  TDuplicates Duplicates = TDuplicates::dupIgnore;
  bool CaseSensitive() const { return caseSensitive_; }
  void SetCaseSensitive(bool Value);
  // Binary search of a sorted list: true when found; Index is the match or the place.
  bool Find(std::string_view S, int& Index) const;
  void Sort();

 private:
  int Compare(std::string_view a, std::string_view b) const;
  void CheckIndex(int Index) const;
  struct Item {
    std::string text;
    TObject* object = nullptr;
  };
  std::vector<Item> items_;
  bool sorted_ = false;
  bool caseSensitive_ = false;
};

// ---- Plain lists ----

// A list of object pointers that owns none of them.
class TList : public TObject {
 public:
  TList() = default;
  TList(std::initializer_list<TObject*> items) : items_(items) {}
  int Add(TObject* Item) {
    items_.push_back(Item);
    return Count() - 1;
  }
  int Count() const { return static_cast<int>(items_.size()); }
  // Raises EListError for an index outside the list.
  TObject* Items(int Index) const;

 private:
  std::vector<TObject*> items_;
};

class EListError : public Exception {
 public:
  using Exception::Exception;
};

// ---- Collections: lists of persistent items stored as < item ... end > ----

class TCollectionItem : public TPersistent {
 public:
  VCL_DECLARE_CLASS()
  explicit TCollectionItem(TCollection& Collection) : collection_(&Collection) {}
  TCollection& Collection() const { return *collection_; }
  int Index() const;

 private:
  TCollection* collection_;
};

class TCollection : public TPersistent {
 public:
  VCL_DECLARE_CLASS()
  using ItemFactory = std::function<std::unique_ptr<TCollectionItem>(TCollection&)>;
  explicit TCollection(ItemFactory factory) : factory_(std::move(factory)) {}

  TCollectionItem& Add();
  int Count() const { return static_cast<int>(items_.size()); }
  TCollectionItem& Items(int Index) const;
  void Delete(int Index);
  void Clear() { items_.clear(); }
  // Same number of items, each assigned from Source's item at its index.
  void Assign(const TPersistent& Source) override;
  int IndexOf(const TCollectionItem& Item) const;

 private:
  ItemFactory factory_;
  std::vector<std::unique_ptr<TCollectionItem>> items_;
};

}  // namespace vcl
