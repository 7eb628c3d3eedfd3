// A prefix, the engine and the install actions started, and a form class for stored test forms.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "actions/actions_Startup.h"
#include "engine/cmp_TInstall.h"
#include "engine/engine_Startup.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/forms_reader.h"
#include "support/temp_prefix.h"

namespace sonabird::test {

// The main form of the test installations; its handlers note what they were asked.
class TActionForm : public vcl::TCustomForm {
 public:
  VCL_DECLARE_CLASS()
  explicit TActionForm(vcl::TComponent* owner) : TCustomForm(owner) {}
  template <class T>
  T* Get(const char* name) const {
    auto* c = dynamic_cast<T*>(FindComponent(name));
    if (!c) throw std::logic_error(std::string("no component ") + name);
    return c;
  }
};

inline const vcl::TClassInfo& TActionForm::StaticClass() {
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<TActionForm>("TActionForm", &vcl::TCustomForm::StaticClass()).Build();
  return info;
}

class ActionsTest : public PrefixTest {
 protected:
  void SetUp() override {
    vcl::testing::ResetApplication();
    // The distribution lies in C:\Dist, as the "-s" switch of the setup program says.
    vcl::Application().SetCommandLine("Z:\\media\\cd\\SETUP.EXE", {"-sC:\\Dist"});
  }
  void TearDown() override { vcl::testing::ResetApplication(); }

  // Handlers are published on the form before it is read.
  template <class Root = TActionForm>
  std::unique_ptr<Root> Read(std::string_view text, const std::function<void(Root&)>& prepare = {}) {
    auto root = std::make_unique<Root>(nullptr);
    if (prepare) prepare(*root);
    vcl::InitRootComponent(*root, vcl::TFormText{"actions.dfm", text});
    return root;
  }

  engine::TEngineSession engine_;
  actions::TActionsSession actions_;
};

}  // namespace sonabird::test
