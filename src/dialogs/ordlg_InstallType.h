// The setup-type page: the install type of the run (one tab per type the installation offers) and
// its destination folder, written at once into the page's container.
#pragma once

#include "dialogs/ordlg_ButtonPage.h"
#include "platform/vcl/comctrls.h"
#include "platform/vcl/stdctrls.h"

namespace dialogs {

class TInstallTypeForm : public TButtonPage {
 public:
  VCL_DECLARE_CLASS()
  explicit TInstallTypeForm(vcl::TComponent* AOwner);

  // Set while the page fills its controls: the change handlers then write nothing back.
  bool Updating = false;

  vcl::TPageControl* PageControl = nullptr;
  vcl::TTabSheet* TypicalTab = nullptr;
  vcl::TTabSheet* CompactTab = nullptr;
  vcl::TTabSheet* FullTab = nullptr;
  vcl::TTabSheet* CustomTab = nullptr;
  vcl::TGroupBox* DirectoryGroupBox = nullptr;
  vcl::TEdit* edDestDir = nullptr;
  foundation::TTranslateBitBtn* BrowseBtn = nullptr;

  // Passed by without a container and when the installation offers no choice of type.
  bool SkipPage() override;

  void PageControlChange(vcl::TObject* Sender);
  void edDestDirChange(vcl::TObject* Sender);
  void BrowseBtnClick(vcl::TObject* Sender);
  // Next moves on only with a destination the run can use.
  void ProceedBtnClick(vcl::TObject* Sender);

 protected:
  void FillControls() override;
  engine::TInstallContainer* StartContainer() const override { return InstallComponent(); }

 private:
  vcl::TTabSheet* TabOf(engine::TInstallType Type) const;
};

}  // namespace dialogs
