/*
 * Turns the engine's broadcast codes into windows: a manager matches each code against its
 * ManagerType and runs a modal wizard, a modal change-disk form or a set of modeless copy-time
 * forms. The forms come from three process-wide registries, whose entries pair a form class with
 * the dialog component that registered it. CreateFormOfClass makes a form, which is then given its
 * settings, translated and shown. Managers and dialogs point at each other without owning, so
 * ContainerRemoved must drop those pointers when either goes. A dialog without a manager can show
 * its page by itself. Wizards that are not finished end in EAIUserAbort, which the caller has to
 * let through to stop the run.
 */
#include "dialogs/cmp_TDialogManager.h"

#include <algorithm>
#include <cmath>

#include "dialogs/cmp_TBaseInstallForm.h"
#include "dialogs/cmp_TBaseKestrineForm.h"
#include "engine/cmp_TInstall.h"
#include "engine/cmp_TInstallContainer_publish.h"
#include "foundation/exceptions_Kestrine.h"
#include "platform/vcl/screen.h"
#include "platform/vcl/window_handles.h"

namespace dialogs {

using engine::TInstallContainer;
using foundation::TranslateEnglishText;

// The names must stand in the order of the enum, since values are handled by number: the default 0
// in StaticClass means dmBeforeInstall.
const vcl::TEnumInfo TManagerTypeInfo{
    "TManagerType",
    {"dmBeforeInstall", "dmAfterGoodInstall", "dmAfterBadInstall", "dmDuringCopyFiles", "dmChangeDisk", "dmReboot"}};
// Same rule as above; the default 1 in StaticClass means kdpCenter.
const vcl::TEnumInfo TKestrineDialogPositionInfo{
    "TKestrineDialogPosition",
    {"kdpCenterLeft", "kdpCenter", "kdpCenterRight", "kdpBottomLeft", "kdpBottomCenter", "kdpBottomRight", "kdpTopLeft",
     "kdpTopCenter", "kdpTopRight"}};

TDialogManager* CurrentDialogManager = nullptr;

namespace {

// A plain error whose text goes through the translator; a translation that does not fit the
// arguments gives way to the English text.
template <class... A>
vcl::Exception TranslatedError(std::string_view Text, const A&... Args) {
  try {
    return vcl::Exception(vcl::Format(TranslateEnglishText(Text), Args...));
  } catch (const vcl::EConvertError&) {
    return vcl::Exception(vcl::Format(Text, Args...));
  }
}

// The manager of a showing: set while it lasts, reset however it ends.
struct TCurrentManagerScope {
  // The end of a scope sets nullptr and does not bring back an earlier manager, so after a nested
  // showing the outer one has no current manager.
  explicit TCurrentManagerScope(TDialogManager* Manager) { CurrentDialogManager = Manager; }
  ~TCurrentManagerScope() { CurrentDialogManager = nullptr; }
  // Copying is barred because the destructor of a copy would reset the manager while the showing
  // still lasts.
  TCurrentManagerScope(const TCurrentManagerScope&) = delete;
  TCurrentManagerScope& operator=(const TCurrentManagerScope&) = delete;
};

}  // namespace

int Half(int a, int b) { return static_cast<int>(std::nearbyint(a * 0.5 - b * 0.5)); }

// ---- Placement ----

TFormBounds PlaceWindow(TKestrineDialogPosition Position, int Width, int Height, int LeftOffset, int TopOffset,
                        int ScreenWidth, int ScreenHeight, int CaptionHeight) {
  using enum TKestrineDialogPosition;
  // The column and the row are settled by two separate switches, so a new position has to be added
  // to both. Nothing is clamped: a window 1000 wide centred on a screen 800 wide gets Left = -100.
  TFormBounds b{0, 0, Width, Height};
  switch (Position) {
    case kdpCenterLeft:
    case kdpBottomLeft:
    case kdpTopLeft:
      b.Left = LeftOffset;
      break;
    case kdpCenter:
    case kdpBottomCenter:
    case kdpTopCenter:
      b.Left = Half(ScreenWidth, Width) + LeftOffset;
      break;
    case kdpCenterRight:
    case kdpBottomRight:
    case kdpTopRight:
      // The offset is subtracted here, so a positive one moves the window away from the right
      // edge: 800 - 478 - 10 = 312.
      b.Left = ScreenWidth - Width - LeftOffset;
      break;
  }
  switch (Position) {
    case kdpCenterLeft:
    case kdpCenter:
    case kdpCenterRight:
      b.Top = Half(ScreenHeight, Height) + TopOffset;
      break;
    case kdpBottomLeft:
    case kdpBottomCenter:
    case kdpBottomRight:
      // Leaves room for one caption height above the bottom edge: screen 600, caption 19, window
      // 395 and offset 20 give 600 - 19 - 395 - 20 = 166.
      b.Top = ScreenHeight - CaptionHeight - Height - TopOffset;
      break;
    case kdpTopLeft:
    case kdpTopCenter:
    case kdpTopRight:
      b.Top = TopOffset;
      break;
  }
  return b;
}

TFormBounds PlaceWindow(TKestrineDialogPosition Position, int Width, int Height, int LeftOffset, int TopOffset) {
  return PlaceWindow(Position, Width, Height, LeftOffset, TopOffset, vcl::Screen().Width(), vcl::Screen().Height(),
                     vcl::GetSystemMetrics(vcl::SM_CYCAPTION));
}

// ---- Form classes and registries ----

vcl::TCustomForm* CreateFormOfClass(TFormClass FormClass, vcl::TComponent* Owner) {
  // A class built without Creatable has no factory and is refused here.
  if (!FormClass || !FormClass->factory) throw vcl::Exception("A form class that cannot be created was registered");
  vcl::TComponent* made = FormClass->factory(Owner);
  auto* form = dynamic_cast<vcl::TCustomForm*>(made);
  // Until the return, made is a plain pointer, so a class that is not a form or a failing creation
  // handler must delete it before the error goes on.
  try {
    if (!form) throw vcl::Exception(vcl::Format("The registered class %s is not a form", FormClass->name));
    // C++ does not call this by itself; it has to follow the complete constructor, because it
    // relies on the layout being read.
    form->AfterConstruction();
  } catch (...) {
    delete made;
    throw;
  }
  return form;
}

// The returned pointer is the caller's handle for Remove and survives growth of the vector, since
// the entries are allocated singly. Duplicates are not checked: registering a class twice gives
// two entries.
TFormEntry* TFormRegistry::Add(TFormClass FormClass, TCustomBaseInstallDlg* Dialog) {
  entries_.push_back(std::make_unique<TFormEntry>(TFormEntry{FormClass, Dialog}));
  return entries_.back().get();
}

void TFormRegistry::Remove(const TFormEntry* Entry) {
  // Only addresses are compared and Entry is not read, so a handle left over from Clear is not
  // dereferenced.
  std::erase_if(entries_, [Entry](const std::unique_ptr<TFormEntry>& e) { return e.get() == Entry; });
}

TBIFList& InstallFormList() {
  // A function-local static is built on first use, so registration works even from another file's
  // static initialisers.
  static TBIFList list;
  return list;
}
TDCFList& DuringCopyFormList() {
  static TDCFList list;
  return list;
}
TFormRegistry& ChangeDiskFormList() {
  static TFormRegistry list;
  return list;
}

TBIFEntry* RegisterInstallForm(TFormClass FormClass, TCustomBaseInstallDlg* Dialog) {
  return InstallFormList().Add(FormClass, Dialog);
}
void UnregisterInstallForm(const TBIFEntry* Entry) { InstallFormList().Remove(Entry); }
TDCFEntry* RegisterDuringCopyForm(TFormClass FormClass, TCustomBaseInstallDlg* Dialog) {
  return DuringCopyFormList().Add(FormClass, Dialog);
}
TBCDFEntry* RegisterChangeDiskForm(TFormClass FormClass, TCustomBaseInstallDlg* Dialog) {
  return ChangeDiskFormList().Add(FormClass, Dialog);
}
int GetInstallFormCount() { return InstallFormList().Count(); }

TBIFEntry* GetInstallFormEntry(int Index) {
  // With three entries 0 to 2 are valid; with an empty list each index raises.
  if (Index < 0 || Index > GetInstallFormCount() - 1)
    throw TranslatedError("%d is an invalid index in the BIFList", Index);
  TBIFEntry* entry = InstallFormList().Items(Index);
  if (!entry) throw TranslatedError("The %d 'th entry in the BIFList is NIL", Index);
  return entry;
}

TDialogManager* FindDialogManager(TManagerType ManagerType) {
  auto* unit = engine::InstallContainerUnitOrNull();
  // Before the install component exists there is nothing to match, and callers get nullptr just as
  // when no manager fits.
  if (!unit || !unit->TheInstall) return nullptr;
  const TInstallContainer* install = &unit->TheInstall->AsContainer();
  for (TInstallContainer* c : unit->ContainerList) {
    auto* m = dynamic_cast<TDialogManager*>(c);
    // The container test leaves out managers of the same type that sit below some other container.
    if (m && m->ManagerType == ManagerType && m->Container() == install) return m;
  }
  return nullptr;
}

namespace testing {
void ResetDialogUnit() {
  InstallFormList().Clear();
  DuringCopyFormList().Clear();
  ChangeDiskFormList().Clear();
  CurrentDialogManager = nullptr;
}
}  // namespace testing

// ---- TDialogManager ----

const vcl::TClassInfo& TDialogManager::StaticClass() {
  static const vcl::TClassInfo info = [] {
    vcl::TClassBuilder<TDialogManager> b("TDialogManager", &engine::TInstallObject::StaticClass());
    b.Creatable();
    engine::PublishContainer(b);
    // The defaults repeat the member initialisers and must change together with them: the VCL does
    // not store a value equal to its default, and loading then keeps what the constructor set.
    b.Field("ManagerType", TManagerTypeInfo, &TDialogManager::ManagerType, 0)
        .Field("Position", TKestrineDialogPositionInfo, &TDialogManager::Position, 1)
        .Field("Width", &TDialogManager::Width, 478)
        .Field("Height", &TDialogManager::Height, 395)
        .Field("RelativeLeftOffset", &TDialogManager::RelativeLeftOffset)
        .Field("RelativeTopOffset", &TDialogManager::RelativeTopOffset);
    return b.Build();
  }();
  return info;
}

TDialogManager::TDialogManager(vcl::TComponent* AOwner) : engine::TInstallObject(AOwner) { AutoProcess = false; }

TDialogManager::~TDialogManager() {
  if (CurrentDialogManager == this) CurrentDialogManager = nullptr;
  // openForms_ holds plain pointers into copyForms_, so it is emptied before the forms are
  // destroyed.
  openForms_.clear();
  copyForms_.clear();
}

void TDialogManager::AddDialog(TCustomBaseInstallDlg* Dialog) {
  if (!Dialog) throw TranslatedError("Cannot add a NIL Dialog to the Dialog Manager %s", Name());
  // A dialog added twice is listed twice; SetDialogManager avoids that by returning early for an
  // unchanged manager.
  dialogs_.push_back(Dialog);
}

void TDialogManager::RemoveDialog(TCustomBaseInstallDlg* Dialog) {
  auto it = std::find(dialogs_.begin(), dialogs_.end(), Dialog);
  // Not finding the dialog is normal: one whose manager was set by SetDialogManagerQuietly was
  // never added to the list.
  if (it != dialogs_.end()) dialogs_.erase(it);
}

void TDialogManager::ContainerRemoved(TInstallContainer* Obj) {
  engine::TInstallObject::ContainerRemoved(Obj);
  // Obj is already past its own destructors: it is matched by address only.
  std::erase_if(dialogs_, [Obj](TCustomBaseInstallDlg* d) { return static_cast<TInstallContainer*>(d) == Obj; });
}

void TDialogManager::Notify(vcl::TObject* Sender, int Code, vcl::TObject* PO) {
  engine::TInstallObject::Notify(Sender, Code, PO);
  using enum TManagerType;
  // Each manager type reacts to its own codes and ignores all others, so several managers can hear
  // the same broadcast.
  switch (ManagerType) {
    case dmBeforeInstall:
      if (Code == engine::ncBeforeInstallDialogs) Execute();
      break;
    case dmAfterGoodInstall:
      if (Code == engine::ncAfterGoodInstallDialogs) Execute();
      break;
    case dmAfterBadInstall:
      if (Code == engine::ncAfterBadInstallDialogs) Execute();
      break;
    case dmReboot:
      if (Code == engine::ncReboot) Execute();
      break;
    case dmChangeDisk:
      if (Code == engine::ncNewDisk) ShowChangeDisk(PO);
      break;
    case dmDuringCopyFiles:
      if (Code == engine::ncFileStatus || Code == engine::ncDownloadStatus) {
        // A status without its object cannot be shown, so nil or a wrong class raises before any
        // form is touched.
        if (!PO) throw foundation::IException("%s got a nil PO parameter", Name());
        if (Code == engine::ncFileStatus) {
          auto* status = dynamic_cast<engine::TFileStatusParameter*>(PO);
          if (!status)
            throw foundation::IException("The PO object passed to %s is not a TFileStatusParameter object", Name());
          // One argument is always nullptr; the copy-time forms tell a file status from a download
          // status by that.
          UpdateDuringCopyForms(status, nullptr);
        } else {
          auto* status = dynamic_cast<engine::TDownloadStatusParameter*>(PO);
          if (!status)
            throw foundation::IException("The PO object passed to %s is not a TDownloadStatusParameter object", Name());
          UpdateDuringCopyForms(nullptr, status);
        }
      } else if (Code == engine::ncOperationDone) {
        CloseDuringCopyForms();
      }
      break;
  }
}

void TDialogManager::Execute() {
  // Declared before the container, so the manager is current while the pages are built and still
  // is when the container is destroyed.
  TCurrentManagerScope current(this);
  auto container = std::make_unique<TBaseFormContainer>(nullptr);
  container->AfterConstruction();
  // With poDesigned the VCL keeps the bounds set below and does not choose a place itself. The
  // size comes before PositionForm because a centred or right-hand place depends on it.
  container->SetPosition(vcl::TPosition::poDesigned);
  container->SetHeight(Height);
  container->SetWidth(Width);
  container->PositionForm(Position, RelativeLeftOffset, RelativeTopOffset);
  // A manager without pages shows nothing and lets the run go on; this is not a cancel.
  if (container->CreatePages() == 0) return;
  const vcl::TModalResult result = container->ShowModal();
  // Only a finished wizard goes on; closed any other way it is a cancel.
  if (result == vcl::mrAbort || !container->Finished) throw foundation::EAIUserAbort();
  // Gives the main window a chance to redraw what the wizard covered before control returns to the
  // engine.
  if (vcl::TCustomForm* main = vcl::Application().MainForm()) main->Repaint();
  vcl::Application().ProcessMessages();
}

void TDialogManager::ShowChangeDisk(vcl::TObject* PO) {
  if (ChangeDiskFormList().Count() == 0) return;
  // Only the first registered change-disk form is considered, and it has to be made first because
  // the form itself knows its manager.
  std::unique_ptr<vcl::TCustomForm> form(CreateFormOfClass(ChangeDiskFormList().Items(0)->FormClass, nullptr));
  TCurrentManagerScope current(this);
  auto* disk = dynamic_cast<IChangeDiskForm*>(form.get());
  // A form that belongs to another manager is freed again without an error, which is why the
  // checks of PO come after this test.
  if (!disk || disk->FormDialogManager() != this) return;
  if (!PO) throw TranslatedError("The ParameterObject is Nil in the TDialogManager. Cannot show the change disk form");
  auto* list = dynamic_cast<vcl::TList*>(PO);
  if (!list) throw TranslatedError("TChangeDiskDlg--PO is not a TList object");
  // Item 0 is the install file and item 1 the disk parameter; further items are ignored.
  if (list->Count() < 2) throw TranslatedError("TChangeDiskDlg--Not engouh parameters for status event");
  auto* file = dynamic_cast<engine::TCustomInstallFile*>(list->Items(0));
  if (!file) throw vcl::Exception("TChangeDiskDlg says bad first parameter");
  auto* parameter = dynamic_cast<engine::TDiskParameter*>(list->Items(1));
  if (!parameter) throw vcl::Exception("TChangeDiskDlg says bad second parameter");
  file->Tag = 1;  // tells the install file that the disk request was handled
  disk->SetDiskParameter(parameter);
  if (auto* engineForm = dynamic_cast<TBaseKestrineForm*>(form.get())) {
    engineForm->UpdateForm();
    engineForm->Translate();
  }
  // Unlike the wizard, only mrAbort stops the run here; any other result returns normally, with
  // the answer left in the disk parameter.
  if (form->ShowModal() == vcl::mrAbort) throw foundation::EAIUserAbort();
}

void TDialogManager::CreateDuringCopyForms() {
  for (int i = 0; i < DuringCopyFormList().Count(); ++i) {
    // A copy, so the steps below do not depend on the registry entry while form code runs.
    const TDCFEntry entry = *DuringCopyFormList().Items(i);
    std::unique_ptr<vcl::TCustomForm> form(CreateFormOfClass(entry.FormClass, nullptr));
    auto* copyForm = dynamic_cast<IDuringCopyForm*>(form.get());
    auto* engineForm = dynamic_cast<TBaseKestrineForm*>(form.get());
    // The form goes out of scope here, so one made for another manager is destroyed at once.
    if (!copyForm || !engineForm || copyForm->FormDialogManager() != this) continue;
    if (entry.Dialog) {
      // PositionForm does nothing without Form, so it is set first.
      entry.Dialog->Form = form.get();
      entry.Dialog->PositionForm();
    }
    engineForm->UpdateForm();
    engineForm->Translate();
    engineForm->Show();
    // The plain pointer stays valid because moving the unique_ptr does not move the form.
    openForms_.push_back(engineForm);
    copyForms_.push_back(std::move(form));
  }
}

void TDialogManager::UpdateDuringCopyForms(engine::TFileStatusParameter* FileStatus,
                                           engine::TDownloadStatusParameter* DownloadStatus) {
  // The first status creates the forms. If none belongs to this manager the list stays empty, and
  // the next status goes through the registry again.
  if (openForms_.empty()) CreateDuringCopyForms();
  for (TBaseKestrineForm* form : openForms_)
    if (auto* copyForm = dynamic_cast<IDuringCopyForm*>(form)) copyForm->UpdateStatus(FileStatus, DownloadStatus);
}

void TDialogManager::CloseDuringCopyForms() {
  for (TBaseKestrineForm* form : openForms_) form->Close();
  // The closed forms stay alive in copyForms_, but with this list empty a later status creates a
  // new set.
  openForms_.clear();
}

// ---- TCustomBaseInstallDlg ----

const vcl::TClassInfo& TCustomBaseInstallDlg::StaticClass() {
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<TCustomBaseInstallDlg>("TCustomBaseInstallDlg", &engine::TInstallObject::StaticClass())
          .Build();
  return info;
}

TCustomBaseInstallDlg::TCustomBaseInstallDlg(vcl::TComponent* AOwner) : engine::TInstallObject(AOwner) {
  AutoProcess = false;
}

TCustomBaseInstallDlg::~TCustomBaseInstallDlg() {
  // A page can outlive its dialog, so its back pointer is cleared, but only if it still points
  // here and not to another dialog.
  if (auto* page = dynamic_cast<TBaseInstallForm*>(Form); page && page->DC == this) page->DC = nullptr;
}

void TCustomBaseInstallDlg::SetDialogManager(TDialogManager* Value) {
  // This also covers the manager a constructor set quietly: assigning that same one again does not
  // enter the dialog in its Dialogs().
  if (Value == dialogManager_) return;
  if (Value) Value->AddDialog(this);
  if (dialogManager_) dialogManager_->RemoveDialog(this);
  dialogManager_ = Value;
}

void TCustomBaseInstallDlg::SetThemeBitmap(const vcl::TPicture& Value) { themeBitmap_.Assign(Value); }

void TCustomBaseInstallDlg::ContainerRemoved(TInstallContainer* Obj) {
  engine::TInstallObject::ContainerRemoved(Obj);
  // From here on the dialog counts as having no manager, so a TBaseInstallDlg starts answering its
  // own code.
  if (Obj && Obj == dialogManager_) dialogManager_ = nullptr;
}

void TCustomBaseInstallDlg::Translate() {
  if (!Form) return;
  if (AutoSetFont) {
    if (OverrideMainTranslator)
      foundation::TranslateFormFontInto(TranslateIntoLanguage, Form, false);
    else
      foundation::TranslateFormFont(Form, false);
  }
  if (AutoTranslate) {
    // The result becomes the source language of the next call, so a repeated translation starts
    // from the language the texts are in now.
    CurrentLanguage = OverrideMainTranslator
                          ? foundation::TranslateFormInto(CurrentLanguage, TranslateIntoLanguage, Form)
                          : foundation::TranslateForm(CurrentLanguage, Form);
  }
}

void TCustomBaseInstallDlg::AssignDialogProperties() {
  if (!Form) throw TranslatedError("Cannot AssignDialogProperties for %s because the Dialog is Nil", Name());
  // Forms of other classes skip the settings and the back pointer, but Translate below still
  // handles them.
  if (auto* form = dynamic_cast<TBaseKestrineForm*>(Form)) {
    form->AutoSetFont = AutoSetFont;
    form->AutoTranslate = AutoTranslate;
    form->Container = Container();
    form->OverrideMainTranslator = OverrideMainTranslator;
    form->TranslateIntoLanguage = TranslateIntoLanguage;
  }
  if (auto* page = dynamic_cast<TBaseInstallForm*>(Form)) page->DC = this;
  Translate();
}

bool TCustomBaseInstallDlg::Execute() {
  bool result = false;
  try {
    if (OnBeforeExecute) OnBeforeExecute(this);
    // The result is stored before OnAfterExecute runs: an EAbort from ShowDialog leaves false, one
    // from that handler leaves the value already reached. Other exceptions pass through.
    result = ShowDialog();
    vcl::Application().ProcessMessages();
    if (OnAfterExecute) OnAfterExecute(this);
  } catch (const vcl::EAbort&) {
  }
  return result;
}

bool TCustomBaseInstallDlg::ShowDialog() {
  // A dialog that may not be shown counts as accepted, so the caller does not take it for a
  // cancel.
  if (!CanShow()) return true;
  std::unique_ptr<vcl::TCustomForm> form(CreateFormOfClass(GetFormClass(), nullptr));
  Form = form.get();
  // Clears Form on each way out. If AssignDialogProperties or ShowModal raises, it runs before the
  // form is freed, because it is declared after it.
  struct TForgetForm {
    TCustomBaseInstallDlg& dialog;
    ~TForgetForm() { dialog.Form = nullptr; }
  } forget{*this};
  AssignDialogProperties();
  const bool result = form->ShowModal() == vcl::mrOk;
  form.reset();
  if (!result) throw foundation::EAIUserAbort();
  return result;
}

void TCustomBaseInstallDlg::AssignThemeBitmap(vcl::TPicture* Picture) {
  if (!Picture) return;
  if (!themeBitmap_.Empty()) {
    Picture->Assign(themeBitmap_);
    return;
  }
  engine::TCustomInstall* install = engine::TheCustomInstall();
  // Without an install component, or with one that has no theme, Picture keeps what it already
  // shows.
  if (!install) return;
  const vcl::TPictureData& theme = install->DialogThemeBitmap();
  if (!theme.bytes.empty() || !theme.fileName.empty()) Picture->LoadFromData(theme);
}

// The height comes first here, while PlaceWindow takes the width first; swapping them would
// compile and misplace the window.
TFormBounds TCustomBaseInstallDlg::GetFormBounds(int ScreenHeight, int ScreenWidth) const {
  return PlaceWindow(Position, Width, Height, RelativeLeftOffset, RelativeTopOffset, ScreenWidth, ScreenHeight,
                     vcl::GetSystemMetrics(vcl::SM_CYCAPTION));
}

void TCustomBaseInstallDlg::PositionForm() {
  if (!Form) return;
  const TFormBounds b = GetFormBounds(vcl::Screen().Height(), vcl::Screen().Width());
  // This sizes the form as well. Width and Height start at 0, so a dialog placed this way has to
  // set them beforehand.
  Form->SetBounds(b.Left, b.Top, b.Width, b.Height);
}

// ---- TBaseInstallDlg ----

const vcl::TClassInfo& TBaseInstallDlg::StaticClass() {
  static const vcl::TClassInfo info = [] {
    vcl::TClassBuilder<TBaseInstallDlg> b("TBaseInstallDlg", &TCustomBaseInstallDlg::StaticClass());
    b.Field("AutoSetFont", &TBaseInstallDlg::AutoSetFont, true)
        .Field("AutoTranslate", &TBaseInstallDlg::AutoTranslate, true);
    engine::PublishContainer(b);
    // Loading goes through SetDialogManager, so a stored reference also enters the dialog in the
    // manager's list.
    b.Component<TDialogManager>("DialogManager", &TBaseInstallDlg::DialogManager, &TBaseInstallDlg::SetDialogManager);
    // Always stored: no default.
    b.Field("Order", &TBaseInstallDlg::Order);
    b.Boolean(
        "OverrideMainTranslator", [](const TBaseInstallDlg& d) { return d.OverrideMainTranslator; },
        [](TBaseInstallDlg& d, bool v) { d.OverrideMainTranslator = v; });
    b.Persistent("ThemeBitmap", [](TBaseInstallDlg& d) -> vcl::TPicture& { return d.ThemeBitmap(); });
    b.Enum(
        "TranslateIntoLanguage", foundation::TKtrnLanguageInfo,
        [](const TBaseInstallDlg& d) { return static_cast<int>(d.TranslateIntoLanguage); },
        [](TBaseInstallDlg& d, int v) { d.TranslateIntoLanguage = static_cast<foundation::TKtrnLanguage>(v); },
        foundation::klUser);
    // The events are inherited, so their member pointers have the base class's type; the casts
    // turn them into pointers of this class.
    b.Event("OnAfterExecute", static_cast<vcl::TNotifyEvent TBaseInstallDlg::*>(&TBaseInstallDlg::OnAfterExecute))
        .Event("OnBeforeExecute", static_cast<vcl::TNotifyEvent TBaseInstallDlg::*>(&TBaseInstallDlg::OnBeforeExecute));
    return b.Build();
  }();
  return info;
}

TBaseInstallDlg::~TBaseInstallDlg() {
  // The entry points back to this dialog and has to leave the registry before the dialog is gone.
  // It is null if RegisterPage never ran.
  if (pageEntry_) UnregisterInstallForm(pageEntry_);
}

void TBaseInstallDlg::RegisterPage(TFormClass FormClass, TManagerType ManagerType, int PageOrder, int OwnCode) {
  Order = PageOrder;
  pageEntry_ = RegisterInstallForm(FormClass, this);
  // The search sees only managers that exist at this moment; one created later has to be assigned
  // through DialogManager.
  SetDialogManagerQuietly(FindDialogManager(ManagerType));
  ownCode_ = OwnCode;
}

void TBaseInstallDlg::Notify(vcl::TObject* Sender, int Code, vcl::TObject* PO) {
  TCustomBaseInstallDlg::Notify(Sender, Code, PO);
  // With a manager the page belongs to its wizard, so the dialog keeps quiet. An own code of 0
  // means none. The result of Execute is dropped, so a cancelled page does not stop the broadcast.
  if (!DialogManager() && ownCode_ != 0 && Code == ownCode_) Execute();
}

}  // namespace dialogs
