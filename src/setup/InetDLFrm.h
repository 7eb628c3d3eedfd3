// TInternetDLFrm: the small window that shows a download's progress during a run.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/vcl/forms.h"

namespace setup {

class TInternetDLFrm : public vcl::TForm {
 public:
  VCL_DECLARE_CLASS()
  explicit TInternetDLFrm(vcl::TComponent* AOwner);
  ~TInternetDLFrm() override;

  // The file's name in the label's text, and the gauge from 0 to Size at Received.
  void ShowProgress(const std::string& Name, std::int64_t Received, std::int64_t Size);

  void FormShow(vcl::TObject* Sender);
  void FormHide(vcl::TObject* Sender);
  // While the window shows, the program's other stay-on-top windows are normal ones.
  static int NormalizedTopMosts();

 private:
  std::string labelFormat_;
  bool normalized_ = false;
};

// The download window, read from its stored form; the main form keeps it until it goes.
std::unique_ptr<TInternetDLFrm> CreateInternetDLFrm();

}  // namespace setup
