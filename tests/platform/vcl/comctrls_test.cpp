/*
 * Reads a form from text and drives its page control and edit from two sides: through the
 * components' own methods, and through the Qt widgets beneath them, whose signals the tests emit
 * by hand to stand for the user. The fixture registers the control classes and resets the
 * application before it reads the form, and keeps a plain pointer to the page control, which the
 * form owns. The tree view test builds its form in code and compares node rectangles with one
 * another instead of with fixed pixel values.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTabBar>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/comctrls.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/forms_reader.h"
#include "support/test_form.h"

namespace {

using namespace vcl;

class TTabsForm : public sonabird::test::TTestFormBase<TForm> {
 public:
  static const TClassInfo& StaticClass() { return FormClass<TTabsForm>("TTabsForm"); }
  const TClassInfo& ClassType() const override { return StaticClass(); }
  explicit TTabsForm(TComponent* owner) : TTestFormBase(owner) {
    // The page is looked up when the event fires, because the constructor runs before the form
    // text has made any children. Recording the active page's name also shows that the page had
    // already changed by then.
    PublishMethod<TNotifyEvent>(
        "PagesChange", [this](TObject*) { changes.push_back(Get<TPageControl>("Pages")->ActivePage()->Name()); });
  }
  std::vector<std::string> changes;
};

constexpr std::string_view kTabsForm = R"(object TabsForm: TTabsForm
  ClientHeight = 200
  ClientWidth = 300
  object Pages: TPageControl
    Left = 8
    Top = 8
    Width = 280
    Height = 150
    ActivePage = Second
    OnChange = PagesChange
    object First: TTabSheet
      Caption = '&First'
    end
    object Second: TTabSheet
      Caption = 'Second'
    end
    object Third: TTabSheet
      Caption = 'Third'
      TabVisible = False
    end
  end
  object Lower: TEdit
    Left = 8
    Top = 170
    CharCase = ecLowerCase
    Text = 'Stored TEXT'
  end
end
)";

class PageControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterControlClasses();
    vcl::testing::ResetApplication();
    form = CreateRootComponent<TTabsForm>(TFormText{"tabs.dfm", kTabsForm});
    pages = form->Get<TPageControl>("Pages");
  }
  QTabBar* Bar() { return pages->Widget()->findChild<QTabBar*>(); }
  std::vector<std::string> Tabs() {
    std::vector<std::string> tabs;
    for (int i = 0; i < Bar()->count(); ++i) tabs.push_back(Bar()->tabText(i).toStdString());
    return tabs;
  }
  std::unique_ptr<TTabsForm> form;
  TPageControl* pages = nullptr;
};

TEST_F(PageControlTest, SheetsShowTheActiveOneAndOnlyTheUsersPickFiresOnChange) {
  ASSERT_EQ(pages->PageCount(), 3);
  EXPECT_EQ(pages->ActivePage(), form->Get<TTabSheet>("Second"));
  form->Show();
  // Third is counted by PageCount but has no tab, so the row holds two entries and an index in the
  // row need not be the sheet's index.
  EXPECT_EQ(Tabs(), (std::vector<std::string>{"&First", "Second"}));
  EXPECT_EQ(Bar()->currentIndex(), 1);
  EXPECT_TRUE(form->Get<TTabSheet>("Second")->Visible());
  EXPECT_FALSE(form->Get<TTabSheet>("First")->Visible());

  // Code moves the page quietly, also onto a sheet whose tab is hidden.
  pages->SetActivePage(form->Get<TTabSheet>("Third"));
  EXPECT_TRUE(form->Get<TTabSheet>("Third")->Visible());
  EXPECT_FALSE(form->Get<TTabSheet>("Second")->Visible());
  EXPECT_TRUE(form->changes.empty());

  // A click on a tab of the row is the user's pick, also on the tab the row shows current.
  emit Bar()->tabBarClicked(0);
  // One entry proves that neither reading ActivePage = Second nor the SetActivePage call above
  // fired the event.
  EXPECT_EQ(form->changes, std::vector<std::string>{"First"});
  EXPECT_EQ(pages->ActivePageIndex(), 0);

  // Showing a hidden tab keeps the row in the sheets' order; a sheet that goes leaves the row.
  form->Get<TTabSheet>("Third")->SetTabVisible(true);
  delete form->Get<TTabSheet>("Second");
  EXPECT_EQ(Tabs(), (std::vector<std::string>{"&First", "Third"}));
  EXPECT_EQ(pages->PageCount(), 2);
}

TEST_F(PageControlTest, ALowerCaseEditTurnsTextToLowerCaseAndOnlyChangesOfItFireOnChange) {
  auto* edit = form->Get<TEdit>("Lower");
  std::vector<std::string> seen;
  edit->OnChange = [&](TObject*) { seen.push_back(edit->Text()); };
  EXPECT_EQ(edit->Text(), "stored text");
  // \xC4 is a single ANSI byte, a capital A with umlaut, and must become \xE4: lowering ASCII
  // letters alone would leave it.
  edit->SetText("C:\\PROGRAM FILES\\\xC4RGER");
  form->Show();
  auto* line = static_cast<QLineEdit*>(edit->Widget());
  // QLineEdit sends textEdited for the user's typing but not for setText, so the signal is emitted
  // separately.
  line->setText("D:\\Typed");
  emit line->textEdited("D:\\Typed");
  // A new font shows the same text again: no change of it.
  edit->Font().Charset = 128;
  edit->Font().Changed();
  EXPECT_EQ(seen, (std::vector<std::string>{"c:\\program files\\\xE4rger", "d:\\typed"}));
  EXPECT_EQ(line->text().toStdString(), "d:\\typed");
}

TEST(TreeViewTest, ScrollingTheRowsFiresOnScrollAndKeepsThemWhenNodesChange) {
  RegisterControlClasses();
  vcl::testing::ResetApplication();
  TForm form(nullptr);
  form.SetBounds(0, 0, 200, 120);
  auto* tree = new TTreeView(&form);
  tree->SetParent(&form);
  tree->SetBounds(0, 0, 180, 80);
  std::vector<TTreeNode*> nodes;
  // Thirty rows do not fit into a height of 80, which leaves room to scroll row 5 up.
  for (int i = 0; i < 30; ++i) nodes.push_back(tree->Items().AddChild(nullptr, "Group " + std::to_string(i)));
  form.Show();
  int scrolls = 0;
  tree->OnScroll = [&](TObject*) { ++scrolls; };
  // The row height depends on font and style, so it is measured. With a height of 0 the distance
  // check below would prove nothing.
  const int rowHeight = nodes[1]->DisplayRect().Top - nodes[0]->DisplayRect().Top;
  ASSERT_GT(rowHeight, 0);

  tree->ScrollToRow(5);
  EXPECT_EQ(scrolls, 1);
  EXPECT_LT(nodes[0]->DisplayRect().Top, 0);
  EXPECT_EQ(nodes[5]->DisplayRect().Top, nodes[0]->DisplayRect().Top + 5 * rowHeight);
  const int top = nodes[5]->DisplayRect().Top;
  // Selecting a node shows the nodes again; the rows stay where they were scrolled.
  tree->SetSelected(nodes[7]);
  EXPECT_EQ(nodes[5]->DisplayRect().Top, top);
  // Putting the rows back after the selection must not count as a scroll.
  EXPECT_EQ(scrolls, 1);
}

}  // namespace
