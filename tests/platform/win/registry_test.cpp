/*
 * Checks the registry store from both ends: through the win:: calls, and through the text of
 * system.reg, user.reg and userdef.reg in a temporary prefix. RegFlushKey puts changes into a
 * journal beside the hive, while FlushRegistry folds them into the hive file and removes the
 * journal. The store is process-wide and loads a hive at its first use, so tests call
 * ResetRegistry before planting a file and again before checking what disk holds. Child processes
 * that kill themselves supply the crashes, and hooks in win::testing replace Wine's server, its
 * importer and failing writes. QueryString, SetString and Dump carry most of the traffic between
 * the tests and the calls.
 */
#include "platform/win/registry.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <tuple>
#include <vector>

#include "platform/win/programs.h"
#include "platform/win/registry_journal.h"
#include "platform/win/wine_server.h"
#include "support/temp_prefix.h"

namespace fs = std::filesystem;

namespace {

using sonabird::test::PrefixTest;

// A system.reg as Wine writes it: escapes, \x for non-ASCII, wrapped hex, str(2) and
// str(7), default values, a link, a class, an empty leaf and deep keys.
constexpr const char* kSystemReg = R"(WINE REGISTRY Version 2
;; All keys relative to \\Machine

#arch=win32

[Software\\Classes\\.txt] 1700000000
#time=1da1747c66d0000
@="txtfile"
"Content Type"="text/plain"

[Software\\Classes\\txtfile\\shell\\open\\command] 1700000000
#time=1da1747c66d0000
@=str(2):"%SystemRoot%\\system32\\NOTEPAD.EXE %1"

[Software\\Microsoft\\Windows\\CurrentVersion] 1700000000
#time=1da1747c66d0000
"CommonFilesDir"="C:\\Program Files\\Common Files"
"ProgramFilesDir"="C:\\Program Files"
"VersionNumber"="4.10.2222"

[Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders] 1700000000
#time=1da1747c66d0000
"Common AppData"="C:\\ProgramData"
"Common Programs"="C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs"
"Common Start Menu"="C:\\ProgramData\\Microsoft\\Windows\\Start Menu"
"Common Startup"="C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Startup"

[Software\\Quorvane\\Classy] 1700000000
#time=1da1747c66d0000
#class="Shell"
"Name"="x"

[Software\\Quorvane\\Deep\\Er\\And\\Deeper\\Still] 1700000000
#time=1da1747c66d0000
"Binary"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,\
  16,17,18,19,1a,1b,1c,1d,1e,1f,20
"Count"=dword:0000002a
"Escapes"="tab\there \"quoted\" back\\slash\nnew line"
"Multi"=str(7):"first\0second\0"
"MultiHex"=hex(7):66,00,00
"None"=hex(0):
"Qword"=hex(b):01,00,00,00,00,00,00,00
"Unicode \x00fcber"="M\xfcller \x20ac caf\xe9 \x00e9a \x263a"
"Unterminated"=hex(1):41,00,42,00

[Software\\Quorvane\\Empty] 1700000000
#time=1da1747c66d0000

[System\\ControlSet001\\Control\\Session Manager] 1700000000
#time=1da1747c66d0000
"ProtectionMode"=dword:00000001

[System\\CurrentControlSet] 1700000000
#time=1da1747c66d0000
#link
"SymbolicLinkValue"=hex(6):5c,00,52,00,65,00,67,00,69,00,73,00,74,00,72,00,79,\
  00,5c,00,4d,00,61,00,63,00,68,00,69,00,6e,00,65,00,5c,00,53,00,79,00,73,00,\
  74,00,65,00,6d,00,5c,00,43,00,6f,00,6e,00,74,00,72,00,6f,00,6c,00,53,00,65,\
  00,74,00,30,00,30,00,31,00
)";

// The SID here differs from S-1-5-21-0-0-0-1000, which the store uses when a header names none, so
// a test can tell whether the name was taken from the file. Version win98 likewise differs from
// the win10 that a fresh prefix is seeded with.
constexpr const char* kUserReg = R"(WINE REGISTRY Version 2
;; All keys relative to \\User\\S-1-5-21-1111-2222-3333-1000

#arch=win32

[Software\\Wine] 1700000000
#time=1da1747c66d0000
"Version"="win98"
)";

using sonabird::test::ReadAll;
using sonabird::test::WriteAll;

using Values = std::map<std::string, std::pair<std::uint32_t, std::vector<std::uint8_t>>>;
using Tree = std::map<std::string, Values>;

// Every key and value below a key, through the calls alone.
void Dump(win::HKEY key, const std::string& path, Tree& tree, bool followLinks = false) {
  // Indexing the map makes an entry even for a key without values, so an empty key takes part when
  // two trees are compared.
  Values& values = tree[path];
  std::string name;
  // Null type, data and size ask for the name alone; the loop ends at the first index that does
  // not answer 0. Nothing may be added or deleted below the key meanwhile, as the indexes would
  // shift.
  for (std::uint32_t i = 0; win::RegEnumValue(key, i, name, nullptr, nullptr, nullptr) == 0; ++i) {
    std::uint32_t type = 0, size = 0;
    // Asks for the size first and fetches the bytes with a second call. A failed ASSERT leaves
    // this call of Dump only, so the caller goes on with a partial tree.
    ASSERT_EQ(win::RegEnumValue(key, i, name, &type, nullptr, &size), 0);
    std::vector<std::uint8_t> data(size);
    ASSERT_EQ(win::RegEnumValue(key, i, name, &type, data.data(), &size), 0);
    values[name] = {type, data};
  }
  for (std::uint32_t i = 0; win::RegEnumKeyEx(key, i, name) == 0; ++i) {
    win::HKEY sub = 0;
    // By default a link is opened as itself, so CurrentControlSet shows up with its own link value
    // and not as a second copy of the key it points to. With followLinks the option is 0 and the
    // target is walked instead.
    ASSERT_EQ(
        win::RegOpenKeyEx(key, name, followLinks ? 0u : std::uint32_t{win::REG_OPTION_OPEN_LINK}, win::KEY_READ, &sub),
        0);
    // Paths grow from the start path with a backslash before each name: from "" the key Software
    // becomes "\Software", which is why keys looked up in such a tree begin with a backslash.
    Dump(sub, path + "\\" + name, tree, followLinks);
    win::RegCloseKey(sub);
  }
}

// Returns the raw bytes of a value up to the first NUL, whatever its type, or "<no key>" or "<no
// value>". Any failure to open counts as no key, an unreadable hive included. Numbers come out as
// their little-endian bytes: dword 42 is 2a 00 00 00 and reads as "*".
std::string QueryString(win::HKEY root, const std::string& key, const std::string& name) {
  win::HKEY h = 0;
  if (win::RegOpenKeyEx(root, key, 0, win::KEY_READ, &h) != 0) return "<no key>";
  std::uint32_t type = 0, size = 0;
  std::string out = "<no value>";
  if (win::RegQueryValueEx(h, name, &type, nullptr, &size) == 0) {
    out.assign(size, '\0');
    win::RegQueryValueEx(h, name, &type, out.data(), &size);
    // Cuts at the first NUL, which drops the terminator of a text; a value without any NUL keeps
    // its full size.
    out.resize(out.find('\0') == std::string::npos ? size : out.find('\0'));
  }
  win::RegCloseKey(h);
  return out;
}

// Creates the key if it is missing, sets one value and closes the handle again. The result is that
// of the first call that failed, so a refused create is seen by the caller. The size passed counts
// the terminating NUL.
win::LSTATUS SetString(win::HKEY root, const std::string& key, const std::string& name, const std::string& value,
                       std::uint32_t type = win::REG_SZ) {
  win::HKEY h = 0;
  if (auto rc = win::RegCreateKeyEx(root, key, 0, win::KEY_ALL_ACCESS, &h); rc != 0) return rc;
  auto rc = win::RegSetValueEx(h, name, type, value.c_str(), static_cast<std::uint32_t>(value.size() + 1));
  win::RegCloseKey(h);
  return rc;
}

// Flushes through one root, which leaves the change in that hive's journal. The hive file itself
// changes at win::FlushRegistry or at a later load.
win::LSTATUS Flush(win::HKEY root) { return win::RegFlushKey(root); }

// Names of the regular files directly in dir. They are sorted because directory_iterator promises
// no order, and two listings are compared as whole vectors.
std::vector<std::string> FilesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file()) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Adds the paths of the two main hive files to the prefix fixture; tests plant and read these
// files behind the store's back.
class RegistryTest : public PrefixTest {
 protected:
  fs::path SystemReg() const { return prefix_.root() / "system.reg"; }
  fs::path UserReg() const { return prefix_.root() / "user.reg"; }
};

// Reads the fixture through the calls and checks each escape and type form against the bytes a
// program would get.
TEST_F(RegistryTest, WineFileIsReadAsWritten) {
  WriteAll(SystemReg(), kSystemReg);
  const std::string deep = "Software\\Quorvane\\Deep\\Er\\And\\Deeper\\Still";
  EXPECT_EQ(QueryString(win::HKEY_LOCAL_MACHINE, deep, "Escapes"), "tab\there \"quoted\" back\\slash\nnew line");
  // The name is given with a capital U umlaut and BER, so the match ignores case beyond ASCII. In
  // the file \x20ac becomes byte 0x80 of code page 1252, \x00e9a is e acute followed by the letter
  // a, and \x263a has no place in the code page and reads as a question mark. The literals are
  // split so that the compiler does not take the following letter into the hex escape.
  EXPECT_EQ(QueryString(win::HKEY_LOCAL_MACHINE, deep,
                        "unicode \xdc"
                        "BER"),
            "M\xfcller \x80 caf\xe9 \xe9"
            "a ?");
  EXPECT_EQ(QueryString(win::HKEY_CLASSES_ROOT, ".TXT", ""), "txtfile");
  EXPECT_EQ(QueryString(win::HKEY_CLASSES_ROOT, "txtfile\\shell\\open\\command", ""),
            "%SystemRoot%\\system32\\NOTEPAD.EXE %1");

  Tree tree;
  win::HKEY h = 0;
  ASSERT_EQ(win::RegOpenKeyEx(win::HKEY_LOCAL_MACHINE, deep, 0, win::KEY_READ, &h), 0);
  // Starting at the opened key with an empty path puts its own values under tree[""].
  Dump(h, "", tree);
  win::RegCloseKey(h);
  const Values& v = tree[""];
  // The 33 bytes 0x00 to 0x20 span the wrapped line of the fixture, so a continuation that was
  // dropped or joined wrongly changes the count or the content.
  std::vector<std::uint8_t> binary;
  for (int i = 0; i <= 0x20; ++i) binary.push_back(static_cast<std::uint8_t>(i));
  EXPECT_EQ(v.at("Binary"), std::make_pair(std::uint32_t{win::REG_BINARY}, binary));
  // dword:0000002a is hexadecimal 42, held lowest byte first.
  EXPECT_EQ(v.at("Count"), std::make_pair(std::uint32_t{win::REG_DWORD}, std::vector<std::uint8_t>{42, 0, 0, 0}));
  // The str(7) text holds first and second with a NUL after each, and reading adds the NUL that
  // ends the list: 5+1+6+1+1 = 14 bytes. The length is given because the literal contains NULs.
  const std::string multi("first\0second\0\0", 14);
  EXPECT_EQ(v.at("Multi").first, std::uint32_t{win::REG_MULTI_SZ});
  EXPECT_EQ(std::string(v.at("Multi").second.begin(), v.at("Multi").second.end()), multi);
  EXPECT_EQ(v.at("None"), std::make_pair(std::uint32_t{win::REG_NONE}, std::vector<std::uint8_t>{}));
  EXPECT_EQ(v.at("Qword").first, std::uint32_t{win::REG_QWORD});
  // The hex form states exact bytes, so a text stored without a terminator comes back as the two
  // letters, with no NUL added.
  EXPECT_EQ(v.at("Unterminated").second, (std::vector<std::uint8_t>{'A', 'B'}));
  // Names keep the case they were written with.
  EXPECT_TRUE(
      v.count("Unicode \xfc"
              "ber"));
}

TEST_F(RegistryTest, FollowsWineLinks) {
  WriteAll(SystemReg(), kSystemReg);
  const std::string key = "System\\CurrentControlSet\\Control\\Session Manager";
  // The key is written through the link CurrentControlSet and must be found under ControlSet001,
  // so creating a key follows links in the middle of a path too.
  EXPECT_EQ(SetString(win::HKEY_LOCAL_MACHINE, key, "Added", "yes"), 0);
  EXPECT_EQ(QueryString(win::HKEY_LOCAL_MACHINE, "System\\ControlSet001\\Control\\Session Manager", "Added"), "yes");
}

// One added key must be the only difference in the written file, compared as text and then as a
// tree read back. The text comparison also fails if loading seeds a value the fixture lacks.
TEST_F(RegistryTest, WrittenBackWithSameKeysAndValues) {
  WriteAll(SystemReg(), kSystemReg);
  Tree before;
  // Taken before the change, so that this tree shows the fixture as it was loaded.
  Dump(win::HKEY_LOCAL_MACHINE, "", before);
  ASSERT_EQ(SetString(win::HKEY_LOCAL_MACHINE, "Software\\Quorvane\\Added", "New", "value"), 0);
  ASSERT_EQ(Flush(win::HKEY_LOCAL_MACHINE), 0);
  win::FlushRegistry();

  // Every key of the fixture comes out as it went in; only the new key is new. The header
  // names the hive's place as Wine spells it.
  const std::string written = ReadAll(SystemReg());
  std::string expected = kSystemReg;
  const std::string oldPlace = "relative to \\\\Machine";
  expected.replace(expected.find(oldPlace), oldPlace.size(), "relative to REGISTRY\\\\Machine");
  // In the file a backslash within a key is doubled, and the literal doubles each of those again.
  // The trailing bracket and space keep the search from stopping at a longer key name.
  const std::size_t added = written.find("\n[Software\\\\Quorvane\\\\Added] ");
  ASSERT_NE(added, std::string::npos);
  // The section runs from the newline before its bracket to the newline before the next one. Added
  // sorts before Classy, so a next section exists and substr gets a valid position.
  const std::size_t addedEnd = written.find("\n[", added + 1);
  std::string withoutAdded = written.substr(0, added) + written.substr(addedEnd);
  EXPECT_EQ(withoutAdded, expected);
  // Searches from the new section onwards, so the value must stand in that section or after it.
  EXPECT_NE(written.find("\"New\"=\"value\"\n", added), std::string::npos);

  // Without the reset the second dump would come from memory and prove nothing about the file.
  win::ResetRegistry();
  Tree after;
  Dump(win::HKEY_LOCAL_MACHINE, "", after);
  after.erase("\\Software\\Quorvane\\Added");
  // Erasing a path that is not in the map does nothing; the line keeps both trees treated alike.
  before.erase("\\Software\\Quorvane\\Added");
  EXPECT_EQ(before, after);
}

// Each text breaks the format at a known line. Creating a key must fail without touching the file,
// and the error must name the file and that line.
TEST_F(RegistryTest, UnparseableFileIsAnErrorAndStaysUntouched) {
  struct Case {
    const char* text;
    // Lines count from 1, blank ones included: in the dword:zz case the header is 1, the blank 2,
    // the key 3 and the bad value 4. A hex value whose continuation is missing is reported at the
    // line it starts on.
    int line;
  } cases[] = {
      {"REGEDIT4\n", 1},
      {"WINE REGISTRY Version 2\n\n[Software\\\\A] 1\n\"x\"=dword:zz\n", 4},
      {"WINE REGISTRY Version 2\n\n[Software\\\\A\n", 3},
      {"WINE REGISTRY Version 2\n\"x\"=\"y\"\n", 2},
      {"WINE REGISTRY Version 2\n[A]\n\"b\"=hex:01,02,\\\n", 3},
      {"WINE REGISTRY Version 2\n[A]\n\"b\"=\"open\n", 3},
      {"WINE REGISTRY Version 2\n[A]\n\"b\"=wat:1\n", 3},
  };
  for (const auto& c : cases) {
    // Drops the hive the last round left in memory, so the next call parses this round's text.
    win::ResetRegistry();
    WriteAll(SystemReg(), c.text);
    win::HKEY h = 0;
    // The hive is parsed at the first call that needs it, so the damage shows up as the result of
    // an ordinary create.
    EXPECT_EQ(win::RegCreateKeyEx(win::HKEY_LOCAL_MACHINE, "Software\\X", 0, win::KEY_ALL_ACCESS, &h),
              static_cast<win::LSTATUS>(win::ERROR_BADDB))
        << c.text;
    // The calls return a bare code; the file, line and message are kept aside and fetched here.
    const auto e = win::LastRegistryFileError();
    ASSERT_TRUE(e) << c.text;
    EXPECT_EQ(e->File(), SystemReg()) << c.text;
    EXPECT_EQ(e->Line(), c.line) << c.text;
    EXPECT_NE(std::string(e->what()).find("system.reg:" + std::to_string(c.line)), std::string::npos);
    // The other hives still work, and nothing ever replaces the broken file.
    EXPECT_EQ(SetString(win::HKEY_CURRENT_USER, "Software\\X", "v", "1"), 0);
    EXPECT_EQ(Flush(win::HKEY_CURRENT_USER), 0);
    // A full write and a reset both pass over the unreadable hive; had either written what was in
    // memory, the user's file would be lost.
    win::FlushRegistry();
    win::ResetRegistry();
    EXPECT_EQ(ReadAll(SystemReg()), c.text);
  }
}

// A failed write must leave the directory as it was and keep the change in memory for the next
// attempt.
TEST_F(RegistryTest, FailedWriteLeavesOriginalAndNoTemporaryFile) {
  WriteAll(SystemReg(), kSystemReg);
  // Comparing the whole listing catches a leftover temporary file of any name, and a leftover
  // journal as well.
  const auto filesBefore = FilesIn(prefix_.root());
  ASSERT_EQ(SetString(win::HKEY_LOCAL_MACHINE, "Software\\Quorvane", "v", "1"), 0);
  win::testing::FailHiveWrites(true);
  // The same fault surfaces in two ways: RegFlushKey returns a code, as a Windows call does, while
  // FlushRegistry below throws.
  EXPECT_EQ(Flush(win::HKEY_LOCAL_MACHINE), static_cast<win::LSTATUS>(win::ERROR_REGISTRY_IO_FAILED));
  EXPECT_EQ(ReadAll(SystemReg()), kSystemReg);
  EXPECT_EQ(FilesIn(prefix_.root()), filesBefore);

  EXPECT_THROW(win::FlushRegistry(), win::RegistryFileError);
  EXPECT_EQ(ReadAll(SystemReg()), kSystemReg);
  EXPECT_EQ(FilesIn(prefix_.root()), filesBefore);

  win::testing::FailHiveWrites(false);
  EXPECT_EQ(Flush(win::HKEY_LOCAL_MACHINE), 0);  // still pending, so written now
  win::FlushRegistry();
  EXPECT_NE(ReadAll(SystemReg()).find("\"v\"=\"1\""), std::string::npos);
  // The listing is back to its old state because the fold has also removed the journal that the
  // successful flush made.
  EXPECT_EQ(FilesIn(prefix_.root()), filesBefore);
}

TEST_F(RegistryTest, FlushWritesOnlyTheChangedHiveAndOnlyOnce) {
  // Load both hives and write them once, so that the seeded values are on disk.
  QueryString(win::HKEY_LOCAL_MACHINE, "Software", "x");
  // Each query is made for its side effect: it loads the hive, which seeds a fresh prefix and
  // leaves something to write.
  QueryString(win::HKEY_CURRENT_USER, "Software", "x");
  win::FlushRegistry();
  ASSERT_TRUE(fs::exists(SystemReg()));
  ASSERT_TRUE(fs::exists(UserReg()));
  // With both files gone, a file that exists later can only have been written after this point.
  fs::remove(SystemReg());
  fs::remove(UserReg());

  ASSERT_EQ(SetString(win::HKEY_CURRENT_USER, "Software\\Quorvane", "v", "1"), 0);
  ASSERT_EQ(Flush(win::HKEY_CURRENT_USER), 0);
  // Spells the journal's path out: user.reg has its journal at user.reg.journal in the same
  // directory.
  const auto journal = [](const fs::path& hive) { return fs::path(hive.string() + ".journal"); };
  EXPECT_TRUE(fs::exists(journal(UserReg())));
  EXPECT_FALSE(fs::exists(journal(SystemReg())));
  // A second flush without a change in between must not append even an empty record, so the size
  // has to stay the same.
  const auto journalSize = fs::file_size(journal(UserReg()));
  EXPECT_EQ(Flush(win::HKEY_CURRENT_USER), 0);
  EXPECT_EQ(fs::file_size(journal(UserReg())), journalSize);  // nothing changed since

  // Folds the journal: the changed hive gets its file and loses its journal, while system.reg,
  // unchanged, is not written again.
  win::FlushRegistry();
  EXPECT_TRUE(fs::exists(UserReg()));
  EXPECT_FALSE(fs::exists(SystemReg()));
  EXPECT_FALSE(fs::exists(journal(UserReg())));
  fs::remove(UserReg());
  win::FlushRegistry();
  EXPECT_FALSE(fs::exists(UserReg()));  // nothing changed since
}

// A flush writes the hive as it is now, however often it was written before.
TEST_F(RegistryTest, EachFlushWritesTheLatestState) {
  WriteAll(SystemReg(), kSystemReg);
  const std::string key = "Software\\Quorvane\\Classy";
  // Steps build on one another in this order: the second changes the value the first added, and
  // the last deletes the key made by the one before. present must then stand in the file and
  // absent must not; absent is null where there is nothing to rule out.
  struct Step {
    const char* what;
    std::function<void()> change;
    const char* present;
    const char* absent;
  } steps[] = {
      {"new value", [&] { SetString(win::HKEY_LOCAL_MACHINE, key, "Added", "1"); }, "\"Added\"=\"1\"", nullptr},
      {"changed value", [&] { SetString(win::HKEY_LOCAL_MACHINE, key, "Added", "2"); }, "\"Added\"=\"2\"",
       "\"Added\"=\"1\""},
      {"deleted value",
       [&] {
         // RegKey closes its handle when the lambda ends. An ASSERT failing here leaves the lambda
         // alone, and the checks on the file then show the step did not happen.
         win::RegKey k;
         ASSERT_EQ(k.Open(win::HKEY_LOCAL_MACHINE, key, win::KEY_ALL_ACCESS), 0);
         ASSERT_EQ(win::RegDeleteValue(k.get(), "Name"), 0);
       },
       "\"Added\"=\"2\"", "\"Name\"=\"x\""},
      {"leaf that now leads on",
       [&] { SetString(win::HKEY_LOCAL_MACHINE, "Software\\Quorvane\\Empty\\Sub", "v", "s"); },
       "[Software\\\\Quorvane\\\\Empty\\\\Sub]", "[Software\\\\Quorvane\\\\Empty] "},
      {"deleted key", [&] { win::RegDeleteKey(win::HKEY_LOCAL_MACHINE, "Software\\Quorvane\\Empty\\Sub"); },
       "[Software\\\\Quorvane\\\\Empty] ", "[Software\\\\Quorvane\\\\Empty\\\\Sub]"},
  };
  for (const auto& s : steps) {
    s.change();
    // The flush journals the change and the next call folds it, so the file read afterwards
    // includes this step.
    ASSERT_EQ(Flush(win::HKEY_LOCAL_MACHINE), 0) << s.what;
    win::FlushRegistry();
    const std::string onDisk = ReadAll(SystemReg());
    // For the Empty steps: a key without values has a section of its own while it is a leaf. Once
    // Sub exists below it, Sub's section implies it and its own goes; when Sub is deleted, it
    // returns.
    EXPECT_NE(onDisk.find(s.present), std::string::npos) << s.what;
    if (s.absent) {
      EXPECT_EQ(onDisk.find(s.absent), std::string::npos) << s.what;
    }
  }
}

TEST_F(RegistryTest, ChangesReachDiskWithoutFlushWhenThePrefixIsLeft) {
  ASSERT_EQ(SetString(win::HKEY_LOCAL_MACHINE, "Software\\Quorvane", "Kept", "yes"), 0);
  // Leaving the prefix has to write the pending change, since no flush was called before it.
  win::ResetCurrentPrefix();
  EXPECT_NE(ReadAll(SystemReg()).find("\"Kept\"=\"yes\""), std::string::npos);
  win::SetCurrentPrefix(prefix_.root());
}

// One write through each root, then a look at which file it landed in and how that file's header
// names its place.
TEST_F(RegistryTest, HivesLandInTheirFiles) {
  WriteAll(UserReg(), kUserReg);
  ASSERT_EQ(SetString(win::HKEY_LOCAL_MACHINE, "Software\\M", "v", "m"), 0);
  ASSERT_EQ(SetString(win::HKEY_CURRENT_USER, "Software\\U", "v", "u"), 0);
  // .DEFAULT below HKEY_USERS is a hive of its own with its own file, userdef.reg.
  ASSERT_EQ(SetString(win::HKEY_USERS, ".DEFAULT\\Software\\D", "v", "d"), 0);
  // A class set through HKEY_CLASSES_ROOT belongs to the machine and ends up under
  // Software\Classes in system.reg.
  ASSERT_EQ(SetString(win::HKEY_CLASSES_ROOT, ".qvx", "", "qvxfile"), 0);
  win::FlushRegistry();

  const std::string system = ReadAll(SystemReg());
  const std::string user = ReadAll(UserReg());
  const std::string userdef = ReadAll(prefix_.root() / "userdef.reg");
  // The first line, "WINE REGISTRY Version 2" with its newline, is 24 characters long, so the
  // place must follow right on the second line. The limit 40 keeps rfind near the top of the file.
  EXPECT_EQ(system.rfind(";; All keys relative to REGISTRY\\\\Machine\n", 40), 24u);
  EXPECT_NE(system.find("[Software\\\\M]"), std::string::npos);
  EXPECT_NE(system.find("[Software\\\\Classes\\\\.qvx]"), std::string::npos);
  // The SID comes from the header of the planted user.reg and is kept when the file is written.
  EXPECT_NE(user.find(";; All keys relative to REGISTRY\\\\User\\\\S-1-5-21-1111-2222-3333-1000\n"), std::string::npos);
  EXPECT_NE(user.find("[Software\\\\U]"), std::string::npos);
  EXPECT_NE(user.find("\"Version\"=\"win98\""), std::string::npos);
  EXPECT_NE(userdef.find(";; All keys relative to REGISTRY\\\\User\\\\.Default\n"), std::string::npos);
  EXPECT_NE(userdef.find("[Software\\\\D]"), std::string::npos);

  // HKEY_USERS shows the current user's hive under its SID.
  EXPECT_EQ(QueryString(win::HKEY_USERS, "S-1-5-21-1111-2222-3333-1000\\Software\\U", "v"), "u");
  EXPECT_EQ(QueryString(win::HKEY_LOCAL_MACHINE, "SOFTWARE\\CLASSES\\.QVX", ""), "qvxfile");
}

// With no hive files at all, the first query seeds defaults. Folder paths carry the user's name as
// Prefix::UserName gives it, so the expected values are built from it.
TEST_F(RegistryTest, FreshPrefixGetsShellFoldersAndVersion) {
  const std::string shell = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
  const std::string user = win::Prefix::UserName();
  struct Case {
    win::HKEY root;
    std::string key, name, value;
  } cases[] = {
      {win::HKEY_CURRENT_USER, shell, "Desktop", "C:\\users\\" + user + "\\Desktop"},
      {win::HKEY_CURRENT_USER, shell, "Programs",
       "C:\\users\\" + user + "\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs"},
      {win::HKEY_CURRENT_USER, shell, "Personal", "C:\\users\\" + user + "\\Documents"},
      {win::HKEY_LOCAL_MACHINE, shell, "Common Programs", "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs"},
      {win::HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir", "C:\\Program Files"},
      {win::HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", "CommonFilesDir",
       "C:\\Program Files\\Common Files"},
      {win::HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows NT\\CurrentVersion", "CurrentBuildNumber", "19045"},
      {win::HKEY_CURRENT_USER, "Software\\Wine", "Version", "win10"},
  };
  // The name goes into the message, as several cases share one key.
  for (const auto& c : cases) EXPECT_EQ(QueryString(c.root, c.key, c.name), c.value) << c.name;
  // Each seeded folder is one the prefix has.
  for (const char* name : {"Desktop", "Programs", "Startup", "Start Menu", "Personal", "AppData"}) {
    const std::string folder = QueryString(win::HKEY_CURRENT_USER, shell, name);
    // Maps the Windows path to the Linux one; an empty result would mean that the seed names a
    // path the prefix cannot resolve.
    auto linux = win::ResolvePath(folder);
    ASSERT_TRUE(linux) << folder;
    EXPECT_TRUE(fs::is_directory(*linux)) << folder;
  }
}

// Hive files that already exist keep what they say: no Windows NT key is seeded beside them, and
// Version is not replaced by the win10 of a fresh prefix.
TEST_F(RegistryTest, WineMadePrefixKeepsItsOwnValues) {
  WriteAll(SystemReg(), kSystemReg);
  WriteAll(UserReg(), kUserReg);
  EXPECT_EQ(QueryString(win::HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows NT\\CurrentVersion", "CurrentVersion"),
            "<no key>");  // a Windows 98 prefix stays one
  EXPECT_EQ(QueryString(win::HKEY_CURRENT_USER, "Software\\Wine", "Version"), "win98");
}

// The store was read before Wine made the prefix (setup's status window asks the user's
// language): what it seeded then yields to what Wine wrote, spelt as Wine spelt it, and
// only what Wine left out is seeded; the Wine setting Wine never writes is not added.
TEST_F(RegistryTest, SeedMadeBeforeWineMadeThePrefixYieldsToWhatWineWrote) {
  const std::string shell = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
  const std::string profile = "C:\\users\\" + win::Prefix::UserName();
  const std::string startUp = profile + "\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\StartUp";
  // The first query loads an empty prefix and seeds it in memory; the check after it makes sure
  // that nothing has been written yet, so the file planted below is the first one.
  ASSERT_EQ(QueryString(win::HKEY_CURRENT_USER, "Software\\Wine", "Version"), "win10");
  ASSERT_FALSE(fs::exists(UserReg()));

  const auto escaped = [](std::string text) {
    for (std::size_t at = 0; (at = text.find('\\', at)) != std::string::npos; at += 2) text.insert(at, "\\");
    return text;
  };
  // Spells the value StartUp where the seed says Startup, and leaves Personal and the Wine version
  // out. Each of those is checked below.
  WriteAll(UserReg(), "WINE REGISTRY Version 2\n;; All keys relative to \\\\User\\\\S-1-5-21-0-0-0-1000\n\n"
                      "#arch=win64\n\n[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Explorer\\\\Shell Folders] "
                      "1700000000\n\"Desktop\"=\"" + escaped(profile + "\\Desktop") + "\"\n\"StartUp\"=\"" +
                          escaped(startUp) + "\"\n\n[Software\\\\Wine\\\\Debug] 1700000000\n\"RelayExclude\"=\"x\"\n");
  // Brings in the new file while the seeded store is still in memory, which is the situation under
  // test; a reset would start from the file alone.
  win::ReloadRegistry();
  // No value rather than no key: Software\Wine exists because the file has Software\Wine\Debug
  // below it.
  EXPECT_EQ(QueryString(win::HKEY_CURRENT_USER, "Software\\Wine", "Version"), "<no value>");
  // Value names match without case, so the seed's spelling finds the value that Wine spelt
  // StartUp.
  EXPECT_EQ(QueryString(win::HKEY_CURRENT_USER, shell, "Startup"), startUp);
  EXPECT_EQ(QueryString(win::HKEY_CURRENT_USER, shell, "Personal"), profile + "\\Documents");

  ASSERT_EQ(Flush(win::HKEY_CURRENT_USER), 0);
  // The flush has only filled the journal. The reset brings the hive file up to date before its
  // text is read.
  win::ResetRegistry();
  const std::string written = ReadAll(UserReg());
  EXPECT_NE(written.find("\"StartUp\"=\"" + escaped(startUp) + "\"\n"), std::string::npos) << written;
  // A second spelling in the file would mean that the seed was added beside Wine's value instead
  // of giving way to it.
  EXPECT_EQ(written.find("\"Startup\""), std::string::npos) << written;
  EXPECT_EQ(written.find("\"Version\""), std::string::npos) << written;
  EXPECT_NE(written.find("\"Personal\"="), std::string::npos) << written;
  EXPECT_NE(written.find("\"RelayExclude\"=\"x\""), std::string::npos) << written;
}

// Runs a fixed series of calls against one small key and compares each result code with the one
// Windows gives.
TEST_F(RegistryTest, CallsAnswerWithWindowsResults) {
  using namespace win;
  HKEY k = 0;
  std::uint32_t disposition = 0;
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\Quorvane\\Sub", 0, KEY_ALL_ACCESS, &k, &disposition), 0);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  HKEY again = 0;
  // Same key in another case: it must be opened, not made a second time, and disposition tells
  // which happened.
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\quorvane\\SUB", 0, KEY_ALL_ACCESS, &again, &disposition), 0);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  RegCloseKey(again);
  const std::uint32_t dword = 7;
  ASSERT_EQ(RegSetValueEx(k, "Number", REG_DWORD, &dword, 4), 0);
  ASSERT_EQ(RegSetValueEx(k, "Text", REG_SZ, "hello", 6), 0);

  // Three bytes cannot hold hello with its NUL, six bytes in all, so the query below has to answer
  // ERROR_MORE_DATA and put the needed size in size.
  char small[3];
  std::uint32_t size = sizeof small, type = 0;
  HKEY parent = 0, readOnly = 0;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Quorvane", 0, KEY_ALL_ACCESS, &parent), 0);
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Quorvane\\Sub", 0, KEY_READ, &readOnly), 0);
  std::string name;

  // The calls run while the array is being filled, and braces guarantee that they run from top to
  // bottom. The order matters: Sub is deleted before the write to its open handle, and k is closed
  // once before the second close fails. Two values exist, at indexes 0 and 1, so index 2 is past
  // the end. Reordering the rows changes the results.
  struct Case {
    const char* what;
    LSTATUS got;
    std::uint32_t want;
  } cases[] = {
      {"open missing", RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Nope", 0, KEY_READ, &again), ERROR_FILE_NOT_FOUND},
      {"leading backslash", RegOpenKeyEx(HKEY_LOCAL_MACHINE, "\\Software", 0, KEY_READ, &again), ERROR_BAD_PATHNAME},
      {"short buffer", RegQueryValueEx(k, "text", &type, small, &size), ERROR_MORE_DATA},
      {"missing value", RegQueryValueEx(k, "Nope", &type, nullptr, &size), ERROR_FILE_NOT_FOUND},
      {"enum past end", RegEnumValue(k, 2, name, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS},
      {"enum keys past end", RegEnumKeyEx(k, 0, name), ERROR_NO_MORE_ITEMS},
      {"write through read handle", RegSetValueEx(readOnly, "x", REG_SZ, "", 1), ERROR_ACCESS_DENIED},
      {"delete key with subkeys", RegDeleteKey(HKEY_LOCAL_MACHINE, "Software\\Quorvane"), ERROR_ACCESS_DENIED},
      {"delete missing value", RegDeleteValue(k, "Nope"), ERROR_FILE_NOT_FOUND},
      {"bad handle", RegSetValueEx(0x1234567, "x", REG_SZ, "", 1), ERROR_INVALID_HANDLE},
      {"new key under HKEY_USERS", RegCreateKeyEx(HKEY_USERS, "Other", 0, KEY_ALL_ACCESS, &again), ERROR_ACCESS_DENIED},
      {"performance data", RegOpenKeyEx(HKEY_PERFORMANCE_DATA, "x", 0, KEY_READ, &again), ERROR_INVALID_HANDLE},
      {"delete key", RegDeleteKey(parent, "SUB"), ERROR_SUCCESS},
      {"write to deleted key", RegSetValueEx(k, "x", REG_SZ, "", 1), ERROR_KEY_DELETED},
      {"close", RegCloseKey(k), ERROR_SUCCESS},
      {"close twice", RegCloseKey(k), ERROR_INVALID_HANDLE},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, static_cast<LSTATUS>(c.want)) << c.what;
  EXPECT_EQ(size, 6u);  // the size the short buffer needed
  RegCloseKey(parent);
  RegCloseKey(readOnly);
}

// Plain byte order would give Alpha, GAMMA, beta, since capitals sort before small letters; the
// expected order ignores case while each name comes back as it was created.
TEST_F(RegistryTest, EnumerationIsOrderedWithoutCaseAndKeepsCase) {
  for (const char* n : {"beta", "Alpha", "GAMMA"})
    ASSERT_EQ(SetString(win::HKEY_CURRENT_USER, std::string("Software\\Order\\") + n, n, "x"), 0);
  win::HKEY h = 0;
  ASSERT_EQ(win::RegOpenKeyEx(win::HKEY_CURRENT_USER, "Software\\Order", 0, win::KEY_READ, &h), 0);
  std::vector<std::string> names;
  std::string name;
  for (std::uint32_t i = 0; win::RegEnumKeyEx(h, i, name) == 0; ++i) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "GAMMA"}));
  win::RegCloseKey(h);
}

// Keys and values added one by one out of order wait unordered for a while: enumeration
// and lookups must still see them all, in order, before and after the hive is written.
TEST_F(RegistryTest, ManyEntriesAddedOutOfOrderEnumerateInOrder) {
  WriteAll(SystemReg(), kSystemReg);
  // 20000 values and 2000 keys, so that entries pile up unordered and have to be sorted into
  // place, not merely appended.
  constexpr std::uint32_t kValues = 20000, kKeys = 2000;
  win::HKEY h = 0;
  ASSERT_EQ(win::RegCreateKeyEx(win::HKEY_LOCAL_MACHINE, "Software\\Many", 0, win::KEY_ALL_ACCESS, &h), 0);
  // Pads the number to five digits, so text order equals number order: 7 gives V00007 and 10 gives
  // V00010. Names of numbers divisible by 3 start with a small letter, 9 giving v00009, and would
  // sort apart from the rest if case counted.
  const auto nameOf = [](const char* stem, std::uint32_t i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%05u", stem, i);
    std::string name = buf;
    if (i % 3 == 0) name[0] = static_cast<char>(name[0] + 32);  // the case is kept, the order ignores it
    return name;
  };
  for (std::uint32_t n = 0; n < kValues; ++n) {
    // 7919 shares no factor with 20000, so n runs through every index exactly once, far out of
    // order: 0, 7919, 15838, 3757 and so on. The largest product, about 158 million, fits in 32
    // bits.
    const std::uint32_t i = (n * 7919u) % kValues;
    ASSERT_EQ(win::RegSetValueEx(h, nameOf("V", i), win::REG_DWORD, &i, 4), 0);
  }
  for (std::uint32_t n = 0; n < kKeys; ++n) {
    win::HKEY sub = 0;
    // The same stride works for 2000: the keys come in the order 0, 1919, 1838 and so on, without
    // a repeat.
    ASSERT_EQ(win::RegCreateKeyEx(h, nameOf("K", (n * 7919u) % kKeys), 0, win::KEY_ALL_ACCESS, &sub), 0);
    win::RegCloseKey(sub);
  }
  win::RegCloseKey(h);
  // Sets an existing name again with another type and length. It must replace the number, not add
  // a second entry, which the counts below would show.
  ASSERT_EQ(SetString(win::HKEY_LOCAL_MACHINE, "Software\\Many", "V00100", "set again"), 0);

  // Each phase: the entries left (every one, then every third one taken out in order),
  // checked before the hive is written and once read back.
  for (const std::uint32_t takenOut : {0u, 3u}) {
    // Says whether entry i is still expected: with takenOut 0 it is true for each one, with 3 it
    // is false for 0, 3, 6 and so on.
    const auto left = [takenOut](std::uint32_t i) { return takenOut == 0 || i % takenOut != 0; };
    if (takenOut) {
      // Deletes in ascending order with the spelling nameOf gives. Multiples of 3 below 20000
      // number 6667 and below 2000 number 667, which leaves 13333 values and 1333 keys.
      ASSERT_EQ(win::RegOpenKeyEx(win::HKEY_LOCAL_MACHINE, "Software\\Many", 0, win::KEY_ALL_ACCESS, &h), 0);
      for (std::uint32_t i = 0; i < kValues; ++i) {
        if (left(i)) continue;
        ASSERT_EQ(win::RegDeleteValue(h, nameOf("V", i)), 0) << i;
      }
      for (std::uint32_t i = 0; i < kKeys; ++i) {
        if (left(i)) continue;
        ASSERT_EQ(win::RegDeleteKey(h, nameOf("K", i)), 0) << i;
      }
      win::RegCloseKey(h);
    }
    // Built in counting order, which is the order the enumeration has to produce.
    std::vector<std::string> wantValues, wantKeys;
    for (std::uint32_t i = 0; i < kValues; ++i)
      if (left(i)) wantValues.push_back(nameOf("V", i));
    for (std::uint32_t i = 0; i < kKeys; ++i)
      if (left(i)) wantKeys.push_back(nameOf("K", i));
    // The first round sees the store as the changes left it. It ends by writing and resetting, so
    // the second round sees what was parsed back from the file.
    for (const char* when : {"before the write", "read back"}) {
      SCOPED_TRACE(std::string(when) + (takenOut ? ", some taken out" : ""));
      ASSERT_EQ(win::RegOpenKeyEx(win::HKEY_LOCAL_MACHINE, "Software\\Many", 0, win::KEY_READ, &h), 0);
      std::vector<std::string> values, keys;
      std::string name;
      for (std::uint32_t i = 0; win::RegEnumValue(h, i, name, nullptr, nullptr, nullptr) == 0; ++i)
        values.push_back(name);
      for (std::uint32_t i = 0; win::RegEnumKeyEx(h, i, name) == 0; ++i) keys.push_back(name);
      // Compared as a bool with the two sizes in the message, since EXPECT_EQ would try to print
      // thousands of names.
      EXPECT_TRUE(values == wantValues) << values.size() << " values, " << wantValues.size() << " expected";
      EXPECT_TRUE(keys == wantKeys) << keys.size() << " keys, " << wantKeys.size() << " expected";
      std::uint32_t subKeyCount = 0, valueCount = 0;
      // The counts must agree with what enumeration found, so an entry held twice or still waiting
      // to be merged is noticed.
      ASSERT_EQ(win::RegQueryInfoKey(h, &subKeyCount, nullptr, &valueCount, nullptr, nullptr), 0);
      EXPECT_EQ(subKeyCount, wantKeys.size());
      EXPECT_EQ(valueCount, wantValues.size());
      win::RegCloseKey(h);
      // 12346 is 0x303a, stored as 3a 30 00 00, which reads as a colon and a zero up to the first
      // NUL. It is not divisible by 3 and so survives both phases.
      EXPECT_EQ(QueryString(win::HKEY_LOCAL_MACHINE, "Software\\Many", "v12346"), ":0");  // 12346 as a dword
      EXPECT_EQ(QueryString(win::HKEY_LOCAL_MACHINE, "Software\\Many", "v00100"), "set again");
      // 99 is 0x63, the letter c. It is divisible by 3, so it is gone in the second phase.
      EXPECT_EQ(QueryString(win::HKEY_LOCAL_MACHINE, "Software\\Many", "v00099"), takenOut ? "<no value>" : "c");
      win::FlushRegistry();
      // Drops the hive from memory; the next open loads the file just written.
      win::ResetRegistry();
    }
  }
}

// A handle keeps its key after the key is deleted, by this process or by another writer
// (a whole branch then), and answers that it is deleted, also once the hive was written
// again without it.
TEST_F(RegistryTest, HandlesOfDeletedKeysAnswerDeleted) {
  WriteAll(SystemReg(), kSystemReg);
  win::HKEY ours = 0, belowTheirs = 0, theirsTop = 0;
  // All three handles are opened before anything is deleted, one for the key deleted here and two
  // in the branch the other writer removes.
  ASSERT_EQ(win::RegOpenKeyEx(win::HKEY_LOCAL_MACHINE, "Software\\Quorvane\\Classy", 0, win::KEY_ALL_ACCESS, &ours), 0);
  ASSERT_EQ(win::RegOpenKeyEx(win::HKEY_LOCAL_MACHINE, "Software\\Quorvane\\Deep\\Er\\And\\Deeper\\Still", 0,
                              win::KEY_ALL_ACCESS, &belowTheirs),
            0);
  ASSERT_EQ(win::RegOpenKeyEx(win::HKEY_LOCAL_MACHINE, "Software\\Quorvane\\Deep", 0, win::KEY_ALL_ACCESS, &theirsTop),
            0);
  ASSERT_EQ(win::RegDeleteKey(win::HKEY_LOCAL_MACHINE, "Software\\Quorvane\\Classy"), 0);
  // The other writer drops the deep branch whole.
  std::string theirs = kSystemReg;
  // Cuts from the newline before the Deep section to the newline before Empty. Deep itself has no
  // section, so without this one nothing in the file implies it any more and it disappears too.
  const std::size_t from = theirs.find("\n[Software\\\\Quorvane\\\\Deep\\\\Er");
  const std::size_t to = theirs.find("\n[Software\\\\Quorvane\\\\Empty]");
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  theirs.erase(from, to - from);
  WriteAll(SystemReg(), theirs);
  // Gives the store a change of its own to write, so that it has to read the changed file again
  // and merge.
  ASSERT_EQ(SetString(win::HKEY_LOCAL_MACHINE, "Software\\Ours", "Mine", "1"), 0);
  win::FlushRegistry();  // merges their change, then writes the hive

  std::uint32_t type = 0, size = 0;
  // Each handle must answer ERROR_KEY_DELETED for reading and writing, yet it can still be closed
  // without error, so a program's cleanup works as usual.
  for (const auto& [what, h] :
       {std::pair{"deleted here", ours}, {"below their deleted key", belowTheirs}, {"their deleted key", theirsTop}}) {
    EXPECT_EQ(win::RegQueryValueEx(h, "Count", &type, nullptr, &size), win::ERROR_KEY_DELETED) << what;
    EXPECT_EQ(win::RegSetValueEx(h, "x", win::REG_SZ, "", 1), win::ERROR_KEY_DELETED) << what;
    EXPECT_EQ(win::RegCloseKey(h), 0) << what;
  }
  EXPECT_EQ(QueryString(win::HKEY_LOCAL_MACHINE, "Software\\Quorvane\\Deep\\Er", ""), "<no key>");
  EXPECT_EQ(QueryString(win::HKEY_LOCAL_MACHINE, "Software\\Ours", "Mine"), "1");
}

// Bytes passed in are taken as code page 1252, and the file must hold the Unicode numbers: 0x80,
// the euro sign, becomes \x20ac.
TEST_F(RegistryTest, TextIsStoredAsUnicodeAndReadAsCodePage1252) {
  ASSERT_EQ(SetString(win::HKEY_CURRENT_USER, "Software\\Caf\xe9", "Na\xefve", "M\xfcller \x80"), 0);
  ASSERT_EQ(win::RegFlushKey(win::HKEY_CURRENT_USER), 0);
  win::FlushRegistry();
  const std::string user = ReadAll(UserReg());
  EXPECT_NE(user.find("[Software\\\\Caf\\xe9]"), std::string::npos);
  // After \xef comes v, which is no hex digit, so the short form is unambiguous. The fixture's
  // \x00fcber needs four digits because b would otherwise be read as part of the number.
  EXPECT_NE(user.find("\"Na\\xefve\"=\"M\\xfcller \\x20ac\""), std::string::npos);
  win::ResetRegistry();
  EXPECT_EQ(QueryString(win::HKEY_CURRENT_USER, "SOFTWARE\\CAF\xc9", "NA\xcfVE"), "M\xfcller \x80");
}

TEST_F(RegistryTest, RefusedKeyCannotBeCreatedOrWritten) {
  // The value has to be set before the refusal is switched on, so that there is something left to
  // read through the locked key.
  ASSERT_EQ(SetString(win::HKEY_LOCAL_MACHINE, "Software\\Locked", "Old", "1"), 0);
  win::testing::RefuseKey("HKEY_LOCAL_MACHINE\\Software\\Locked");
  win::testing::RefuseKey("HKCU\\Software\\NoWay");
  win::HKEY h = 0;
  // A refusal covers what lies below the key as well, and creating a key that does not exist is
  // refused in the same way.
  EXPECT_EQ(win::RegCreateKeyEx(win::HKEY_LOCAL_MACHINE, "Software\\Locked\\Below", 0, win::KEY_ALL_ACCESS, &h),
            static_cast<win::LSTATUS>(win::ERROR_ACCESS_DENIED));
  EXPECT_EQ(win::RegCreateKeyEx(win::HKEY_CURRENT_USER, "Software\\NoWay", 0, win::KEY_ALL_ACCESS, &h),
            static_cast<win::LSTATUS>(win::ERROR_ACCESS_DENIED));
  // Opening for write access is refused, whereas the read-only open that follows works.
  EXPECT_EQ(win::RegOpenKeyEx(win::HKEY_LOCAL_MACHINE, "Software\\Locked", 0, win::KEY_ALL_ACCESS, &h),
            static_cast<win::LSTATUS>(win::ERROR_ACCESS_DENIED));
  ASSERT_EQ(win::RegOpenKeyEx(win::HKEY_LOCAL_MACHINE, "Software\\Locked", 0, win::KEY_READ, &h), 0);
  EXPECT_EQ(win::RegDeleteKey(win::HKEY_LOCAL_MACHINE, "Software\\Locked"),
            static_cast<win::LSTATUS>(win::ERROR_ACCESS_DENIED));
  win::RegCloseKey(h);
  EXPECT_EQ(QueryString(win::HKEY_LOCAL_MACHINE, "Software\\Locked", "Old"), "1");
  EXPECT_EQ(SetString(win::HKEY_LOCAL_MACHINE, "Software\\LockedNot", "v", "1"), 0);  // a sibling is free
}

// A damaged machine hive must give ERROR_BADDB from each kind of call, not an exception. The roots
// are used directly as handles; HKEY_CLASSES_ROOT and HKEY_CURRENT_CONFIG lead into the same hive.
TEST_F(RegistryTest, CallsAnswerWithAResultWhereTheHiveCannotBeRead) {
  WriteAll(SystemReg(), "WINE REGISTRY Version 2\n[A]\n\"b\"=wat:1\n");
  win::HKEY h = 0;
  std::string name;
  std::uint32_t size = 0;
  struct Case {
    const char* what;
    win::LSTATUS got;
  } cases[] = {
      {"open", win::RegOpenKeyEx(win::HKEY_LOCAL_MACHINE, "Software", 0, win::KEY_READ, &h)},
      {"query", win::RegQueryValueEx(win::HKEY_CLASSES_ROOT, "", nullptr, nullptr, &size)},
      {"set", win::RegSetValueEx(win::HKEY_LOCAL_MACHINE, "x", win::REG_SZ, "", 1)},
      {"delete key", win::RegDeleteKey(win::HKEY_CURRENT_CONFIG, "x")},
      {"enumerate", win::RegEnumKeyEx(win::HKEY_LOCAL_MACHINE, 0, name)},
      {"flush", win::RegFlushKey(win::HKEY_LOCAL_MACHINE)},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, static_cast<win::LSTATUS>(win::ERROR_BADDB)) << c.what;
  // The convenience reader turns the same failure into an empty optional.
  EXPECT_FALSE(win::ReadRegText(win::HKEY_LOCAL_MACHINE, "Software", "x"));
}

// The hive's place as Wine 8 writes it, as older Wine wrote it, and none at all.
TEST_F(RegistryTest, HiveHeadersNameTheirPlaceInEveryForm) {
  // The fixtures are the starting text, and just the header line is exchanged in each round, so
  // the keys and values stay the same.
  const std::string system = std::string(kSystemReg);
  const std::string user = std::string(kUserReg);
  const std::string oldHeader = ";; All keys relative to \\\\User\\\\S-1-5-21-1111-2222-3333-1000";
  struct Case {
    const char* what;
    const char* systemHeader;  // replaces ";; All keys relative to \\Machine"
    const char* userHeader;
    const char* sid;  // the user hive's name below HKEY_USERS
  } cases[] = {
      {"Wine 8", ";; All keys relative to REGISTRY\\\\Machine",
       ";; All keys relative to REGISTRY\\\\User\\\\S-1-5-21-1111-2222-3333-1000", "S-1-5-21-1111-2222-3333-1000"},
      {"empty place", ";; All keys relative to \\\\", ";; All keys relative to \\\\", "S-1-5-21-0-0-0-1000"},
      {"no header", "", "", "S-1-5-21-0-0-0-1000"},
  };
  for (const auto& c : cases) {
    win::ResetRegistry();
    std::string s = system, u = user;
    // The header appears once in the fixture. Replacing it by an empty text leaves a blank line,
    // so the file then has no place line at all.
    s.replace(s.find(";; All keys relative to \\\\Machine"), std::strlen(";; All keys relative to \\\\Machine"),
              c.systemHeader);
    u.replace(u.find(oldHeader), oldHeader.size(), c.userHeader);
    WriteAll(SystemReg(), s);
    WriteAll(UserReg(), u);
    std::vector<std::string> users;
    std::string name;
    // Lists the names below HKEY_USERS: .Default first, then the current user's hive under the SID
    // from the header, or under S-1-5-21-0-0-0-1000 where the header gives none.
    for (std::uint32_t i = 0; win::RegEnumKeyEx(win::HKEY_USERS, i, name) == 0; ++i) users.push_back(name);
    EXPECT_EQ(users, (std::vector<std::string>{".Default", c.sid})) << c.what;
    EXPECT_EQ(QueryString(win::HKEY_USERS, std::string(c.sid) + "\\Software\\Wine", "Version"), "win98") << c.what;
    // Links name their target below \Registry whatever the header says.
    EXPECT_EQ(
        QueryString(win::HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Session Manager", "ProtectionMode"),
        "\x01")
        << c.what;
    // The refusal is named through HKCU and must find the user's hive whichever SID that hive goes
    // by.
    win::testing::RefuseKey("HKCU\\Software\\Refused");
    EXPECT_EQ(SetString(win::HKEY_CURRENT_USER, "Software\\Refused", "v", "1"),
              static_cast<win::LSTATUS>(win::ERROR_ACCESS_DENIED))
        << c.what;
    // Lifts the refusal again so that it does not reach into the next round.
    win::testing::ClearRegistryFaults();
    // Written back, the header names the place as Wine spells it, whatever the file said.
    ASSERT_EQ(SetString(win::HKEY_LOCAL_MACHINE, "Software\\M", "v", "m"), 0) << c.what;
    ASSERT_EQ(SetString(win::HKEY_CURRENT_USER, "Software\\U", "v", "u"), 0) << c.what;
    win::FlushRegistry();
    // Position 24 is right after the first line, so the header is in its place even when the file
    // that was read had none.
    EXPECT_EQ(ReadAll(SystemReg()).find(";; All keys relative to REGISTRY\\\\Machine\n"), 24u) << c.what;
    EXPECT_EQ(ReadAll(UserReg()).find(";; All keys relative to REGISTRY\\\\User\\\\" + std::string(c.sid) + "\n"), 24u)
        << c.what;
  }
}

// Windows keeps no key deeper than 512 levels; a file with one is damaged, and the calls
// make none.
TEST_F(RegistryTest, KeysDeeperThanWindowsAllowsAreRefused) {
  // Software counts as the first level: deepKey(3) gives Software\K\K.
  const auto deepKey = [](std::size_t levels) {
    std::string path = "Software";
    for (std::size_t i = 1; i < levels; ++i) path += "\\K";
    return path;
  };
  const auto escaped = [](std::string path) {
    // Inserts a second backslash and searches on from two characters later, past the pair.
    for (std::size_t at = path.find('\\'); at != std::string::npos; at = path.find('\\', at + 2)) path.insert(at, "\\");
    return path;
  };
  // 512 and 513 stand on either side of the limit. 60000 is far beyond it and must get the same
  // orderly error, whatever a reader that goes down level by level would need for it.
  struct Case {
    std::size_t levels;
    bool readable;
  } cases[] = {{512, true}, {513, false}, {60000, false}};
  for (const auto& c : cases) {
    win::ResetRegistry();
    const std::string text = "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n[" +
                             escaped(deepKey(c.levels)) + "] 1700000000\n\"v\"=\"deep\"\n";
    WriteAll(SystemReg(), text);
    // For an unreadable hive the open fails, which QueryString reports as no key.
    EXPECT_EQ(QueryString(win::HKEY_LOCAL_MACHINE, deepKey(c.levels), "v"), c.readable ? "deep" : "<no key>")
        << c.levels;
    if (!c.readable) {
      ASSERT_TRUE(win::LastRegistryFileError());
      EXPECT_EQ(win::LastRegistryFileError()->Line(), 4) << c.levels;
      continue;
    }
    // The deepest allowed key must also survive being written, so a change is made elsewhere in
    // the hive and the file is loaded again.
    ASSERT_EQ(SetString(win::HKEY_LOCAL_MACHINE, "Software\\Other", "v", "1"), 0);
    ASSERT_EQ(Flush(win::HKEY_LOCAL_MACHINE), 0);
    win::ResetRegistry();
    EXPECT_EQ(QueryString(win::HKEY_LOCAL_MACHINE, deepKey(c.levels), "v"), "deep");
  }
  win::ResetRegistry();
  // The last round left an unreadable file. Without removing it the create below would answer
  // ERROR_BADDB and never reach the depth check.
  fs::remove(SystemReg());
  win::HKEY h = 0;
  // The call refuses a path one level too deep as a bad parameter, while the 512 levels below it
  // are accepted and can be flushed.
  EXPECT_EQ(win::RegCreateKeyEx(win::HKEY_LOCAL_MACHINE, deepKey(513), 0, win::KEY_ALL_ACCESS, &h),
            static_cast<win::LSTATUS>(win::ERROR_INVALID_PARAMETER));
  EXPECT_EQ(SetString(win::HKEY_LOCAL_MACHINE, deepKey(512), "v", "1"), 0);
  EXPECT_EQ(Flush(win::HKEY_LOCAL_MACHINE), 0);
}

// At a normal exit the store writes what is left, after every other object of the
// program may be gone.
TEST_F(RegistryTest, ChangesLeftAtExitAreWrittenWhole) {
  // The block runs in a child process, so std::exit ends the child and its exit handling really
  // runs. First is flushed and is in the journal by then; Second is still only in memory and
  // depends on the write at exit.
  EXPECT_EXIT(
      {
        SetString(win::HKEY_LOCAL_MACHINE, "Software\\Quorvane", "First", "1");
        Flush(win::HKEY_LOCAL_MACHINE);
        SetString(win::HKEY_LOCAL_MACHINE, "Software\\Quorvane", "Second", "Zweite \xfc");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  // The parent drops its own store and reads what the child left on disk.
  win::ResetRegistry();
  EXPECT_EQ(QueryString(win::HKEY_LOCAL_MACHINE, "Software\\Quorvane", "First"), "1");
  EXPECT_EQ(QueryString(win::HKEY_LOCAL_MACHINE, "Software\\Quorvane", "Second"), "Zweite \xfc");
}

// Another program changed the hive file after it was read: its keys and values stay,
// and what this process changed is laid over them.
TEST_F(RegistryTest, AnotherWritersChangesSurviveTheNextFlush) {
  WriteAll(SystemReg(), kSystemReg);
  const std::string deep = "Software\\Quorvane\\Deep\\Er\\And\\Deeper\\Still";
  // Loads the hive before the other writer changes the file, so the store starts from the old
  // state. Count is 42, which reads as an asterisk.
  ASSERT_EQ(QueryString(win::HKEY_LOCAL_MACHINE, deep, "Count"), "*");
  // The four changes made here are an added key, a changed value, a deleted value and a deleted
  // key; each one must win over the other writer's file.
  ASSERT_EQ(SetString(win::HKEY_LOCAL_MACHINE, "Software\\Ours", "Mine", "1"), 0);
  ASSERT_EQ(SetString(win::HKEY_LOCAL_MACHINE, deep, "Escapes", "ours wins"), 0);
  win::HKEY h = 0;
  ASSERT_EQ(win::RegOpenKeyEx(win::HKEY_LOCAL_MACHINE, deep, 0, win::KEY_ALL_ACCESS, &h), 0);
  ASSERT_EQ(win::RegDeleteValue(h, "Binary"), 0);
  win::RegCloseKey(h);
  ASSERT_EQ(win::RegDeleteKey(win::HKEY_LOCAL_MACHINE, "Software\\Quorvane\\Empty"), 0);

  // The other writer adds a key, changes a value we changed too, sets one we deleted,
  // deletes one we left alone and drops a whole key.
  std::string theirs = kSystemReg;
  // Fails the test when the fixture no longer holds the text, since a replacement that quietly did
  // nothing would weaken the checks below.
  const auto replace = [&theirs](const std::string& from, const std::string& to) {
    const std::size_t at = theirs.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    theirs.replace(at, from.size(), to);
  };
  // Splits one line in two: Escapes gets the new text, and the rest of the old value becomes a
  // value named Old, so the file stays well formed.
  replace("\"Escapes\"=\"tab", "\"Escapes\"=\"theirs\"\n\"Old\"=\"tab");
  replace("\"Count\"=dword:0000002a\n", "\"Count\"=dword:00000007\n");
  replace("\"None\"=hex(0):\n", "");
  replace("[Software\\\\Quorvane\\\\Classy] 1700000000\n#time=1da1747c66d0000\n#class=\"Shell\"\n\"Name\"=\"x\"\n\n",
          "");
  theirs += "\n[Software\\\\Theirs] 1700000000\n\"Added\"=\"by them\"\n";
  WriteAll(SystemReg(), theirs);

  // The flush meets the changed file, and the reset makes the checks below read from disk.
  ASSERT_EQ(Flush(win::HKEY_LOCAL_MACHINE), 0);
  win::ResetRegistry();
  // Where both sides touched a value, ours is expected. Where only they did, theirs is: Count
  // reads 7, and None and Classy are gone. Binary and Empty were still in their file but were
  // deleted here, so they stay deleted.
  struct Case {
    std::string key, name, want;
  } cases[] = {
      {"Software\\Theirs", "Added", "by them"},
      {"Software\\Ours", "Mine", "1"},
      {deep, "Escapes", "ours wins"},
      {deep, "Count", "\x07"},
      {deep, "Binary", "<no value>"},
      {deep, "None", "<no value>"},
      {"Software\\Quorvane\\Classy", "Name", "<no key>"},
      {"Software\\Quorvane\\Empty", "", "<no key>"},
      {"Software\\Classes\\.txt", "", "txtfile"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(QueryString(win::HKEY_LOCAL_MACHINE, c.key, c.name), c.want) << c.key << " " << c.name;
}

fs::path JournalOf(const fs::path& hive) { return hive.string() + ".journal"; }

// Runs work in a child process with a store of its own and kills it there, as a crash
// would end it: nothing is written at exit.
void KilledAfter(const std::function<void()>& work) {
  // EXPECT_EXIT runs the block in a child. SIGKILL cannot be caught, so no exit handler or
  // destructor writes anything. The child begins with a copy of the parent's memory, changes
  // waiting there included, which its reset would write. A check that fails inside work does not
  // fail the parent, so callers look at the disk afterwards.
  EXPECT_EXIT(
      {
        win::ResetRegistry();
        work();
        std::raise(SIGKILL);
      },
      ::testing::KilledBySignal(SIGKILL), "");
}

// Each flush appends to the hive's journal; a writer killed after it loses nothing, and
// the next load lays the journal over the hive and folds it in.
TEST_F(RegistryTest, JournalOfAKilledWriterIsReplayedAndFolded) {
  WriteAll(SystemReg(), kSystemReg);
  const std::string deep = "Software\\Quorvane\\Deep\\Er\\And\\Deeper\\Still";
  KilledAfter([&] {
    // Thirty flushes make thirty records over three keys, V0, V3 and V6 going to K0 and so on, so
    // replay has to take in the whole sequence.
    for (int i = 0; i < 30; ++i) {
      SetString(win::HKEY_LOCAL_MACHINE, "Software\\Journal\\K" + std::to_string(i % 3), "V" + std::to_string(i),
                "x" + std::to_string(i));
      Flush(win::HKEY_LOCAL_MACHINE);
    }
    win::RegKey k;
    k.Open(win::HKEY_LOCAL_MACHINE, deep, win::KEY_ALL_ACCESS);
    win::RegDeleteValue(k.get(), "Count");
    win::RegDeleteKey(win::HKEY_LOCAL_MACHINE, "Software\\Quorvane\\Empty");
    // Changes V0 a second time in a later record. Replay must go in order, or the x0 of the first
    // record would win.
    SetString(win::HKEY_LOCAL_MACHINE, "Software\\Journal\\K0", "V0", "changed");
    Flush(win::HKEY_LOCAL_MACHINE);
    SetString(win::HKEY_CURRENT_USER, "Software\\Journal", "User", "u");
    Flush(win::HKEY_CURRENT_USER);
  });
  // The hive file is still the one planted: up to here the changes are in the journal alone.
  EXPECT_EQ(ReadAll(SystemReg()), kSystemReg);
  ASSERT_TRUE(fs::exists(JournalOf(SystemReg())));

  // The first query after this loads the hive, lays the journal over it and folds it in.
  win::ResetRegistry();
  // Starts at 1 because V0 was changed later and is checked on its own.
  for (int i = 1; i < 30; ++i)
    EXPECT_EQ(QueryString(win::HKEY_LOCAL_MACHINE, "Software\\Journal\\K" + std::to_string(i % 3),
                          "V" + std::to_string(i)),
              "x" + std::to_string(i));
  EXPECT_EQ(QueryString(win::HKEY_LOCAL_MACHINE, "Software\\Journal\\K0", "V0"), "changed");
  EXPECT_EQ(QueryString(win::HKEY_LOCAL_MACHINE, deep, "Count"), "<no value>");
  // An untouched value beside the deleted one is still there; its first three letters are enough
  // to show that.
  EXPECT_EQ(QueryString(win::HKEY_LOCAL_MACHINE, deep, "Escapes").substr(0, 3), "tab");
  EXPECT_EQ(QueryString(win::HKEY_LOCAL_MACHINE, "Software\\Quorvane\\Empty", ""), "<no key>");
  EXPECT_EQ(QueryString(win::HKEY_CURRENT_USER, "Software\\Journal", "User"), "u");

  // The hive files alone hold it all now.
  EXPECT_FALSE(fs::exists(JournalOf(SystemReg())));
  EXPECT_FALSE(fs::exists(JournalOf(UserReg())));
  // Reads the file itself, as the calls would also be right if the changes were only in memory.
  const std::string hive = ReadAll(SystemReg());
  EXPECT_NE(hive.find("\"V29\"=\"x29\""), std::string::npos);
  EXPECT_NE(hive.find("\"V0\"=\"changed\""), std::string::npos);
  EXPECT_EQ(hive.find("\"Count\"="), std::string::npos);
  EXPECT_EQ(hive.find("[Software\\\\Quorvane\\\\Empty]"), std::string::npos);
  EXPECT_NE(ReadAll(UserReg()).find("\"User\"=\"u\""), std::string::npos);
}

// A writer killed in the middle of an append leaves a torn record: the records before it
// count, it does not.
TEST_F(RegistryTest, TornOrDamagedLastJournalRecordIsLeftOut) {
  // damage works on the raw bytes of a journal with two records, and second is what the value of
  // the second record must read as afterwards.
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
    const char* second;
  } cases[] = {
      {"torn", [](std::string& j) { j.resize(j.size() - 3); }, "<no value>"},
      {"damaged", [](std::string& j) { j[j.size() - 2] ^= 0x5a; }, "<no value>"},
      {"half a frame after it", [](std::string& j) { j += "RJ1\x10"; }, "2"},
  };
  for (const auto& c : cases) {
    // The reset comes first and the hive file goes after it, so each round starts with neither an
    // old store nor an old file.
    win::ResetRegistry();
    fs::remove(SystemReg());
    KilledAfter([] {
      SetString(win::HKEY_LOCAL_MACHINE, "Software\\Torn", "First", "1");
      Flush(win::HKEY_LOCAL_MACHINE);
      SetString(win::HKEY_LOCAL_MACHINE, "Software\\Torn", "Second", "2");
      Flush(win::HKEY_LOCAL_MACHINE);
    });
    std::string journal = ReadAll(JournalOf(SystemReg()));
    // A cut or a flipped byte near the end falls in the second record, which must then be dropped
    // whole. Four stray bytes after it look like the start of a frame and must not cost the
    // complete records before them.
    c.damage(journal);
    WriteAll(JournalOf(SystemReg()), journal);
    win::ResetRegistry();
    EXPECT_EQ(QueryString(win::HKEY_LOCAL_MACHINE, "Software\\Torn", "First"), "1") << c.what;
    EXPECT_EQ(QueryString(win::HKEY_LOCAL_MACHINE, "Software\\Torn", "Second"), c.second) << c.what;
    // The journal is removed even though part of it was unusable; otherwise each later start would
    // meet the same damage again.
    EXPECT_FALSE(fs::exists(JournalOf(SystemReg()))) << c.what;
  }
}

// A fold killed after its hive file took its place, before the journal went: the next load
// lays the journal over nothing, not even over what Wine wrote from that file meanwhile (it
// sets that one aside). Killed before the file took its place, the journal still counts.
TEST_F(RegistryTest, AFoldKilledBeforeItRemovedTheJournalIsNotLaidAgain) {
  // placed says whether the child dies after the hive file was renamed into place or never gets
  // that far; wineWrote adds a change by Wine to the placed file.
  const struct {
    const char* what;
    bool placed;
    bool wineWrote;
    const char* want;
  } cases[] = {
      {"killed after the rename", true, false, "ours"},
      {"then Wine changed the value", true, true, "wine's"},
      {"the hive file never placed", false, false, "ours"},
  };
  for (const auto& c : cases) {
    win::ResetRegistry();
    WriteAll(SystemReg(), kSystemReg);
    // Clears away a journal that an earlier round could have left.
    fs::remove(JournalOf(SystemReg()));
    KilledAfter([&] {
      SetString(win::HKEY_LOCAL_MACHINE, "Software\\Window", "Value", "ours");
      // Makes the journal that the fold below starts from.
      Flush(win::HKEY_LOCAL_MACHINE);
      if (c.placed)
        win::testing::AfterHiveFolded([] { std::raise(SIGKILL); });
      else
        win::testing::FailHiveWrites(true);
      // With writes failing, FlushRegistry throws. The exception is swallowed so that the child
      // still reaches its kill; in the placed case the hook has killed it before the call returns.
      try {
        win::FlushRegistry();
      } catch (const win::RegistryFileError&) {
      }
    });
    // Each way of dying must leave the journal behind, or the reload would have nothing to decide.
    ASSERT_TRUE(fs::exists(JournalOf(SystemReg()))) << c.what;
    if (c.wineWrote) {
      // Wine writes a new file and renames it over the old one.
      std::string text = ReadAll(SystemReg());
      const std::string ours = "\"Value\"=\"ours\"";
      // The value is already in the hive file here, because the fold had placed it before the
      // child died.
      const auto at = text.find(ours);
      ASSERT_NE(at, std::string::npos) << c.what;
      text.replace(at, ours.size(), "\"Value\"=\"wine's\"");
      WriteAll(SystemReg().string() + ".new", text);
      fs::rename(SystemReg().string() + ".new", SystemReg());
    }
    win::ResetRegistry();
    EXPECT_EQ(QueryString(win::HKEY_LOCAL_MACHINE, "Software\\Window", "Value"), c.want) << c.what;
    EXPECT_FALSE(fs::exists(JournalOf(SystemReg()))) << c.what;
    // remove returns true if there was a file, so this checks that a journal was set aside in the
    // Wine case alone and clears it for the next round.
    EXPECT_EQ(fs::remove(JournalOf(SystemReg()).string() + ".stale"), c.wineWrote) << c.what;
  }
}

// Wine reads only the hive files: a Windows program finds the journal folded in.
TEST_F(RegistryTest, HiveHoldsTheJournalBeforeAWindowsProgramStarts) {
  // The content is never run: the launcher set below takes the start over.
  WriteAll(prefix_.driveC() / "run.exe", "program");
  ASSERT_EQ(SetString(win::HKEY_LOCAL_MACHINE, "Software\\Fold", "Before", "wine reads it"), 0);
  ASSERT_EQ(Flush(win::HKEY_LOCAL_MACHINE), 0);
  ASSERT_TRUE(fs::exists(JournalOf(SystemReg())));
  std::string seen;
  bool journalLeft = true;
  // Runs at the moment the program would start and notes what is on disk then. Looking after
  // WinExec returned would not show whether the fold came first.
  win::testing::SetLauncher([&](const win::testing::LaunchRecord&) {
    seen = ReadAll(SystemReg());
    journalLeft = fs::exists(JournalOf(SystemReg()));
  });
  // WinExec reports success with a value above 31.
  EXPECT_GT(win::WinExec("C:\\run.exe", win::SW_HIDE), 31u);
  // Takes the launcher away again, since it refers to locals of this test.
  win::testing::SetLauncher({});
  EXPECT_NE(seen.find("\"Before\"=\"wine reads it\""), std::string::npos);
  EXPECT_FALSE(journalLeft);
}

// Another process's journal records are laid over the hive at this process's fold, under
// what this process changed itself.
TEST_F(RegistryTest, AnotherWritersJournalIsMergedAtTheFold) {
  WriteAll(SystemReg(), kSystemReg);
  // Loads the hive before the other process writes, so its changes are unknown to this store.
  ASSERT_EQ(QueryString(win::HKEY_LOCAL_MACHINE, "Software\\Quorvane\\Classy", "Name"), "x");
  // Leaves nothing pending, as the child starts with a copy of this store and its reset would
  // otherwise write it too.
  win::FlushRegistry();
  KilledAfter([] {
    SetString(win::HKEY_LOCAL_MACHINE, "Software\\Two", "Child", "c");
    SetString(win::HKEY_LOCAL_MACHINE, "Software\\Two", "Shared", "theirs");
    win::RegKey k;
    k.Open(win::HKEY_LOCAL_MACHINE, "Software\\Quorvane\\Classy", win::KEY_ALL_ACCESS);
    win::RegDeleteValue(k.get(), "Name");
    Flush(win::HKEY_LOCAL_MACHINE);
  });
  // Both processes now have changes to the same key. Shared is set by both, and this process's
  // value has to come out on top.
  ASSERT_EQ(SetString(win::HKEY_LOCAL_MACHINE, "Software\\Two", "Parent", "p"), 0);
  ASSERT_EQ(SetString(win::HKEY_LOCAL_MACHINE, "Software\\Two", "Shared", "ours"), 0);
  ASSERT_EQ(Flush(win::HKEY_LOCAL_MACHINE), 0);
  win::FlushRegistry();
  EXPECT_FALSE(fs::exists(JournalOf(SystemReg())));

  win::ResetRegistry();
  // One result for each relation: theirs alone, ours alone, set by both, and deleted by them.
  EXPECT_EQ(QueryString(win::HKEY_LOCAL_MACHINE, "Software\\Two", "Child"), "c");
  EXPECT_EQ(QueryString(win::HKEY_LOCAL_MACHINE, "Software\\Two", "Parent"), "p");
  EXPECT_EQ(QueryString(win::HKEY_LOCAL_MACHINE, "Software\\Two", "Shared"), "ours");
  EXPECT_EQ(QueryString(win::HKEY_LOCAL_MACHINE, "Software\\Quorvane\\Classy", "Name"), "<no value>");
}

// ---- Journals as a killed writer, or anything else, may leave them ----

using win::reg::JournalOp;
using win::reg::JournalRecord;

// Makes the operation that creates a key, stamped with the current file time. A record names its
// keys with these before it sets values in them.
JournalOp KeyOp(const std::u16string& path) { return {JournalOp::kKey, path, {}, 0, win::reg::NowFileTime(), {}}; }

// Makes a text value as a writer stores it: UTF-16 with the low byte first and a terminating NUL.
// "x" becomes 78 00 00 00. It serves ASCII text, since each char is simply followed by a zero
// byte.
JournalOp ValueOp(const std::u16string& path, const std::u16string& name, const std::string& text) {
  std::vector<std::uint8_t> data;
  for (char c : text + '\0') data.insert(data.end(), {static_cast<std::uint8_t>(c), 0});
  return {JournalOp::kSetValue, path, name, win::REG_SZ, 0, std::move(data)};
}

// A record whose checksum holds, though its payload is none a writer makes.
std::string FramedRecord(const std::string& payload) {
  // A frame is the mark RJ1, the payload's length, its CRC-32 and then the payload. With a
  // matching checksum the reader gets past the frame, so the payload itself has to be judged.
  std::string out = "RJ1";
  const auto put = [&out](std::uint32_t v) {
    // Writes a number as four bytes, lowest first, whatever the machine's own order: 13 gives 0d
    // 00 00 00.
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  put(static_cast<std::uint32_t>(payload.size()));
  // The inner crc32 call with Z_NULL returns zlib's starting value, from which the checksum of the
  // payload is computed.
  put(static_cast<std::uint32_t>(::crc32(::crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(payload.data()),
                                         static_cast<uInt>(payload.size()))));
  return out + payload;
}

// Depth counts Software itself, so 3 gives Software\D\D.
std::u16string PathOfDepth(std::size_t depth) {
  std::u16string path = u"Software";
  for (std::size_t i = 1; i < depth; ++i) path += u"\\D";
  return path;
}

// Recovery takes what a writer could have written, once and in order; the rest is refused
// with a message that names the journal, and the hive stays one the program reads.
TEST_F(RegistryTest, RecoveryRefusesJournalRecordsNoWriterMakes) {
  const std::u16string late = u"Software\\Late";
  // A good record that follows the bad ones in each journal. It must still be applied, so a
  // refusal may not end the recovery.
  const JournalRecord kept{7, {KeyOp(u"Software\\Kept"), ValueOp(u"Software\\Kept", u"V", "kept")}};
  // In the first case not even Software\D may exist, so nothing of a refused record is kept. In
  // the second the key comes from a later valid record, hence no value rather than no key. In the
  // last two the refused change leaves Name at the x it had.
  const struct {
    const char* what;
    std::string journal;
    std::string key, name, want;  // what the refused change would have made
  } cases[] = {
      {"a key deeper than the reader takes",
       JournalRecord{7, {KeyOp(PathOfDepth(600)), ValueOp(PathOfDepth(600), u"Deep", "x")}}.Store() + kept.Store(),
       "Software\\D", "", "<no key>"},
      {"a value set before its key was made",
       JournalRecord{7, {ValueOp(late, u"Early", "x")}}.Store() + JournalRecord{7, {KeyOp(late)}}.Store() +
           kept.Store(),
       "Software\\Late", "Early", "<no value>"},
      {"a value of a key no key of the record names",
       JournalRecord{7, {KeyOp(u"Software\\Quorvane"), ValueOp(u"Software\\Quorvane\\Classy", u"Name", "y")}}.Store() +
           kept.Store(),
       "Software\\Quorvane\\Classy", "Name", "x"},
      {"a record that cannot be read", FramedRecord(std::string("\7\0\0\0\0\0\0\0\1\0\0\0\x09", 13)) + kept.Store(),
       "Software\\Quorvane\\Classy", "Name", "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    win::ResetRegistry();
    WriteAll(SystemReg(), kSystemReg);
    WriteAll(JournalOf(SystemReg()), c.journal);
    ::testing::internal::CaptureStderr();
    // This query loads the hive and so recovers the journal, which is why stderr is captured
    // around it.
    EXPECT_EQ(QueryString(win::HKEY_LOCAL_MACHINE, "Software\\Kept", "V"), "kept");
    const std::string told = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(told.find(JournalOf(SystemReg()).string()), std::string::npos) << told;
    EXPECT_EQ(QueryString(win::HKEY_LOCAL_MACHINE, c.key, c.name), c.want);
    // A journal with refused records is still used up, so the refusal is not repeated at the next
    // start.
    EXPECT_FALSE(fs::exists(JournalOf(SystemReg())));
    // The next start reads the hive it left, and every key it had before.
    win::ResetRegistry();
    // Recovery has already rewritten the hive; a second start must be able to read it and find
    // both the old keys and the recovered one.
    EXPECT_NO_THROW(win::RecoverPrefix());
    EXPECT_EQ(QueryString(win::HKEY_LOCAL_MACHINE, "Software\\Kept", "V"), "kept");
    EXPECT_EQ(QueryString(win::HKEY_LOCAL_MACHINE, c.key, c.name), c.want);
    EXPECT_EQ(QueryString(win::HKEY_CLASSES_ROOT, ".txt", ""), "txtfile");
  }
}

// A journal with nothing in it that changes the hive is gone after the next start too.
TEST_F(RegistryTest, JournalThatChangesNothingIsRemoved) {
  // None of the three records leaves the hive different: one is empty, and two delete things that
  // do not exist. Each is a valid record all the same.
  const struct {
    const char* what;
    JournalRecord record;
  } cases[] = {
      {"a record without changes", JournalRecord{7, {}}},
      {"a deleted key that is not there", JournalRecord{7, {{JournalOp::kDeleteKey, u"Software\\Gone", {}, 0, 0, {}}}}},
      {"a deleted value that is not there",
       JournalRecord{7,
                     {KeyOp(u"Software\\Quorvane\\Classy"),
                      {JournalOp::kDeleteValue, u"Software\\Quorvane\\Classy", u"Gone", 0, 0, {}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    win::ResetRegistry();
    WriteAll(SystemReg(), kSystemReg);
    WriteAll(JournalOf(SystemReg()), c.record.Store());
    EXPECT_EQ(QueryString(win::HKEY_LOCAL_MACHINE, "Software\\Quorvane\\Classy", "Name"), "x");
    // A journal removed only along with a written hive would stay here for good, since there is
    // nothing to write.
    EXPECT_FALSE(fs::exists(JournalOf(SystemReg())));
  }
}

// A journal folded already and put back (whole, cut at 80%, a byte changed at 80%) over the
// hive written since would undo what came after: it is set aside beside the hive, never over
// an earlier one, with a line that names it. A journal of the hive on disk, cut or changed
// the same way, still gives its whole records.
TEST_F(RegistryTest, AJournalIsLaidOnlyOverTheHiveItWasStartedOver) {
  const std::string key = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Sonabird32\\RegistryKeys";
  // The long text makes each KeyN record much longer than the Entries record.
  const std::string filler(120, 'f');
  WriteAll(SystemReg(), kSystemReg);
  ASSERT_EQ(SetString(win::HKEY_LOCAL_MACHINE, key, "Entries", "4"), 0);
  ASSERT_EQ(Flush(win::HKEY_LOCAL_MACHINE), 0);
  // One flush for each value gives one record for each, after a first record that sets Entries to
  // 4.
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(SetString(win::HKEY_LOCAL_MACHINE, key, "Key" + std::to_string(i), filler), 0);
    ASSERT_EQ(Flush(win::HKEY_LOCAL_MACHINE), 0);
  }
  std::string folded;
  // The hook runs once the hive file is in place and before the journal is removed, the last
  // moment at which the folded journal can be copied.
  win::testing::AfterHiveFolded([&] { folded = ReadAll(JournalOf(SystemReg())); });
  win::FlushRegistry();
  win::testing::AfterHiveFolded({});
  ASSERT_FALSE(folded.empty());
  // Moves the hive past the copied journal: if that journal were laid again, Entries would fall
  // back to 4.
  ASSERT_EQ(SetString(win::HKEY_LOCAL_MACHINE, key, "Entries", "8"), 0);
  // The reset also writes what is pending, so the text read next contains the 8.
  win::ResetRegistry();
  const std::string hive = ReadAll(SystemReg());
  // The journal of a writer killed over that hive: a short record, then a long one.
  KilledAfter([&] {
    SetString(win::HKEY_LOCAL_MACHINE, key, "Later", "1");
    Flush(win::HKEY_LOCAL_MACHINE);
    SetString(win::HKEY_LOCAL_MACHINE, key, "Last", std::string(400, 'l'));
    Flush(win::HKEY_LOCAL_MACHINE);
  });
  // This journal was started over the hive exactly as saved in hive, unlike folded, which began
  // over an earlier state.
  const std::string own = ReadAll(JournalOf(SystemReg()));
  // Cutting or changing at 80% hits the long last record of own, so Later survives and Last is
  // lost: in 1000 bytes the cut keeps 0 to 799, and the change is at byte 800.
  const auto cut = [](std::string j) { return j.substr(0, j.size() * 8 / 10); };
  const auto changed = [](std::string j) {
    j[j.size() * 8 / 10] ^= 0x20;
    return j;
  };
  const struct {
    const char* what;
    std::string journal;
    bool stale;
  } cases[] = {
      {"folded, put back whole", folded, true},
      {"folded, cut at 80%", cut(folded), true},
      {"folded, a byte changed at 80%", changed(folded), true},
      {"the hive's own, cut at 80%", cut(own), false},
      {"the hive's own, a byte changed at 80%", changed(own), false},
  };
  // Counts the journals set aside so far; the expected file names depend on it, as these files are
  // left in place from round to round.
  int setAside = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    win::ResetRegistry();
    WriteAll(SystemReg(), hive);  // the same bytes: the same hive, whatever its stamp
    WriteAll(JournalOf(SystemReg()), c.journal);
    ::testing::internal::CaptureStderr();
    EXPECT_NO_THROW(win::RecoverPrefix());
    const std::string told = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(QueryString(win::HKEY_LOCAL_MACHINE, key, "Entries"), "8");
    EXPECT_EQ(QueryString(win::HKEY_LOCAL_MACHINE, key, "Key3"), filler);
    EXPECT_FALSE(fs::exists(JournalOf(SystemReg())));
    if (c.stale) {
      // The counter is raised in the condition, before the name is built: the first round gives
      // .stale, the second .stale.2 and the third .stale.3.
      const fs::path aside =
          JournalOf(SystemReg()).string() + ".stale" + (setAside++ == 0 ? "" : "." + std::to_string(setAside));
      // The file set aside must hold the journal byte for byte. Comparing as a bool keeps binary
      // data out of the failure message.
      EXPECT_TRUE(ReadAll(aside) == c.journal) << aside;
      EXPECT_NE(told.find(JournalOf(SystemReg()).string() + ": started over another state of system.reg"),
                std::string::npos)
          << told;
      EXPECT_NE(told.find("set aside as " + aside.string()), std::string::npos) << told;
      EXPECT_EQ(QueryString(win::HKEY_LOCAL_MACHINE, key, "Later"), "<no value>");
    } else {
      // A damaged tail is no reason for a message, since a killed writer leaves that in the normal
      // course of things.
      EXPECT_EQ(told, "");
      EXPECT_EQ(QueryString(win::HKEY_LOCAL_MACHINE, key, "Later"), "1");
      EXPECT_EQ(QueryString(win::HKEY_LOCAL_MACHINE, key, "Last"), "<no value>");
    }
    // A journal set aside is never read again.
    win::ResetRegistry();
    EXPECT_EQ(QueryString(win::HKEY_LOCAL_MACHINE, key, "Entries"), "8");
  }
  // Three of the five cases are stale, so the loop must have taken that branch three times.
  EXPECT_EQ(setAside, 3);
}

// A stale journal put back beside a running writer is set aside at its next fold, and what
// the writer flushes after it starts a journal of its own, not in the one set aside.
TEST_F(RegistryTest, AStaleJournalBesideALiveWriterIsSetAsideAtItsFold) {
  WriteAll(SystemReg(), kSystemReg);
  ASSERT_EQ(SetString(win::HKEY_LOCAL_MACHINE, "Software\\Live", "Ours", "1"), 0);
  ASSERT_EQ(Flush(win::HKEY_LOCAL_MACHINE), 0);
  // Folds, so the hive file now differs from the fixture text that the stale journal below is
  // marked with.
  win::FlushRegistry();
  // A journal of another writer, started over the file as it was before that fold.
  const std::string stale = win::reg::StateMark(win::reg::StateOfText(kSystemReg)) +
                            JournalRecord{7, {KeyOp(u"Software\\Live"), ValueOp(u"Software\\Live", u"Ours", "old")}}.Store();
  ASSERT_EQ(SetString(win::HKEY_LOCAL_MACHINE, "Software\\Live", "Next", "2"), 0);
  // Starts this writer's own journal, which is overwritten by the stale one right after. Next then
  // exists in memory alone, and the fold must still write it.
  ASSERT_EQ(Flush(win::HKEY_LOCAL_MACHINE), 0);
  WriteAll(JournalOf(SystemReg()), stale);
  ::testing::internal::CaptureStderr();
  win::FlushRegistry();
  const std::string told = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(told.find("set aside as " + JournalOf(SystemReg()).string() + ".stale"), std::string::npos) << told;
  ASSERT_EQ(SetString(win::HKEY_LOCAL_MACHINE, "Software\\Live", "After", "3"), 0);
  // Must start a new file: a writer still appending to the old one would put After in the journal
  // that was set aside.
  ASSERT_EQ(Flush(win::HKEY_LOCAL_MACHINE), 0);
  EXPECT_TRUE(ReadAll(JournalOf(SystemReg()).string() + ".stale") == stale);
  EXPECT_TRUE(fs::exists(JournalOf(SystemReg())));

  win::ResetRegistry();
  // 1 and not old: the stale journal was not applied. Next came from memory at the fold, and After
  // from the new journal.
  EXPECT_EQ(QueryString(win::HKEY_LOCAL_MACHINE, "Software\\Live", "Ours"), "1");
  EXPECT_EQ(QueryString(win::HKEY_LOCAL_MACHINE, "Software\\Live", "Next"), "2");
  EXPECT_EQ(QueryString(win::HKEY_LOCAL_MACHINE, "Software\\Live", "After"), "3");
}

// Beside a running Wine the journal taken over stays until Wine has the changes; a fold
// after Wine has ended does not lay it again over what Wine's programs did meanwhile.
TEST_F(RegistryTest, AJournalTakenOverBesideWineIsNotLaidAgain) {
  WriteAll(SystemReg(), kSystemReg);
  // The journal deletes ByWine, which does not exist yet, and makes Taken. Laid a second time
  // later on, the deletion would destroy the key Wine adds below.
  WriteAll(JournalOf(SystemReg()), JournalRecord{7,
                                                 {{JournalOp::kDeleteKey, u"Software\\ByWine", {}, 0, 0, {}},
                                                  KeyOp(u"Software\\Taken"),
                                                  ValueOp(u"Software\\Taken", u"V", "taken")}}
                                       .Store());
  // Pretends that a Wine server runs, while the importer refuses everything, so the changes taken
  // over cannot reach Wine yet.
  win::testing::SetWineServerProbe([](const fs::path&) { return true; });
  win::testing::SetRegistryImporter([](const std::string&) { return false; });
  EXPECT_EQ(QueryString(win::HKEY_LOCAL_MACHINE, "Software\\Taken", "V"), "taken");
  // As long as the import has not worked, the journal is the only copy on disk and must not be
  // removed.
  EXPECT_TRUE(fs::exists(JournalOf(SystemReg())));
  // A Windows program makes a key, and Wine writes its registry back as it ends.
  WriteAll(SystemReg().string() + ".new", ReadAll(SystemReg()) + "\n[Software\\\\ByWine] 1700000000\n\"W\"=\"w\"\n");
  // Replaces the file in one step, so the store meets a new file that lacks Taken and has ByWine.
  fs::rename(SystemReg().string() + ".new", SystemReg());
  // The server is gone, so the fold below writes the hive file itself: Taken goes in, and ByWine
  // must come through.
  win::testing::SetWineServerProbe({});
  win::FlushRegistry();
  win::testing::ClearRegistryFaults();
  win::ResetRegistry();
  EXPECT_EQ(QueryString(win::HKEY_LOCAL_MACHINE, "Software\\ByWine", "W"), "w");
  EXPECT_EQ(QueryString(win::HKEY_LOCAL_MACHINE, "Software\\Taken", "V"), "taken");
  EXPECT_FALSE(fs::exists(JournalOf(SystemReg())));
}

// Wine itself starts on a prefix laid out here and reads what was written.
TEST_F(RegistryTest, WineStartsOnAPrefixLaidOutHere) {
  // Needs a real Wine; where the shell finds none, the test is skipped rather than failed.
  if (std::system("command -v wine >/dev/null 2>&1") != 0) GTEST_SKIP() << "wine is not installed";
  ASSERT_EQ(SetString(win::HKEY_LOCAL_MACHINE, "Software\\Quorvane", "Machine", "from setup"), 0);
  ASSERT_EQ(SetString(win::HKEY_CURRENT_USER, "Software\\Quorvane", "User", "mine"), 0);
  win::FlushRegistry();
  win::ResetRegistry();
  const fs::path root = prefix_.root();
  // Goes in front of each command: the quotes keep a path with spaces whole, and WINEDEBUG=-all
  // keeps Wine's debug output out of what is compared.
  const std::string env = "WINEPREFIX='" + root.string() + "' WINEDEBUG=-all ";
  // Lies beside the prefix, not inside it, so the output file is no part of what Wine works on.
  const fs::path out = root.parent_path() / "wine-output.txt";
  // Appends the output, so both answers end up in one file, and gives up after 300 seconds. The
  // result is 0 when the query succeeded.
  const auto query = [&](const std::string& key, const std::string& name) {
    return std::system(
        (env + "timeout 300 wine reg query '" + key + "' /v " + name + " >>'" + out.string() + "' 2>&1").c_str());
  };
  // Wine writes the hives back as its server ends, which a loaded machine may take long to
  // reach (the first start ends the programs it started to lay out the rest of the prefix).
  // A server past the deadline is killed, and its end awaited: the prefix is never removed
  // under it.
  const auto serverEnded = [&] {
    const auto gone = [&] { return !win::WineServerRunning(root); };
    if (sonabird::test::WaitUntil(gone)) return true;
    // The deadline has passed: the server is told to stop and awaited once more. The result stays
    // false even so, and the test reports the delay.
    std::system((env + "wineserver -k >/dev/null 2>&1").c_str());
    sonabird::test::WaitUntil(gone);
    return false;
  };
  // Each query starts Wine once its server from before has ended, so that none meets a
  // server on its way out, however long the machine takes between them.
  int rc = query("HKLM\\Software\\Quorvane", "Machine");
  bool ended = serverEnded();
  // A second query after a failure, or beside a server still running, would tell nothing; rc and
  // ended then keep the values of the first.
  if (rc == 0 && ended) {
    rc = query("HKCU\\Software\\Quorvane", "User");
    ended = serverEnded();
  }
  const std::string output = ReadAll(out);
  EXPECT_EQ(rc, 0) << output;
  EXPECT_NE(output.find("REG_SZ    from setup"), std::string::npos) << output;
  EXPECT_NE(output.find("REG_SZ    mine"), std::string::npos) << output;
  // The hive that Wine wrote back must still name the architecture that the store reports.
  EXPECT_NE(ReadAll(SystemReg()).find("#arch=" + win::WineArchitecture() + "\n"), std::string::npos);
  // Stops here if the server had to be killed, because the checks below rely on the hives Wine
  // writes at an orderly end.
  ASSERT_TRUE(ended) << "the prefix's Wine server did not end within " << sonabird::test::kAsyncDeadline.count()
                     << " s\n"
                     << output;

  // What Wine wrote back reads here too, its own keys and links included.
  EXPECT_EQ(QueryString(win::HKEY_LOCAL_MACHINE, "Software\\Quorvane", "Machine"), "from setup");
  EXPECT_EQ(QueryString(win::HKEY_CURRENT_USER, "Software\\Quorvane", "User"), "mine");
  // The value itself does not matter; the path has to resolve through the link that Wine wrote.
  EXPECT_NE(QueryString(win::HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Session Manager\\Environment",
                        "windir"),
            "<no key>");
}

// While the prefix's Wine server runs, changes go to it as .reg imports, batched, and the
// hive file is left to the server; an import that fails keeps its changes for the next.
TEST_F(RegistryTest, ChangesGoToARunningWineServerInBatches) {
  ASSERT_EQ(SetString(win::HKEY_LOCAL_MACHINE, "Software\\Batch", "Before", "file"), 0);
  win::FlushRegistry();
  // Saved after a real write, to show later that the file was left alone while the server ran.
  const std::string fileBefore = ReadAll(SystemReg());
  std::vector<std::string> imports;
  bool importWorks = true;
  // Makes the store believe a Wine server runs for this prefix, which turns its writes into
  // imports.
  win::testing::SetWineServerProbe([](const fs::path&) { return true; });
  const std::unique_ptr<void, void (*)(void*)> probeGone(nullptr, [](void*) { win::testing::SetWineServerProbe({}); });
  // UTF-16 after its byte order mark; the names here are ASCII.
  const auto keep = [&imports](const std::string& file) {
    std::string text;
    // Skips the two bytes of the byte order mark and takes the low byte of each UTF-16 unit. That
    // is enough for ASCII names.
    for (std::size_t i = 2; i + 1 < file.size(); i += 2) text += file[i];
    imports.push_back(text);
    return true;
  };
  // importWorks is read at each import, so the test can make imports fail and work again without a
  // new importer. A failed one is not recorded.
  win::testing::SetRegistryImporter([&](const std::string& file) { return importWorks && keep(file); });
  // Counts the imports that set a value of this name. The closing quote keeps V1 from matching
  // V10, and hex(1) is how the text values appear.
  const auto importsNaming = [&imports](const std::string& name) {
    int n = 0;
    for (const auto& text : imports) n += text.find("\"" + name + "\"=hex(1):") != std::string::npos;
    return n;
  };

  // A steady clock, since the number of imports allowed below depends on the time that really
  // passed.
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 50; ++i) {
    ASSERT_EQ(SetString(win::HKEY_LOCAL_MACHINE, "Software\\Batch", "V" + std::to_string(i), "x"), 0);
    ASSERT_EQ(Flush(win::HKEY_LOCAL_MACHINE), 0);
  }
  // The first flush at once; the others wait for the next second, however long the loop
  // took on a busy machine.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
  EXPECT_GE(imports.size(), 1u);
  // One import at once and at most one for each full second since: a loop of 0.4 seconds allows 1,
  // one of 2.3 seconds allows 3.
  EXPECT_LE(imports.size(), 1u + static_cast<std::size_t>(seconds.count()));
  const std::size_t batched = imports.size();
  // Sends what is still waiting without regard to the one-second pause, in a single import at
  // most.
  win::FlushRegistry();
  EXPECT_LE(imports.size(), batched + 1);
  // Exactly once for each value: none lost between batches and none sent twice.
  for (int i = 0; i < 50; ++i) EXPECT_EQ(importsNaming("V" + std::to_string(i)), 1) << i;
  EXPECT_EQ(ReadAll(SystemReg()), fileBefore);

  importWorks = false;
  ASSERT_EQ(SetString(win::HKEY_LOCAL_MACHINE, "Software\\Batch", "Retried", "x"), 0);
  // The failure has to be reported, but the change must stay pending; the count after the next
  // flush shows that it was sent then.
  EXPECT_THROW(win::FlushRegistry(), win::RegistryFileError);
  importWorks = true;
  win::FlushRegistry();
  EXPECT_EQ(importsNaming("Retried"), 1);

  // One failed start of Wine's import (a loaded machine) is made good by a second at once.
  int failures = 1;
  // failures-- compares the old value: the first call sees 1 and fails, the second sees 0 and
  // keeps the file. FlushRegistry must therefore try a second time by itself.
  win::testing::SetRegistryImporter([&](const std::string& file) { return failures-- <= 0 && keep(file); });
  ASSERT_EQ(SetString(win::HKEY_LOCAL_MACHINE, "Software\\Batch", "Again", "x"), 0);
  EXPECT_NO_THROW(win::FlushRegistry());
  EXPECT_EQ(importsNaming("Again"), 1);

  // Once the server has ended, the file is the store's again, with everything in it.
  win::testing::SetWineServerProbe({});
  ASSERT_EQ(SetString(win::HKEY_LOCAL_MACHINE, "Software\\Batch", "After", "x"), 0);
  // Writes After to the hive file and drops the store, so the values below, V0 and V49 included,
  // come from the file.
  win::ResetRegistry();
  EXPECT_EQ(QueryString(win::HKEY_LOCAL_MACHINE, "Software\\Batch", "Before"), "file");
  for (const char* name : {"V0", "V49", "Retried", "After"})
    EXPECT_EQ(QueryString(win::HKEY_LOCAL_MACHINE, "Software\\Batch", name), "x") << name;
}

// Writes the files the outside parser checks (tests/platform/win/check_registry.py).
class RegistryForOutsideCheck : public RegistryTest {};
TEST_F(RegistryForOutsideCheck, WriteFiles) {
  const fs::path out = sonabird::test::ExportDir();
  WriteAll(SystemReg(), kSystemReg);
  // The planted text is exported unchanged as well, so the outside parser has both the input and
  // the written hive.
  WriteAll(out / "fixture.reg", kSystemReg);
  // Written by a process killed after its flush, folded in by the next load here.
  KilledAfter([] {
  // The text combines characters outside ASCII with a quote and a backslash, the ones that need
  // escaping in the file. An empty name sets the key's default value.
  ASSERT_EQ(SetString(win::HKEY_LOCAL_MACHINE, "Software\\Check", "Text", "M\xfcller \x80 \"q\" \\ end"), 0);
  ASSERT_EQ(SetString(win::HKEY_LOCAL_MACHINE, "Software\\Check", "", "default"), 0);
  ASSERT_EQ(SetString(win::HKEY_LOCAL_MACHINE, "Software\\Check", "Expand", "%TEMP%\\x", win::REG_EXPAND_SZ), 0);
  win::HKEY h = 0;
  ASSERT_EQ(win::RegOpenKeyEx(win::HKEY_LOCAL_MACHINE, "Software\\Check", 0, win::KEY_ALL_ACCESS, &h), 0);
  const std::uint32_t number = 0xDEADBEEF;
  ASSERT_EQ(win::RegSetValueEx(h, "Number", win::REG_DWORD, &number, 4), 0);
  // 200 bytes are long enough for the hex form to be wrapped over several lines. The pattern i * 7
  // wraps at 256, so byte 37 is 259 - 256 = 3.
  std::vector<std::uint8_t> blob(200);
  for (std::size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<std::uint8_t>(i * 7);
  ASSERT_EQ(win::RegSetValueEx(h, "Blob", win::REG_BINARY, blob.data(), 200), 0);
  // Nine bytes: one and two with a NUL each make eight, and the literal's own NUL ends the list.
  ASSERT_EQ(win::RegSetValueEx(h, "Multi", win::REG_MULTI_SZ, "one\0two\0", 9), 0);
  // A control character in both the name and the text. The value is five characters and a NUL, six
  // bytes; the literal is split so that 7 is not read as part of \x01.
  ASSERT_EQ(win::RegSetValueEx(h, "Ctl\x01", win::REG_SZ,
                               "a\tb\x01"
                               "7",
                               6),
            0);
  win::RegCloseKey(h);
  // Puts the changes in the journal; the child is killed right after, so this is all that reaches
  // the disk.
  ASSERT_EQ(win::RegFlushKey(win::HKEY_LOCAL_MACHINE), 0);
  });
  win::ResetRegistry();
  // The query loads the hive and folds the journal in. It also shows that the child's writes
  // worked, as its own checks do not count here.
  ASSERT_EQ(QueryString(win::HKEY_LOCAL_MACHINE, "Software\\Check", "Text"), "M\xfcller \x80 \"q\" \\ end");
  ASSERT_FALSE(fs::exists(JournalOf(SystemReg())));
  // Copies the hive after the fold, when it holds the changes by itself; an export left from an
  // earlier run is overwritten.
  fs::copy_file(SystemReg(), out / "written.reg", fs::copy_options::overwrite_existing);
}

}  // namespace
