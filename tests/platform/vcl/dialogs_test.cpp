/*
 * Asks questions the way a program does and checks which buttons appear, which one is the default
 * and what a click or Esc returns. The first test runs with no question service installed, so a
 * real QMessageBox opens, and a callback set up beforehand reads it and clicks while the question
 * is still blocking. The second test installs scripted answers instead. Both rely on the fixture
 * to clear the question service and the application state, which outlive a single test, before and
 * after each run.
 */
#include "platform/vcl/dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/vcl/controls.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/qt_bridge.h"
#include "support/message_box.h"

namespace {

using sonabird::test::ButtonsLeftToRight;
using sonabird::test::Captions;
using sonabird::test::OnMessageBox;
using vcl::TMsgDlgBtn;
using vcl::TMsgDlgType;
using Strings = std::vector<std::string>;

class MessageDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    vcl::testing::ResetApplication();
    // With no service set, questions open real Qt boxes; a script left by another test would
    // answer in their place.
    vcl::SetQuestionService(nullptr);
    vcl::qt::EnsureApplication();
  }
  void TearDown() override {
    vcl::SetQuestionService(nullptr);
    vcl::testing::ResetApplication();
  }
};

// A question shows exactly the buttons it was given, in the order of the system's boxes and
// of the class library's dialogs, and answers with the one pressed (or with the one Esc
// presses); the sets are those the setup program asks with.
TEST_F(MessageDialogs, ShowTheButtonsAskedAndAnswerTheOnePressed) {
  const auto dialog = [](TMsgDlgType type, vcl::TMsgDlgButtons buttons) {
    // Captured by copy, because the question is asked long after this lambda has returned, and
    // twice in the rows that also test Esc.
    return [=] { return vcl::MessageDlg("Question?", type, buttons, 0); };
  };
  const auto box = [](unsigned flags) { return [=] { return vcl::MessageBox("Question?", "Setup", flags); }; };
  struct Case {
    const char* what;
    std::function<int()> ask;
    Strings shown;          // left to right
    const char* isDefault;  // the caption Enter presses; nullptr: none asked for
    const char* press;      // the caption pressed
    int answer;             // what pressing it answers
    int escapeAnswer;       // what Esc answers; -1: Esc does nothing
  };
  // Across these rows Esc gives Cancel where there is one, otherwise No, otherwise OK:
  // Yes/No/Cancel answers mrCancel, Yes/No/Abort answers mrNo and OK/Retry/All answers mrOk. The
  // sets with none of the three carry -1.
  const Case cases[] = {
      {"online question",
       dialog(TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo, TMsgDlgBtn::mbAbort}),
       {"&Yes", "&No", "&Abort"},
       "&Yes",
       "&Abort",
       vcl::mrAbort,
       vcl::mrNo},
      {"the set in any order",
       dialog(TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbAbort, TMsgDlgBtn::mbNo, TMsgDlgBtn::mbYes}),
       {"&Yes", "&No", "&Abort"},
       "&Yes",
       "&No",
       vcl::mrNo,
       vcl::mrNo},
      {"administrator rights",
       dialog(TMsgDlgType::mtError, {TMsgDlgBtn::mbAbort, TMsgDlgBtn::mbIgnore}),
       {"&Abort", "&Ignore"},
       nullptr,
       "&Ignore",
       vcl::mrIgnore,
       -1},
      {"settings and AutoPlay",
       dialog(TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo, TMsgDlgBtn::mbCancel}),
       {"&Yes", "&No", "Cancel"},
       "&Yes",
       "Cancel",
       vcl::mrCancel,
       vcl::mrCancel},
      {"machine checks",
       dialog(TMsgDlgType::mtWarning, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}),
       {"&Yes", "&No"},
       "&Yes",
       "&Yes",
       vcl::mrYes,
       vcl::mrNo},
      {"a notice", dialog(TMsgDlgType::mtInformation, {TMsgDlgBtn::mbOK}), {"OK"}, "OK", "OK", vcl::mrOk, vcl::mrOk},
      {"all",
       dialog(TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbOK, TMsgDlgBtn::mbAll, TMsgDlgBtn::mbRetry}),
       {"OK", "&Retry", "&All"},
       "OK",
       "&All",
       vcl::mrAll,
       vcl::mrOk},
      {"box: abort, retry, ignore",
       box(vcl::MB_ABORTRETRYIGNORE | vcl::MB_DEFBUTTON2),
       {"&Abort", "&Retry", "&Ignore"},
       "&Retry",
       "&Abort",
       vcl::IDABORT,
       -1},
      {"box: OK, cancel",
       box(vcl::MB_OKCANCEL | vcl::MB_ICONINFORMATION),
       {"OK", "Cancel"},
       "OK",
       "OK",
       vcl::IDOK,
       vcl::IDCANCEL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Strings shown;
    std::string isDefault;
    {
      // The callback works while ask() is blocked in the box, so it must be in place before the
      // question is asked. The inner scope ends it before the Esc callback is set up.
      OnMessageBox look([&](QMessageBox& b) {
        const auto buttons = ButtonsLeftToRight(b);
        shown = Captions(buttons);
        if (b.defaultButton()) isDefault = b.defaultButton()->text().toStdString();
        for (QAbstractButton* button : buttons)
          if (button->text() == c.press) button->click();
      });
      EXPECT_EQ(c.ask(), c.answer);
    }
    EXPECT_EQ(shown, c.shown);
    if (c.isDefault) {
      EXPECT_EQ(isDefault, c.isDefault);
    }
    // Where Esc does nothing the box would stay open and ask() would not return, so those rows
    // stop here.
    if (c.escapeAnswer < 0) continue;
    OnMessageBox escape([](QMessageBox& b) {
      // sendEvent delivers at once and does not take ownership, so the event can live on the
      // stack.
      QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QApplication::sendEvent(&b, &key);
    });
    EXPECT_EQ(c.ask(), c.escapeAnswer);
  }
}

// A script answers only with a button the question shows, as a user can.
TEST_F(MessageDialogs, AScriptCannotPressAButtonTheQuestionLacks) {
  std::vector<std::string> unexpected;
  auto script =
      std::make_unique<vcl::testing::TScriptedQuestions>([&](const std::string& text) { unexpected.push_back(text); });
  // The first answer is a button its question shows; the second, mrRetry, is not among the Abort
  // and Ignore offered below.
  script->Expect("online", {vcl::mrAbort, {}}).Expect("rights", {vcl::mrRetry, {}});
  vcl::SetQuestionService(std::move(script));
  EXPECT_EQ(vcl::MessageDlg("online?", TMsgDlgType::mtConfirmation,
                            {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo, TMsgDlgBtn::mbAbort}, 0),
            vcl::mrAbort);
  EXPECT_TRUE(unexpected.empty());
  // The refused answer becomes mrCancel, although this question has no Cancel button, and the
  // question's text goes to the callback.
  EXPECT_EQ(vcl::MessageDlg("rights?", TMsgDlgType::mtError, {TMsgDlgBtn::mbAbort, TMsgDlgBtn::mbIgnore}, 0),
            vcl::mrCancel);
  // Stops the test here if nothing was reported, since the next line reads the first element.
  ASSERT_EQ(unexpected.size(), 1u);
  EXPECT_NE(unexpected[0].find("rights?"), std::string::npos) << unexpected[0];
}

}  // namespace
