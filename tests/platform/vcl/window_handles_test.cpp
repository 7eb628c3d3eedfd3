/*
 * Checks functions in the style of the Windows API that treat vcl controls as windows: WindowOf
 * gives the handle of a control, and the calls enumerate, measure, move, style and click through
 * it. SetUp builds a visible form with a button inside a panel and an edit box beside that panel,
 * so that both nesting and sibling order can be seen. The tests change a control by one route,
 * such as a message, and check the effect by another, such as the modal result.
 */
#include "platform/vcl/window_handles.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/extctrls.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/stdctrls.h"

namespace {

using namespace vcl;

class WindowHandlesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vcl::testing::ResetApplication();
    form = std::make_unique<TForm>(nullptr);
    form->SetClientWidth(300);
    form->SetClientHeight(200);
    // The form owns all three controls, so the fixture keeps plain pointers that are valid as long
    // as the form is.
    panel = new TPanel(form.get());
    panel->SetParent(form.get());
    panel->SetBounds(10, 10, 200, 100);
    ok = new TButton(form.get());
    ok->SetParent(panel);
    ok->SetBounds(20, 30, 75, 25);
    ok->SetModalResult(mrOk);
    edit = new TEdit(form.get());
    edit->SetParent(form.get());
    edit->SetBounds(10, 150, 120, 21);
    form->Show();
  }
  std::unique_ptr<TForm> form;
  TPanel* panel = nullptr;
  TButton* ok = nullptr;
  TEdit* edit = nullptr;
};

TEST_F(WindowHandlesTest, ChildrenAreEnumeratedWithTheirClassNames) {
  std::vector<std::string> names;
  ASSERT_TRUE(EnumChildWindows(WindowOf(*form), [&](HWND child) {
    std::string name;
    GetClassNameA(child, name, 256);
    names.push_back(name);
    return true;
  }));
  // The walk goes down before it goes on: the button inside the panel is reported before the edit
  // box, which is the panel's sibling.
  EXPECT_EQ(names, (std::vector<std::string>{"TPanel", "TButton", "TEdit"}));
  int seen = 0;
  // Returning false stops the enumeration, here at the second of three children.
  EnumChildWindows(WindowOf(*form), [&](HWND) { return ++seen < 2; });
  EXPECT_EQ(seen, 2);
  std::string cut;
  // The limit of 4 includes the terminator, so three characters of TButton remain and the result
  // is 3.
  EXPECT_EQ(GetClassNameA(WindowOf(*ok), cut, 4), 3);
  EXPECT_EQ(cut, "TBu");
  EXPECT_EQ(GetClassNameA(nullptr, cut, 256), 0);
  // The address of a local string is no window, so the call must return false for it.
  EXPECT_FALSE(EnumChildWindows(reinterpret_cast<HWND>(&cut), [](HWND) { return true; }));
}

TEST_F(WindowHandlesTest, RectanglesMovesAndStyles) {
  // Screen rectangles; a child moves within its parent's client area.
  RECT window, holder, button;
  ASSERT_TRUE(GetWindowRect(WindowOf(*form), window));
  ASSERT_TRUE(GetWindowRect(WindowOf(*panel), holder));
  ASSERT_TRUE(GetWindowRect(WindowOf(*ok), button));
  EXPECT_GE(holder.left - window.left, 10);
  // The button sits at 20, 30 inside the panel and measures 75 by 25, so its right edge is at 20 +
  // 75 = 95 and its bottom at 30 + 25 = 55.
  EXPECT_EQ(button, (RECT{holder.left + 20, holder.top + 30, holder.left + 95, holder.top + 55}));
  ASSERT_TRUE(MoveWindow(WindowOf(*ok), 5, 6, 50, 20, true));
  ASSERT_TRUE(GetWindowRect(WindowOf(*ok), button));
  EXPECT_EQ(button, (RECT{holder.left + 5, holder.top + 6, holder.left + 55, holder.top + 26}));
  // The return value is the previous style value, which is 0 because nothing was set before.
  EXPECT_EQ(SetWindowLongA(WindowOf(*edit), GWL_STYLE, 0x20), 0);
  EXPECT_EQ(GetWindowLongA(WindowOf(*edit), GWL_STYLE), 0x20);
  EXPECT_EQ(GetSystemMetrics(SM_CYCAPTION), form->CaptionHeight());
}

TEST_F(WindowHandlesTest, AClickMessagePressesTheButton) {
  int clicks = 0;
  ok->OnClick = [&](TObject*) { ++clicks; };
  EXPECT_TRUE(IsWindowEnabled(WindowOf(*ok)));
  SendMessageA(WindowOf(*ok), BM_CLICK, 0, 0);
  // SendMessageA returns only after the message is handled, so the count can be checked without
  // processing messages.
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(form->ModalResult(), mrOk);
  ok->SetEnabled(false);
  EXPECT_FALSE(IsWindowEnabled(WindowOf(*ok)));
  SendMessageA(WindowOf(*ok), BM_CLICK, 0, 0);
  // A disabled button ignores the message, so the count stays at 1.
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(SetForegroundWindow(WindowOf(*form)));
}

}  // namespace
