/*
 * Tests the component page of a custom installation on a small product of nested file groups with
 * known sizes, working the page's controls as a user would and reading the outcome from the groups
 * as well as from the screen. The fixture builds that product, puts fixed figures in place of the
 * free-space lookup and turns visible rows into short strings, so that a whole column is compared
 * at once. A change made in a control goes to its group and from there to the sizes and drive
 * rows. The table behind the drive rows is also tested alone, without a page.
 */
#include "dialogs/ordlg_FileGroupSelect.h"

#include <gtest/gtest.h>

#include <QCheckBox>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "dialogs/ordlg_BrowseDestination.h"
#include "engine/cmp_TInstall.h"
#include "engine/cmp_TInstallContainer_installfile.h"
#include "pages_fixture.h"

namespace {

using namespace sonabird::test;
using dialogs::TDriveSpaceTable;
using dialogs::TFileGroupSelectForm;
using engine::TInstallType;

// Groups on drive C (one with a sub-group), one on drive D that the user cannot leave out, and
// one on a network path whose folder cannot be changed.
constexpr std::string_view kGroups = R"(  object Components: TInstallFileGroupsDlg
    Container = Install1
  end
  object AppFile: TInstallFile
    Container = Install1
    DestDirType = psContainerDestDir
    DestName = 'Sonabird32.exe'
    FileName = 'Sonabird32.exe'
    Order = 0
  end
  object Codecs: TInstallFileGroup
    Container = Install1
    DestDirType = psContainerDestDir
    DestDir = '\Codecs'
    GroupName = 'Codecs'
    Description.Strings = (
      'Players for more kinds of audio files.')
    Order = 0
  end
  object CodecFile: TInstallFile
    Container = Codecs
    DestDirType = psContainerDestDir
    DestName = 'mp3.dll'
    FileName = 'mp3.dll'
  end
  object Extra: TInstallFileGroup
    Container = Codecs
    DestDirType = psContainerDestDir
    DestDir = '\Extra'
    GroupName = 'Extra codecs'
  end
  object ExtraFile: TInstallFile
    Container = Extra
    DestDirType = psContainerDestDir
    DestName = 'ogg.dll'
    FileName = 'ogg.dll'
  end
  object Docs: TInstallFileGroup
    Container = Install1
    DestDir = 'D:\Docs'
    GroupName = 'Documentation'
    AllowChoice = False
    Order = 1
  end
  object DocFile: TInstallFile
    Container = Docs
    DestDirType = psContainerDestDir
    DestName = 'manual.txt'
    FileName = 'manual.txt'
  end
  object Shared: TInstallFileGroup
    Container = Install1
    DestDir = '\\server\share\Sonabird32'
    GroupName = 'Shared'
    AllowChangeDir = False
    Order = 2
  end
  object SharedFile: TInstallFile
    Container = Shared
    DestDirType = psContainerDestDir
    DestName = 'shared.dat'
    FileName = 'shared.dat'
  end
)";

// The format takes a floating-point value, hence the cast; the sizes used here are far below 2^53,
// up to which a double holds each whole number exactly.
std::string Bytes(std::int64_t n) { return vcl::Format("%0.0n Bytes", static_cast<double>(n)); }

class FileGroupPage : public PagesTest {
 protected:
  // The sizes must be in place before the page is filled, since the size column and the drive rows
  // are computed from them.
  void SetUp() override {
    PagesTest::SetUp();
    ReadProduct(kGroups);
    // Together 8279 bytes: 5000 + 3000 + 200 = 8200 on C, 70 on D and 9 on the network path. The
    // expected texts of the tests below rest on these sums.
    const std::pair<const char*, int> sizes[] = {
        {"AppFile", 5000}, {"CodecFile", 3000}, {"ExtraFile", 200}, {"DocFile", 70}, {"SharedFile", 9}};
    for (const auto& [name, size] : sizes) Get<engine::TCustomInstallFile>(name)->Size = size;
    Install().SetCurrentInstallType(TInstallType::itCustom);
    page = MakePage<TFileGroupSelectForm>(&Install());
    // D gets 50 bytes free against the 70 it needs, so its row counts as full, while C has ample
    // room.
    page->FreeSpace = [](char drive) -> std::int64_t { return drive == 'C' ? 1'000'000 : 50; };
    // The page already exists when its free-space function is replaced, so it is filled again to
    // show the fixed figures.
    page->UpdateForm();
  }
  // The folder browser hook is global and would otherwise reach into the next test. The page goes
  // before the base class tears down, because it works on the product's objects.
  void TearDown() override {
    dialogs::SetBrowseForFolder(nullptr);
    page.reset();
    PagesTest::TearDown();
  }
  engine::TFileContainer* Group(const char* name) const { return Get<engine::TFileContainer>(name); }
  // One string per drive, as in "D 70 Bytes 50 Bytes full": letter, required, available, and the
  // mark when the row's state index is 1.
  std::vector<std::string> Drives() const {
    std::vector<std::string> rows;
    for (int i = 0; i < page->DriveList->ItemCount(); ++i) {
      vcl::TListItem& item = page->DriveList->Item(i);
      rows.push_back(item.Caption + " " + item.SubItems[0] + " " + item.SubItems[1] +
                     (item.StateIndex == 1 ? " full" : ""));
    }
    return rows;
  }
  // The groups whose check boxes show, and whether each is ticked and enabled.
  std::vector<std::string> Boxes() const {
    // Hidden boxes are left out, so an index into this result counts visible rows and need not
    // match an index into IncludeList->Boxes().
    std::vector<std::string> shown;
    for (const dialogs::TIncludeCheckBox* box : page->IncludeList->Boxes())
      if (box->Visible())
        shown.push_back(box->FileContainer->GroupName + (box->Checked() ? " ticked" : "") +
                        (box->Enabled() ? "" : " fixed"));
    return shown;
  }
  // What a click on the group's row does.
  void Select(const char* group) {
    // Searches depth first and compares the group pointer kept in each node, so a sub-group is
    // found even while its parent is collapsed. The result is null when no node holds the group.
    std::function<vcl::TTreeNode*(vcl::TTreeNode*)> find = [&](vcl::TTreeNode* n) -> vcl::TTreeNode* {
      if (n->Data == Group(group)) return n;
      for (int i = 0; i < n->Count(); ++i)
        if (vcl::TTreeNode* f = find(n->Item(i))) return f;
      return nullptr;
    };
    page->GroupTree->SetSelected(find(page->GroupTree->Items().GetFirstNode()));
    page->GroupTree->Click();
  }
  std::unique_ptr<TFileGroupSelectForm> page;
};

// Codecs starts collapsed, so its sub-group has no box yet. AllowChoice = False makes
// Documentation's box fixed, whereas AllowChangeDir = False leaves the box of Shared free.
TEST_F(FileGroupPage, TheTreeItsColumnsAndTheDrivesShowTheGroups) {
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"Sonabird32 ticked fixed", "Codecs ticked", "Documentation ticked fixed",
                                               "Shared ticked"}));
  // The sizes of the visible rows, right beside their boxes.
  const auto& labels = page->SizeList->Labels();
  ASSERT_GE(labels.size(), 2u);
  // The root row counts the 9 bytes on the network path too, which no drive row includes: 8200 +
  // 70 + 9 = 8279.
  EXPECT_EQ(labels[0]->Caption(), vcl::Format("%0.0n", 8279.0) + " Bytes");
  EXPECT_EQ(labels[1]->Top(), page->IncludeList->Boxes()[1]->Top());
  // C first, where the first group lies; the network path makes no row; D's need fills it.
  EXPECT_EQ(Drives(), (std::vector<std::string>{"C " + Bytes(8200) + " " + Bytes(1'000'000),
                                                "D " + Bytes(70) + " " + Bytes(50) + " full"}));
  // The panel's height follows the number of drives: two rows give 18 * 2 + 25 = 61.
  EXPECT_EQ(page->pnlDriveSpace->Height(), 18 * 2 + 25);
  EXPECT_TRUE(page->pnlIncludeSpacer->Visible());
  page->GrabToPng(ArtifactPng("pages_components_groups"));

  // Expanding shows the sub-group's row; collapsing hides every row below the root again.
  page->GroupTree->Items().GetFirstNode()->Item(0)->Expand(false);
  // Rows run in tree order, root, Codecs, then its sub-group, which puts the new row at index 2.
  EXPECT_EQ(Boxes()[2], "Extra codecs ticked");
  page->GroupTree->Items().GetFirstNode()->Collapse(false);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"Sonabird32 ticked fixed"});
}

TEST_F(FileGroupPage, UntickingAGroupLeavesItOutAtOnce) {
  page->GroupTree->Items().GetFirstNode()->Item(0)->Expand(false);
  // This index is into all boxes, hidden ones included; the assertion after it makes sure that it
  // is the box of Codecs.
  auto* box = page->IncludeList->Boxes()[1];
  ASSERT_EQ(box->FileContainer, Group("Codecs"));
  // Clicking the Qt widget itself takes the way of a real click, through the widget's signal to
  // the group's Include.
  static_cast<QCheckBox*>(box->Widget())->click();
  EXPECT_FALSE(Group("Codecs")->Include);
  // The sub-group keeps its own choice; the drive keeps its row, without the group's share.
  EXPECT_EQ(Boxes()[2], "Extra codecs ticked");
  EXPECT_TRUE(Group("Extra")->Include);
  // Leaving out Codecs takes its own 3000 bytes and the sub-group's 200 off the drive, 8200 - 3200
  // = 5000, although the sub-group still has Include set.
  EXPECT_EQ(Drives()[0], "C " + Bytes(5000) + " " + Bytes(1'000'000));
  EXPECT_EQ(page->SizeList->Labels()[0]->Caption(),
            vcl::Format("%0.0n", static_cast<double>(Install().GetTotalSize(false))) + " Bytes");
  // The check before compares the label with the engine's own total; this one makes sure that the
  // total really moved away from the full 8279.
  EXPECT_NE(page->SizeList->Labels()[0]->Caption(), vcl::Format("%0.0n", 8279.0) + " Bytes");

  static_cast<QCheckBox*>(box->Widget())->click();
  EXPECT_TRUE(Group("Codecs")->Include);
  EXPECT_EQ(Drives()[0], "C " + Bytes(8200) + " " + Bytes(1'000'000));
}

TEST_F(FileGroupPage, TheChosenGroupShowsItsDescriptionAndDestination) {
  Select("Codecs");
  EXPECT_TRUE(page->DescriptionMemo->Visible() && page->GroupDescLabel->Visible());
  EXPECT_EQ(page->DescriptionMemo->Lines()[0], "Players for more kinds of audio files.");
  // The box shows the full path in lower case, made of the installation's destination and the
  // group's own '\Codecs'.
  EXPECT_EQ(page->DirectoryLabel->Text(), "c:\\program files\\quorvane\\sonabird32\\codecs");
  EXPECT_TRUE(page->BrowseBtn->Enabled());
  // Showing the full path must not turn it into the group's setting: the path specifier is still
  // attached.
  EXPECT_NE(Group("Codecs")->DestDirType(), nullptr);

  Type(*page->DirectoryLabel, "E:\\Audio\\Codecs");
  // A typed path is absolute, so the specifier is dropped; left in place, it would be put in front
  // of the new path. The text is stored in lower case.
  EXPECT_EQ(Group("Codecs")->DestDirType(), nullptr);
  EXPECT_EQ(Group("Codecs")->DestDir(), "e:\\audio\\codecs");

  Select("Shared");
  EXPECT_FALSE(page->DescriptionMemo->Visible() || page->GroupDescLabel->Visible());
  EXPECT_FALSE(page->BrowseBtn->Enabled());
  // Showing another group's destination wrote nothing back.
  EXPECT_EQ(Group("Shared")->DestDir(), "\\\\server\\share\\Sonabird32");
}

TEST_F(FileGroupPage, OnlyACustomRunShowsThePage) {
  using enum TInstallType;
  for (TInstallType t : {itAlways, itDefault, itCompact, itFull, itCustom}) {
    Install().SetCurrentInstallType(t);
    // Besides itCustom, itAlways also shows the page. The answer follows the current type at once,
    // without a refresh of the page.
    EXPECT_EQ(page->SkipPage(), t != itAlways && t != itCustom) << static_cast<int>(t);
  }
}

// Rows stand in the order in which their drives first appear, and later sizes are added to the row
// already there: D gets 5 + 0 + 1 = 6 and stays ahead of C. A sum beyond the 64-bit maximum stops
// at the maximum instead of wrapping. Characters that are no letters are ignored, and an unknown
// free space of -1 is passed on unchanged.
TEST(DriveSpaceTable, RowsCountInSixtyFourBitsAndOnlyDriveLettersMakeThem) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  struct Add {
    char drive;
    std::int64_t size;
  };
  struct Case {
    std::vector<Add> adds;
    std::vector<std::string> rows;  // drive, required, available
  };
  const Case cases[] = {
      {{{'D', 5}, {'C', 7}, {'D', 0}, {'D', 1}}, {"D 6 4", "C 7 3"}},
      {{{'C', 3'000'000'000}, {'C', 3'000'000'000}}, {"C 6000000000 3"}},
      {{{'C', kMax}, {'C', 1}}, {"C " + std::to_string(kMax) + " 3"}},
      {{{'\\', 5}, {'1', 5}, {'%', 5}, {'Z', 1}}, {"Z 1 -1"}},
  };
  for (const Case& c : cases) {
    int asked = 0;
    TDriveSpaceTable table([&](char drive) -> std::int64_t {
      ++asked;
      return drive == 'C' ? 3 : drive == 'D' ? 4 : -1;
    });
    for (const Add& a : c.adds) table.AddDriveSpace(a.drive, a.size);
    std::vector<std::string> rows;
    for (const auto& r : table.Rows())
      rows.push_back(std::string(1, r.Drive) + " " + std::to_string(r.Required) + " " + std::to_string(r.Available));
    EXPECT_EQ(rows, c.rows);
    // Free space is looked up once per row, not once per size: the first case adds four sizes but
    // asks twice. Ignored characters cause no lookup.
    EXPECT_EQ(asked, static_cast<int>(c.rows.size()));
  }
}

TEST_F(FileGroupPage, TheFreeSpaceIsTheFileSystemsBehindTheDriveBeyondThirtyTwoBits) {
  // 6 * 2^30 = 6442450944 lies above 2^32; cut to 32 bits it would come out as 2147483648.
  constexpr std::uint64_t k6GiB = 6ull << 30;
  win::testing::SetFileSystemFreeSpace(k6GiB);
  EXPECT_EQ(dialogs::DriveFreeSpace('C'), static_cast<std::int64_t>(k6GiB));
  // -1 stands for a drive that does not exist, which keeps it apart from a full drive with 0 bytes
  // free.
  EXPECT_EQ(dialogs::DriveFreeSpace('Q'), -1);
  page->FreeSpace = dialogs::DriveFreeSpace;
  page->UpdateForm();
  EXPECT_EQ(Drives()[0], "C " + Bytes(8200) + " " + vcl::Format("%0.0n", 6442450944.0) + " Bytes");
}

}  // namespace

namespace {

TEST_F(FileGroupPage, NextRefusesAGroupThatInstallsWithoutAFullDestination) {
  // With this result on the button an accepted click ends in mrOk, so mrNone after the click
  // proves a refusal.
  page->ProceedBtn->SetModalResult(vcl::mrOk);
  for (const char* typed : {"", "codecs", "\\codecs"}) {
    SCOPED_TRACE(typed);
    Select("Codecs");
    // Typing a valid path first makes each text under test a real change, the empty one included.
    Type(*page->DirectoryLabel, "x:\\other");
    Type(*page->DirectoryLabel, typed);
    Select("Sonabird32");
    page->SetModalResult(vcl::mrNone);
    // The expected message has to be registered before the click; an empty Pending list afterwards
    // shows that it was really asked.
    questions_->Expect("full path of the destination directory", {vcl::IDOK, ""});
    page->ProceedBtn->Click();
    EXPECT_TRUE(questions_->Pending().empty());
    EXPECT_EQ(page->ModalResult(), vcl::mrNone);
    // The group at fault is the one shown.
    EXPECT_EQ(page->GroupTree->GetSelectedGroup(), Group("Codecs"));
  }
  // A group left out installs nothing: its destination does not matter.
  Group("Codecs")->Include = false;
  // Codecs still has the refused "\codecs" from the last round and its sub-group is still ticked,
  // yet Next goes through.
  page->ProceedBtn->Click();
  EXPECT_EQ(page->ModalResult(), vcl::mrOk);
}

}  // namespace

namespace {

TEST_F(FileGroupPage, BrowseMovesTheChosenGroupAndItsDriveSpace) {
  Select("Codecs");
  dialogs::SetBrowseForFolder([](std::string& directory) {
    directory = "D:\\Codecs\\";
    return true;
  });
  page->BrowseBtn->Click();
  // The browser's trailing backslash is removed. The group keeps the letter case of the choice,
  // unlike a typed path; just the text box shows it in lower case.
  EXPECT_EQ(Group("Codecs")->DestDir(), "D:\\Codecs");
  EXPECT_EQ(page->DirectoryLabel->Text(), "d:\\codecs");
  // The sub-group follows its container onto D.
  EXPECT_EQ(Drives(), (std::vector<std::string>{"C " + Bytes(5000) + " " + Bytes(1'000'000),
                                                "D " + Bytes(3270) + " " + Bytes(50) + " full"}));

  // A destination on a drive the machine does not have cannot be made for the browser.
  Select("Docs");
  // The browser set above would answer D:\Codecs. That Docs keeps its directory shows that the
  // error comes before any answer is taken over.
  EXPECT_THROW(page->BrowseBtn->Click(), vcl::Exception);
  EXPECT_EQ(Group("Docs")->DestDir(), "D:\\Docs");
}

}  // namespace

namespace {

TEST_F(FileGroupPage, TheColumnsFollowTheRowsWhenTheTreeScrolls) {
  for (int i = 0; i < 12; ++i) {
    // The form owns the new groups, so nothing here deletes them.
    auto* g = new engine::TInstallFileGroup(form_.get());
    g->GroupName = "Group " + std::to_string(i);
    g->SetContainer(&Install());
  }
  page->UpdateForm();
  // Each entry is "name@top", so that one comparison covers both which rows show and where they
  // stand.
  const auto rows = [&] {
    std::vector<std::string> shown;
    for (const dialogs::TIncludeCheckBox* box : page->IncludeList->Boxes())
      if (box->Visible()) shown.push_back(box->FileContainer->GroupName + "@" + std::to_string(box->Top()));
    return shown;
  };
  const std::vector<std::string> before = rows();
  ASSERT_GE(before.size(), 3u);
  EXPECT_LT(before.size(), 17u);  // only the rows the tree's height shows

  // Rows count from 0, so 2 is the third. No UpdateForm follows: the columns have to move with the
  // tree by themselves.
  page->GroupTree->ScrollToRow(2);
  const std::vector<std::string> after = rows();
  ASSERT_FALSE(after.empty());
  // The third row is now at the top, and each box stands beside its row.
  EXPECT_EQ(after[0], before[2].substr(0, before[2].find('@')) + "@" + before[0].substr(before[0].find('@') + 1));
  for (const dialogs::TIncludeCheckBox* box : page->IncludeList->Boxes()) {
    if (!box->Visible()) continue;
    // Just the root's direct children are compared; the root's own box is passed over.
    for (int i = 0; i < page->GroupTree->Items().GetFirstNode()->Count(); ++i) {
      const vcl::TTreeNode* n = page->GroupTree->Items().GetFirstNode()->Item(i);
      if (n->Data == box->FileContainer) {
        EXPECT_EQ(n->DisplayRect().Top, box->Top()) << box->FileContainer->GroupName;
      }
    }
  }
  page->GrabToPng(ArtifactPng("pages_components_scrolled"));
}

}  // namespace
