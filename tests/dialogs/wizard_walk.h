// A user's walk through a wizard in a test: steps that run while a modal window waits for the
// user, the wizard now open with its current page, and what a click on a page's button does.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dialogs/cmp_TBaseInstallForm.h"
#include "engine/cmp_TInstallContainer.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/stdctrls.h"

namespace sonabird::test {

// A wizard page or its window waits in a modal loop for the user.
inline bool UserIsAsked() {
  for (vcl::TComponent* c : engine::InstallContainerUnit().BaseFormList) {
    auto* form = dynamic_cast<vcl::TCustomForm*>(c);
    auto* owner = dynamic_cast<vcl::TCustomForm*>(c->Owner());
    if ((form && form->Modal()) || (owner && owner->Modal())) return true;
  }
  return false;
}

// Steps run one per timer tick while the user is asked, so each runs inside the modal loop that
// waits then.
class TUserScript {
 public:
  explicit TUserScript(std::vector<std::function<void()>> Steps) : steps_(Steps.begin(), Steps.end()) {
    timer_.SetInterval(5);
    timer_.OnTimer = [this](vcl::TObject*) {
      if (steps_.empty()) return timer_.SetEnabled(false);
      if (!UserIsAsked()) return;
      auto step = std::move(steps_.front());
      steps_.pop_front();
      step();
    };
    timer_.SetEnabled(true);
  }
  bool Done() const { return steps_.empty(); }

 private:
  std::deque<std::function<void()>> steps_;
  vcl::TTimer timer_{nullptr};
};

// The wizard window now open, found through its pages; nullptr when none is.
inline dialogs::TBaseFormContainer* OpenWizard() {
  for (vcl::TComponent* c : engine::InstallContainerUnit().BaseFormList)
    if (auto* w = dynamic_cast<dialogs::TBaseFormContainer*>(c->Owner())) return w;
  return nullptr;
}

inline dialogs::TBaseInstallForm* CurrentPage() {
  dialogs::TBaseFormContainer* w = OpenWizard();
  return w ? w->CurrentPage() : nullptr;
}

inline std::string CurrentCaption() {
  dialogs::TBaseFormContainer* w = OpenWizard();
  return w ? w->Caption() : "(no wizard)";
}

inline vcl::TButton* Button(const vcl::TComponent& Form, const char* Name) {
  return dynamic_cast<vcl::TButton*>(Form.FindComponent(Name));
}

// What the user's click does: only a visible button can be clicked.
inline void Press(const char* Name) {
  dialogs::TBaseInstallForm* page = CurrentPage();
  ASSERT_NE(page, nullptr) << "no page to press " << Name << " on";
  vcl::TButton* b = Button(*page, Name);
  ASSERT_TRUE(b && b->Visible()) << Name << " cannot be pressed on " << page->Caption();
  b->Click();
}

inline std::string ArtifactPng(const std::string& Name) {
  const std::filesystem::path dir = std::filesystem::path(SONABIRD_BINARY_DIR) / "artifacts" / "wizard";
  std::filesystem::create_directories(dir);
  return (dir / (Name + ".png")).string();
}

}  // namespace sonabird::test
