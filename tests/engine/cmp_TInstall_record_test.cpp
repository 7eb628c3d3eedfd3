// The install record of a setup program file, its after-restart list, the saved language
// and the resume after a restart.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/cmp_TInstall.h"
#include "engine/cmp_TInstallContainer_installfile.h"
#include "engine/engine_Startup.h"
#include "foundation/cmp_TTranslator.h"
#include "foundation/routines_Registry.h"
#include "platform/vcl/forms_reader.h"
#include "platform/vcl/registry.h"
#include "platform/win/datetime.h"
#include "platform/win/prefix.h"
#include "platform/win/programs.h"
#include "platform/win/restart.h"
#include "support/held_in_child.h"
#include "support/temp_prefix.h"
#include "support/test_form.h"

namespace {

namespace fs = std::filesystem;
using engine::TCustomInstall;
using sonabird::test::WriteAll;

// Root class named by the form text below. The reader finds it by its registered name, so it is
// registered before the first Start and unregistered after the last form is gone.
class TRecordForm : public sonabird::test::TTestFormBase<vcl::TCustomForm> {
 public:
  VCL_DECLARE_CLASS()
  using TTestFormBase::TTestFormBase;
};
const vcl::TClassInfo& TRecordForm::StaticClass() { return FormClass<TRecordForm>("TRecordForm"); }

// A product with one COM library that waited for the restart.
constexpr std::string_view kRecordForm = R"(object Main: TRecordForm
  object MainTranslator: TTranslator
  end
  object Install1: TInstall
    Information.ProductName = 'Sonabird32'
    DestDir = 'C:\Sonabird'
    RunAutomatic = False
  end
  object Ocx1: TInstallFile
    Container = Install1
    ActiveX = True
    DestDirType = psContainerDestDir
    DestName = 'server32.dll'
    FileName = 'server32.dll'
    Order = 0
  end
end
)";

// Parent key of the records, which lie below it as Install0, Install1 and so on.
const std::string kRecords = engine::InstallRecordsKey;

// Each test plays one or more program runs. Start stands for launching the program, Record for the
// point where the installation takes its record, and DeleteInstallRecord for the good end.
// Registry and files live on between two Starts of a test, as they do between real runs.
class InstallRecord : public sonabird::test::PrefixTest {
 protected:
  void SetUp() override {
    vcl::testing::ResetApplication();
    vcl::RegisterClass(TRecordForm::StaticClass());
    // This text is 17 bytes long, the Size a record of this file must hold.
    WriteAll(Linux("C:\\Dist\\setup.exe"), "the setup program");
    fs::create_directories(Linux("C:\\Sonabird"));
    fs::copy_file(fs::path(SONABIRD_BINARY_DIR) / "fixtures/com/server32.dll", Linux("C:\\Sonabird\\server32.dll"));
  }
  void TearDown() override {
    // The form is freed while its class is still registered and the application is still as the
    // test left it.
    form.reset();
    win::testing::ClearRegisterServerResults();
    vcl::UnregisterClass(TRecordForm::StaticClass());
    vcl::testing::ResetApplication();
  }
  static fs::path Linux(const std::string& path) { return win::ResolvePathOrNowhere(path); }

  void Start(std::vector<std::string> args, const std::string& program = "C:\\Dist\\setup.exe") {
    // The old form goes before the application is reset, so two forms never exist at once. If
    // reading the new one throws, form stays empty, and install() must not be called until a later
    // Start succeeds.
    form.reset();
    vcl::testing::ResetApplication();
    vcl::Application().SetCommandLine(program, std::move(args));
    // Reading the form is already the start of the run: it looks up the record, and with -r it
    // carries out the whole resume.
    form = vcl::CreateRootComponent<TRecordForm>(vcl::TFormText{"setup.dfm", kRecordForm});
  }
  // Two loader copies of one build (ldr1, ldr2: same size and date) and one of another (old).
  void MakeLoaderCopies() {
    for (const char* copy : {"C:\\Temp\\ldr1\\setup.exe", "C:\\Temp\\ldr2\\setup.exe"}) {
      WriteAll(Linux(copy), "the loader's copy");
      SetFileDate(copy, 2003);
    }
    // 34 bytes against the 17 of the other two, and with the date of its writing, so it matches
    // neither of them.
    WriteAll(Linux("C:\\Temp\\old\\setup.exe"), "the loader's copy of another build");
  }
  TCustomInstall& install() const { return *form->Get<engine::TInstall>("Install1"); }
  // Finds or makes the record as the start of a run does.
  std::string Record() {
    std::string key;
    // With true the record is made if none fits, and a found one is rewritten for this program
    // file. It throws when the run may not write.
    install().FindInstallRecord(true, key);
    // The key is kept for the whole unit, not in the form, so it has to be set here for the calls
    // that follow.
    engine::InstallContainerUnit().InstallRecordKey = key;
    return key;
  }

  static bool KeyExists(const std::string& key) {
    vcl::TRegistry registry;
    registry.SetRootKey(win::HKEY_LOCAL_MACHINE);
    return registry.KeyExists(key);
  }
  static std::string Text(const std::string& key, const std::string& name) {
    std::string value;
    foundation::ReadRegString(foundation::hkLocalMachine, key, name, value, "<none>");
    return value;
  }
  static double Date(const std::string& key, const std::string& name) {
    vcl::TRegistry registry;
    registry.SetRootKey(win::HKEY_LOCAL_MACHINE);
    double value = -1;
    // Dates are stored as the eight raw bytes of a double. The size is checked first so that only
    // a value that fits the buffer is read; otherwise the answer is -1.
    if (registry.OpenKeyReadOnly(key) && registry.GetDataSize(name) == 8) registry.ReadBinaryData(name, &value, 8);
    return value;
  }
  static void SetFileDate(const std::string& path, int year) {
    // File dates count in steps of two seconds. The even 8 survives the conversion, so the date
    // read back from a record can be compared exactly.
    win::File::Open(path, win::OpenMode::ReadWrite)
        .SetDate(win::DateTimeToFileDate(win::EncodeDateTime(year, 3, 4, 5, 6, 8)));
  }

  // Declared before form and therefore destroyed after it. One session spans all the Starts of a
  // test.
  engine::TEngineSession session;
  std::unique_ptr<TRecordForm> form;
};

// ---- Finding and making records ----

TEST_F(InstallRecord, ANewRecordHoldsTheProgramFile) {
  SetFileDate("C:\\Dist\\setup.exe", 2003);
  Start({"-sC:\\Dist", "-esetup.exe"});
  EXPECT_EQ(engine::InstallContainerUnit().InstallRecordKey, "") << "the start finds none and makes none";
  EXPECT_FALSE(KeyExists("\\Software\\Kestrine"));
  // Set before the record is made, since LastRunDate is taken from it.
  install().InstallStartTime = win::EncodeDateTime(2026, 12, 16, 18, 0, 0);
  const std::string key = Record();
  ASSERT_EQ(key, kRecords + "\\Install0");
  EXPECT_EQ(Text(key, "Path"), "C:\\Dist\\setup.exe");
  EXPECT_EQ(Text(key, "SelfExtract"), "C:\\Dist\\setup.exe");
  EXPECT_EQ(foundation::ReadRegInteger(foundation::hkLocalMachine, key, "Size", 0), 17);
  EXPECT_DOUBLE_EQ(Date(key, "CreationDate"), win::EncodeDateTime(2003, 3, 4, 5, 6, 8));
  EXPECT_DOUBLE_EQ(Date(key, "LastRunDate"), win::EncodeDateTime(2026, 12, 16, 18, 0, 0));
}

TEST_F(InstallRecord, CopiesOfOneProgramFileShareTheirRecord) {
  SetFileDate("C:\\Dist\\setup.exe", 2003);
  Start({"-sC:\\Dist"});
  const std::string first = Record();
  // The same file elsewhere: same size and date.
  WriteAll(Linux("C:\\Other\\setup.exe"), "the setup program");
  // Writing the copy gave it the present time. Size and date must both agree for a match, so the
  // date is set back to that of the first file.
  SetFileDate("C:\\Other\\setup.exe", 2003);
  Start({"-sC:\\Other"}, "C:\\Other\\setup.exe");
  EXPECT_EQ(engine::InstallContainerUnit().InstallRecordKey, first) << "found at the start";
  EXPECT_EQ(Text(first, "Path"), "C:\\Dist\\setup.exe") << "the start writes nothing";
  EXPECT_EQ(Record(), first);
  EXPECT_EQ(Text(first, "Path"), "C:\\Other\\setup.exe");
  EXPECT_FALSE(KeyExists(kRecords + "\\Install1"));
  // A rebuilt program file gets a record of its own; the old one stays.
  WriteAll(Linux("C:\\Other\\setup.exe"), "the setup program, rebuilt");
  Start({"-sC:\\Other"}, "C:\\Other\\setup.exe");
  // The rebuilt text has 26 bytes instead of 17, so the first record no longer fits and the next
  // number is used.
  EXPECT_EQ(Record(), kRecords + "\\Install1");
  EXPECT_TRUE(KeyExists(first));
}

TEST_F(InstallRecord, ANewRecordTakesTheLowestFreeNumber) {
  WriteAll(Linux("C:\\elsewhere.exe"), "another setup program");
  // Number 1 is the gap between 0 and 2. Counting the three keys, or going on from the highest
  // number, would both give Install3 instead.
  for (const char* name : {"Install0", "install2", "Other"})
    foundation::WriteRegString(foundation::hkLocalMachine, kRecords + "\\" + name, "Path", "C:\\elsewhere.exe");
  Start({"-sC:\\Dist"});
  EXPECT_EQ(Record(), kRecords + "\\Install1");
}

// A run that failed or was killed leaves the record of its temporary program file (the
// loader's copy, gone now): the next run of the same program file takes it over with its
// downloads. The record of another build stays with its downloads, gone program or not,
// until a run of that build ends: its next run matches it by size and date.
TEST_F(InstallRecord, ARecordOfAProgramThatIsGoneIsTakenOverByItsOwnProgramOnly) {
  // These two records hold a Path only, with no size or date to match. One names a file that
  // exists, the other a drive that is not there, and both must outlast every run below.
  const std::string other = kRecords + "\\Install2";
  const std::string onCd = kRecords + "\\Install3";
  foundation::WriteRegString(foundation::hkLocalMachine, other, "Path", "C:\\Dist\\setup.exe");
  foundation::WriteRegString(foundation::hkLocalMachine, onCd, "Path", "Q:\\setup.exe");
  MakeLoaderCopies();
  Start({"-sC:\\Dist"}, "C:\\Temp\\old\\setup.exe");
  const std::string otherBuild = Record();
  ASSERT_EQ(otherBuild, kRecords + "\\Install0");
  Start({"-sC:\\Dist"}, "C:\\Temp\\ldr1\\setup.exe");
  const std::string failed = Record();
  ASSERT_EQ(failed, kRecords + "\\Install1");
  for (const auto& [key, archive] : {std::pair{otherBuild, "C:\\Temp\\old.1"}, std::pair{failed, "C:\\Temp\\net1.1"}}) {
    WriteAll(Linux(archive), "downloaded archive");
    foundation::WriteRegString(foundation::hkLocalMachine, key + "\\Group1", "LocalFile", archive);
  }
  // No form is left from the run that failed when its program files are moved and deleted.
  form.reset();
  // The other build's copy is kept aside for its rerun below, as its loader would unpack it.
  fs::rename(Linux("C:\\Temp\\old"), Linux("C:\\Temp\\kept"));
  // Now the program file of the failed run's record is gone, and only size and date can lead ldr2
  // to it.
  fs::remove_all(Linux("C:\\Temp\\ldr1"));

  Start({"-sC:\\Dist"}, "C:\\Temp\\ldr2\\setup.exe");
  EXPECT_EQ(engine::InstallContainerUnit().InstallRecordKey, failed) << "found at the start";
  EXPECT_EQ(Record(), failed);
  EXPECT_EQ(Text(failed, "Path"), "C:\\Temp\\ldr2\\setup.exe");
  EXPECT_EQ(Text(failed + "\\Group1", "LocalFile"), "C:\\Temp\\net1.1");
  EXPECT_TRUE(fs::exists(Linux("C:\\Temp\\net1.1")));
  EXPECT_EQ(Text(otherBuild, "Path"), "C:\\Temp\\old\\setup.exe") << "another build's record is left alone";
  EXPECT_EQ(Text(otherBuild + "\\Group1", "LocalFile"), "C:\\Temp\\old.1");
  EXPECT_TRUE(fs::exists(Linux("C:\\Temp\\old.1")));
  EXPECT_EQ(Text(other, "Path"), "C:\\Dist\\setup.exe");
  EXPECT_EQ(Text(onCd, "Path"), "Q:\\setup.exe");
  // A good end of this run deletes its own record and download only.
  install().DeleteInstallRecord();
  EXPECT_FALSE(KeyExists(failed));
  EXPECT_FALSE(fs::exists(Linux("C:\\Temp\\net1.1")));
  EXPECT_TRUE(fs::exists(Linux("C:\\Temp\\old.1")));

  // The other build's rerun, from a new folder, takes over its record and download.
  fs::create_directories(Linux("C:\\Temp\\ldr3"));
  // A rename keeps the file's date, which the match needs. A fresh copy written here would look
  // like yet another build.
  fs::rename(Linux("C:\\Temp\\kept\\setup.exe"), Linux("C:\\Temp\\ldr3\\setup.exe"));
  Start({"-sC:\\Dist"}, "C:\\Temp\\ldr3\\setup.exe");
  // Install1 has been free since the deletion above, so a newly made record would have got that
  // number. Getting Install0 shows that the old record was taken over.
  EXPECT_EQ(Record(), otherBuild);
  EXPECT_EQ(Text(otherBuild + "\\Group1", "LocalFile"), "C:\\Temp\\old.1");
}

// While another run holds the prefix, a start finds its record but neither rewrites it
// nor clears any, and making a record is refused.
TEST_F(InstallRecord, NothingIsWrittenWithoutTheRunLock) {
  MakeLoaderCopies();
  Start({"-sC:\\Dist"}, "C:\\Temp\\old\\setup.exe");
  const std::string otherBuild = Record();
  Start({"-sC:\\Dist"}, "C:\\Temp\\ldr1\\setup.exe");
  const std::string running = Record();
  form.reset();
  // With its program gone, this record is one that a start might be tempted to clear. It must
  // still be there at the end.
  fs::remove_all(Linux("C:\\Temp\\old"));
  const fs::path root = prefix_.root();
  sonabird::test::HeldInChild runningInstallation([&] {
    // Static, so that the lock outlives the lambda, which returns only whether it was taken.
    static win::PrefixRunLock lock(root);
    return lock.state() == win::PrefixRunLock::State::Held;
  });
  ASSERT_TRUE(runningInstallation.held());

  Start({"-sC:\\Dist"}, "C:\\Temp\\ldr2\\setup.exe");
  EXPECT_EQ(engine::InstallContainerUnit().InstallRecordKey, running);
  std::string key = "unchanged";
  EXPECT_THROW(install().FindInstallRecord(true, key), engine::IEInstall);
  // Unlike making a record, deleting without the lock is no error: the call returns and leaves
  // everything in place.
  install().DeleteInstallRecord();
  // The record still names ldr1, although the run that found it was started from ldr2.
  EXPECT_EQ(Text(running, "Path"), "C:\\Temp\\ldr1\\setup.exe");
  EXPECT_TRUE(KeyExists(otherBuild));
}

TEST_F(InstallRecord, DeletingTheLastRecordRemovesTheEngineKeysAndTheDownloads) {
  Start({"-sC:\\Dist"});
  const std::string key = Record();
  WriteAll(Linux("C:\\Temp\\net1.1"), "downloaded archive");
  // The spaces around the path are deliberate: they must be trimmed for the file to be found and
  // deleted. Group2 below names a file that does not exist, which must not stop the deletion.
  foundation::WriteRegString(foundation::hkLocalMachine, key + "\\Group1", "LocalFile", " C:\\Temp\\net1.1 ");
  foundation::WriteRegString(foundation::hkLocalMachine, key + "\\Group2", "LocalFile", "C:\\Temp\\gone.1");
  install().AddUnfinished("Ocx1", 0);
  // Another program of the engine keeps its own key beside the records.
  foundation::WriteRegString(foundation::hkLocalMachine, "\\Software\\Kestrine\\Library", "SearchPath", "C:\\Eng");

  install().DeleteInstallRecord();
  EXPECT_FALSE(fs::exists(Linux("C:\\Temp\\net1.1")));
  EXPECT_FALSE(KeyExists(kRecords));
  EXPECT_TRUE(KeyExists("\\Software\\Kestrine\\Library"));
  EXPECT_EQ(engine::InstallContainerUnit().InstallRecordKey, "");

  // With the neighbour key gone, the next deletion of the last record leaves the engine's key
  // empty, and then that key must go as well.
  foundation::DeleteRegKeyTree(foundation::hkLocalMachine, "\\Software\\Kestrine\\Library");
  Record();
  install().DeleteInstallRecord();
  EXPECT_FALSE(KeyExists("\\Software\\Kestrine"));
}

// ---- After-restart list and language ----

TEST_F(InstallRecord, AfterRestartListNeedsARecord) {
  Start({"-sC:\\Dist"});
  vcl::TStringList list;
  // The plus signs turn the lambdas into plain function pointers, so that the three share one type
  // and can stand in one list.
  for (auto call : {+[](TCustomInstall&i, vcl::TStrings&l) { i.ReadUnfinished(l); },
                    +[](TCustomInstall&i, vcl::TStrings&) { i.ClearUnfinished(); },
                    +[](TCustomInstall&i, vcl::TStrings&) { i.AddUnfinished("Ocx1", 0); }}) {
    try {
      call(install(), list);
      ADD_FAILURE() << "accepted without a record";
    } catch (const engine::IEInstall& e) {
      EXPECT_STREQ(e.what(), "The TInstall could not either write or read unfinished business from the registry");
    }
  }
  Record();
  install().AddUnfinished("Ocx1", 0);
  install().AddUnfinished("C:\\WINDOWS\\TEMP\\bat1.bat", 1);
  install().ReadUnfinished(list);
  // In the order the registry lists the values.
  EXPECT_EQ(list.Text(), "C:\\WINDOWS\\TEMP\\bat1.bat;1\r\nOcx1;0\r\n");
  install().ClearUnfinished();
  install().ReadUnfinished(list);
  // The list held two lines before this read, so reading replaces its contents and does not
  // append.
  EXPECT_EQ(list.Count(), 0);
}

TEST_F(InstallRecord, LanguageIsSavedForTheRunAfterTheRestart) {
  Start({"-sC:\\Dist"});
  auto* translator = form->Get<foundation::TTranslator>("MainTranslator");
  ASSERT_EQ(foundation::DefaultTranslator, translator);
  translator->SetTranslateIntoLanguage(foundation::klGerman);
  // Without a record this call stays silent, whereas the after-restart list throws in the same
  // state.
  install().SaveLanguage();  // no record: nothing is written
  Record();
  EXPECT_EQ(install().LoadSavedLanguage(), foundation::klGerman) << "nothing saved: the translator's own";
  install().SaveLanguage();
  // The translator now differs from the saved value, so the German answer can only come from the
  // record.
  translator->SetTranslateIntoLanguage(foundation::klFrench);
  EXPECT_EQ(install().LoadSavedLanguage(), foundation::klGerman);
  foundation::WriteRegInteger(foundation::hkLocalMachine, engine::InstallContainerUnit().InstallRecordKey, "Language",
                              99);
  // A saved number that the translator does not know is passed over, and its current language,
  // French, is used.
  EXPECT_EQ(install().LoadSavedLanguage(), foundation::klFrench) << "no language of the translator's";
}

// ---- The resume after a restart ----

class ResumeAfterRestart : public InstallRecord {
 protected:
  // The run before the restart: its record with the after-restart list and language.
  std::string LeaveWork(const std::vector<std::pair<std::string, std::string>>& entries) {
    Start({"-sC:\\Dist"});
    const std::string key = Record();
    for (const auto& [name, code] : entries)
      foundation::WriteRegString(foundation::hkLocalMachine, key + "\\Unfinished", name, code);
    foundation::WriteRegInteger(foundation::hkLocalMachine, key, "Language", foundation::klGerman);
    form.reset();
    // A restart loses what is in memory and keeps the registry. With the key cleared, the resume
    // has to find the record again by its program file.
    engine::InstallContainerUnit().InstallRecordKey.clear();
    return key;
  }
  static std::vector<std::string> Unfinished(const std::string& key) {
    vcl::TRegistry registry;
    registry.SetRootKey(win::HKEY_LOCAL_MACHINE);
    // A missing list and an empty one both give an empty answer, so tests that need the difference
    // also check the record's key.
    if (!registry.OpenKeyReadOnly(key + "\\Unfinished")) return {};
    return registry.GetValueNames();
  }
};

TEST_F(ResumeAfterRestart, RegistersTheWaitingServerDeletesTheBatchAndEnds) {
  WriteAll(Linux("C:\\WINDOWS\\TEMP\\bat1.bat"), "move at the restart");
  // Code 0 names a component of the form whose server is to be registered, code 1 a file to be
  // deleted.
  LeaveWork({{"Ocx1", "0"}, {"C:\\WINDOWS\\TEMP\\bat1.bat", "1"}});
  Start({"-r", "-sC:\\Dist"});
  // The whole resume ran while the form was read.
  EXPECT_EQ(install().Ending(), engine::TInstallEnding::ieGood);
  EXPECT_FALSE(install().Running());
  EXPECT_TRUE(form->Get<engine::TInstallFile>("Ocx1") != nullptr);
  EXPECT_FALSE(fs::exists(Linux("C:\\WINDOWS\\TEMP\\bat1.bat")));
  EXPECT_FALSE(KeyExists("\\Software\\Kestrine")) << "the record is gone";
  // The new form's translator got this language from the record, which must have been read before
  // the record was deleted.
  EXPECT_EQ(foundation::DefaultTranslator->TranslateIntoLanguage(), foundation::klGerman);
}

TEST_F(ResumeAfterRestart, AnEntryThatFailsStaysInTheList) {
  // The entries are worked off in the order bat1.bat, Ocx1, Tail. Neither bat1.bat nor Tail exists
  // as a file here, so a file that is already gone counts as done.
  const std::string key = LeaveWork({{"C:\\WINDOWS\\TEMP\\bat1.bat", "1"}, {"Ocx1", "0"}, {"Tail", "1"}});
  // The answer is negative as a signed 32-bit number, which is how a failed registration is
  // reported.
  win::testing::SetRegisterServerAnswer("C:\\Sonabird\\server32.dll", {static_cast<std::int32_t>(0x80004005), {}});
  EXPECT_THROW(Start({"-r", "-sC:\\Dist"}), engine::IECustomInstallFile);
  // The entry done before the failure is gone; the failed one and those after it stay.
  EXPECT_EQ(Unfinished(key), (std::vector<std::string>{"Ocx1", "Tail"}));
  EXPECT_TRUE(KeyExists(key));

  win::testing::ClearRegisterServerResults();
  // The second resume begins at Ocx1, the entry that failed, and goes on to Tail. Only when the
  // list is through does the record go.
  Start({"-r", "-sC:\\Dist"});
  EXPECT_EQ(install().Ending(), engine::TInstallEnding::ieGood);
  EXPECT_FALSE(KeyExists(key));
}

TEST_F(ResumeAfterRestart, AnInvalidEntryStopsTheResume) {
  const std::string key = LeaveWork({{"Ocx1", "x"}});
  try {
    Start({"-r", "-sC:\\Dist"});
    ADD_FAILURE() << "resumed";
  } catch (const engine::IEInstall& e) {
    EXPECT_STREQ(e.what(), "There is an invalid entry for the unfinished install list Ocx1;x");
  }
  // The entry is neither skipped nor removed, so the next resume would stop at it again.
  EXPECT_EQ(Unfinished(key), std::vector<std::string>{"Ocx1"});
}

TEST_F(ResumeAfterRestart, WithoutARecordTheResumeFails) {
  // A plain start makes no record, so the resume that follows finds nothing to go on with and
  // throws; it does not turn into a normal installation.
  Start({"-sC:\\Dist"});
  form.reset();
  EXPECT_THROW(Start({"-r", "-sC:\\Dist"}), engine::IEInstall);
}

}  // namespace
