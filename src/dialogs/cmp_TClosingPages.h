// The pages that close a run: the software was installed, it was not, and the question whether
// Windows restarts now; each with the dialog component that puts it into its manager's wizard.
#pragma once

#include "dialogs/cmp_TBaseInstallForm.h"
#include "dialogs/cmp_TDialogManager.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/forms_reader.h"
#include "platform/vcl/stdctrls.h"

namespace dialogs {

// What the closing pages share: the theme picture, the Back, Next and Finish buttons, and Finish
// as the only way out.
class TClosingPageForm : public TBaseInstallForm {
 public:
  VCL_DECLARE_CLASS()
  // Finds the manager of ManagerType; the page's own constructor then reads its layout.
  TClosingPageForm(vcl::TComponent* AOwner, TManagerType ManagerType);

  vcl::TImage* ThemeBitmap = nullptr;
  vcl::TButton* BackBtn = nullptr;
  vcl::TButton* ProceedBtn = nullptr;
  vcl::TButton* FinishBtn = nullptr;

  bool SkipPage() override { return false; }
  bool CloseActsAsFinish() const override { return true; }
  // Back unless first, Next unless last, Finish in Next's place.
  void UpdateForm() override;

  void FormCreate(vcl::TObject* Sender);
  void BackBtnClick(vcl::TObject*) { PreviousPage(); }
  void ProceedBtnClick(vcl::TObject*) { NextPage(); }

 protected:
  void ReadLayout(const vcl::TFormText& Layout);
  // The good and bad pages give a shown Finish the focus; the restart page does not.
  bool FocusFinish = true;
};

class TGoodInstallForm : public TClosingPageForm {
 public:
  VCL_DECLARE_CLASS()
  explicit TGoodInstallForm(vcl::TComponent* AOwner);
};

class TBadInstallForm : public TClosingPageForm {
 public:
  VCL_DECLARE_CLASS()
  explicit TBadInstallForm(vcl::TComponent* AOwner);
};

// Its radio group writes the answer straight into the install component's Reboot.
class TRebootForm : public TClosingPageForm {
 public:
  VCL_DECLARE_CLASS()
  explicit TRebootForm(vcl::TComponent* AOwner);

  vcl::TRadioGroup* RG = nullptr;
  // Set while UpdateForm selects the answer, so that RGClick writes nothing back.
  bool Updating = false;

  void PageLeaving() override {}
  // Selects Yes when Reboot is set, No otherwise.
  void UpdateForm() override;
  void RGClick(vcl::TObject* Sender);
};

// The dialog components: each puts its page into the wizard of its manager type, or shows it on
// its own code when it has no manager.
class TClosingPageDlg : public TBaseInstallDlg {
 public:
  VCL_DECLARE_CLASS()
  // The page shows no Back; Next and Finish end it with OK; the theme picture is the dialog's.
  void AssignDialogProperties() override;

 protected:
  TClosingPageDlg(vcl::TComponent* AOwner, TFormClass FormClass, TManagerType ManagerType, int OwnCode);
};

class TGoodInstallationDlg : public TClosingPageDlg {
 public:
  VCL_DECLARE_CLASS()
  explicit TGoodInstallationDlg(vcl::TComponent* AOwner);
  TFormClass GetFormClass() const override { return &TGoodInstallForm::StaticClass(); }
};

class TBadInstallationDlg : public TClosingPageDlg {
 public:
  VCL_DECLARE_CLASS()
  explicit TBadInstallationDlg(vcl::TComponent* AOwner);
  TFormClass GetFormClass() const override { return &TBadInstallForm::StaticClass(); }
};

class TRebootDlg : public TClosingPageDlg {
 public:
  VCL_DECLARE_CLASS()
  explicit TRebootDlg(vcl::TComponent* AOwner);
  TFormClass GetFormClass() const override { return &TRebootForm::StaticClass(); }
  // Also selects the answer that Reboot holds.
  void AssignDialogProperties() override;
};

}  // namespace dialogs
