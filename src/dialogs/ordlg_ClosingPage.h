// The base of the pages that close a run: theme picture, Back, Next and Finish, and Finish as the
// only way out.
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

}  // namespace dialogs
