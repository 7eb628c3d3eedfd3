// What the pages before the installation share: their three buttons, their theme picture, and
// how their dialog component prepares a page shown on its own.
#pragma once

#include "dialogs/cmp_TBaseInstallForm.h"
#include "foundation/cmp_TTranslateControls.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/forms_reader.h"

namespace dialogs {

// Sets a page's updating flag for one step; cleared again also when the step fails.
class TUpdatingFlag {
 public:
  explicit TUpdatingFlag(bool& Flag) : flag_(Flag) { flag_ = true; }
  ~TUpdatingFlag() { flag_ = false; }
  TUpdatingFlag(const TUpdatingFlag&) = delete;
  TUpdatingFlag& operator=(const TUpdatingFlag&) = delete;

 private:
  bool& flag_;
};

class TButtonPage : public TBaseInstallForm {
 public:
  VCL_DECLARE_CLASS()
  explicit TButtonPage(vcl::TComponent* AOwner);

  vcl::TImage* ThemeBitmap = nullptr;
  foundation::TTranslateBitBtn* BackBtn = nullptr;
  foundation::TTranslateBitBtn* ProceedBtn = nullptr;
  foundation::TTranslateBitBtn* CancelBtn = nullptr;

  // Back is shown unless the page is the first; Next takes the focus when the page is shown.
  void UpdateForm() override;
  // The page's own start container comes after the engine form's start values.
  void AfterConstruction() override;

 protected:
  // Reads the page's stored layout and finds the shared controls; the handlers are published.
  void ReadPage(const vcl::TFormText& Form);
  template <class T>
  T* Control(const char* Name) const {
    auto* c = dynamic_cast<T*>(FindComponent(Name));
    if (!c) throw vcl::Exception(std::string("The page has no control ") + Name);
    return c;
  }
  // The page's own steps of UpdateForm, after the shared ones and before Next takes the focus.
  virtual void FillControls() {}
  // The install object the page edits until a dialog component hands over its own.
  virtual engine::TInstallContainer* StartContainer() const { return nullptr; }
  // The install component as an install object; nullptr without one.
  static engine::TInstallContainer* InstallComponent();

 protected:
  // The theme picture: the install component's when the page holds none.
  void FormCreate(vcl::TObject* Sender);
};

// The steps a page dialog adds when its page is made: no Back, Next closes a page shown on its
// own with OK, the theme picture; with Update the page fills itself and Back is hidden again.
void PreparePage(TCustomBaseInstallDlg& Dialog, bool Update);

}  // namespace dialogs

namespace dialogs {
// A page dialog shows its page on its own only with a container to edit.
void RequireContainer(const TCustomBaseInstallDlg& Dialog, const engine::TInstallContainer* Container);
}  // namespace dialogs
