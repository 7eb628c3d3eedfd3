/*
 * Drives the pages that end a run. The constructor publishes the handlers and finds the manager,
 * the derived constructor then calls ReadLayout, and UpdateForm picks the buttons from the page's
 * place among its fellows.
 */
#include "dialogs/ordlg_ClosingPage.h"

namespace dialogs {

const vcl::TClassInfo& TClosingPageForm::StaticClass() {
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<TClosingPageForm>("TClosingPageForm", &TBaseInstallForm::StaticClass()).Build();
  return info;
}

TClosingPageForm::TClosingPageForm(vcl::TComponent* AOwner, TManagerType ManagerType) : TBaseInstallForm(AOwner) {
  PublishMethod<vcl::TNotifyEvent>("FormCreate", [this](vcl::TObject* s) { FormCreate(s); });
  PublishMethod<vcl::TNotifyEvent>("BackBtnClick", [this](vcl::TObject* s) { BackBtnClick(s); });
  PublishMethod<vcl::TNotifyEvent>("ProceedBtnClick", [this](vcl::TObject* s) { ProceedBtnClick(s); });
  DM = FindDialogManager(ManagerType);
  Order = 10;
}

void TClosingPageForm::ReadLayout(const vcl::TFormText& Layout) {
  vcl::ReadRootComponent(*this, Layout);
  ThemeBitmap = dynamic_cast<vcl::TImage*>(FindComponent("ThemeBitmap"));
  BackBtn = dynamic_cast<vcl::TButton*>(FindComponent("BackBtn"));
  ProceedBtn = dynamic_cast<vcl::TButton*>(FindComponent("ProceedBtn"));
  FinishBtn = dynamic_cast<vcl::TButton*>(FindComponent("FinishBtn"));
}

// A picture from the layout stays; only an empty one is filled with the default theme.
void TClosingPageForm::FormCreate(vcl::TObject*) {
  if (ThemeBitmap->Picture().Empty()) AssignDefaultTheme(&ThemeBitmap->Picture());
}

// Finish shows exactly when Next does not. A page that is both first and last shows Finish alone;
// the first of two shows Next alone.
void TClosingPageForm::UpdateForm() {
  TBaseInstallForm::UpdateForm();
  BackBtn->SetVisible(!IsFirstPage());
  ProceedBtn->SetVisible(!IsLastPage());
  FinishBtn->SetVisible(!ProceedBtn->Visible());
  if (ProceedBtn->Visible() && Visible()) ProceedBtn->SetFocus();
  if (FocusFinish && FinishBtn->Visible() && Visible()) FinishBtn->SetFocus();
}

}  // namespace dialogs
