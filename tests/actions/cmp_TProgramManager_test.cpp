/*
 * Checks the client that makes program groups and items by sending DDE commands to Program
 * Manager. Most tests talk to a fake service: FakeConversation records accepted commands in
 * FakeProgman::sent and answers requests from FakeProgman::replies. A reply has to be stored under
 * the group's name before CreateGroup is called, because the client reads the group back and
 * ignores later item calls without it. The last fixture runs the client against the shell's own
 * service and looks at the link files this produces.
 */
#include "actions/cmp_TProgramManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <type_traits>

#include "foundation/exceptions_Kestrine.h"
#include "platform/win/dde.h"
#include "platform/win/files.h"
#include "platform/win/progman_dde.h"
#include "platform/win/shell_link.h"
#include "support/temp_prefix.h"

namespace {

using actions::TProgramManager;

// The unit has its own EAI, distinct from the one in foundation. A handler for foundation::EAI or
// ECustomKestrineAbnormal therefore does not catch these errors.
static_assert(std::is_base_of_v<actions::cmp_TProgramManager::EAI, actions::EAIPMError>);
static_assert(!std::is_base_of_v<foundation::EAI, actions::EAIPMError>);
static_assert(!std::is_base_of_v<foundation::ECustomKestrineAbnormal, actions::EAIPMError>);

// Stands in for Program Manager: records what is sent and answers requests from a table.
struct FakeProgman {
  // Accepted commands in the order they arrived; a refused one is not recorded.
  std::vector<std::string> sent;
  // Answers by requested item: a group's name for its contents, or "Groups" for the list of
  // groups.
  std::map<std::string, std::string> replies;
  // Accepts everything by default. A test puts in its own condition to make chosen commands fail.
  std::function<bool(std::string_view)> refuse = [](std::string_view) { return false; };
  // Number of conversations now alive, which shows both reuse of one link and its closing.
  int open = 0;
};

// One DDE link to the fake. It keeps a reference, so the FakeProgman must outlive it.
class FakeConversation : public win::DdeConversation {
 public:
  explicit FakeConversation(FakeProgman& pm) : pm_(pm) { ++pm_.open; }
  ~FakeConversation() override { --pm_.open; }
  win::DdeAck Execute(std::string_view command) override {
    // Refusal comes before recording, so sent never holds a command that the client was told had
    // failed.
    if (pm_.refuse(command)) return win::DdeAck::NotSent;
    pm_.sent.emplace_back(command);
    return win::DdeAck::Done;
  }
  std::optional<std::string> Request(std::string_view item) override {
    auto it = pm_.replies.find(std::string(item));
    // An item without an entry is an unanswered request, which differs from an empty reply.
    if (it == pm_.replies.end()) return std::nullopt;
    return it->second;
  }

 private:
  FakeProgman& pm_;
};

class ProgramManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { Serve(); }
  void TearDown() override { win::testing::ResetDdeServices(); }
  // Kept apart from SetUp so that a test can take the service away and bring it back later. Topics
  // other than PROGMAN get no conversation.
  void Serve() {
    win::RegisterDdeService("PROGMAN", [this](std::string_view topic) -> std::unique_ptr<win::DdeConversation> {
      if (topic != "PROGMAN") return nullptr;
      return std::make_unique<FakeConversation>(pm_);
    });
  }
  // The one command sent, parsed back as Program Manager reads it.
  static win::ProgmanCommand Parsed(const std::string& command) {
    // Uses EXPECT because a function that returns a value cannot use ASSERT; a bad command then
    // comes back as an empty ProgmanCommand instead of reading a missing element.
    auto parsed = win::ParseProgmanMacro(command);
    EXPECT_TRUE(parsed && parsed->size() == 1) << command;
    return parsed && !parsed->empty() ? parsed->front() : win::ProgmanCommand{};
  }

  // Declared before client_ and so destroyed after it: a conversation still held by the client
  // counts itself down in pm_ as it goes.
  FakeProgman pm_;
  std::unique_ptr<TProgramManager> client_ = std::make_unique<TProgramManager>(nullptr);
};

TEST_F(ProgramManagerTest, SendsTheCommandsAsTheShortcutsUseThem) {
  // The first line of a reply describes the group and the items follow, so "Old" on the second
  // line has index 1.
  pm_.replies["Sonabird32"] = "\"Sonabird32\",x,1\r\n\"Old\",\"old.exe\",,,0,0,0,0\r\n";
  client_->CreateGroup("Sonabird32");
  ASSERT_EQ(client_->CurrentGroup(), "Sonabird32");
  const int old = client_->FindItem("Old");
  ASSERT_EQ(old, 1);
  client_->ReplaceItem("Old");
  client_->AddItem("\"C:\\Program Files\\Sona\\Sona.exe\" ", "Old", "", 0, "\"C:\\Program Files\\Sona\"", "");
  // ShowGroup goes out ahead of each item command, so that it acts on the right group. Old needs
  // no quotes in AddItem, while ReplaceItem always shows them here.
  EXPECT_EQ(pm_.sent, (std::vector<std::string>{
                          "[CreateGroup(\"Sonabird32\")]",
                          "[ShowGroup(Sonabird32,8)]",
                          "[ReplaceItem(\"Old\")]",
                          "[ShowGroup(Sonabird32,8)]",
                          "[AddItem(\"C:\\Program Files\\Sona\\Sona.exe\" ,Old,,0,,,\"C:\\Program Files\\Sona\",)]",
                      }));
  // Fields 3, 5, 6 and 8 empty, field 4 the icon index.
  const auto add = Parsed(pm_.sent.back());
  ASSERT_EQ(add.args.size(), 8u);
  EXPECT_EQ(add.args[0], "C:\\Program Files\\Sona\\Sona.exe");
  EXPECT_TRUE(add.quoted[0]);
  // Joining the four fields checks at once that each is empty.
  EXPECT_EQ(add.args[2] + add.args[4] + add.args[5] + add.args[7], "");
  EXPECT_EQ(add.args[3], "0");
  EXPECT_EQ(add.args[6], "C:\\Program Files\\Sona");
  EXPECT_EQ(pm_.open, 1);  // one link for all of it
}

TEST_F(ProgramManagerTest, NamesThatWouldChangeTheCommandReachProgramManagerUnchanged) {
  const std::string names[] = {"Sona (x86)", "Sona, the player", "a]b[", "[ExitProgman]", "C:\\Program Files (x86)"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    pm_.sent.clear();
    // Gives the group an answer, without which AddItem and ReplaceItem would send nothing.
    pm_.replies[name] = "\"g\"\r\n";
    client_->CreateGroup(name);
    client_->AddItem("tool.exe", name, name, 3, name, "1601");
    client_->ReplaceItem(name);
    // CreateGroup, ShowGroup, AddItem, ShowGroup and ReplaceItem, which is why the item commands
    // are at positions 2 and 4. Parsing them back shows that brackets, commas and parentheses
    // stayed inside their arguments.
    ASSERT_EQ(pm_.sent.size(), 5u);
    EXPECT_EQ(Parsed(pm_.sent[0]).args, std::vector<std::string>{name});
    EXPECT_EQ(Parsed(pm_.sent[1]).args, (std::vector<std::string>{name, "8"}));
    EXPECT_EQ(Parsed(pm_.sent[2]).args, (std::vector<std::string>{"tool.exe", name, name, "3", "", "", name, "1601"}));
    EXPECT_EQ(Parsed(pm_.sent[4]).args, std::vector<std::string>{name});
  }
}

TEST_F(ProgramManagerTest, WhatNoQuotingCarriesIsNeverSent) {
  pm_.replies["Sona"] = "\"Sona\"\r\n";
  // The quote in the name would end the argument, and the rest would be read as a DeleteGroup
  // command of its own.
  EXPECT_THROW(client_->CreateGroup("Sona\")][DeleteGroup(\"Main"), actions::EAIPMCannotCreateGroup);
  EXPECT_THROW(client_->CreateGroup("Two\r\nLines"), actions::EAIPMCannotCreateGroup);
  EXPECT_TRUE(pm_.sent.empty());

  client_->CreateGroup("Sona");
  pm_.sent.clear();
  EXPECT_THROW(client_->AddItem("x.exe", "a\"b", "", 0, "", ""), actions::EAIPMCannotAddItem);
  // The comma would split the field, and quoting the whole is not possible because the command
  // line already contains quotes.
  EXPECT_THROW(client_->AddItem("\"x.exe\" a,b", "x", "", 0, "", ""), actions::EAIPMCannotAddItem);
  EXPECT_THROW(client_->ReplaceItem("a\"b"), actions::EAIPMCannotReplaceItem);
  // A command is at most 255 characters; a longer one would go out cut.
  EXPECT_THROW(client_->AddItem("C:\\" + std::string(250, 'p') + ".exe", "x", "", 0, "", ""),
               actions::EAIPMCannotAddItem);
  // The path above is already 3 + 250 + 4 = 257 characters long. ShowGroup may have gone out
  // before an item command was refused; nothing else may have.
  for (const std::string& s : pm_.sent) EXPECT_EQ(s, "[ShowGroup(Sona,8)]");
}

TEST_F(ProgramManagerTest, ReadsTheGroupReply) {
  pm_.replies["Sona"] =
      "\"Sona\",C:\\Sona.grp,3\r\n"
      "\"Alpha\",\"C:\\a.exe\",\"C:\\\",\"C:\\a.ico\",10,20,1,0\r\n"
      "\"Beta\",\"\"C:\\b.exe\" -x\",,,0,0,0,1601\r\n"
      "\"Gamma, the third\",\"g.exe\"\r\n";
  client_->CreateGroup("Sona");
  // Four lines, less the one that describes the group.
  EXPECT_EQ(client_->ItemCount(), 3);
  // Index 0 is the group's own line, and -1 and 4 lie outside the items 1 to 3. Each gives empty
  // fields and no error.
  for (int field = 1; field <= 8; ++field) {
    EXPECT_EQ(client_->GetItemField(0, field), "");
    EXPECT_EQ(client_->GetItemField(-1, field), "");
    EXPECT_EQ(client_->GetItemField(4, field), "");
  }
  EXPECT_EQ(client_->ItemName(1), "Alpha");
  EXPECT_EQ(client_->ItemCommandLine(1), "C:\\a.exe");
  EXPECT_EQ(client_->ItemWorkingDir(1), "C:\\");
  EXPECT_EQ(client_->ItemIconPath(1), "C:\\a.ico");
  EXPECT_EQ(client_->ItemX(1), "10");
  EXPECT_EQ(client_->ItemY(1), "20");
  EXPECT_EQ(client_->ItemIconIndex(1), "1");
  EXPECT_EQ(client_->ItemHotKey(2), "1601");
  // The field arrives as ""C:\b.exe" -x". The outer pair goes and then the opening quote left
  // over, while the quote before -x stays.
  EXPECT_EQ(client_->ItemCommandLine(2), "C:\\b.exe\" -x");
  // The third line stops after two fields; the missing ones read as empty.
  EXPECT_EQ(client_->ItemHotKey(3), "");
  // A comma inside quotes still ends the field.
  EXPECT_EQ(client_->ItemName(3), "Gamma");
  // The split leaves ' the third"' as the second field. Its quote stays because only an opening
  // quote, or a pair, is removed.
  EXPECT_EQ(client_->ItemCommandLine(3), " the third\"");
  EXPECT_EQ(client_->FindItem("Beta"), 2);
  // Item names are compared with regard to case.
  EXPECT_EQ(client_->FindItem("beta"), -1);
  EXPECT_EQ(client_->FindItem("Delta"), -1);
}

TEST(ProgramManagerStripQuotes, RemovesOnePairOrAnOpeningQuote) {
  // A lone quote is kept as it is, and a closing quote without an opening one stays. Of two nested
  // pairs just the outer one goes.
  const std::pair<const char*, const char*> cases[] = {
      {"\"abc\"", "abc"}, {"\"", "\""}, {"\"\"", ""},         {"\"abc", "abc"},
      {"abc\"", "abc\""}, {"", ""},     {"\"a\"b\"", "a\"b"}, {"\"\"x\"\"", "\"x\""},
  };
  for (auto [in, out] : cases) EXPECT_EQ(TProgramManager::StripQuotes(in), out) << in;
}

TEST_F(ProgramManagerTest, EmptyNamesAndMissingRepliesDoNothing) {
  pm_.replies["Sona"] = "\"Sona\"\r\n";
  client_->CreateGroup("Sona");
  // An empty name sends nothing and leaves the current group in place, so the count of sent
  // commands stays at one.
  client_->CreateGroup("");
  EXPECT_EQ(client_->CurrentGroup(), "Sona");
  EXPECT_EQ(pm_.sent.size(), 1u);

  // The command is sent, but no reply describes the group. The client then has no current group,
  // and the item calls below send nothing.
  client_->CreateGroup("Unanswered");
  EXPECT_EQ(client_->CurrentGroup(), "");
  EXPECT_EQ(client_->GroupLines().Count(), 0);
  client_->AddItem("x.exe", "X", "", 0, "", "");
  client_->ReplaceItem("X");
  EXPECT_EQ(pm_.sent.back(), "[CreateGroup(\"Unanswered\")]");
}

TEST_F(ProgramManagerTest, ListsTheGroups) {
  vcl::TStringList groups{"stale"};
  client_->GetGroups(groups);
  // The list is emptied even when no answer comes, so old names cannot pass for current groups.
  EXPECT_EQ(groups.Count(), 0);
  pm_.replies["Groups"] = "Main\r\nSonabird32\r\n";
  client_->GetGroups(groups);
  EXPECT_EQ(groups.Text(), "Main\r\nSonabird32\r\n");
}

TEST_F(ProgramManagerTest, NoProgramManagerAndTryingAgain) {
  // This still works after the client was constructed, since the link is opened at the first
  // request and not before.
  win::UnregisterDdeService("PROGMAN");
  vcl::TStringList groups;
  try {
    client_->GetGroups(groups);
    FAIL() << "no error";
  } catch (const actions::cmp_TProgramManager::EAI& e) {
    EXPECT_NE(dynamic_cast<const actions::EAIPMCannotOpen*>(&e), nullptr);
    EXPECT_EQ(e.Message(), "The TProgramManager object was unable to establish a link with Program Manager");
  }
  EXPECT_FALSE(client_->Connected());
  Serve();
  // The earlier failure does not stick: the same client connects once the service is back.
  client_->GetGroups(groups);
  EXPECT_TRUE(client_->Connected());
  client_.reset();
  // Destroying the client closes its conversation.
  EXPECT_EQ(pm_.open, 0);
}

TEST_F(ProgramManagerTest, CommandsThatCannotBeSentRaiseTheirError) {
  pm_.replies["Sona"] = "\"Sona\"\r\n";
  // Refuses commands that contain the given text. The pointer is captured by value and always
  // comes from a string literal, so it stays valid after the lambda returns.
  auto refuse = [this](const char* what) {
    pm_.refuse = [what](std::string_view c) { return c.find(what) != std::string_view::npos; };
  };

  refuse("CreateGroup");
  try {
    client_->CreateGroup("Sona");
    FAIL() << "no error";
  } catch (const actions::EAIPMCannotCreateGroup& e) {
    EXPECT_EQ(e.ProgramGroup, "Sona");
    EXPECT_EQ(e.Message(), "The TProgramManager object was unable to create the following program group: Sona");
  }
  EXPECT_EQ(client_->CurrentGroup(), "");

  // No command contains "none", so the group can now be created and the later faults meet a client
  // with a current group.
  refuse("none");
  client_->CreateGroup("Sona");
  // The failure arises inside AddItem but is reported as a group that could not be opened, because
  // ShowGroup is sent first.
  refuse("ShowGroup");
  try {
    client_->AddItem("x.exe", "X", "", 0, "", "");
    FAIL() << "no error";
  } catch (const actions::EAIPMCannotOpenGroup& e) {
    EXPECT_EQ(e.ProgramGroup, "Sona");
    EXPECT_EQ(e.Message(), "The TProgramManager object was unable to open the following program group: Sona");
  }

  refuse("AddItem");
  try {
    // The "%s" in the name must reach the message unchanged and not be taken for a placeholder.
    client_->AddItem("x.exe", "50%s off", "", 0, "", "");
    FAIL() << "no error";
  } catch (const actions::EAIPMCannotAddItem& e) {
    EXPECT_EQ(e.ProgramGroup, "Sona");
    EXPECT_EQ(e.ProgramItem, "50%s off");
    EXPECT_EQ(e.Arguments, "[AddItem(x.exe,50%s off,,0,,,,)]");
    EXPECT_EQ(e.Message(),
              "The TProgramManager object was unable to add the following program item: 50%s off to the following "
              "group: Sona. The arguments passed to  Program Manager were: [AddItem(x.exe,50%s off,,0,,,,)]");
  }

  refuse("ReplaceItem");
  try {
    client_->ReplaceItem("X");
    // Caught by the base type to show that one handler is enough, then examined as the type that
    // was actually thrown.
    FAIL() << "no error";
  } catch (const actions::EAIPMError& e) {
    const auto* replace = dynamic_cast<const actions::EAIPMCannotReplaceItem*>(&e);
    ASSERT_NE(replace, nullptr);
    EXPECT_EQ(replace->ProgramItem, "X");
    EXPECT_EQ(e.Message(),
              "The TProgramManager object was unable to replace the following program item: X to the "
              "following group: Sona");
  }
  EXPECT_EQ(actions::EAIPMError().Message(),
            "The TProgramManager object was unable to communicate with Program Manager");
}

TEST(ProgramManagerUnit, StartsOnceAndStops) {
  actions::StartProgramManagerUnit();
  ASSERT_NE(actions::ProgramManager, nullptr);
  EXPECT_EQ(actions::ProgramManager->Owner(), nullptr);
  EXPECT_FALSE(actions::ProgramManager->Connected());
  // A second start is refused while the unit runs, so the global client is not replaced.
  EXPECT_THROW(actions::StartProgramManagerUnit(), vcl::Exception);
  actions::StopProgramManagerUnit();
  EXPECT_EQ(actions::ProgramManager, nullptr);
  // Stopping again when there is no client left is harmless.
  actions::StopProgramManagerUnit();
}

// The client against the shell's own Program Manager: groups and items end up as
// folders and links of the Start menu.
class ProgramManagerShellTest : public sonabird::test::PrefixTest {
 protected:
  // The folder in which groups appear as subfolders, given as a Windows path so that it can be
  // joined with link names.
  std::string ProgramsFolder() {
    return win::ToWindowsPath(prefix_.driveC() / "users" / win::Prefix::UserName() / "AppData" / "Roaming" /
                              "Microsoft" / "Windows" / "Start Menu" / "Programs");
  }
  TProgramManager client_{nullptr};
};

TEST_F(ProgramManagerShellTest, MakesAndReplacesAnItemAsTheShortcutsDo) {
  const std::string target = "C:\\Program Files (x86)\\Sona\\Sona.exe";
  client_.CreateGroup("Sonabird32");
  EXPECT_EQ(client_.FindItem("Sonabird32"), -1);
  // The target is quoted for its blanks and followed by a space and no arguments; the link must
  // then store an empty argument text.
  client_.AddItem("\"" + target + "\" ", "Sonabird32", "", 0, "\"C:\\Program Files (x86)\\Sona\"", "");
  const std::string linkFile = ProgramsFolder() + "\\Sonabird32\\Sonabird32.lnk";
  win::ShellLink link = win::LoadShellLink(linkFile);
  EXPECT_EQ(link.path, target);
  EXPECT_EQ(link.arguments, "");
  EXPECT_EQ(link.workingDirectory, "C:\\Program Files (x86)\\Sona");

  // Naming an existing group again reads its present contents, which now include the new item at
  // index 1.
  client_.CreateGroup("Sonabird32");
  ASSERT_EQ(client_.FindItem("Sonabird32"), 1);
  EXPECT_EQ(client_.ItemWorkingDir(1), "C:\\Program Files (x86)\\Sona");
  // Replacing takes the old item away and AddItem puts in the new one, hence a count of one and
  // not two.
  client_.ReplaceItem("Sonabird32");
  client_.AddItem("\"C:\\Sona2\\Sona.exe\" -cd", "Sonabird32", "", 0, "\"C:\\Sona2\"", "");
  EXPECT_EQ(client_.ItemCount(), 1);
  EXPECT_EQ(client_.ItemCommandLine(1), "C:\\Sona2\\Sona.exe -cd");
  EXPECT_EQ(win::LoadShellLink(linkFile).arguments, "-cd");

  vcl::TStringList groups;
  client_.GetGroups(groups);
  // Tests for presence and not for position, as the Start menu may hold other groups.
  EXPECT_GE(groups.IndexOf("Sonabird32"), 0);
}

}  // namespace
