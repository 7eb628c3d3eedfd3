/*
 * Checks the reader of version resources, the comparison of version texts, and the rules that
 * decide whether one file may replace another. Version texts come from fixture programs in the
 * build folder, read where they are or copied to drive C: by Place with a chosen time. The
 * overwrite tests run each rule twice, once with two files on disk and once with just the version
 * and date of the new file. Name comparisons go through a shared reader that outlives a test,
 * which is why TearDown resets it. The last test loads a reader from form text and looks at what
 * would be stored.
 */
#include "foundation/cmp_TVersion.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>

#include "platform/vcl/forms_reader.h"
#include "platform/vcl/sysutils.h"
#include "platform/win/prefix.h"
#include "support/temp_prefix.h"

namespace fs = std::filesystem;
using namespace foundation;

namespace {

fs::path Fixture(const std::string& name) { return fs::path(SONABIRD_BINARY_DIR) / "fixtures" / "version" / name; }

// Linux gives the program's path through this link; it is turned into the Windows form that the
// reader answers.
std::string RunningProgram() { return win::ToWindowsPath(fs::read_symlink("/proc/self/exe")); }

class VersionTest : public sonabird::test::PrefixTest {
 protected:
  // The shared reader would otherwise carry a file name from this test's prefix into the next
  // test.
  void TearDown() override { ResetSharedVersionResource(); }

  // Places a fixture (or, with an empty fixture name, a plain text file) at C:\<name>
  // with the given last-write time; answers its Windows path.
  std::string Place(const std::string& name, const std::string& fixture, std::time_t mtime = 0) {
    const auto path = prefix_.driveC() / name;
    if (fixture.empty())
      sonabird::test::WriteAll(path, "no program");
    else
      fs::copy_file(Fixture(fixture), path, fs::copy_options::overwrite_existing);
    // Zero stands for leaving the time as it is, so a file cannot be placed with that time itself.
    if (mtime != 0) {
      // Access and write time are set alike, with no fraction of a second, so the comparisons by
      // date start from whole seconds.
      const timespec times[2] = {{mtime, 0}, {mtime, 0}};
      EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    return "C:\\" + name;
  }
};

TEST_F(VersionTest, ReadsTheTextsOfEachFixture) {
  struct Case {
    const char* file;
    TVersionLanguage language;
    TCharacterSet characterSet;
    TVersionInfo expected;
  };
  // Builds an expected result from the texts named. The others stay empty and are compared too, so
  // a text that turns up unexpectedly also fails.
  auto info = [](std::initializer_list<std::pair<std::string TVersionInfo::*, const char*>> texts) {
    TVersionInfo v;
    for (const auto& [property, text] : texts) v.*property = text;
    return v;
  };
  using V = TVersionInfo;
  const Case cases[] = {
      {"app32.exe", lnUSEnglish, csMultilingual,
       info({{&V::Comment, "Built for the tests"},
             {&V::CompanyName, "Quorvane Caf\xE9 \x80"},
             {&V::FileDescription, "Sonabird32 test application"},
             {&V::FileVersion, "1.2.3.4"},
             {&V::InternalName, "app32"},
             {&V::LegalCopyright, "Copyright \xA9 Quorvane"},
             {&V::LegalTradeMarks, "Sonabird\xAE"},
             {&V::OriginalFileName, "APP32.EXE"},
             {&V::PrivateBuild, "private 7"},
             {&V::ProductName, "Sonabird32"},
             {&V::ProductVersion, "1.2 beta"},
             {&V::SpecialBuild, "special 9"},
             {&V::FileOS, "Windows NT with 32 bit Windows"},
             {&V::FileType, "Application"}})},
      {"lib64.dll", lnUSEnglish, csMultilingual,
       info({{&V::CompanyName, "Quorvane Ltd"},
             {&V::FileDescription, "Sound library"},
             {&V::FileVersion, "4.71.1712.3"},
             {&V::LegalTradeMarks, "none"},
             {&V::ProductVersion, "4.71 ? build"},
             {&V::FileOS, "32 bit Windows"},
             {&V::FileType, "Dynamic-Link Library"}})},
      {"lib64.dll", lnGerman, csUnicode,
       info({{&V::CompanyName, "Quorvane GmbH"},
             {&V::FileDescription, "Bibliothek f\xFCr Kl\xE4nge"},
             {&V::FileVersion, "4.71.1712.3"},
             {&V::ProductVersion, "4.71 deutsch"},
             {&V::FileOS, "32 bit Windows"},
             {&V::FileType, "Dynamic-Link Library"}})},
      // A table in another language than the one asked for is not read.
      {"font32.dll", lnUSEnglish, csMultilingual,
       info({{&V::FileVersion, "2.0.0.1"},
             {&V::ProductVersion, "2.0.0.0"},
             {&V::FileOS, "32 bit Windows with MS-Dos"},
             {&V::FileType, "Font"},
             {&V::FileSubType, "TrueType"}})},
      {"font32.dll", lnJapanese, csUnicode,
       info({{&V::CompanyName, "??????"},
             {&V::FileVersion, "2.0.0.1"},
             {&V::ProductVersion, "2.0 ja"},
             {&V::FileOS, "32 bit Windows with MS-Dos"},
             {&V::FileType, "Font"},
             {&V::FileSubType, "TrueType"}})},
      {"driver64.exe", lnUSEnglish, csMultilingual,
       info({{&V::FileVersion, "10.0.65535.0"},
             {&V::ProductVersion, "10.0.0.0"},
             {&V::FileOS, "Unknown"},
             {&V::FileType, "Device Driver"},
             {&V::FileSubType, "Sound"}})},
      {"noversion64.exe", lnUSEnglish, csMultilingual, TVersionInfo()},
      {"noresource32.exe", lnUSEnglish, csMultilingual, TVersionInfo()},
  };
  // Pairs each member with its name, so that a failure can tell which text was wrong.
  const std::pair<const char*, std::string TVersionInfo::*> properties[] = {
      {"Comment", &V::Comment},
      {"CompanyName", &V::CompanyName},
      {"FileDescription", &V::FileDescription},
      {"FileVersion", &V::FileVersion},
      {"InternalName", &V::InternalName},
      {"LegalCopyright", &V::LegalCopyright},
      {"LegalTradeMarks", &V::LegalTradeMarks},
      {"OriginalFileName", &V::OriginalFileName},
      {"PrivateBuild", &V::PrivateBuild},
      {"ProductName", &V::ProductName},
      {"ProductVersion", &V::ProductVersion},
      {"SpecialBuild", &V::SpecialBuild},
      {"FileOS", &V::FileOS},
      {"FileType", &V::FileType},
      {"FileSubType", &V::FileSubType},
  };
  // One reader serves all cases, so texts left over from the file before would show up, most
  // clearly at the last two, which expect nothing.
  TVersionResource reader;
  for (const auto& c : cases) {
    reader.SetFileName(win::ToWindowsPath(Fixture(c.file)));
    // Language and character set follow the file name, so the results also show that changing them
    // takes effect without naming the file again.
    reader.SetLanguage(c.language);
    reader.SetCharacterSet(c.characterSet);
    for (const auto& [name, property] : properties)
      EXPECT_EQ(reader.VersionInfo().*property, c.expected.*property)
          << c.file << " " << name << " language " << c.language;
    reader.SetLanguage(lnUSEnglish);
    reader.SetCharacterSet(csMultilingual);
  }
}

TEST_F(VersionTest, EveryReadReplacesTheTextsOfTheSameObject) {
  TVersionResource reader;
  // The address is kept to show that callers may hold on to it: later reads change the texts in
  // place.
  const TVersionInfo* info = &reader.VersionInfo();
  reader.SetFileName(win::ToWindowsPath(Fixture("app32.exe")));
  EXPECT_EQ(info->CompanyName, "Quorvane Caf\xE9 \x80");
  // A missing file is no error here; it just empties the texts.
  reader.SetFileName("C:\\missing.dll");
  EXPECT_EQ(&reader.VersionInfo(), info);
  EXPECT_EQ(info->CompanyName, "");
  EXPECT_EQ(info->FileVersion, "");
  EXPECT_EQ(info->FileType, "");
}

TEST_F(VersionTest, FileNameIsStoredOnlyWhenItIsNotTheRunningProgram) {
  // A new reader starts out with the running program as its file.
  TVersionResource reader;
  EXPECT_EQ(reader.FileName(), RunningProgram());
  EXPECT_FALSE(reader.FileNameStored());
  EXPECT_EQ(reader.VersionInfo().FileVersion, "");  // the running program is no PE file
  reader.SetFileName("C:\\other.exe");
  EXPECT_TRUE(reader.FileNameStored());
  // Naming the running program outright counts as the default again, so it is the value that
  // decides and not whether the name was ever set.
  reader.SetFileName(RunningProgram());
  EXPECT_FALSE(reader.FileNameStored());
  EXPECT_EQ(reader.Language(), lnUSEnglish);
  EXPECT_EQ(reader.CharacterSet(), csMultilingual);
}

TEST(VersionTables, LanguageAndCharacterSetIdentifiers) {
  // A sample from the table. The identifiers are those of Windows, with 0x0409 for US English, so
  // a shifted entry in the table would show up here.
  struct Case {
    TVersionLanguage language;
    int id;
  } languages[] = {
      {lnArabic, 0x0401},        {lnUSEnglish, 0x0409},      {lnBahasa, 0x0421},     {lnSimplifiedChinese, 0x0804},
      {lnSerboCroatian, 0x081A}, {lnCanadianFrench, 0x0C0C}, {lnSwissFrench, 0x100C}};
  for (const auto& c : languages) EXPECT_EQ(TVersionResource::GetLanguageID(c.language), c.id);
  // The character sets map to code pages, such as 932 for Japanese and 1252 for Western European,
  // with 0 for ASCII.
  struct SetCase {
    TCharacterSet set;
    int id;
  } sets[] = {{csASCII, 0}, {csJapan, 932}, {csUnicode, 1200}, {csMultilingual, 1252}, {csArabic, 1256}};
  for (const auto& c : sets) EXPECT_EQ(TVersionResource::GetCharacterSetID(c.set), c.id);

  // A number on either side of the known languages is refused with an exception whose message is
  // empty.
  for (int outside : {-1, 45}) {
    try {
      TVersionResource::GetLanguageID(static_cast<TVersionLanguage>(outside));
      ADD_FAILURE() << outside;
    } catch (const vcl::Exception& e) {
      EXPECT_EQ(e.Message(), "");
    }
  }
  EXPECT_THROW(TVersionResource::GetCharacterSetID(static_cast<TCharacterSet>(12)), vcl::Exception);
}

TEST(CompareVersions, Table) {
  // Parts are compared as numbers where they are numbers, so 1.10 is above 1.9, and a sign counts:
  // -1 is below 0 and +3 equals 3. Other parts go by character code, which puts 1.B below 1.a. A
  // missing part is below a zero, so 1.2 is older than 1.2.0, but a bare dot at the end adds
  // nothing. When both have an empty part at the same place the comparison ends there, so 1..3
  // equals 1..4. A number too long for 64 bits still comes out above 1.
  struct Case {
    const char* a;
    const char* b;
    // 0 when both are equal, 1 when a is the higher version, 2 when b is.
    int expected;
  } cases[] = {
      {"1.2.3.4", "1.2.3.4", 0},
      {"1.10", "1.9", 1},
      {"1.2", "1.2.0", 2},
      {"", "", 0},
      {"1.0", "", 1},
      {"", "1.0", 2},
      {"1.2a", "1.2b", 2},
      {"1..3", "1.0.3", 2},
      {"1..3", "1..4", 0},
      {"2", "10", 2},
      {"-1", "0", 2},
      {"+3", "3", 0},
      {"1.B", "1.a", 2},
      {"1.2", "1.2.", 0},
      {"4.71.1712.3", "4.71.1712.10", 2},
      {"1.x", "1.10", 1},
      {"99999999999999999999", "1", 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TVersionResource::CompareVersions(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

constexpr std::time_t kEarly = 1700000000;  // an even second: +1 is the same DOS step
constexpr std::time_t kLate = kEarly + 3600;

// Takes the time through the DOS file date, so a date given by hand is as coarse as the one read
// from a file.
win::TDateTime DosDate(std::time_t t) { return win::FileDateToDateTime(win::UnixToFileDate(t)); }

// Every overwrite type against fixtures, written by name (both files on disk) and by
// information (the new file's version and date given).
TEST_F(VersionTest, OverwriteTypesByName) {
  const std::string app = Place("app.exe", "app32.exe", kEarly);
  const std::string appLate = Place("app-late.exe", "app32.exe", kLate);
  const std::string appSameStep = Place("app-step.exe", "app32.exe", kEarly + 1);
  const std::string lib = Place("lib.dll", "lib64.dll", kEarly);
  const std::string plain = Place("plain.exe", "noversion64.exe", kEarly);
  const std::string plainLate = Place("plain-late.exe", "noversion64.exe", kLate);
  const std::string text = Place("readme.txt", "", kEarly);
  const std::string missing = "C:\\missing.exe";
  // A value outside the known rules, for which the answer is 0.
  const auto bad = static_cast<TOverwriteType>(5);

  struct Case {
    std::string source, dest;
    TOverwriteType mode;
    // 2 means replace the destination, 3 keep it and 1 that both are alike. 0 is the answer to an
    // unknown rule, and to a missing source when there is a destination to compare with. These are
    // not the codes of CompareVersions, where 2 speaks for the second version.
    int expected;
  } cases[] = {
      {app, lib, owAlways, 2},
      {app, lib, owNever, 3},
      {app, missing, owNever, 2},
      {app, "   ", owNever, 2},
      {app, lib, owVersion, 3},
      {lib, app, owVersion, 2},
      {app, appLate, owVersion, 1},
      {app, plain, owVersion, 2},
      {plain, app, owVersion, 3},
      {plain, text, owVersion, 1},
      {appLate, app, owDate, 2},
      {app, appLate, owDate, 3},
      {app, appSameStep, owDate, 1},
      {missing, app, owDate, 0},
      {appLate, app, owVersionDate, 2},
      {app, appLate, owVersionDate, 3},
      {plainLate, lib, owVersionDate, 3},
      {plain, text, owVersionDate, 1},
      {lib, appLate, owVersionDate, 2},
      {app, lib, bad, 0},
      // Nothing to keep at the destination: replace, whatever the rule.
      {plain, missing, owVersion, 2},
      {app, missing, owDate, 2},
      {missing, missing, owVersionDate, 2},
      {app, "", owAlways, 2},
      {app, "C:\\windows", owNever, 2},
  };
  // A file without version information is below one that has it, and two such files are alike. The
  // combined rule looks at the date only when the versions are equal: lib.dll at 4.71 replaces the
  // later copy of app.exe at 1.2, and the later plain program still does not replace lib.dll. An
  // empty or blank destination, or one that is a folder, counts as nothing to keep.
  for (const auto& c : cases)
    EXPECT_EQ(TVersionResource::IsFileNewerByName(c.source, c.dest, c.mode), c.expected)
        << c.source << " over " << c.dest << " mode " << c.mode;
}

// Here the new file exists only as a version text and a date, as for a file not yet unpacked. Only
// the destination is read from disk.
TEST_F(VersionTest, OverwriteTypesByInfo) {
  const std::string app = Place("app.exe", "app32.exe", kEarly);
  const std::string plain = Place("plain.exe", "noversion64.exe", kEarly);
  const std::string missing = "C:\\missing.exe";

  struct Case {
    // Empty when the new file has no version information; it then equals a destination that has
    // none either.
    const char* version;
    std::string dest;
    TOverwriteType mode;
    std::time_t date;
    int expected;
  } cases[] = {
      {"1.2.3.4", app, owAlways, kEarly, 2},
      {"9.9", app, owNever, kLate, 3},
      {"", missing, owNever, kEarly, 2},
      {"1.2.3.5", app, owVersion, kEarly, 2},
      {"1.2.3.4", app, owVersion, kLate, 1},
      {"1.2.3", app, owVersion, kLate, 3},
      {"", plain, owVersion, kEarly, 1},
      {"1.0.0.0", missing, owVersion, kEarly, 2},
      {"", missing, owVersion, kEarly, 2},
      {"", app, owDate, kLate, 2},
      {"", app, owDate, kEarly + 1, 1},
      {"", app, owDate, kEarly - 3600, 3},
      {"", missing, owDate, kEarly, 2},
      {"1.2.3.4", app, owVersionDate, kLate, 2},
      {"1.2.3.4", app, owVersionDate, kEarly - 3600, 3},
      {"1.2.3.3", app, owVersionDate, kLate, 3},
      {"", plain, owVersionDate, kEarly, 1},
      {"1.2.3.4", app, static_cast<TOverwriteType>(-1), kEarly, 0},
  };
  // A shorter version is below a longer one with the same start, so 1.2.3 does not replace
  // 1.2.3.4. A date one second later falls in the same DOS step and counts as equal, while an hour
  // earlier keeps the destination.
  for (const auto& c : cases)
    EXPECT_EQ(TVersionResource::IsFileNewerByInfo(c.version, c.dest, c.mode, DosDate(c.date)), c.expected)
        << "'" << c.version << "' over " << c.dest << " mode " << c.mode;
}

TEST_F(VersionTest, SharedReaderIsMadeOnFirstUseAndLeftAtTheDestination) {
  const std::string app = Place("app.exe", "app32.exe");
  const std::string lib = Place("lib.dll", "lib64.dll");
  EXPECT_EQ(TVersionResource::IsFileNewerByName(app, lib, owVersion), 3);
  // The destination is the last file the comparison reads, so its version is still at hand
  // afterwards. The next comparison by name replaces it.
  EXPECT_EQ(SharedVersionResource().FileName(), lib);
  EXPECT_EQ(SharedVersionResource().VersionInfo().FileVersion, "4.71.1712.3");
  ResetSharedVersionResource();
  // After the reset the reader is made anew, with the running program as its file.
  EXPECT_EQ(SharedVersionResource().FileName(), RunningProgram());
}

// A stored reader on a form: its settings come from the text, it reads once they are
// set, and only what differs from its defaults would be written back.
class TVersionForm : public vcl::TDataModule {
 public:
  VCL_DECLARE_CLASS()
  using TDataModule::TDataModule;
};
// The class name given here is the one the form text below uses for its root object.
const vcl::TClassInfo& TVersionForm::StaticClass() {
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<TVersionForm>("TVersionForm", &vcl::TDataModule::StaticClass()).Build();
  return info;
}

TEST_F(VersionTest, IsAComponentReadFromAForm) {
  const std::string lib = Place("lib.dll", "lib64.dll");
  // The form text names the reader's class, and the form reader finds it by that name. It is taken
  // out again right after loading, because the registration holds for the whole process.
  vcl::RegisterClass(TVersionResource::StaticClass());
  const std::string text =
      "object Form: TVersionForm\n"
      "  object Reader: TVersionResource\n"
      "    FileName = '" +
      lib +
      "'\n"
      "    Language = lnGerman\n"
      "    CharacterSet = csUnicode\n"
      "  end\n"
      "end\n";
  auto form = vcl::CreateRootComponent<TVersionForm>(vcl::TFormText{"version.dfm", text});
  vcl::UnregisterClass(TVersionResource::StaticClass());
  auto* reader = dynamic_cast<TVersionResource*>(form->FindComponent("Reader"));
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->Owner(), form.get());
  // The German table's text, although FileName stands before Language in the form: the settings
  // that follow the name still count.
  EXPECT_EQ(reader->VersionInfo().CompanyName, "Quorvane GmbH");

  const auto& cls = reader->ClassType();
  std::vector<std::string> stored;
  for (const auto* p : cls.AllProperties())
    if (p->IsStored(*reader)) stored.push_back(p->name);
  // VersionInfo is listed because it is an object. The loop below shows that none of its texts is
  // stored, so it adds nothing to a written form.
  EXPECT_EQ(stored, (std::vector<std::string>{"FileName", "Language", "CharacterSet", "VersionInfo"}));
  auto& info = cls.FindProperty("VersionInfo")->getObject(*reader);
  for (const auto* p : info.ClassType().AllProperties()) EXPECT_FALSE(p->IsStored(info)) << p->name;
  // As many as the table of properties in the first test, so a text added to the class has to be
  // added there too.
  EXPECT_EQ(info.ClassType().AllProperties().size(), 15u);

  // A reader left at its defaults has none of its three settings to store.
  TVersionResource plain(nullptr);
  stored.clear();
  for (const auto* p : cls.AllProperties())
    if (p->IsStored(plain)) stored.push_back(p->name);
  EXPECT_EQ(stored, std::vector<std::string>{"VersionInfo"});
}

}  // namespace
