// Path specifiers: components that name the folder an install object's paths extend.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "engine/cmp_TInstallContainer.h"
#include "foundation/cmp_TTranslator.h"
#include "platform/vcl/classes.h"

namespace engine {

class IEPathSpecifier : public foundation::IException {
 public:
  using IException::IException;
};
class IEPathSpecifierList : public foundation::IException {
 public:
  using IException::IException;
};

// Supplies the path of a user-defined specifier; Path comes in empty.
using TGetPathEvent = std::function<void(vcl::TComponent* Component, std::string& Path)>;

class TCustomPathSpecifier : public vcl::TComponent {
 public:
  VCL_DECLARE_CLASS()
  // Joins PathSpecifierList.
  explicit TCustomPathSpecifier(vcl::TComponent* AOwner);
  ~TCustomPathSpecifier() override;

  // Raises when this specifier cannot serve Component; the base serves every one.
  virtual void Validate(vcl::TComponent& Component);
  virtual std::string GetDescription() const;
  virtual std::string GetComponentDescription(vcl::TComponent& Component);
  // The folder for Component, without trailing backslash: empty here unless OnGetPath
  // gives one.
  virtual std::string GetPath(vcl::TComponent& Component);

  // The name the class gives the instances it creates.
  const std::string& DefaultName() const { return defaultName_; }

  TGetPathEvent OnGetPath;

 protected:
  std::string defaultName_;
};

// A specifier whose path comes from its OnGetPath handler.
class TPathSpecifier : public TCustomPathSpecifier {
 public:
  VCL_DECLARE_CLASS()
  explicit TPathSpecifier(vcl::TComponent* AOwner);
  std::string GetDescription() const override { return Description; }

  std::string Description;

  // Text with "%p" (either case) replaced by Path; "%%" is one percent sign and a
  // percent sign before any other character is dropped.
  static std::string ExpandPathVariable(std::string_view Text, const std::string& Path);
};

// Base of the specifiers the engine makes on every form with install objects; joins
// StandardPathSpecList.
class TStandardPathSpecifier : public TCustomPathSpecifier {
 public:
  VCL_DECLARE_CLASS()
  ~TStandardPathSpecifier() override;
  std::string GetDescription() const override { return description_; }

 protected:
  TStandardPathSpecifier(vcl::TComponent* AOwner, std::string DefaultName, std::string Description);

 private:
  std::string description_;
};

#define ENGINE_STANDARD_SPECIFIER(Class)   \
  VCL_DECLARE_CLASS()                      \
  explicit Class(vcl::TComponent* AOwner); \
  std::string GetPath(vcl::TComponent& Component) override;

// The fourteen standard specifiers, in the order they are created.
class TpsBDEDLL : public TStandardPathSpecifier {
 public:
  ENGINE_STANDARD_SPECIFIER(TpsBDEDLL)
};
class TpsCommonFiles : public TStandardPathSpecifier {
 public:
  ENGINE_STANDARD_SPECIFIER(TpsCommonFiles)
};
class TpsContainerArchiveFile : public TStandardPathSpecifier {
 public:
  ENGINE_STANDARD_SPECIFIER(TpsContainerArchiveFile)
  void Validate(vcl::TComponent& Component) override;
};
class TpsContainerDestDir : public TStandardPathSpecifier {
 public:
  ENGINE_STANDARD_SPECIFIER(TpsContainerDestDir)
  void Validate(vcl::TComponent& Component) override;
  std::string GetComponentDescription(vcl::TComponent& Component) override;
};
class TpsDesktopMenu : public TStandardPathSpecifier {
 public:
  ENGINE_STANDARD_SPECIFIER(TpsDesktopMenu)
};
class TpsInstallSource : public TStandardPathSpecifier {
 public:
  ENGINE_STANDARD_SPECIFIER(TpsInstallSource)
  void Validate(vcl::TComponent& Component) override;
};
class TpsMainInstall : public TStandardPathSpecifier {
 public:
  ENGINE_STANDARD_SPECIFIER(TpsMainInstall)
  void Validate(vcl::TComponent& Component) override;
};
class TpsProgramFiles : public TStandardPathSpecifier {
 public:
  ENGINE_STANDARD_SPECIFIER(TpsProgramFiles)
};
class TpsProgramMenu : public TStandardPathSpecifier {
 public:
  ENGINE_STANDARD_SPECIFIER(TpsProgramMenu)
};
class TpsStartMenu : public TStandardPathSpecifier {
 public:
  ENGINE_STANDARD_SPECIFIER(TpsStartMenu)
};
class TpsStartupMenu : public TStandardPathSpecifier {
 public:
  ENGINE_STANDARD_SPECIFIER(TpsStartupMenu)
};
class TpsSystem : public TStandardPathSpecifier {
 public:
  ENGINE_STANDARD_SPECIFIER(TpsSystem)
};
// The main archive: a file, not a folder.
class TpsMainArchiveFile : public TStandardPathSpecifier {
 public:
  ENGINE_STANDARD_SPECIFIER(TpsMainArchiveFile)
  void Validate(vcl::TComponent& Component) override;
};
class TpsWindow : public TStandardPathSpecifier {
 public:
  ENGINE_STANDARD_SPECIFIER(TpsWindow)
};

#undef ENGINE_STANDARD_SPECIFIER

// Path specifiers in the order they joined; adding nil raises IEPathSpecifierList.
class TPathSpecifierList : public TEngineList<TCustomPathSpecifier, IEPathSpecifierList> {
 public:
  TPathSpecifierList() : TEngineList("Tried to add a nil object to the path specifier list") {}
  virtual ~TPathSpecifierList() = default;
  // The first item of Class or a class derived from it; IEPathSpecifier when none.
  virtual TCustomPathSpecifier* FindByClass(const vcl::TClassInfo& Class) const;
  // Whether an item of Class or a class derived from it lives.
  bool HoldsClass(const vcl::TClassInfo& Class) const;
};

class TStandardPathSpecList : public TPathSpecifierList {
 public:
  // The fourteen standard specifiers on Owner, in their order; with OnlyMissing only
  // those of classes the process holds no specifier of. Container is not used.
  void CreateStandardSpecifiers(vcl::TComponent* Container, vcl::TComponent* Owner, bool OnlyMissing);
};

// A specifier of Class owned by Owner and named by its DefaultName; nothing when
// OnlyIfMissing and the process holds one of Class already. Nullptr when none is made.
TCustomPathSpecifier* CreatePathSpecifier(vcl::TComponent* Owner, const vcl::TClassInfo& Class, bool OnlyIfMissing);

// The standard specifier classes, in their order of creation.
std::span<const vcl::TClassInfo* const> StandardSpecifierClasses();

// ---- The unit's process-wide objects ----

struct TPathSpecifierUnit {
  TPathSpecifierList PathSpecifierList;
  TStandardPathSpecList StandardPathSpecList;
};

// Makes both lists and hooks the standard specifiers into new install objects' owners;
// the install container unit must be started.
void StartPathSpecifierUnit();
void StopPathSpecifierUnit();
// Raises vcl::Exception when the engine has not been started.
TPathSpecifierUnit& PathSpecifierUnit();

inline TPathSpecifierList& PathSpecifierList() { return PathSpecifierUnit().PathSpecifierList; }
inline TStandardPathSpecList& StandardPathSpecList() { return PathSpecifierUnit().StandardPathSpecList; }

// Specifier is a T or derives from one; false for nil.
template <class T>
bool IsSpecifier(const TCustomPathSpecifier* Specifier) {
  return Specifier && Specifier->InheritsFrom(T::StaticClass());
}
// The standard specifier of class T; IEPathSpecifier when none lives.
template <class T>
T* StandardSpecifier() {
  return static_cast<T*>(StandardPathSpecList().FindByClass(T::StaticClass()));
}

}  // namespace engine
