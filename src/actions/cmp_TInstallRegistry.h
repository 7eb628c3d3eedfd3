// Registry components: install objects that write a list of values under one key and log
// the key and its values for the uninstaller under "RegistryKeys".
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/cmp_TInstallContainer.h"
#include "engine/cmp_TPathSpecifier.h"
#include "foundation/cmp_TTranslator.h"
#include "foundation/routines_Registry.h"
#include "platform/vcl/classes.h"

namespace actions {

enum TRegistryEntryType { retText, retInteger, retBoolean };
enum TKeySpecifier { ksAbsolute, ksCompanyName, ksProductName, ksVersion };
const vcl::TEnumInfo& RegistryEntryTypeInfo();
const vcl::TEnumInfo& KeySpecifierInfo();
const vcl::TEnumInfo& RootKeysInfo();

class IERegistryEntry : public foundation::IException {
 public:
  using IException::IException;
};
class IERegistryEntries : public foundation::IException {
 public:
  using IException::IException;
};
class IEInstallRegistry : public foundation::IException {
 public:
  using IException::IException;
};
class IEInstallRegistryList : public foundation::IException {
 public:
  using IException::IException;
};

class TCustomInstallRegistry;

// One value to write. The setters of the values choose EntryType (and PathSpecifier sets
// Text to "%p") only for an entry whose owner is not being read.
class TRegistryEntry : public vcl::TCollectionItem {
 public:
  VCL_DECLARE_CLASS()
  TRegistryEntry(vcl::TCollection& Collection, TCustomInstallRegistry* Owner)
      : TCollectionItem(Collection), owner_(Owner) {}

  bool Boolean() const { return boolean_; }
  void SetBoolean(bool Value);
  TRegistryEntryType EntryType() const { return entryType_; }
  void SetEntryType(TRegistryEntryType Value) { entryType_ = Value; }
  const std::string& Ident() const { return ident_; }
  void SetIdent(const std::string& Value) { ident_ = Value; }
  std::int32_t Integer() const { return integer_; }
  void SetInteger(std::int32_t Value);
  engine::TCustomPathSpecifier* PathSpecifier() const { return pathSpecifier_; }
  void SetPathSpecifier(engine::TCustomPathSpecifier* Value);
  const std::string& Text() const { return text_; }
  void SetText(const std::string& Value);

  TCustomInstallRegistry* Owner() const { return owner_; }
  void SetOwner(TCustomInstallRegistry* Value) { owner_ = Value; }

  // Text, with "%p" replaced by the specifier's path for the owner when one is set.
  std::string GetValueText() const;
  // Writes the value under Key below Root, creating missing keys.
  void WriteToRegistry(foundation::TRootKeys Root, const std::string& Key) const;
  // Copies the six values plainly from another entry.
  void Assign(const vcl::TPersistent& Source) override;
  // The specifier went: the entry keeps its type.
  void ForgetPathSpecifier() { pathSpecifier_ = nullptr; }

 private:
  bool ChoosesType() const;

  bool boolean_ = false;
  TRegistryEntryType entryType_ = retText;
  std::string ident_;
  std::int32_t integer_ = 0;
  engine::TCustomPathSpecifier* pathSpecifier_ = nullptr;
  std::string text_;
  TCustomInstallRegistry* owner_;
};

class TRegistryEntries : public vcl::TCollection {
 public:
  VCL_DECLARE_CLASS()
  // Raises IERegistryEntries for a nil owner.
  explicit TRegistryEntries(TCustomInstallRegistry* Owner);
  TRegistryEntry& GetItem(int Index) const { return static_cast<TRegistryEntry&>(Items(Index)); }
  TRegistryEntry& Add() { return static_cast<TRegistryEntry&>(TCollection::Add()); }
  TRegistryEntry& AddText(const std::string& Ident, const std::string& Text);
  TCustomInstallRegistry* Owner() const { return owner_; }

 private:
  TCustomInstallRegistry* owner_;
};

using TBeforeWriteEntry =
    std::function<void(TCustomInstallRegistry* InstallRegistry, TRegistryEntry* Entry, bool& Continue)>;

class TCustomInstallRegistry : public engine::TInstallObject {
 public:
  VCL_DECLARE_CLASS()
  // Joins InstallRegistryList.
  explicit TCustomInstallRegistry(vcl::TComponent* AOwner);
  ~TCustomInstallRegistry() override;

  TRegistryEntries& Entries() { return entries_; }
  const TRegistryEntries& Entries() const { return entries_; }
  virtual void SetEntries(const TRegistryEntries& Value) { entries_.Assign(Value); }
  const std::string& Key() const { return key_; }
  // Ignored (Key becomes empty) unless KeySpecifierType is ksAbsolute.
  virtual void SetKey(const std::string& Value);
  TKeySpecifier KeySpecifierType() const { return keySpecifierType_; }
  // The named forms need an install component, except while read from stored data.
  virtual void SetKeySpecifierType(TKeySpecifier Value);
  foundation::TRootKeys RootKey = foundation::hkLocalMachine;
  TBeforeWriteEntry OnBeforeWriteEntry;

  // The key the values go under, as KeySpecifierType forms it.
  virtual std::string GetFullKey() const;

  int GetRegisteredType() const override { return engine::rtInstallRegistry; }
  void Install() override;
  // Logs the component under the uninstall key's "RegistryKeys".
  void WriteUninstallInformation(const std::string& UninstallKey) override;
  void Loaded() override;
  void Notification(vcl::TComponent* AComponent, vcl::TOperation Operation) override;

 private:
  // The install component the named key forms are taken from tells when it goes.
  void WatchInstall();
  // An entry a handler added after the component was logged joins its log entry.
  void LogAddedEntry(const TRegistryEntry& Entry);

  TRegistryEntries entries_{this};
  vcl::TComponent* watchedInstall_ = nullptr;
  std::string key_ = "\\SOFTWARE\\MyStuff";
  TKeySpecifier keySpecifierType_ = ksAbsolute;
  // The log entry of this processing ("...\RegistryKeys\RegistryKey<n>"; empty when none was
  // written) and how many of the entries it holds.
  std::string logEntry_;
  int loggedEntries_ = 0;
};

// The registry component of stored forms.
class TInstallRegistry : public TCustomInstallRegistry {
 public:
  VCL_DECLARE_CLASS()
  using TCustomInstallRegistry::TCustomInstallRegistry;
};

using TInstallRegistryList = engine::TEngineList<TCustomInstallRegistry, IEInstallRegistryList>;

// Makes InstallRegistryList and registers TInstallRegistry for stored forms; raises when
// already started.
void StartInstallRegistryUnit();
// Harmless when not started.
void StopInstallRegistryUnit();
// Logs a key that the installation made outside a registry component, with the values it
// wrote there (name and text), as a registry component is logged: the uninstall removes the
// values, then the key once nothing is left in it. Nothing without an install component.
void LogMadeRegistryKey(foundation::TRootKeys Root, const std::string& Key,
                        const std::vector<std::pair<std::string, std::string>>& Values);
// Raises vcl::Exception when the unit has not been started.
TInstallRegistryList& InstallRegistryList();

}  // namespace actions
