// The status dialog component: keeps the engine's status texts as a stack and shows the top one in
// the status window, hiding it when the stack is empty.
#pragma once

#include <memory>
#include <string>

#include "dialogs/cmp_TDialogManager.h"
#include "platform/vcl/classes.h"

namespace dialogs {

class TInstallStatusDlg : public TCustomBaseInstallDlg {
 public:
  VCL_DECLARE_CLASS()
  explicit TInstallStatusDlg(vcl::TComponent* AOwner);
  ~TInstallStatusDlg() override;

  // The text now shown.
  std::string CurrentText;
  // The pushed texts; the top is the last line.
  vcl::TStringList& Messages() { return messages_; }

  // Without a manager: -974 pushes its message parameter's text and shows it, -973 pops.
  void Notify(vcl::TObject* Sender, int Code, vcl::TObject* PO) override;
  // Each status text arrives in English, so every translation starts from English.
  void Translate() override;
  TFormClass GetFormClass() const override;

  void ShowStatus();
  void HideStatus();

 private:
  void Push(vcl::TObject* PO);
  void Pop();

  vcl::TStringList messages_;
  // The one status window, made at the first push and kept while the component lives.
  std::unique_ptr<vcl::TCustomForm> window_;
};

}  // namespace dialogs
