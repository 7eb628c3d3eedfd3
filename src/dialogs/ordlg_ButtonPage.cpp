/*
 * Runs the shared part of the pages shown before an installation. The constructor publishes the
 * handlers, a derived page then calls ReadPage to load its layout and bind the controls, and
 * UpdateForm later sets the buttons and calls the page's own FillControls. PreparePage adapts such
 * a page for a dialog component, where Next ends the page with OK, and RequireContainer stops a
 * dialog that has nothing to edit.
 */
#include "dialogs/ordlg_ButtonPage.h"

namespace dialogs {

const vcl::TClassInfo& TButtonPage::StaticClass() {
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<TButtonPage>("TButtonPage", &TBaseInstallForm::StaticClass()).Build();
  return info;
}

TButtonPage::TButtonPage(vcl::TComponent* AOwner) : TBaseInstallForm(AOwner) {
  PublishMethod<vcl::TNotifyEvent>("FormCreate", [this](vcl::TObject* Sender) { FormCreate(Sender); });
  PublishMethod<vcl::TNotifyEvent>("BackBtnClick", [this](vcl::TObject*) { PreviousPage(); });
  PublishMethod<vcl::TNotifyEvent>("ProceedBtnClick", [this](vcl::TObject*) { NextPage(); });
  PublishMethod<vcl::TNotifyEvent>("CancelBtnClick", [this](vcl::TObject*) { CancelWizard(); });
}

// Control throws for a missing name or a wrong type, so once this returns the four pointers are
// set.
void TButtonPage::ReadPage(const vcl::TFormText& Form) {
  vcl::ReadRootComponent(*this, Form);
  ThemeBitmap = Control<vcl::TImage>("ThemeBitmap");
  BackBtn = Control<foundation::TTranslateBitBtn>("BackBtn");
  ProceedBtn = Control<foundation::TTranslateBitBtn>("ProceedBtn");
  CancelBtn = Control<foundation::TTranslateBitBtn>("CancelBtn");
}

void TButtonPage::AfterConstruction() {
  TBaseInstallForm::AfterConstruction();
  // StartContainer is virtual; called from the constructor it would not reach a derived page's
  // version.
  Container = StartContainer();
}

engine::TInstallContainer* TButtonPage::InstallComponent() {
  auto* unit = engine::InstallContainerUnitOrNull();
  return unit && unit->TheInstall ? &unit->TheInstall->AsContainer() : nullptr;
}

void TButtonPage::FormCreate(vcl::TObject*) {
  if (ThemeBitmap->Picture().Empty()) AssignDefaultTheme(&ThemeBitmap->Picture());
}

void TButtonPage::UpdateForm() {
  TBaseInstallForm::UpdateForm();
  BackBtn->SetVisible(!IsFirstPage());
  FillControls();
  // A hidden control cannot take the focus, and the VCL raises an error when asked, hence both
  // tests.
  if (ProceedBtn->Visible() && Visible()) ProceedBtn->SetFocus();
}

void PreparePage(TCustomBaseInstallDlg& Dialog, bool Update) {
  auto* page = dynamic_cast<TButtonPage*>(Dialog.Form);
  if (!page) return;
  page->BackBtn->Hide();
  page->ProceedBtn->SetModalResult(vcl::mrOk);
  Dialog.AssignThemeBitmap(&page->ThemeBitmap->Picture());
  if (!Update) return;
  page->UpdateForm();
  // Outside the wizard UpdateForm shows Back again.
  page->BackBtn->Hide();
}

}  // namespace dialogs

namespace dialogs {
void RequireContainer(const TCustomBaseInstallDlg& Dialog, const engine::TInstallContainer* Container) {
  if (!Container)
    throw vcl::Exception(vcl::Format(
        foundation::TranslateEnglishText("Cannot run this dialog %s with a blank Container property"), Dialog.Name()));
}
}  // namespace dialogs
