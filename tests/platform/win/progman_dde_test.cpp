/*
 * Checks the macro parser on its own and then whole Program Manager conversations against a
 * temporary Windows prefix. A macro goes in through Execute, which answers Done, Rejected or
 * NotSent, and its effect is read back through Request or straight from the folders and .lnk files
 * on the prefix's drive. The fixture opens a new conversation for each test, and that conversation
 * keeps a current group: the one last created or shown receives the items that follow.
 */
#include "platform/win/progman_dde.h"

#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

#include "platform/win/files.h"
#include "platform/win/registry.h"
#include "platform/win/shell_link.h"
#include "support/temp_prefix.h"

namespace {

using win::ProgmanCommand;

TEST(ProgmanMacro, ParsesCommandsAndQuoting) {
  struct Case {
    const char* macro;
    std::vector<ProgmanCommand> commands;
  };
  // Quotes protect commas, parentheses and brackets, and they are dropped only when they enclose
  // the whole parameter. So "C:\My App" loses them, while the command line with /x behind its
  // quoted path keeps them. Empty parameters count, even after a trailing comma, which gives
  // AddItem eight here; ExitProgman() has none, but DeleteItem("") has one empty one.
  const Case cases[] = {
      {"[CreateGroup(Sona)]", {{"CreateGroup", {"Sona"}}}},
      {"[CreateGroup(\"Sona, (the player)\")]", {{"CreateGroup", {"Sona, (the player)"}}}},
      {" [ShowGroup( Sona , 8 )]\r\n[ExitProgman]", {{"ShowGroup", {"Sona", "8"}}, {"ExitProgman", {}}}},
      {"[AddItem(\"C:\\My App\\a.exe\" /x,App,,0,,,\"C:\\My App\",)]",
       {{"AddItem", {"\"C:\\My App\\a.exe\" /x", "App", "", "0", "", "", "C:\\My App", ""}}}},
      {"[ExitProgman()]", {{"ExitProgman", {}}}},
      {"[DeleteItem(\"\")]", {{"DeleteItem", {""}}}},
      {"[a(\"[x]\")][b(\"\")]", {{"a", {"[x]"}}, {"b", {""}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.macro);
    auto parsed = win::ParseProgmanMacro(c.macro);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, c.commands);
  }
}

TEST(ProgmanMacro, RefusesBrokenSyntax) {
  // A macro without a command is refused like one with broken brackets. A(x(y)) and A(x[y) fail
  // because their inner signs stand outside quotes.
  const char* const bad[] = {
      "",
      "   ",
      "CreateGroup(Sona)",
      "[CreateGroup(Sona)",
      "[CreateGroup(Sona]",
      "[(Sona)]",
      "[A(\"open)]",
      "[A(x)] junk",
      "[A(x)]]",
      "[A(x(y))]",
      "[A(x[y)]",
      "[A(x)y]",
      "[A(x),]",
  };
  for (const char* macro : bad) {
    SCOPED_TRACE(macro);
    EXPECT_FALSE(win::ParseProgmanMacro(macro));
  }
}

class ProgmanServerTest : public sonabird::test::PrefixTest {
 protected:
  void SetUp() override {
    conv_ = win::ConnectProgramManager("PROGMAN");
    ASSERT_TRUE(conv_);
  }
  win::DdeAck Run(std::string_view macro) { return conv_->Execute(macro); }
  std::string Reply(std::string_view item) { return conv_->Request(item).value_or("<none>"); }

  static constexpr const char* kPrograms = "C:\\users\\Public\\Programs";
  static constexpr const char* kCommon = "C:\\ProgramData\\Programs";
  // Where the shell folders point; a test prefix's user name is not fixed.
  void PointShellFolders() {
    for (auto [root, name, value] : {std::tuple{win::HKEY_CURRENT_USER, "Programs", kPrograms},
                                     std::tuple{win::HKEY_LOCAL_MACHINE, "Common Programs", kCommon}}) {
      win::HKEY key = 0;
      // A fatal assertion leaves this helper only; the calling test would go on with the folders
      // as they were.
      ASSERT_EQ(win::RegCreateKeyEx(root, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", 0,
                                    win::KEY_ALL_ACCESS, &key),
                0);
      win::RegSetValueEx(key, name, win::REG_SZ, value, static_cast<std::uint32_t>(std::strlen(value) + 1));
      win::RegCloseKey(key);
    }
  }

  std::unique_ptr<win::DdeConversation> conv_;
};

TEST_F(ProgmanServerTest, OnlyTheProgmanTopicAnswers) {
  EXPECT_TRUE(win::ConnectProgramManager("progman"));
  EXPECT_FALSE(win::ConnectProgramManager("Groups"));
}

TEST_F(ProgmanServerTest, GroupsAreFoldersOfTheStartMenuFromTheShellFolders) {
  // A fresh prefix's own shell folders work as they are.
  EXPECT_EQ(Run("[CreateGroup(\"Sonabird32\")]"), win::DdeAck::Done);
  EXPECT_EQ(Reply("Groups"), "Sonabird32\r\nStartUp\r\n");

  PointShellFolders();
  // The 1 after the group file name puts Shared in the common folder; without it Sona goes to the
  // user's own.
  EXPECT_EQ(Run("[CreateGroup(Sona)][CreateGroup(Shared,shared.grp,1)]"), win::DdeAck::Done);
  EXPECT_TRUE(win::PathIsDirectory(std::string(kPrograms) + "\\Sona"));
  EXPECT_TRUE(win::PathIsDirectory(std::string(kCommon) + "\\Shared"));
  EXPECT_EQ(Reply("Groups"), "Sona\r\nShared\r\n");
  // The reply repeats the name as the request spelled it, and the 0 is the number of items.
  EXPECT_EQ(Reply("sona"), "\"sona\",\"C:\\users\\Public\\Programs\\sona\",0\r\n");
  EXPECT_EQ(Reply("Nothing"), "<none>");
}

TEST_F(ProgmanServerTest, ItemsAreShellLinksInTheCurrentGroup) {
  PointShellFolders();
  // The parameters run: command line, name, icon file, icon index, two positions, working
  // directory, hot key, minimised. The second AddItem gives a command line alone, so its name
  // comes from the file: C:\Tools\Edit.exe becomes Edit.
  ASSERT_EQ(Run("[CreateGroup(Sona)]"
                "[AddItem(\"C:\\Program Files\\Sona\\sona.exe\" -cd,Sonabird32,C:\\i.ico,2,,,\"C:\\Program "
                "Files\\Sona\",1601,1)]"
                "[AddItem(C:\\Tools\\Edit.exe)]"),
            win::DdeAck::Done);
  const win::ShellLink link = win::LoadShellLink(std::string(kPrograms) + "\\Sona\\Sonabird32.lnk");
  EXPECT_EQ(link.path, "C:\\Program Files\\Sona\\sona.exe");
  EXPECT_EQ(link.arguments, "-cd");
  EXPECT_EQ(link.workingDirectory, "C:\\Program Files\\Sona");
  EXPECT_EQ(link.iconLocation, "C:\\i.ico");
  EXPECT_EQ(link.iconIndex, 2);
  EXPECT_EQ(link.hotKey, 1601);
  EXPECT_EQ(link.showCommand, win::SW_SHOWMINNOACTIVE);
  // The first line holds name, folder and item count. Each item line puts quotes round its whole
  // command line without escaping those inside, which is why Sonabird32's begins with two. The
  // numbers after the icon file are the two positions, left empty and so 0, then icon index 2, hot
  // key 1601 and the minimised flag.
  EXPECT_EQ(Reply("Sona"),
            "\"Sona\",\"C:\\users\\Public\\Programs\\Sona\",2\r\n"
            "\"Edit\",\"C:\\Tools\\Edit.exe\",\"\",\"\",0,0,0,0,0\r\n"
            "\"Sonabird32\",\"\"C:\\Program Files\\Sona\\sona.exe\" -cd\",\"C:\\Program Files\\Sona\",\"C:\\i.ico\","
            "0,0,2,1601,1\r\n");
}

TEST_F(ProgmanServerTest, ReplaceDeleteAndDeleteGroup) {
  PointShellFolders();
  ASSERT_EQ(Run("[CreateGroup(Sona)][AddItem(a.exe,A)][AddItem(b.exe,B)][CreateGroup(Other)]"), win::DdeAck::Done);
  // ShowGroup makes Sona current again after Other was created, so the commands behind it act on
  // Sona's items.
  EXPECT_EQ(Run("[ShowGroup(Sona,8)][ReplaceItem(\"A\")][AddItem(a2.exe,A)][DeleteItem(B)]"), win::DdeAck::Done);
  EXPECT_EQ(win::LoadShellLink(std::string(kPrograms) + "\\Sona\\A.lnk").path, "a2.exe");
  EXPECT_EQ(win::GetFileAttributes(std::string(kPrograms) + "\\Sona\\B.lnk"), win::INVALID_FILE_ATTRIBUTES);
  // A command line in quotes as a whole is a program whose path holds blanks.
  EXPECT_EQ(Run("[AddItem(\"C:\\My App\\a.exe\",Quoted)]"), win::DdeAck::Done);
  const win::ShellLink quoted = win::LoadShellLink(std::string(kPrograms) + "\\Sona\\Quoted.lnk");
  EXPECT_EQ(quoted.path, "C:\\My App\\a.exe");
  EXPECT_EQ(quoted.arguments, "");
  EXPECT_EQ(Run("[DeleteGroup(Sona)]"), win::DdeAck::Done);
  EXPECT_FALSE(win::PathIsDirectory(std::string(kPrograms) + "\\Sona"));
  // The deleted group was current: there is nowhere to add to.
  EXPECT_EQ(Run("[AddItem(c.exe)]"), win::DdeAck::Rejected);
}

TEST_F(ProgmanServerTest, CommandsThatCannotBeCarriedOutAreRejected) {
  PointShellFolders();
  ASSERT_EQ(Run("[CreateGroup(Sona)][AddItem(a.exe,A)]"), win::DdeAck::Done);
  // Besides unknown commands and missing names, the table covers number limits: ShowGroup takes 8
  // but not 9, and 70000 does not fit the 16 bits of a hot key.
  const char* const rejected[] = {
      "[Frobnicate(Sona)]",
      "[ShowGroup(Missing,8)]",
      "[ShowGroup(Sona,9)]",
      "[ShowGroup(Sona)]",
      "[AddItem()]",
      "[AddItem(x.exe,X,,notanumber)]",
      "[AddItem(x.exe,X,,0,,,,70000)]",
      "[DeleteItem(Missing)]",
      "[CreateGroup(Sona,x,2)]",
      "[CreateGroup(Sona",
  };
  for (const char* macro : rejected) {
    SCOPED_TRACE(macro);
    EXPECT_EQ(Run(macro), win::DdeAck::Rejected);
  }
  // A macro stops at its first failing command.
  EXPECT_EQ(Run("[CreateGroup(Later)][ShowGroup(Missing,1)][CreateGroup(Never)]"), win::DdeAck::Rejected);
  // What ran before the failure is not undone, so Later stays.
  EXPECT_TRUE(win::PathIsDirectory(std::string(kPrograms) + "\\Later"));
  EXPECT_FALSE(win::PathIsDirectory(std::string(kPrograms) + "\\Never"));
}

TEST_F(ProgmanServerTest, NamesNeverLeaveTheProgramsFolder) {
  PointShellFolders();
  ASSERT_TRUE(win::MakeSureDirectoryPathExists("C:\\users\\Public\\Keep"));
  ASSERT_EQ(Run("[CreateGroup(Sona)]"), win::DdeAck::Done);
  const char* const refused[] = {
      "[CreateGroup(\"..\\Escaped\")]",  "[CreateGroup(..)]",
      "[CreateGroup(\"a\\b\")]",         "[CreateGroup(\"C:\\Evil\")]",
      "[CreateGroup(\"a/b\")]",          "[DeleteGroup(..)]",
      "[DeleteGroup(\"..\\..\\Keep\")]", "[AddItem(x.exe,\"..\\..\\x\")]",
      "[AddItem(x.exe,\"a:b\")]",        "[DeleteItem(\"..\\Sona\")]",
  };
  for (const char* macro : refused) {
    SCOPED_TRACE(macro);
    EXPECT_EQ(Run(macro), win::DdeAck::Rejected);
  }
  EXPECT_EQ(Reply(".."), "<none>");
  EXPECT_FALSE(win::PathIsDirectory("C:\\users\\Public\\Escaped"));
  EXPECT_FALSE(win::PathIsDirectory("C:\\Evil"));
  EXPECT_TRUE(win::PathIsDirectory("C:\\users\\Public\\Keep"));
  EXPECT_TRUE(win::PathIsDirectory(std::string(kPrograms) + "\\Sona"));
}

TEST_F(ProgmanServerTest, UnreadableHivesRejectTheCommand) {
  // Forgetting the loaded registry makes the next command read the damaged files instead of values
  // already in memory.
  win::ResetRegistry();
  sonabird::test::WriteAll(prefix_.root() / "user.reg", "WINE REGISTRY Version 2\n[A]\n\"b\"=wat:1\n");
  sonabird::test::WriteAll(prefix_.root() / "system.reg", "not a registry file\n");
  EXPECT_EQ(Run("[CreateGroup(Sona)]"), win::DdeAck::Rejected);
  EXPECT_EQ(Run("[CreateGroup(Sona,1)]"), win::DdeAck::Rejected);
}

TEST_F(ProgmanServerTest, ExitEndsTheConversationOnly) {
  EXPECT_EQ(Run("[ExitProgman(1)]"), win::DdeAck::Done);
  // NotSent, unlike Rejected, says that the conversation has ended, not that the command was bad.
  EXPECT_EQ(Run("[CreateGroup(Sona)]"), win::DdeAck::NotSent);
  EXPECT_EQ(Reply("Groups"), "<none>");
  auto again = win::ConnectProgramManager("PROGMAN");
  EXPECT_EQ(again->Execute("[CreateGroup(Sona)]"), win::DdeAck::Done);
}

TEST_F(ProgmanServerTest, UnreadableLinksAreNoItems) {
  PointShellFolders();
  ASSERT_EQ(Run("[CreateGroup(Sona)][AddItem(a.exe,A)]"), win::DdeAck::Done);
  // Neither file may show in the count or the lines: Broken.lnk has the right ending but no link
  // inside, and notes.txt is no .lnk at all.
  sonabird::test::WriteAll(prefix_.driveC() / "users" / "Public" / "Programs" / "Sona" / "Broken.lnk", "junk");
  sonabird::test::WriteAll(prefix_.driveC() / "users" / "Public" / "Programs" / "Sona" / "notes.txt", "text");
  EXPECT_EQ(Reply("Sona"),
            "\"Sona\",\"C:\\users\\Public\\Programs\\Sona\",1\r\n\"A\",\"a.exe\",\"\",\"\",0,0,0,0,0\r\n");
}

}  // namespace
