// Wizards under test: the engine and the dialogs started, a scripted question service, test pages
// whose dialog components say their title, whether they are skipped and whether leaving them
// fails, and a script of user actions that runs while a modal window waits.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dialogs/TestPage.dfm.h"
#include "dialogs/cmp_TBaseInstallForm.h"
#include "dialogs/cmp_TDialogManager.h"
#include "dialogs/dialogs_Startup.h"
#include "dialogs/wizard_walk.h"
#include "engine/cmp_TInstall.h"
#include "engine/engine_Startup.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/forms_reader.h"
#include "platform/vcl/stdctrls.h"
#include "support/temp_prefix.h"
#include "support/test_form.h"

namespace sonabird::test {

class TTestPageDlg;

// The class table of a test class the registries create, under Name with Base as its parent.
template <class T>
const vcl::TClassInfo& CreatableClass(const char* Name, const vcl::TClassInfo& Base) {
  static const vcl::TClassInfo info = vcl::TClassBuilder<T>(Name, &Base).Creatable().Build();
  return info;
}

class TTestPage : public TTestFormBase<dialogs::TBaseInstallForm> {
 public:
  static const vcl::TClassInfo& StaticClass() {
    return CreatableClass<TTestPage>("TTestPage", dialogs::TBaseInstallForm::StaticClass());
  }
  const vcl::TClassInfo& ClassType() const override { return StaticClass(); }

  explicit TTestPage(vcl::TComponent* AOwner) : TTestFormBase(AOwner) {
    PublishMethod<vcl::TNotifyEvent>("BackBtnClick", [this](vcl::TObject*) { PreviousPage(); });
    PublishMethod<vcl::TNotifyEvent>("ProceedBtnClick", [this](vcl::TObject*) { NextPage(); });
    PublishMethod<vcl::TNotifyEvent>("CancelBtnClick", [this](vcl::TObject*) { CancelWizard(); });
    vcl::ReadRootComponent(*this, forms::TestPage);
    DM = dialogs::FindDialogManager(dialogs::TManagerType::dmBeforeInstall);
    Order = 5;
  }

  inline TTestPageDlg* Dlg() const;
  bool SkipPage() override;
  void PageLeaving() override;
  void UpdateForm() override {
    ++updates;
    Get<vcl::TButton>("BackBtn")->SetVisible(!IsFirstPage());
    Get<vcl::TButton>("ProceedBtn")->SetCaption(IsLastPage() ? "Finish" : "Next >");
  }
  int updates = 0;
};

class TTestPageDlg : public dialogs::TBaseInstallDlg {
 public:
  static const vcl::TClassInfo& StaticClass() {
    static const vcl::TClassInfo info =
        vcl::TClassBuilder<TTestPageDlg>("TTestPageDlg", &dialogs::TBaseInstallDlg::StaticClass())
            .Creatable()
            .Field("Title", &TTestPageDlg::Title)
            .Field("Skip", &TTestPageDlg::Skip, false)
            .Build();
    return info;
  }
  const vcl::TClassInfo& ClassType() const override { return StaticClass(); }

  explicit TTestPageDlg(vcl::TComponent* AOwner) : dialogs::TBaseInstallDlg(AOwner) {
    RegisterPage(&TTestPage::StaticClass(), dialogs::TManagerType::dmBeforeInstall, 0, engine::ncWelcome);
  }
  dialogs::TFormClass GetFormClass() const override { return &TTestPage::StaticClass(); }
  void AssignDialogProperties() override {
    dialogs::TBaseInstallDlg::AssignDialogProperties();
    Form->SetCaption(Title);
    dynamic_cast<vcl::TLabel*>(Form->FindComponent("Title"))->SetCaption(Title);
    dynamic_cast<vcl::TButton*>(Form->FindComponent("ProceedBtn"))->SetModalResult(vcl::mrOk);
  }

  std::string Title;
  bool Skip = false;
  // Leaving the page raises this message; empty: it leaves.
  std::string LeaveError;
};

inline TTestPageDlg* TTestPage::Dlg() const { return dynamic_cast<TTestPageDlg*>(DC); }
inline bool TTestPage::SkipPage() { return Dlg() && Dlg()->Skip; }
inline void TTestPage::PageLeaving() {
  if (Dlg() && !Dlg()->LeaveError.empty()) throw vcl::Exception(Dlg()->LeaveError);
}

// The form the test installations are read into.
class TWizardTestForm : public TTestFormBase<vcl::TCustomForm> {
 public:
  static const vcl::TClassInfo& StaticClass() { return FormClass<TWizardTestForm>("TWizardTestForm"); }
  const vcl::TClassInfo& ClassType() const override { return StaticClass(); }
  using TTestFormBase::TTestFormBase;
};

// The head of the test installations: the install component; a test adds its managers and
// dialogs and the closing "end".
inline constexpr std::string_view kWizardFormHead = R"(object Main: TWizardTestForm
  object Install1: TInstall
    RunAutomatic = False
    UseLoadingProgram = False
  end
)";

class WizardTest : public PrefixTest {
 protected:
  void SetUp() override {
    vcl::testing::ResetApplication();
    vcl::RegisterClass(TTestPageDlg::StaticClass());
    auto questions = std::make_unique<vcl::testing::TScriptedQuestions>(
        [](const std::string& text) { ADD_FAILURE() << "unexpected question: " << text; });
    questions_ = questions.get();
    vcl::SetQuestionService(std::move(questions));
  }
  void TearDown() override {
    form_.reset();
    vcl::SetQuestionService(nullptr);
    vcl::testing::ResetApplication();
  }

  // Reads kWizardFormHead, then Body and the closing "end".
  TWizardTestForm& Read(std::string_view Body) {
    const std::string text = std::string(kWizardFormHead) + std::string(Body) + "end\n";
    form_ = std::make_unique<TWizardTestForm>(nullptr);
    vcl::InitRootComponent(*form_, vcl::TFormText{"wizard.dfm", text});
    return *form_;
  }
  template <class T>
  T* Get(const char* Name) const {
    return form_->Get<T>(Name);
  }
  engine::TCustomInstall& Install() const { return *Get<engine::TCustomInstall>("Install1"); }

  engine::TEngineSession engine_;
  dialogs::TDialogsSession dialogs_;
  vcl::testing::TScriptedQuestions* questions_ = nullptr;
  std::unique_ptr<TWizardTestForm> form_;
};

}  // namespace sonabird::test
