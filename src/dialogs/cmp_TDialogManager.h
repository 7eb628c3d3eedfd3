// Dialog managers and dialog components: the install objects that answer the engine's broadcast
// codes with the wizard's forms, the three form registries and the placement rule of the windows.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/cmp_TInstallContainer.h"
#include "foundation/cmp_TTranslator.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/graphics.h"

namespace dialogs {

class TDialogManager;
class TCustomBaseInstallDlg;
class TBaseKestrineForm;

// The moments of a run a manager answers.
enum class TManagerType {
  dmBeforeInstall,
  dmAfterGoodInstall,
  dmAfterBadInstall,
  dmDuringCopyFiles,
  dmChangeDisk,
  dmReboot
};
extern const vcl::TEnumInfo TManagerTypeInfo;

// Row, then column of the screen a window is placed in.
enum class TKestrineDialogPosition {
  kdpCenterLeft,
  kdpCenter,
  kdpCenterRight,
  kdpBottomLeft,
  kdpBottomCenter,
  kdpBottomRight,
  kdpTopLeft,
  kdpTopCenter,
  kdpTopRight
};
extern const vcl::TEnumInfo TKestrineDialogPositionInfo;

// Half of a minus half of b, to the nearest whole number, halves to the even neighbour.
int Half(int a, int b);

struct TFormBounds {
  int Left = 0, Top = 0, Width = 0, Height = 0;
  bool operator==(const TFormBounds&) const = default;
};

// Where a window of Width x Height goes on a ScreenWidth x ScreenHeight screen whose captions are
// CaptionHeight high; offsets push it inwards from an edge, right and down from a centre.
TFormBounds PlaceWindow(TKestrineDialogPosition Position, int Width, int Height, int LeftOffset, int TopOffset,
                        int ScreenWidth, int ScreenHeight, int CaptionHeight);
// The same on the program's screen.
TFormBounds PlaceWindow(TKestrineDialogPosition Position, int Width, int Height, int LeftOffset, int TopOffset);

// ---- Form classes and their registries ----

// A form class is its class table; its factory makes the form with its stored layout read.
using TFormClass = const vcl::TClassInfo*;

// Makes a form of FormClass owned by Owner (nullptr: the caller holds it) and runs the rest of its
// construction (its creation handler and the engine form's start values).
vcl::TCustomForm* CreateFormOfClass(TFormClass FormClass, vcl::TComponent* Owner);

// A registered form class and the dialog component that registered it (nullptr: a free form).
struct TFormEntry {
  TFormClass FormClass = nullptr;
  TCustomBaseInstallDlg* Dialog = nullptr;
};
using TBIFEntry = TFormEntry;
using TDCFEntry = TFormEntry;
using TBCDFEntry = TFormEntry;

// Entries in registration order; each entry stays at its address until it is removed.
class TFormRegistry {
 public:
  TFormEntry* Add(TFormClass FormClass, TCustomBaseInstallDlg* Dialog);
  // Nothing for an entry that is not in the list.
  void Remove(const TFormEntry* Entry);
  int Count() const { return static_cast<int>(entries_.size()); }
  TFormEntry* Items(int Index) const { return entries_.at(static_cast<std::size_t>(Index)).get(); }
  void Clear() { entries_.clear(); }

 private:
  std::vector<std::unique_ptr<TFormEntry>> entries_;
};
using TBIFList = TFormRegistry;
using TDCFList = TFormRegistry;

// The wizard pages, the copy-time forms and the change-disk forms.
TBIFList& InstallFormList();
TDCFList& DuringCopyFormList();
TFormRegistry& ChangeDiskFormList();

TBIFEntry* RegisterInstallForm(TFormClass FormClass, TCustomBaseInstallDlg* Dialog);
void UnregisterInstallForm(const TBIFEntry* Entry);
TDCFEntry* RegisterDuringCopyForm(TFormClass FormClass, TCustomBaseInstallDlg* Dialog);
TBCDFEntry* RegisterChangeDiskForm(TFormClass FormClass, TCustomBaseInstallDlg* Dialog);
int GetInstallFormCount();
// Raises for an index outside the list.
TBIFEntry* GetInstallFormEntry(int Index);

// The manager whose wizard or change-disk form is being built or shown; nullptr at other times.
extern TDialogManager* CurrentDialogManager;

// The first manager (in creation order) of that type whose Container is the install component.
TDialogManager* FindDialogManager(TManagerType ManagerType);

namespace testing {
// Empties the three registries and forgets the current manager.
void ResetDialogUnit();
}  // namespace testing

// ---- What a manager asks of the copy-time and change-disk forms ----

// A copy-time form: the manager creates, updates and hides it.
class IDuringCopyForm {
 public:
  virtual ~IDuringCopyForm() = default;
  // The manager the form's constructor found.
  virtual TDialogManager* FormDialogManager() const = 0;
  // Exactly one of the two is given.
  virtual void UpdateStatus(engine::TFileStatusParameter* FileStatus,
                            engine::TDownloadStatusParameter* DownloadStatus) = 0;
};

// A change-disk form: shown modally for one disk; it may change the disk parameter's Path.
class IChangeDiskForm {
 public:
  virtual ~IChangeDiskForm() = default;
  virtual TDialogManager* FormDialogManager() const = 0;
  virtual void SetDiskParameter(engine::TDiskParameter* Value) = 0;
};

// ---- Dialog managers ----

class TDialogManager : public engine::TInstallObject {
 public:
  VCL_DECLARE_CLASS()
  explicit TDialogManager(vcl::TComponent* AOwner);
  ~TDialogManager() override;

  TManagerType ManagerType = TManagerType::dmBeforeInstall;
  TKestrineDialogPosition Position = TKestrineDialogPosition::kdpCenter;
  int Width = 478;
  int Height = 395;
  int RelativeLeftOffset = 0;
  int RelativeTopOffset = 0;

  // The copy-time forms created and not closed yet, and the dialogs that joined; not owned.
  const std::vector<TBaseKestrineForm*>& OpenForms() const { return openForms_; }
  const std::vector<TCustomBaseInstallDlg*>& Dialogs() const { return dialogs_; }

  void ContainerRemoved(engine::TInstallContainer* Obj) override;
  void Notify(vcl::TObject* Sender, int Code, vcl::TObject* PO) override;
  int GetRegisteredType() const override { return engine::rtDialog; }

  // Shows the wizard of this manager; raises EAIUserAbort unless the wizard was finished.
  virtual void Execute();
  // Shows the change-disk form for one disk (PO: the install file and its TDiskParameter).
  virtual void ShowChangeDisk(vcl::TObject* PO);
  virtual void AddDialog(TCustomBaseInstallDlg* Dialog);
  virtual void RemoveDialog(TCustomBaseInstallDlg* Dialog);

  void CreateDuringCopyForms();
  void UpdateDuringCopyForms(engine::TFileStatusParameter* FileStatus,
                             engine::TDownloadStatusParameter* DownloadStatus);
  void CloseDuringCopyForms();

 private:
  std::vector<TBaseKestrineForm*> openForms_;
  std::vector<TCustomBaseInstallDlg*> dialogs_;
  // Copy-time forms live until the manager goes; a close only hides them.
  std::vector<std::unique_ptr<vcl::TCustomForm>> copyForms_;
};

// ---- Dialog components ----

class TCustomBaseInstallDlg : public engine::TInstallObject {
 public:
  VCL_DECLARE_CLASS()
  explicit TCustomBaseInstallDlg(vcl::TComponent* AOwner);
  ~TCustomBaseInstallDlg() override;

  bool AutoSetFont = true;
  bool AutoTranslate = true;
  foundation::TKtrnLanguage CurrentLanguage = foundation::klEnglish;
  // The form now created for this dialog, while it exists.
  vcl::TCustomForm* Form = nullptr;
  int Height = 0;
  // The page's place among its manager's pages. A number of the dialog's own: the base's Order
  // places the dialog among its container's helpers, and their renumbering must not move a page.
  std::int32_t Order = 0;
  bool OverrideMainTranslator = false;
  TKestrineDialogPosition Position = TKestrineDialogPosition::kdpCenter;
  int RelativeLeftOffset = 0;
  int RelativeTopOffset = 0;
  foundation::TKtrnLanguage TranslateIntoLanguage = foundation::klUser;
  int Width = 0;
  vcl::TNotifyEvent OnAfterExecute;
  vcl::TNotifyEvent OnBeforeExecute;

  TDialogManager* DialogManager() const { return dialogManager_; }
  virtual void SetDialogManager(TDialogManager* Value);
  vcl::TPicture& ThemeBitmap() { return themeBitmap_; }
  const vcl::TPicture& ThemeBitmap() const { return themeBitmap_; }
  virtual void SetThemeBitmap(const vcl::TPicture& Value);

  void ContainerRemoved(engine::TInstallContainer* Obj) override;
  int GetRegisteredType() const override { return engine::rtDialog; }
  void RefreshTranslation() override { Translate(); }

  virtual void Translate();
  // Hands the dialog's settings to Form and translates it; raises without a Form.
  virtual void AssignDialogProperties();
  // Shows the form on its own; an EAbort of a handler or of the showing answers false.
  virtual bool Execute();
  // Creates, shows modally and frees the form; raises EAIUserAbort unless it closed with OK.
  virtual bool ShowDialog();
  virtual TFormClass GetFormClass() const = 0;
  virtual bool CanShow() { return true; }

  // Picture takes the dialog's own picture, or the install component's when it has none.
  void AssignThemeBitmap(vcl::TPicture* Picture);
  TFormBounds GetFormBounds(int ScreenHeight, int ScreenWidth) const;
  void PositionForm();

 protected:
  // Sets the manager without telling either manager (a constructor's start value).
  void SetDialogManagerQuietly(TDialogManager* Value) { dialogManager_ = Value; }

 private:
  TDialogManager* dialogManager_ = nullptr;
  vcl::TPicture themeBitmap_;
};

// The base of the wizard pages' dialog components; publishes their settings.
class TBaseInstallDlg : public TCustomBaseInstallDlg {
 public:
  VCL_DECLARE_CLASS()
  using TCustomBaseInstallDlg::TCustomBaseInstallDlg;
  // Removes the page's registration.
  ~TBaseInstallDlg() override;

  // Without a manager the dialog shows its page itself on its own code.
  void Notify(vcl::TObject* Sender, int Code, vcl::TObject* PO) override;

 protected:
  // For a page dialog's constructor: its Order, its page registered with itself, the first
  // manager of its type as start value (the manager is not told), and the code it answers
  // without a manager.
  void RegisterPage(TFormClass FormClass, TManagerType ManagerType, int PageOrder, int OwnCode);

 private:
  TBIFEntry* pageEntry_ = nullptr;
  int ownCode_ = 0;
};

}  // namespace dialogs
