/*
 * Checks the registry helpers: reads that fall back to a default, writes that raise their own
 * error, tree deletion, RunOnce entries, and the moment at which values reach the disk. The tests
 * write through the helpers, then look either through the registry or straight into the hive file
 * and its journal. Hooks switch on refused keys and failing writes. Where a test needs a key to
 * exist, it writes the key before refusing it.
 */
#include "foundation/routines_Registry.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/win/atomic_file.h"
#include "platform/win/registry.h"
#include "support/temp_prefix.h"

namespace {

using namespace foundation;
using sonabird::test::PrefixTest;

class RoutinesRegistryTest : public PrefixTest {
 protected:
  // Reads the local machine hive from its file together with the journal, so it shows what has
  // been written out, not what the registry holds in memory. Values of the current user are found
  // in user.reg instead.
  std::string SystemRegOnDisk() const { return win::testing::HiveFileWithJournal(prefix_.root() / "system.reg"); }
  // The default doubles as a marker: getting it back means that the value is missing or is not a
  // string.
  static std::string Read(TRootKeys root, const std::string& key, const std::string& ident) {
    std::string value;
    ReadRegString(root, key, ident, value, "<default>");
    return value;
  }
};

TEST(HKeyToRootKey, Table) {
  struct Case {
    win::HKEY key;
    TRootKeys want;
  } cases[] = {
      {win::HKEY_CLASSES_ROOT, hkClassesRoot},   {win::HKEY_CURRENT_CONFIG, hkCurrentConfig},
      {win::HKEY_CURRENT_USER, hkCurrentUser},   {win::HKEY_DYN_DATA, hkDynData},
      {win::HKEY_LOCAL_MACHINE, hkLocalMachine}, {win::HKEY_USERS, hkUsers},
      {win::HKEY_PERFORMANCE_DATA, hkDynData},   {0x1234, hkDynData},
  };
  // A handle without a counterpart in the enumeration, such as HKEY_PERFORMANCE_DATA or 0x1234,
  // yields the default passed as second argument.
  for (const auto& c : cases) EXPECT_EQ(HKeyToRootKey(c.key, hkDynData), c.want) << std::hex << c.key;
}

TEST_F(RoutinesRegistryTest, SetRootKeyIgnoresValuesOutsideTheEnumeration) {
  vcl::TRegistry reg;
  SetRootKey(reg, hkLocalMachine);
  EXPECT_EQ(reg.RootKey(), win::HKEY_LOCAL_MACHINE);
  // 42 names no root key, so the call must leave the root chosen before it in place.
  SetRootKey(reg, static_cast<TRootKeys>(42));
  EXPECT_EQ(reg.RootKey(), win::HKEY_LOCAL_MACHINE);
}

TEST_F(RoutinesRegistryTest, WritesCreateTheKeyAndReadsFallBack) {
  // Neither the key nor its parents are created beforehand; the write has to do that.
  WriteRegString(hkLocalMachine, "\\SOFTWARE\\Kestrine\\Install\\Install1", "Path", "C:\\Program Files\\Sonabird");
  WriteRegInteger(hkLocalMachine, "\\SOFTWARE\\Kestrine\\Install\\Install1", "Size", 1234);
  struct Case {
    const char* key;
    const char* ident;
    const char* want;
  } cases[] = {
      {"\\SOFTWARE\\Kestrine\\Install\\Install1", "Path", "C:\\Program Files\\Sonabird"},
      {"\\software\\kestrine\\install\\INSTALL1", "PATH", "C:\\Program Files\\Sonabird"},
      {"\\SOFTWARE\\Kestrine\\Install\\Install1", "Size", "<default>"},  // an integer
      {"\\SOFTWARE\\Kestrine\\Install\\Install1", "Missing", "<default>"},
      {"\\SOFTWARE\\Kestrine\\Nothing", "Path", "<default>"},
  };
  // Key and value names are found whatever their case. A value of the wrong type counts as
  // missing: the integer "Size" read as a string gives the default.
  for (const auto& c : cases) EXPECT_EQ(Read(hkLocalMachine, c.key, c.ident), c.want) << c.key << " " << c.ident;
  EXPECT_EQ(ReadRegInteger(hkLocalMachine, "\\SOFTWARE\\Kestrine\\Install\\Install1", "Size", -1), 1234);
  // The type rule holds the other way round too: the string "Path" read as an integer gives -1.
  EXPECT_EQ(ReadRegInteger(hkLocalMachine, "\\SOFTWARE\\Kestrine\\Install\\Install1", "Path", -1), -1);
  EXPECT_EQ(ReadRegInteger(hkLocalMachine, "\\SOFTWARE\\Kestrine\\Nothing", "Size", -1), -1);
  // A refused key can still be read.
  win::testing::RefuseKey("HKLM\\SOFTWARE\\Kestrine");
  EXPECT_EQ(Read(hkLocalMachine, "\\SOFTWARE\\Kestrine\\Install\\Install1", "Path"), "C:\\Program Files\\Sonabird");
}

TEST_F(RoutinesRegistryTest, RefusedWritesRaiseTheirMessages) {
  // The refusal also covers keys below the named one, so creating the subkey K fails.
  win::testing::RefuseKey("HKEY_LOCAL_MACHINE\\Software\\Refused");
  // This write must come before the refusal of the same key, since the third case needs a key that
  // exists and then refuses a new value.
  WriteRegString(hkCurrentUser, "\\Software\\Open", "x", "1");
  win::testing::RefuseKey("HKCU\\Software\\Open");
  struct Case {
    const char* what;
    std::function<void()> call;
    const char* message;
  } cases[] = {
      {"string, key not creatable", [] { WriteRegString(hkLocalMachine, "\\Software\\Refused\\K", "Ident", "Val"); },
       "Cannot install into registry. Key: \\Software\\Refused\\K Ident: Ident Value Val"},
      {"integer, key not creatable", [] { WriteRegInteger(hkLocalMachine, "\\Software\\Refused\\K", "Ident", 5); },
       "\\Software\\Refused\\K"},
      {"string, existing key refused", [] { WriteRegString(hkCurrentUser, "\\Software\\Open", "x", "2"); },
       "Cannot install into registry. Key: \\Software\\Open Ident: x Value 2"},
  };
  for (const auto& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << c.what;
    } catch (const EIRCannotWriteValue& e) {
      // The two string cases expect key, ident and value in the message, whereas the integer case
      // expects the key alone.
      EXPECT_EQ(e.Message(), c.message) << c.what;
    }
  }
}

TEST_F(RoutinesRegistryTest, DeleteRegKeyTreeRemovesEveryLevel) {
  for (const char* k : {"\\Software\\Tree\\A\\A1", "\\Software\\Tree\\A\\A2\\Deep", "\\Software\\Tree\\B"})
    WriteRegString(hkLocalMachine, k, "v", "1");
  // The sibling's name begins with the deleted key's name, so a deletion that matched by plain
  // text prefix would take it too.
  WriteRegString(hkLocalMachine, "\\Software\\TreeSibling", "v", "1");
  DeleteRegKeyTree(hkLocalMachine, "\\Software\\Tree");
  vcl::TRegistry reg;
  reg.SetRootKey(win::HKEY_LOCAL_MACHINE);
  EXPECT_FALSE(reg.KeyExists("\\Software\\Tree"));
  EXPECT_TRUE(reg.KeyExists("\\Software\\TreeSibling"));
  DeleteRegKeyTree(hkLocalMachine, "\\Software\\Tree");  // missing: nothing happens
}

TEST_F(RoutinesRegistryTest, DeleteRegKeyTreeKeepsWhatIsRefusedAndGoesOn) {
  for (const char* k : {"\\Software\\Tree\\A\\Locked", "\\Software\\Tree\\A\\Free", "\\Software\\Tree\\B"})
    WriteRegString(hkLocalMachine, k, "v", "1");
  // Locked lies two levels below the deleted key, so the refusal is met in the middle of the
  // recursion.
  win::testing::RefuseKey("HKLM\\Software\\Tree\\A\\Locked");
  DeleteRegKeyTree(hkLocalMachine, "\\Software\\Tree");
  vcl::TRegistry reg;
  reg.SetRootKey(win::HKEY_LOCAL_MACHINE);
  // Locked can only survive along with its parents, so A and Tree stay as well. Its neighbour Free
  // and the separate branch B must still go, which shows that the refusal does not stop the
  // deletion.
  EXPECT_TRUE(reg.KeyExists("\\Software\\Tree\\A\\Locked"));
  EXPECT_FALSE(reg.KeyExists("\\Software\\Tree\\A\\Free"));
  EXPECT_FALSE(reg.KeyExists("\\Software\\Tree\\B"));
}

// Each routine writes one value and closes; what it did is on disk when it returns, so a
// crash later in the installation loses nothing.
TEST_F(RoutinesRegistryTest, EachRoutineReachesTheDiskBeforeItReturns) {
  const std::string key = "\\Software\\Kestrine\\Install\\Install1";
  // A null present or absent means that this side is not checked for the row.
  struct Case {
    const char* what;
    std::function<void()> call;
    std::string file;
    const char* present;  // on disk afterwards
    const char* absent;   // gone from disk afterwards
  } cases[] = {
      {"string", [&] { WriteRegString(hkLocalMachine, key, "Path", "C:\\Sona"); }, "system.reg",
       "\"Path\"=\"C:\\\\Sona\"", nullptr},
      {"integer", [&] { WriteRegInteger(hkCurrentUser, key, "Size", 42); }, "user.reg", "\"Size\"=dword:0000002a",
       nullptr},
      {"tree", [&] { DeleteRegKeyTree(hkLocalMachine, "\\Software\\Kestrine"); }, "system.reg", nullptr, "Kestrine"},
      {"class library, lazy write off",
       [] {
         vcl::TRegistry reg;
         reg.SetRootKey(win::HKEY_LOCAL_MACHINE);
         reg.SetLazyWrite(false);
         // ASSERT_TRUE returns from the enclosing function, here only the lambda, and needs that
         // function to return void.
         ASSERT_TRUE(reg.OpenKey("\\Software\\Closed", true));
         reg.WriteString("Now", "yes");
         reg.CloseKey();
       },
       "system.reg", "\"Now\"=\"yes\"", nullptr},
  };
  // The rows run in order on the same hives: the tree row deletes the key that the string row
  // wrote, so no "Kestrine" may remain in system.reg. The hive text doubles backslashes and writes
  // integers as eight hex digits, hence 42 as 0000002a.
  for (const auto& c : cases) {
    c.call();
    const std::string onDisk = win::testing::HiveFileWithJournal(prefix_.root() / c.file);
    if (c.present) {
      EXPECT_NE(onDisk.find(c.present), std::string::npos) << c.what;
    }
    if (c.absent) {
      EXPECT_EQ(onDisk.find(c.absent), std::string::npos) << c.what;
    }
  }
  // A write that cannot reach the disk is a failed write.
  win::testing::FailHiveWrites(true);
  // The key already exists from earlier rows or can be created, so what fails here is the writing
  // to disk, and it surfaces as the same exception as a refused key.
  EXPECT_THROW(WriteRegString(hkLocalMachine, key, "Path", "C:\\Other"), EIRCannotWriteValue);
  EXPECT_THROW(WriteRegInteger(hkLocalMachine, key, "Size", 1), EIRCannotWriteValue);
  // Its message names the value and the cause, as the system gave it.
  win::testing::FailHiveWrites(true, EIO);
  try {
    WriteRegString(hkLocalMachine, key, "Path", "C:\\Other");
    ADD_FAILURE() << "no error";
  } catch (const EIRCannotWriteValue& e) {
    const std::string message = e.what();
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    // The cause follows the value after a colon.
    EXPECT_EQ(message.rfind("Cannot install into registry. Key: " + key + " Ident: Path Value C:\\Other: ", 0), 0u)
        << message;
    EXPECT_NE(message.find("system.reg.journal: cannot write the registry journal: Input/output error"),
              std::string::npos)
        << message;
  }
  // The failure lasts until it is switched off.
  win::testing::FailHiveWrites(false);
}

// Inside a run the values still reach the hive's journal at once, so a killed program loses
// none of them; the wait for the disk comes once, when the outermost run ends.
TEST_F(RoutinesRegistryTest, InsideARunTheWritesReachTheFileAtOnceAndTheDiskOnce) {
  const std::string key = "\\Software\\Kestrine\\Install\\Install1";
  // Only differences from this count are compared, so syncs made before the test do not matter.
  const int before = win::testing::SyncCount();
  {
    // The run lasts as long as this object; leaving the block ends it.
    const win::TDeferredSync run;
    {
      // Ending a nested run must not sync, because the outer one is still open.
      const win::TDeferredSync inner;
      WriteRegString(hkLocalMachine, key, "Path", "C:\\Sona");
    }
    WriteRegInteger(hkCurrentUser, key, "Size", 42);
    EXPECT_TRUE(AddRunOnce("KestrineUnfinished", "C:\\setup.exe -r", true));
    EXPECT_NE(SystemRegOnDisk().find("\"Path\"=\"C:\\\\Sona\""), std::string::npos);
    EXPECT_NE(SystemRegOnDisk().find("\"KestrineUnfinished\"="), std::string::npos);
    EXPECT_NE(win::testing::HiveFileWithJournal(prefix_.root() / "user.reg").find("\"Size\"=dword:0000002a"),
              std::string::npos);
    // Three writes to two hives have reached their journals by now, yet none of them has waited
    // for the disk.
    EXPECT_EQ(win::testing::SyncCount(), before);
  }
  // Both hives live in the prefix's folder: one sync of its file system.
  EXPECT_EQ(win::testing::SyncCount(), before + 1);
  WriteRegString(hkLocalMachine, key, "After", "yes");
  EXPECT_EQ(win::testing::SyncCount(), before + 2) << "a write outside a run waits for its journal";
}

TEST_F(RoutinesRegistryTest, AddRunOnceFindsAFreeNameAndFlushesAtOnce) {
  // With the bare name and suffix 1 taken, the next free name is KestrineUnfinished2.
  WriteRegString(hkLocalMachine, RunOnceKey, "KestrineUnfinished", "old");
  WriteRegString(hkLocalMachine, RunOnceKey, "KestrineUnfinished1", "old1");
  EXPECT_TRUE(AddRunOnce("KestrineUnfinished", "C:\\setup.exe -r", true));
  EXPECT_EQ(Read(hkLocalMachine, RunOnceKey, "KestrineUnfinished2"), "C:\\setup.exe -r");
  EXPECT_NE(SystemRegOnDisk().find("\"KestrineUnfinished2\"=\"C:\\\\setup.exe -r\""), std::string::npos);

  // With false as the last argument no free name is sought: the existing entry "old" is
  // overwritten and no further name appears.
  EXPECT_TRUE(AddRunOnce("KestrineUnfinished", "new", false));
  EXPECT_EQ(Read(hkLocalMachine, RunOnceKey, "KestrineUnfinished"), "new");
  EXPECT_EQ(Read(hkLocalMachine, RunOnceKey, "KestrineUnfinished3"), "<default>");
}

TEST_F(RoutinesRegistryTest, AddRunOnceAnswersFalseWhenNothingReachesTheDisk) {
  win::testing::FailHiveWrites(true);
  // AddRunOnce reports failure through its result, where WriteRegString raises
  // EIRCannotWriteValue.
  EXPECT_FALSE(AddRunOnce("FixInstall", "x", true));
  // Writes must work again here, so that the second false can come only from the refused key.
  win::testing::FailHiveWrites(false);
  win::testing::RefuseKey("HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce");
  EXPECT_FALSE(AddRunOnce("FixInstall", "x", true));
}

}  // namespace
