/*
 * Shows a download's progress in a form built from stored text and counts, across the program, how
 * many such forms are showing. The show and hide handlers are published by name, and each form's
 * flag keeps its share in the count to one at most.
 */
#include "setup/InetDLFrm.h"

#include "platform/vcl/comctrls.h"
#include "platform/vcl/forms_reader.h"
#include "platform/vcl/stdctrls.h"
#include "platform/vcl/sysutils.h"
#include "setup/InetDLFrm.dfm.h"

namespace setup {
namespace {
int& NormalizedCount() {
  static int count = 0;
  return count;
}
}  // namespace

const vcl::TClassInfo& TInternetDLFrm::StaticClass() {
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<TInternetDLFrm>("TInternetDLFrm", &vcl::TForm::StaticClass()).Build();
  return info;
}

TInternetDLFrm::TInternetDLFrm(vcl::TComponent* AOwner) : vcl::TForm(AOwner) {
  PublishMethod<vcl::TNotifyEvent>("FormShow", [this](vcl::TObject* Sender) { FormShow(Sender); });
  PublishMethod<vcl::TNotifyEvent>("FormHide", [this](vcl::TObject* Sender) { FormHide(Sender); });
}

TInternetDLFrm::~TInternetDLFrm() {
  // A form destroyed while showing still gives its share back.
  if (normalized_) --NormalizedCount();
  BeginDestroy();
}

void TInternetDLFrm::ShowProgress(const std::string& Name, std::int64_t Received, std::int64_t Size) {
  auto* label = dynamic_cast<vcl::TLabel*>(FindComponent("FileNameLabel"));
  auto* gauge = dynamic_cast<vcl::TGauge*>(FindComponent("DLProgress"));
  if (label) {
    // The stored caption is a format; it is saved on the first call, because SetCaption then
    // replaces it with the finished text.
    if (labelFormat_.empty()) labelFormat_ = label->Caption();
    label->SetCaption(vcl::Format(labelFormat_, Name));
  }
  if (gauge) {
    // The gauge counts in whole numbers; a size past their range is shown in kilobytes.
    const int shift = Size > 0x7FFFFFFF ? 10 : 0;
    gauge->SetMinValue(0);
    // Both values take the same shift, so the proportion holds: 3221225472 bytes become 3145728,
    // which fits an int.
    gauge->SetMaxValue(static_cast<int>(Size >> shift));
    gauge->SetProgress(static_cast<int>(Received >> shift));
  }
}

void TInternetDLFrm::FormShow(vcl::TObject* Sender) {
  (void)Sender;
  // A second show without a hide between does not count twice.
  if (!normalized_) ++NormalizedCount();
  normalized_ = true;
}

void TInternetDLFrm::FormHide(vcl::TObject* Sender) {
  (void)Sender;
  if (normalized_) --NormalizedCount();
  normalized_ = false;
}

int TInternetDLFrm::NormalizedTopMosts() { return NormalizedCount(); }

std::unique_ptr<TInternetDLFrm> CreateInternetDLFrm() {
  return vcl::CreateRootComponent<TInternetDLFrm>(forms::InetDLFrm);
}

}  // namespace setup
