/*
 * Defines the three pages that close a run and the dialog components that put them there.
 * Constructing a component registers its page class and looks for a manager; the page itself is
 * made later, finds its own manager and reads its layout. Shared button and theme handling sits in
 * TClosingPageForm, so the good and bad pages add just a layout, while the restart page also
 * exchanges its answer with the install component's Reboot. Handlers have to be published before
 * the layout is read, and the control pointers are valid only after it.
 */
#include "dialogs/cmp_TClosingPages.h"

#include "dialogs/BadInstallForm.dfm.h"
#include "dialogs/GoodInstallForm.dfm.h"
#include "dialogs/RebootForm.dfm.h"
#include "engine/cmp_TInstall.h"

namespace dialogs {

// ---- The pages ----

const vcl::TClassInfo& TClosingPageForm::StaticClass() {
  // Built without Creatable because this class is just a base; the three pages below add it, which
  // lets CreateFormOfClass make them.
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<TClosingPageForm>("TClosingPageForm", &TBaseInstallForm::StaticClass()).Build();
  return info;
}

TClosingPageForm::TClosingPageForm(vcl::TComponent* AOwner, TManagerType ManagerType) : TBaseInstallForm(AOwner) {
  // The handlers are published by name here because the derived constructor reads the layout next,
  // and its events can then find them.
  PublishMethod<vcl::TNotifyEvent>("FormCreate", [this](vcl::TObject* s) { FormCreate(s); });
  PublishMethod<vcl::TNotifyEvent>("BackBtnClick", [this](vcl::TObject* s) { BackBtnClick(s); });
  PublishMethod<vcl::TNotifyEvent>("ProceedBtnClick", [this](vcl::TObject* s) { ProceedBtnClick(s); });
  // DM stays nullptr when no manager of this type belongs to the install component.
  DM = FindDialogManager(ManagerType);
  // Must agree with the 10 that TClosingPageDlg gives to RegisterPage.
  Order = 10;
}

// The lookups work only after ReadRootComponent has made the controls. A layout has to hold all
// four under these names and classes, since the code below uses the pointers unchecked.
void TClosingPageForm::ReadLayout(const vcl::TFormText& Layout) {
  vcl::ReadRootComponent(*this, Layout);
  ThemeBitmap = dynamic_cast<vcl::TImage*>(FindComponent("ThemeBitmap"));
  BackBtn = dynamic_cast<vcl::TButton*>(FindComponent("BackBtn"));
  ProceedBtn = dynamic_cast<vcl::TButton*>(FindComponent("ProceedBtn"));
  FinishBtn = dynamic_cast<vcl::TButton*>(FindComponent("FinishBtn"));
}

void TClosingPageForm::FormCreate(vcl::TObject*) {
  // A picture stored in the layout wins over the default theme.
  if (ThemeBitmap->Picture().Empty()) AssignDefaultTheme(&ThemeBitmap->Picture());
}

void TClosingPageForm::UpdateForm() {
  TBaseInstallForm::UpdateForm();
  BackBtn->SetVisible(!IsFirstPage());
  ProceedBtn->SetVisible(!IsLastPage());
  // Finish is the exact opposite of Next: a page that is both first and last shows Finish alone.
  FinishBtn->SetVisible(!ProceedBtn->Visible());
  // The focus is set only on a shown form, because the VCL raises when a hidden window is focused.
  if (ProceedBtn->Visible() && Visible()) ProceedBtn->SetFocus();
  if (FocusFinish && FinishBtn->Visible() && Visible()) FinishBtn->SetFocus();
}

const vcl::TClassInfo& TGoodInstallForm::StaticClass() {
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<TGoodInstallForm>("TGoodInstallForm", &TClosingPageForm::StaticClass()).Creatable().Build();
  return info;
}

TGoodInstallForm::TGoodInstallForm(vcl::TComponent* AOwner)
    : TClosingPageForm(AOwner, TManagerType::dmAfterGoodInstall) {
  ReadLayout(forms::GoodInstallForm);
}

const vcl::TClassInfo& TBadInstallForm::StaticClass() {
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<TBadInstallForm>("TBadInstallForm", &TClosingPageForm::StaticClass()).Creatable().Build();
  return info;
}

TBadInstallForm::TBadInstallForm(vcl::TComponent* AOwner) : TClosingPageForm(AOwner, TManagerType::dmAfterBadInstall) {
  ReadLayout(forms::BadInstallForm);
}

const vcl::TClassInfo& TRebootForm::StaticClass() {
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<TRebootForm>("TRebootForm", &TClosingPageForm::StaticClass()).Creatable().Build();
  return info;
}

TRebootForm::TRebootForm(vcl::TComponent* AOwner) : TClosingPageForm(AOwner, TManagerType::dmReboot) {
  PublishMethod<vcl::TNotifyEvent>("RGClick", [this](vcl::TObject* s) { RGClick(s); });
  // ReadLayout and RG follow this: RG can be found only once the layout has made it.
  FocusFinish = false;
  ReadLayout(forms::RebootForm);
  RG = dynamic_cast<vcl::TRadioGroup*>(FindComponent("RG"));
}

void TRebootForm::UpdateForm() {
  TClosingPageForm::UpdateForm();
  // Without this guard, selecting item 1 could fire RGClick and write Reboot = false, and the test
  // below would then miss a Reboot that had been true.
  Updating = true;
  RG->SetItemIndex(1);
  engine::TCustomInstall* install = engine::TheCustomInstall();
  if (install && install->Reboot) RG->SetItemIndex(0);
  Updating = false;
}

void TRebootForm::RGClick(vcl::TObject*) {
  if (Updating) return;
  // Item 0 means restart; item 1 or no selection (-1) gives false.
  if (engine::TCustomInstall* install = engine::TheCustomInstall()) install->Reboot = RG->ItemIndex() == 0;
}

// ---- The dialog components ----

const vcl::TClassInfo& TClosingPageDlg::StaticClass() {
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<TClosingPageDlg>("TClosingPageDlg", &TBaseInstallDlg::StaticClass()).Build();
  return info;
}

TClosingPageDlg::TClosingPageDlg(vcl::TComponent* AOwner, TFormClass FormClass, TManagerType ManagerType, int OwnCode)
    : TBaseInstallDlg(AOwner) {
  RegisterPage(FormClass, ManagerType, 10, OwnCode);
}

void TClosingPageDlg::AssignDialogProperties() {
  // The base call raises when Form is null, so the cast below fails only for a form of another
  // class.
  TBaseInstallDlg::AssignDialogProperties();
  auto* page = dynamic_cast<TClosingPageForm*>(Form);
  if (!page) return;
  page->BackBtn->Hide();
  // ShowDialog accepts mrOk alone and raises EAIUserAbort for any other result.
  page->ProceedBtn->SetModalResult(vcl::mrOk);
  page->FinishBtn->SetModalResult(vcl::mrOk);
  // FormCreate has already run, so this replaces the default theme, which stays if neither the
  // dialog nor the install component has a picture.
  AssignThemeBitmap(&page->ThemeBitmap->Picture());
}

const vcl::TClassInfo& TGoodInstallationDlg::StaticClass() {
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<TGoodInstallationDlg>("TGoodInstallationDlg", &TClosingPageDlg::StaticClass())
          .Creatable()
          .Build();
  return info;
}

TGoodInstallationDlg::TGoodInstallationDlg(vcl::TComponent* AOwner)
    : TClosingPageDlg(AOwner, &TGoodInstallForm::StaticClass(), TManagerType::dmAfterGoodInstall,
                      engine::ncGoodInstall) {}

const vcl::TClassInfo& TBadInstallationDlg::StaticClass() {
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<TBadInstallationDlg>("TBadInstallationDlg", &TClosingPageDlg::StaticClass())
          .Creatable()
          .Build();
  return info;
}

TBadInstallationDlg::TBadInstallationDlg(vcl::TComponent* AOwner)
    : TClosingPageDlg(AOwner, &TBadInstallForm::StaticClass(), TManagerType::dmAfterBadInstall, engine::ncBadInstall) {}

const vcl::TClassInfo& TRebootDlg::StaticClass() {
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<TRebootDlg>("TRebootDlg", &TClosingPageDlg::StaticClass()).Creatable().Build();
  return info;
}

// The restart manager answers ncReboot too; the question is not asked twice, because the dialog
// reacts to its own code only without a manager.
TRebootDlg::TRebootDlg(vcl::TComponent* AOwner)
    : TClosingPageDlg(AOwner, &TRebootForm::StaticClass(), TManagerType::dmReboot, engine::ncReboot) {}

void TRebootDlg::AssignDialogProperties() {
  TClosingPageDlg::AssignDialogProperties();
  if (auto* page = dynamic_cast<TRebootForm*>(Form)) {
    page->UpdateForm();
    // Hidden again because UpdateForm has just set Back's visibility from the page's place.
    page->BackBtn->Hide();
  }
}

}  // namespace dialogs
