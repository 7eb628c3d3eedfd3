#include "platform/vcl/forms.h"

#include <cstdio>
#include <memory>

#include "platform/vcl/sysutils.h"
#include "platform/win/codepage.h"
#include "platform/win/modules.h"

namespace vcl {

const TClassInfo& TCustomForm::StaticClass() {
  static const TClassInfo info = TClassBuilder<TCustomForm>("TCustomForm", &TComponent::StaticClass()).Build();
  return info;
}

void TCustomForm::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  left_ = ALeft;
  top_ = ATop;
  width_ = AWidth;
  height_ = AHeight;
}

void TCustomForm::Activate() {
  if (OnActivate) OnActivate(this);
}

void TApplication::HandleException(TObject* Sender, std::exception_ptr E) {
  if (OnException)
    OnException(Sender, E);
  else
    ShowException(E);
}

void TApplication::ShowException(std::exception_ptr E) const {
  try {
    std::rethrow_exception(E);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", win::AnsiToUtf8(e.what()).c_str());
  } catch (...) {
    std::fprintf(stderr, "Unknown exception\n");
  }
}

void TApplication::SetCommandLine(std::string ProgramFile, std::vector<std::string> Params) {
  programFile_ = std::move(ProgramFile);
  params_ = std::move(Params);
}

void TApplication::SetCommandLineFromMain(int argc, const char* const* argv) {
  std::vector<std::string> params;
  for (int i = 1; i < argc; ++i) params.push_back(win::Utf8ToAnsi(argv[i]));
  SetCommandLine(win::GetModuleFileName(), std::move(params));
}

std::string TApplication::ParamStr(int Index) const {
  if (Index == 0) return programFile_;
  if (Index < 0 || Index > ParamCount()) return {};
  return params_[static_cast<std::size_t>(Index - 1)];
}

namespace {
std::unique_ptr<TApplication>& ApplicationSlot() {
  static std::unique_ptr<TApplication> app = std::make_unique<TApplication>();
  return app;
}
}  // namespace

TApplication& Application() { return *ApplicationSlot(); }

namespace testing {
void ResetApplication() { ApplicationSlot() = std::make_unique<TApplication>(); }
}  // namespace testing

}  // namespace vcl
