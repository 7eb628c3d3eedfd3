#include "platform/vcl/forms.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

class ApplicationTest : public ::testing::Test {
 protected:
  void SetUp() override { vcl::testing::ResetApplication(); }
  void TearDown() override { vcl::testing::ResetApplication(); }
};

TEST_F(ApplicationTest, ParamStrCountsFromTheProgramFile) {
  vcl::Application().SetCommandLine("C:\\Setup\\SETUP.EXE", {"-sC:\\Dist", "-c"});
  EXPECT_EQ(vcl::Application().ParamCount(), 2);
  struct Case {
    int index;
    const char* expected;
  };
  for (const Case& c :
       {Case{0, "C:\\Setup\\SETUP.EXE"}, Case{1, "-sC:\\Dist"}, Case{2, "-c"}, Case{3, ""}, Case{-1, ""}}) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(vcl::Application().ParamStr(c.index), c.expected);
  }
}

TEST_F(ApplicationTest, MainArgumentsBecomeAnsiTextAndNeverAShellLine) {
  const char* argv[] = {"/opt/setup", "-sC:\\Program Files\\Caf\xC3\xA9", "-e\"x\"; rm -rf y"};
  vcl::Application().SetCommandLineFromMain(3, argv);
  EXPECT_EQ(vcl::Application().ParamStr(1), "-sC:\\Program Files\\Caf\xE9");
  EXPECT_EQ(vcl::Application().ParamStr(2), "-e\"x\"; rm -rf y");
  EXPECT_FALSE(vcl::Application().ParamStr(0).empty());
}

TEST_F(ApplicationTest, ExceptionsGoToTheHandlerWhenThereIsOne) {
  std::vector<std::string> seen;
  vcl::Application().OnException = [&](vcl::TObject*, std::exception_ptr e) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& x) {
      seen.push_back(x.what());
    }
  };
  vcl::Application().HandleException(nullptr, std::make_exception_ptr(std::runtime_error("disk full")));
  EXPECT_EQ(seen, std::vector<std::string>{"disk full"});
}

TEST(CustomForm, ActivationFiresTheHandler) {
  vcl::TCustomForm form(nullptr);
  int fired = 0;
  form.Activate();
  form.OnActivate = [&](vcl::TObject* sender) { fired += sender == &form ? 1 : 100; };
  form.Activate();
  EXPECT_EQ(fired, 1);
  form.SetBounds(1, 2, 3, 4);
  EXPECT_EQ(form.Left() + form.Top() + form.Width() + form.Height(), 10);
}

}  // namespace

namespace {

// Records when it goes; held by a handler so that the handler's end is seen.
struct Marker {
  std::vector<std::string>* trail;
  std::string name;
  ~Marker() { trail->push_back(name); }
};

class Child : public vcl::TComponent {
 public:
  Child(vcl::TCustomForm* form, std::vector<std::string>* trail) : TComponent(form), form_(form), trail_(trail) {}
  // A component that took the form's handler may still touch it here.
  ~Child() override { trail_->push_back(form_->OnActivate ? "child" : "child without handler"); }

 private:
  vcl::TCustomForm* form_;
  std::vector<std::string>* trail_;
};

TEST(CustomForm, OwnedComponentsGoWhileTheHandlersStillLive) {
  std::vector<std::string> trail;
  auto form = std::make_unique<vcl::TCustomForm>(nullptr);
  new Child(form.get(), &trail);
  std::shared_ptr<Marker> marker(new Marker{&trail, "handler"});
  form->OnActivate = [marker](vcl::TObject*) {};
  marker.reset();
  form.reset();
  EXPECT_EQ(trail, (std::vector<std::string>{"child", "handler"}));
}

}  // namespace

namespace {

// Tells when it goes.
class FreedForm : public vcl::TForm {
 public:
  FreedForm(vcl::TComponent* owner, bool* freed) : TForm(owner), freed_(freed) {}
  ~FreedForm() override { *freed_ = true; }

 private:
  bool* freed_;
};

TEST(CustomForm, TheFreeCloseActionFreesTheFormOnceTheMessageIsDone) {
  vcl::testing::ResetApplication();
  // Closed by itself: hidden at once, freed once messages run again.
  const vcl::TCloseEvent freeOnClose = [](vcl::TObject*, vcl::TCloseAction& action) {
    action = vcl::TCloseAction::caFree;
  };
  bool freed = false;
  auto* form = new FreedForm(nullptr, &freed);
  form->OnClose = freeOnClose;
  form->Show();
  form->Close();
  EXPECT_FALSE(freed);
  EXPECT_FALSE(form->Visible());
  vcl::Application().ProcessMessages();
  EXPECT_TRUE(freed);

  // Freed by its owner before then: freed once only.
  bool ownedFreed = false;
  {
    vcl::TComponent owner(nullptr);
    auto* owned = new FreedForm(&owner, &ownedFreed);
    owned->OnClose = freeOnClose;
    owned->Show();
    owned->Close();
  }
  EXPECT_TRUE(ownedFreed);
  vcl::Application().ProcessMessages();
}

}  // namespace
