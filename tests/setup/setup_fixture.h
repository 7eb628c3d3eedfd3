// The setup application's main form in a test: its own prefix, scripted questions and a
// recorder for started programs.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/dialogs.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/forms_reader.h"
#include "platform/vcl/registry.h"
#include "platform/vcl/screen.h"
#include "platform/win/files.h"
#include "platform/win/prefix.h"
#include "platform/win/programs.h"
#include "platform/win/system_profile.h"
#include "setup/BrevanesFrm.dfm.h"
#include "setup/BrevanesFrm.h"
#include "support/temp_prefix.h"

namespace sonabird::test {

// Makes the key under HKEY_CLASSES_ROOT and, unless value is empty, sets its default value.
inline void WriteClassesRoot(const std::string& key, const std::string& value) {
  vcl::TRegistry registry;
  registry.SetRootKey(win::HKEY_CLASSES_ROOT);
  // A failed assertion returns from this helper only, so the calling test goes on unless it checks
  // for the fatal failure itself.
  ASSERT_TRUE(registry.OpenKey(key, true)) << key;
  if (!value.empty()) registry.WriteString("", value);
}

class SetupFormTest : public PrefixTest {
 protected:
  void SetUp() override {
    vcl::testing::ResetApplication();
    vcl::testing::ResetScreen();
    setup::RegisterSetupClasses();
    setup::testing::ResetSetupState();
    // The launcher holds this fixture's address, so TearDown has to take it out before the fixture
    // is destroyed.
    win::testing::SetLauncher([this](const win::testing::LaunchRecord& r) { starts.push_back(r); });
    win::testing::SetWindowsVersion(win::VER_PLATFORM_WIN32_NT, 4, 0);
    auto script = std::make_unique<vcl::testing::TScriptedQuestions>(
        [](const std::string& text) { ADD_FAILURE() << "unexpected question: " << text; });
    // The pointer is taken before the move empties script; from then on the question service owns
    // the object and the fixture only borrows it.
    questions = script.get();
    vcl::SetQuestionService(std::move(script));
  }
  void TearDown() override {
    // The form goes first, while the question service, launcher and screen it was created with are
    // still in place.
    form.reset();
    vcl::SetQuestionService(nullptr);
    win::testing::SetLauncher(nullptr);
    win::testing::ResetSystemProfile();
    vcl::testing::ResetScreen();
    vcl::testing::ResetApplication();
  }

  // The main form as stored, with Extra components added after its own.
  void Create(const std::string& Extra = "") {
    std::string text(forms::BrevanesFrm.text);
    // Cuts from the last "end", which closes the root object, so that Extra lands inside it:
    // "object A ... end" becomes "object A ... " + Extra + "end". Text without any "end" makes
    // erase throw.
    text.erase(text.rfind("end"));
    formText = text + Extra + "end\n";
    // On a second call the new form is built before the old one is destroyed.
    form = vcl::CreateRootComponent<setup::TSetupFrm>(vcl::TFormText{"BrevanesFrm.dfm", formText});
  }
  vcl::testing::TScriptedQuestions& Expect(const std::string& textContains, int answer) {
    return questions->Expect(textContains, vcl::TAnswer{answer, {}});
  }
  std::vector<std::string> Asked() const {
    std::vector<std::string> texts;
    for (const vcl::TQuestion& q : questions->Asked()) texts.push_back(q.text);
    return texts;
  }
  static void Touch(const std::string& windowsPath, const std::string& text = "x") {
    WriteAll(win::ResolvePathOrNowhere(windowsPath), text);
  }
  template <class T>
  T* Get(const char* name) const {
    // Create must have run first, since form is null until then.
    return form->Find<T>(name);
  }

  // Declared before form, so it is destroyed after it.
  std::string formText;
  std::unique_ptr<setup::TSetupFrm> form;
  vcl::testing::TScriptedQuestions* questions = nullptr;
  // Filled by the launcher set in SetUp, in the order the programs are started.
  std::vector<win::testing::LaunchRecord> starts;
};

}  // namespace sonabird::test
