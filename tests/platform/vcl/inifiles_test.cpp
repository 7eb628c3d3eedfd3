/*
 * Runs TIniFile and TBigIniFile against the same file on a temporary drive C and checks that they
 * agree on what they read, on the bytes they write and on the entries they refuse. Tests put bytes
 * in place through the host path from file(), open an engine on a Windows path, and check either
 * the engine's answers or the bytes left on disk. The tests on TBigIniFile alone cover what
 * follows from holding the whole file in memory: when changes reach the disk, what happens after a
 * failed load, and how repeated keys behave.
 */
#include "platform/vcl/inifiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "platform/vcl/bigini.h"
#include "platform/vcl/sysutils.h"
#include "platform/win/files.h"
#include "platform/win/prefix.h"
#include "support/ini_fixture.h"
#include "support/temp_prefix.h"

namespace fs = std::filesystem;

namespace {

using sonabird::test::ReadAll;
using sonabird::test::WriteAll;

// These lines land in the first [Global] section, after Name. The key list in BothEnginesReadAlike
// and the full text in BothEnginesWriteAlike spell them out again, so a change here has to be
// carried to both.
const std::string kFixture = sonabird::test::HandWrittenIni(
    "Count=42\n"
    "Hex=0x1F\n"
    "Dollar=$10\n"
    "Flag=1\n"
    "Off=0\n"
    "Junk=abc\n"
    "Empty=\n");

using Factory = std::function<std::unique_ptr<vcl::TCustomIniFile>(const std::string&)>;

struct Engine {
  const char* name;
  Factory make;
};

// BothEnginesWriteAlike indexes this table with 0 and 1 and keeps two results, so a third engine
// needs that loop and array widened; the other loops pick it up by themselves.
const Engine kEngines[] = {
    {"TIniFile", [](const std::string& f) { return std::make_unique<vcl::TIniFile>(f); }},
    {"TBigIniFile", [](const std::string& f) { return std::make_unique<vcl::TBigIniFile>(f); }},
};

class IniFilesTest : public sonabird::test::PrefixTest {
 protected:
  fs::path file() const { return prefix_.driveC() / "cfg" / "Test.ini"; }
  // Same file as file(), but spelled in another case (CFG\test.INI against cfg/Test.ini), so
  // opening it also relies on path lookup that ignores case.
  static constexpr const char* kIni = "C:\\CFG\\test.INI";
};

TEST_F(IniFilesTest, BothEnginesReadAlike) {
  for (const auto& engine : kEngines) {
    WriteAll(file(), kFixture);
    auto ini = engine.make(kIni);
    SCOPED_TRACE(engine.name);
    // Section and key are found whatever their case. The fixture also has a later [global] section
    // with its own Name; the first section must win.
    EXPECT_EQ(ini->ReadString("GLOBAL", "name", "d"), "Value with spaces");
    EXPECT_EQ(ini->ReadString("Other Section", "KEY", "d"), "1");
    // A key that is present but empty gives "", while a missing key or section gives the default.
    EXPECT_EQ(ini->ReadString("Global", "Empty", "d"), "");
    EXPECT_EQ(ini->ReadString("Global", "Missing", "d"), "d");
    EXPECT_EQ(ini->ReadString("Nowhere", "Name", "d"), "d");
    // The default -7 occurs nowhere in the file, so it marks a fallback: 0x1F reads as 16 + 15 =
    // 31 and $10 as 16, but abc, an empty value and a missing key all give -7.
    struct IntCase {
      const char* key;
      int expected;
    } ints[] = {{"Count", 42}, {"Hex", 31}, {"Dollar", 16}, {"Junk", -7}, {"Empty", -7}, {"Missing", -7}};
    for (const auto& c : ints) EXPECT_EQ(ini->ReadInteger("Global", c.key, -7), c.expected) << c.key;
    // Each default is the opposite of the stored value, so a read that fell back to it would fail
    // here.
    EXPECT_TRUE(ini->ReadBool("Global", "Flag", false));
    EXPECT_FALSE(ini->ReadBool("Global", "Off", true));
    EXPECT_TRUE(ini->ReadBool("Global", "Missing", true));
    vcl::TStringList keys;
    ini->ReadSection("global", keys);
    // Keys come in file order, and from the first matching section only: the Name of the second
    // [global] is not listed.
    EXPECT_EQ(keys.Text(), "Name\r\nCount\r\nHex\r\nDollar\r\nFlag\r\nOff\r\nJunk\r\nEmpty\r\n");
  }
}

TEST_F(IniFilesTest, BothEnginesWriteAlike) {
  std::string written[2];
  for (int e = 0; e < 2; ++e) {
    WriteAll(file(), kFixture);
    {
      // The inner scope frees the engine before the bytes are compared, so anything written on
      // destruction counts too.
      auto ini = kEngines[e].make(kIni);
      ini->WriteString("GLOBAL", "NAME", "new");  // keeps the spelling in the file
      // A new key goes after the last entry of its section, before the blank line that follows it.
      ini->WriteInteger("Global", "NewCount", -5);
      ini->WriteBool("Global", "Flag", false);
      ini->WriteString("Fresh", "A", "b");
      ini->DeleteKey("Global", "Junk");
      ini->EraseSection("Other Section");
      ini->UpdateFile();
      EXPECT_EQ(ini->ReadString("Global", "Name", ""), "new");
      EXPECT_EQ(ini->ReadInteger("Global", "NewCount", 0), -5);
      EXPECT_EQ(ini->ReadString("Other Section", "key", "gone"), "gone");
    }
    written[e] = ReadAll(file());
  }
  // Comparing the two first shows a disagreement between engines; the literal below then pins the
  // exact text, with the LF ends of the fixture turned into CRLF.
  EXPECT_EQ(written[0], written[1]);
  EXPECT_EQ(written[1],
            "; settings\r\n[Global]\r\nName=new\r\nCount=42\r\nHex=0x1F\r\nDollar=$10\r\nFlag=0\r\n"
            "Off=0\r\nEmpty=\r\nNewCount=-5\r\n\r\n[global]\r\nName=hidden by the first section\r\n"
            "[Fresh]\r\nA=b\r\n");  // the blank line before [Fresh] went with the erased section
}

TEST_F(IniFilesTest, WholeFileEngineWritesOnUpdateOrWhenFreed) {
  WriteAll(file(), kFixture);
  {
    vcl::TBigIniFile ini(kIni);
    ini.WriteString("Global", "Count", "43");
    EXPECT_TRUE(ini.Modified());
    EXPECT_EQ(ReadAll(file()), kFixture);  // nothing on disk yet
  }
  // No UpdateFile was called above, so this line can only have come from the destructor.
  EXPECT_NE(ReadAll(file()).find("Count=43\r\n"), std::string::npos);

  // Unchanged, nothing is written (the LF ends stay).
  { vcl::TBigIniFile ini(kIni); }
  // The fixture is restored because the save above left CRLF ends. Any needless rewrite would turn
  // its LF ends into CRLF and fail the comparison.
  WriteAll(file(), kFixture);
  { vcl::TBigIniFile ini(kIni); }
  EXPECT_EQ(ReadAll(file()), kFixture);
}

TEST_F(IniFilesTest, WholeFileEngineTakesABareNameFromTheCurrentFolder) {
  // The folder has to exist before it can be made current.
  vcl::ForceDirectories("C:\\cfg");
  win::SetCurrentDirectory("C:\\cfg");
  WriteAll(file(), kFixture);
  vcl::TBigIniFile ini("test.ini");
  EXPECT_EQ(ini.ReadInteger("Global", "Count", 0), 42);
  ini.WriteString("New", "K", "v");
  ini.UpdateFile();
  EXPECT_NE(ReadAll(file()).find("[New]\r\nK=v\r\n"), std::string::npos);
  // The Windows profile functions look for a name without a path in the Windows folder; this
  // engine must not create a file there.
  EXPECT_FALSE(fs::exists(prefix_.driveC() / "windows" / "test.ini"));
}

TEST_F(IniFilesTest, WriteErrorsNameTheFile) {
  // Each action ends with UpdateFile because the whole-file engine leaves the disk alone on
  // WriteString, so a missing folder can show up only at the update.
  struct Case {
    const char* what;
    std::function<void(vcl::TCustomIniFile&)> write;
  } cases[] = {
      {"line break in a value",
       [](auto& ini) {
         ini.WriteString("Global", "K", "a\r\n[Rename]");
         ini.UpdateFile();
       }},
      {"no section name",
       [](auto& ini) {
         ini.WriteString("", "K", "v");
         ini.UpdateFile();
       }},
      {"no such folder",
       [](auto& ini) {
         ini.WriteString("S", "K", "v");
         ini.UpdateFile();
       }},
  };
  for (const auto& engine : kEngines) {
    for (const auto& c : cases) {
      // The label itself selects the path: changing its text in the table would send that case to
      // kIni instead.
      const std::string name = std::string(c.what) == "no such folder" ? "C:\\missing\\x.ini" : kIni;
      auto ini = engine.make(name);
      try {
        c.write(*ini);
        ADD_FAILURE() << engine.name << ": " << c.what << " was written";
      } catch (const vcl::EIniFileException& e) {
        EXPECT_NE(e.Message().find(name), std::string::npos) << engine.name << ": " << e.Message();
      }
    }
  }
}

// Each engine either refuses an entry or writes lines that read back as that entry, in
// memory and from the file through both engines, and the section's other keys stay.
TEST_F(IniFilesTest, NoEntryIsWrittenAsALineThatReadsAsAnother) {
  // A refused row would read back as something else: key a=b with value v gives the line a=b=v,
  // which is key a with value b=v. A value may hold such characters, since k==[x];y still splits
  // at the first equals sign.
  const struct {
    const char* what;
    std::string section, key, value;
    bool written;
  } cases[] = {
      {"control character before a bracket", "[M", "\x06[", "v", true},
      {"control characters around a name", "\x06S\x07", "\x01k\x1f", "v", true},
      {"bracket, semicolon and equals inside names", "a=b;c[d", "k;[x]", "v", true},
      {"value like other lines", "S", "k", "=[x];y", true},
      {"key like a section", "S", "[M", "v", false},
      {"key like a section after blanks", "S", " \t[M", "v", false},
      {"key like a comment", "S", ";k", "v", false},
      {"equals in a key", "S", "a=b", "v", false},
      {"closing bracket in a section", "a]b", "k", "v", false},
      {"line break in a key", "S", "a\nb", "v", false},
      {"line break in a section", "S\r", "k", "v", false},
      {"line break in a value", "S", "k", "a\n[b]", false},
  };
  for (const auto& engine : kEngines) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(engine.name) + ": " + c.what);
      // A refused case may have no usable section name, so the neighbouring keys live in S
      // instead.
      const std::string section = c.written ? c.section : "S";
      WriteAll(file(), "[" + section + "]\r\nBefore=1\r\n");
      {
        auto ini = engine.make(kIni);
        if (!c.written) {
          // The refusal must come from WriteString itself, before the entry can sit in memory and
          // spoil a later update.
          EXPECT_THROW(ini->WriteString(c.section, c.key, c.value), vcl::EIniFileException);
        } else {
          ini->WriteString(c.section, c.key, c.value);
          EXPECT_EQ(ini->ReadString(c.section, c.key, "none"), c.value);
        }
        // Written after the attempt, to show that a refusal leaves the engine usable and the
        // section intact.
        ini->WriteString(section, "After", "2");
        ini->UpdateFile();
      }
      for (const auto& reader : kEngines) {
        SCOPED_TRACE(std::string("read back by ") + reader.name);
        auto ini = reader.make(kIni);
        if (c.written) {
          EXPECT_EQ(ini->ReadString(c.section, c.key, "none"), c.value);
        }
        EXPECT_EQ(ini->ReadString(section, "Before", "none"), "1");
        EXPECT_EQ(ini->ReadString(section, "After", "none"), "2");
        vcl::TStringList keys;
        ini->ReadSection(section, keys);
        // Before and After make 2, and an accepted entry makes 3. A higher count would mean a
        // stray line was read as a key.
        EXPECT_EQ(keys.Count(), c.written ? 3 : 2) << keys.Text();
      }
    }
  }
}

TEST_F(IniFilesTest, AnUnreadableFileIsNeverWrittenOverWhole) {
  WriteAll(file(), kFixture);
  // The fault is active only while the constructor loads the file. With it cleared, the update
  // could reach the disk, so the exception must come from the engine remembering the failed load.
  win::testing::FailOpen(kIni);
  vcl::TBigIniFile ini(kIni);
  win::testing::ClearFaults();
  ini.WriteString("Global", "Count", "1");
  EXPECT_THROW(ini.UpdateFile(), vcl::EIniFileException);
  EXPECT_EQ(ReadAll(file()), kFixture);
}

TEST_F(IniFilesTest, WholeFileEngineKeepsRepeatedKeysAndDeletesThemAll) {
  // The third line repeats key A in another case. Reads take the first value, and the key list
  // names it once.
  WriteAll(file(), "[S]\r\nA=1\r\nB=2\r\na=3\r\n");
  vcl::TBigIniFile ini(kIni);
  EXPECT_EQ(ini.ReadString("S", "A", ""), "1");
  vcl::TStringList keys;
  ini.ReadSection("S", keys);
  EXPECT_EQ(keys.Text(), "A\r\nB\r\n");
  ini.DeleteKey("s", "A");
  // Had DeleteKey removed only A=1, a=3 would now come into view and this would read 3.
  EXPECT_EQ(ini.ReadString("S", "A", "none"), "none");
  EXPECT_EQ(ini.ReadString("S", "B", ""), "2");
  ini.WriteString("S", "C", "4");
  ini.UpdateFile();
  EXPECT_EQ(ReadAll(file()), "[S]\r\nB=2\r\nC=4\r\n");
}

}  // namespace
