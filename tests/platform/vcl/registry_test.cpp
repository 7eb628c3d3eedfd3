/*
 * Exercises TRegistry on a registry kept in files under a temporary prefix: path handling, typed
 * values, refused access, tree deletion, flushing and a damaged hive. A TRegistry object carries a
 * root key and a current key; OpenKey moves the current key, and relative paths and value names
 * are resolved against it, so the order of opens in each test matters. Failures come in two forms,
 * a false result from most key operations and an ERegistryException from failed typed reads,
 * refused writes and an unreadable hive.
 */
#include "platform/vcl/registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/win/registry.h"
#include "support/temp_prefix.h"

namespace fs = std::filesystem;

namespace {

using sonabird::test::PrefixTest;
using vcl::TRegistry;

class TRegistryTest : public PrefixTest {
 protected:
  // Text of the hive that holds HKEY_LOCAL_MACHINE as it stands on disk, which lets a test tell
  // flushed values from those still in memory.
  std::string SystemReg() const { return win::testing::HiveFileWithJournal(prefix_.root() / "system.reg"); }
};

TEST_F(TRegistryTest, PathsAreAbsoluteWithBackslashElseRelative) {
  TRegistry reg;
  reg.SetRootKey(win::HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenKey("\\Software\\Quorvane", true));
  EXPECT_EQ(reg.CurrentPath(), "Software\\Quorvane");
  // With no leading backslash the path is added to the current key, while CurrentPath itself is
  // reported without one.
  ASSERT_TRUE(reg.OpenKey("Sonabird\\Settings", true));
  EXPECT_EQ(reg.CurrentPath(), "Software\\Quorvane\\Sonabird\\Settings");
  reg.WriteString("Where", "deep");
  EXPECT_TRUE(reg.KeyExists("\\Software\\Quorvane\\Sonabird"));
  EXPECT_FALSE(reg.KeyExists("Sonabird"));  // relative to ...\Settings
  // The key is found regardless of case, and CurrentPath then repeats the spelling of this call,
  // not the one used at creation.
  ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\quorvane", false));
  EXPECT_EQ(reg.CurrentPath(), "SOFTWARE\\quorvane");
  EXPECT_FALSE(reg.OpenKey("Missing", false));
  EXPECT_EQ(reg.CurrentPath(), "SOFTWARE\\quorvane");  // a failed open keeps the key
  ASSERT_TRUE(reg.OpenKey("Sonabird\\Settings", false));
  EXPECT_EQ(reg.ReadString("WHERE"), "deep");
  reg.CloseKey();
  EXPECT_EQ(reg.CurrentKey(), 0u);
  EXPECT_EQ(reg.CurrentPath(), "");
}

TEST_F(TRegistryTest, TypedReadsAndWrites) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\Software\\Types", true));
  reg.WriteString("Text", "caf\xe9");
  reg.WriteExpandString("Expand", "%TEMP%\\x");
  reg.WriteInteger("Int", -42);
  reg.WriteString("Short", "abc");
  // The zero in the middle and the 255 would expose code that treats the data as text.
  const unsigned char blob[] = {1, 2, 3, 0, 255};
  reg.WriteBinaryData("Blob", blob, sizeof blob);

  EXPECT_EQ(reg.ReadString("Text"), "caf\xe9");
  EXPECT_EQ(reg.ReadString("Expand"), "%TEMP%\\x");
  EXPECT_EQ(reg.GetDataType("Expand"), vcl::TRegDataType::rdExpandString);
  EXPECT_EQ(reg.ReadInteger("Int"), -42);
  unsigned char back[8] = {};
  // The buffer has 8 bytes; the result is the number stored, 5, not the buffer size.
  EXPECT_EQ(reg.ReadBinaryData("Blob", back, sizeof back), 5);
  EXPECT_EQ(0, std::memcmp(back, blob, sizeof blob));
  // A missing value is no error for these calls: the string is empty, the binary read gives 0
  // bytes and the size is -1. Only the integer read raises, as the table below shows.
  EXPECT_EQ(reg.ReadString("Missing"), "");
  EXPECT_EQ(reg.ReadBinaryData("Missing", back, sizeof back), 0);
  EXPECT_EQ(reg.GetDataSize("Missing"), -1);
  // Names come back in alphabetical order, not in the order they were written.
  EXPECT_EQ(reg.GetValueNames(), (std::vector<std::string>{"Blob", "Expand", "Int", "Short", "Text"}));

  // The message depends on size as well as type. The string abc with its terminator takes 4 bytes,
  // fits an integer and fails on type, while %TEMP%\x needs 9 and fails in the read itself. Blob
  // in a 2-byte buffer reports the type message although its type is right.
  struct Case {
    const char* what;
    std::function<void()> call;
    const char* message;
  } cases[] = {
      {"string read of an integer", [&] { reg.ReadString("Int"); }, "Invalid data type for 'Int'"},
      {"integer read of a short string", [&] { reg.ReadInteger("Short"); }, "Invalid data type for 'Short'"},
      {"integer read of a long string", [&] { reg.ReadInteger("Expand"); }, "Failed to get data for 'Expand'"},
      {"integer read of nothing", [&] { reg.ReadInteger("Missing"); }, "Failed to get data for 'Missing'"},
      {"binary read of a string", [&] { reg.ReadBinaryData("Text", back, sizeof back); },
       "Invalid data type for 'Text'"},
      {"binary read into a short buffer", [&] { reg.ReadBinaryData("Blob", back, 2); }, "Invalid data type for 'Blob'"},
  };
  for (const auto& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << c.what;
    } catch (const vcl::ERegistryException& e) {
      EXPECT_EQ(e.Message(), c.message) << c.what;
    }
  }
}

TEST_F(TRegistryTest, RefusedWriteRaises) {
  TRegistry reg;
  reg.SetRootKey(win::HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenKey("\\Software\\Locked", true));
  // Access is refused only after the key is open, so the write below fails on a key that was
  // opened with success.
  win::testing::RefuseKey("HKLM\\Software\\Locked");
  EXPECT_FALSE(reg.OpenKey("Below", true));
  try {
    reg.WriteString("Name", "x");
    ADD_FAILURE();
  } catch (const vcl::ERegistryException& e) {
    EXPECT_EQ(e.Message(), "Failed to set data for 'Name'");
  }
  reg.CloseKey();
  EXPECT_FALSE(reg.OpenKey("\\Software\\Locked", false));  // full access is refused
  EXPECT_TRUE(reg.OpenKeyReadOnly("\\Software\\Locked"));
  // OpenKeyReadOnly does not change the access kept for later opens.
  EXPECT_EQ(reg.Access(), win::KEY_ALL_ACCESS);
}

TEST_F(TRegistryTest, DeleteKeyTakesTheWholeTree) {
  TRegistry reg;
  for (const char* k : {"\\Software\\Tree\\A\\A1", "\\Software\\Tree\\A\\A2", "\\Software\\Tree\\B"}) {
    // The paths are absolute, so each pass is independent of the key left open by the one before,
    // and missing parents are created on the way.
    ASSERT_TRUE(reg.OpenKey(k, true));
    reg.WriteInteger("v", 1);
  }
  ASSERT_TRUE(reg.OpenKey("\\Software\\Tree", false));
  EXPECT_EQ(reg.GetKeyNames(), (std::vector<std::string>{"A", "B"}));
  EXPECT_TRUE(reg.HasSubKeys());
  // A still has the subkeys A1 and A2, so this passes only if deletion goes down the tree.
  EXPECT_TRUE(reg.DeleteKey("A"));
  EXPECT_EQ(reg.GetKeyNames(), (std::vector<std::string>{"B"}));
  EXPECT_TRUE(reg.DeleteValue("missing") == false);
  // Closed first, so that the tree is not deleted from under the current key.
  reg.CloseKey();
  EXPECT_TRUE(reg.DeleteKey("\\Software\\Tree"));
  EXPECT_FALSE(reg.KeyExists("\\Software\\Tree"));
  // Deleting a key that is already gone gives false and does not raise.
  EXPECT_FALSE(reg.DeleteKey("\\Software\\Tree"));
}

TEST_F(TRegistryTest, CloseWithoutLazyWriteFlushes) {
  TRegistry reg;
  reg.SetRootKey(win::HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenKey("\\Software\\Lazy", true));
  reg.WriteString("Now", "1");
  reg.CloseKey();
  EXPECT_EQ(SystemReg().find("\"Now\"=\"1\""), std::string::npos);  // lazily kept in memory
  // From here CloseKey must bring the hive file up to date. The setting is changed between two
  // opens of the same key, so only the second close is affected.
  reg.SetLazyWrite(false);
  ASSERT_TRUE(reg.OpenKey("\\Software\\Lazy", false));
  reg.WriteString("Later", "2");
  reg.CloseKey();
  EXPECT_NE(SystemReg().find("\"Later\"=\"2\""), std::string::npos);
}

TEST_F(TRegistryTest, BrokenHiveRaisesWithFileAndLine) {
  sonabird::test::WriteAll(prefix_.root() / "system.reg", "WINE REGISTRY Version 2\n\n[A]\nbroken\n");
  TRegistry reg;
  reg.SetRootKey(win::HKEY_LOCAL_MACHINE);
  try {
    reg.OpenKey("\\Software", false);
    ADD_FAILURE();
  } catch (const vcl::ERegistryException& e) {
    EXPECT_NE(e.Message().find("system.reg:4"), std::string::npos) << e.Message();
  }
}

}  // namespace
