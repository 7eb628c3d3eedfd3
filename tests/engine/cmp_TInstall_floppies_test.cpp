/*
 * Tests the transfer of a built installation to floppy disks, and the error ends of that transfer.
 * The fixture builds a distribution, reads the offsets in the trailer of its setup.exe, and runs
 * the engine again with -f against a simulated drive A:. The engine's disk prompt is routed to
 * that drive, which swaps folders and keeps each question, so a test can check both what was asked
 * and what lies on each disk. Expected contents are cut out of the built setup.exe by the
 * trailer's offsets, so the trailer must be read again after another build.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "compressor/cmp_TKtrnCompress.h"
#include "engine/build_fixture.h"
#include "engine/cmp_TInstall_build.h"
#include "platform/win/prefix.h"

namespace {

namespace fs = std::filesystem;
using sonabird::test::BuildFormText;
using sonabird::test::ReadAll;
using sonabird::test::WriteAll;

// Serves both as the quota of drive A: and as the exact total that a filled disk 1 must reach.
constexpr std::uint64_t kFloppy = 1457664;

// Drive A: with one disk in it at a time; the disks taken out wait on a shelf.
class FloppyDrive {
 public:
  // The prefix must already be current here, because the a: link is made inside its dosdevices
  // folder. The link points at the slot, so a swap moves files in and out of the slot and leaves
  // the link alone.
  FloppyDrive(const fs::path& slot, const fs::path& shelf, std::uint64_t capacity)
      : slot_(slot), shelf_(shelf), capacity_(capacity) {
    fs::create_directories(slot_);
    fs::create_directories(shelf_);
    fs::create_symlink(slot_, win::CurrentPrefix().Root() / "dosdevices" / "a:");
    win::testing::SetFolderQuota("A:\\", capacity_);
  }
  // Answers "Please insert disk N": swaps the disks, or cancels at CancelAt.
  bool Answer(const std::string& text) {
    // The question is kept before the cancel check, so a cancelled prompt counts as asked too.
    asked.push_back(text);
    // The disk number is what follows the last space: "Please insert disk 2" gives 2. A text that
    // ends in no number makes stoi throw.
    const int n = std::stoi(text.substr(text.rfind(' ') + 1));
    if (n == cancelAt) return false;
    // The old disk has to leave the slot first, or the files of two disks would mix. Asking for
    // the disk already inserted works as well: its files go to the shelf and come back.
    Move(slot_, Shelf(inserted_));
    Move(Shelf(n), slot_);
    inserted_ = n;
    win::testing::SetFolderQuota("A:\\", capacity_);
    return true;
  }
  // Where disk N's files are now.
  fs::path Disk(int n) const { return n == inserted_ ? slot_ : Shelf(n); }
  std::vector<std::string> asked;
  // Disks count from 1, so 0 cancels nothing.
  int cancelAt = 0;

 private:
  fs::path Shelf(int n) const { return shelf_ / ("disk" + std::to_string(n)); }
  static void Move(const fs::path& from, const fs::path& to) {
    fs::create_directories(to);
    // A disk that was never on the shelf has no folder there. Nothing is moved then, and the slot
    // stays empty like a blank disk.
    if (!fs::exists(from)) return;
    for (const auto& e : fs::directory_iterator(from))
      ASSERT_TRUE(win::MoveFile(win::ToWindowsPath(e.path()), win::ToWindowsPath(to / e.path().filename())));
  }
  fs::path slot_;
  fs::path shelf_;
  std::uint64_t capacity_;
  int inserted_ = 1;
};

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  // A directory iterator gives no fixed order, so the names are sorted to compare with a literal
  // list.
  std::sort(out.begin(), out.end());
  return out;
}

class Floppies : public sonabird::test::BuildTest {
 protected:
  void SetUp() override {
    BuildTest::SetUp();
    // A stand-in loader: the real one is larger than a floppy in some builds.
    UseEngineDirectory("C:\\Kestrine", 20000);
    WriteSources(2'000'000);
    Run(BuildFormText("dtTraditional"));
    engine::ReadSfxTrailer("C:\\Dist\\setup.exe", trailer);
    // The build has ended the application. Without the reset, a later check of Terminated() could
    // pass on the build's ending instead of the transfer's.
    vcl::testing::ResetApplication();
    engine::InstallContainerUnit().InsertDiskPrompt = [this](const std::string& text) { return drive.Answer(text); };
  }
  std::string Transfer(std::vector<std::string> args = {"-f", "-esetup.exe", "-sC:\\Dist"}) {
    return Shown([&] { Run(BuildFormText("dtTraditional"), args); });
  }
  std::string Sfx(std::int64_t from, std::int64_t count) const {
    return ReadAll(Dist() / "setup.exe").substr(static_cast<std::size_t>(from), static_cast<std::size_t>(count));
  }

  engine::TSfxTrailer trailer;
  // Built from prefix_, a base class member, which exists before this one. The slot and the shelf
  // lie outside the prefix.
  FloppyDrive drive{prefix_.outside() / "floppy", prefix_.outside() / "shelf", kFloppy};
};

TEST_F(Floppies, TheDistributionGoesOntoAsManyDisksAsItNeeds) {
  EXPECT_EQ(Transfer(), "");
  EXPECT_TRUE(vcl::Application().Terminated());
  // Disk 2 was asked for when disk 1 was full, disk 1 again for the final table.
  EXPECT_EQ(drive.asked, (std::vector<std::string>{"Please insert disk 2", "Please insert disk 1"}));
  EXPECT_EQ(Names(drive.Disk(1)), (std::vector<std::string>{"files.1", "setup.1", "setup.exe"}));
  EXPECT_EQ(Names(drive.Disk(2)), (std::vector<std::string>{"files.2"}));
  EXPECT_TRUE(ReadAll(drive.Disk(1) / "setup.exe") == Sfx(0, trailer.SetupStart));
  EXPECT_TRUE(ReadAll(drive.Disk(1) / "setup.1") == ReadAll(Dist() / "setup.1"));
  EXPECT_EQ(fs::file_size(drive.Disk(1) / "setup.exe") + fs::file_size(drive.Disk(1) / "setup.1") +
                fs::file_size(drive.Disk(1) / "files.1"),
            kFloppy);
  // The volumes extract again, disk by disk.
  compressor::TKtrnCompress reader;
  // Disk 1 is in the drive again after the last prompt of the transfer, so the reader can open the
  // first volume without a swap.
  reader.SetCompressedFile("A:\\files.1");
  reader.OnNewDisk = [this](compressor::TKtrnCompress&, int n, std::string&) {
    drive.Answer("Please insert disk " + std::to_string(n));
  };
  reader.ExtractDirectory = "C:\\Out";
  vcl::TStringList names;
  for (const char* name : {"C:\\Src\\App.exe", "C:\\Src\\Help.txt", "C:\\Src\\Net.dll"}) names.Add(name);
  reader.SetFilesToProcess(names);
  reader.Extract();
  for (const char* name : {"App.exe", "Help.txt", "Net.dll"})
    EXPECT_TRUE(ReadAll(C("Out") / name) == ReadAll(C("Src") / name)) << name;
}

TEST_F(Floppies, ACancelAtDiskTwoLeavesDiskOneAsWritten) {
  drive.cancelAt = 2;
  EXPECT_EQ(Transfer(), "Aborted by user\n");
  EXPECT_TRUE(vcl::Application().Terminated());
  EXPECT_EQ(drive.asked, (std::vector<std::string>{"Please insert disk 2"}));
  EXPECT_EQ(Names(drive.Disk(1)), (std::vector<std::string>{"files.1", "setup.1", "setup.exe"}));
  EXPECT_TRUE(ReadAll(drive.Disk(1) / "setup.exe") == Sfx(0, trailer.SetupStart));
  EXPECT_TRUE(ReadAll(drive.Disk(1) / "setup.1") == ReadAll(Dist() / "setup.1"));
  // The first volume holds as much as the disk took.
  const std::string volume = ReadAll(drive.Disk(1) / "files.1");
  // setup.exe takes SetupStart bytes and setup.1 runs up to and including SetupEnd, so SetupEnd +
  // 1 bytes are gone. With a SetupEnd of 99,999 the volume would have 1,357,664 bytes.
  EXPECT_EQ(volume.size(), kFloppy - trailer.SetupEnd - 1);
  // After the placeholder table: the first file's data as the main archive holds it.
  const std::size_t table = 5 + 3 * 172;
  // The volume's table for three files takes 5 + 3 * 172 = 521 bytes, while in the main archive
  // the first file's data begins 5 + 172 = 177 bytes in. The two are compared from their own data
  // starts.
  EXPECT_TRUE(volume.substr(table) == Sfx(trailer.FilesStart + 5 + 172, volume.size() - table));
  EXPECT_FALSE(engine::GlobalCompressor().OnNewDisk) << "the handlers go with the transfer";
}

// A web build has no main archive: its disk holds the loader and the setup archive only.
TEST_F(Floppies, ABuildWithoutMainArchiveGoesOntoOneDisk) {
  // SetUp has left a traditional build here, and its files.1 would otherwise still be lying in the
  // folder.
  fs::remove_all(Dist());
  Run(BuildFormText("dtWeb"));
  ASSERT_FALSE(fs::exists(Dist() / "files.1"));
  engine::ReadSfxTrailer("C:\\Dist\\setup.exe", trailer);
  vcl::testing::ResetApplication();
  EXPECT_EQ(Shown([&] { Run(BuildFormText("dtWeb"), {"-f", "-esetup.exe", "-sC:\\Dist"}); }), "");
  EXPECT_TRUE(drive.asked.empty());
  EXPECT_EQ(Names(drive.Disk(1)), (std::vector<std::string>{"setup.1", "setup.exe"}));
  EXPECT_TRUE(ReadAll(drive.Disk(1) / "setup.exe") == Sfx(0, trailer.SetupStart));
  EXPECT_TRUE(ReadAll(drive.Disk(1) / "setup.1") == ReadAll(Dist() / "setup.1"));
}

TEST_F(Floppies, FailuresAreShownAndEndTheProgram) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::function<void()> arrange;
    std::string message;
  };
  // The last case allows SetupStart + 100 bytes: the loader part fits exactly, and 100 bytes are
  // left for setup.1, which is too few. The two cases before the quota cases run with the full
  // disk.
  const Case cases[] = {
      {"no -e",
       {"-f", "-sC:\\Dist"},
       [] {},
       "Sorry... You can only transfer this installation to floppies through the self-extracting file. Usage "
       "example: setup.exe *TODISK"},
      {"no trailer",
       {"-f", "-esetup.1", "-sC:\\Dist"},
       [] {},
       "Could not read the extraction info from the archive file C:\\Dist\\setup.1 when trying to find the "
       "correct offset into the self extracting file"},
      {"small disk",
       {"-f", "-esetup.exe", "-sC:\\Dist"},
       [] { win::testing::SetFolderQuota("A:\\", 10000); },
       "Cannot create setup.exe on the A drive. Probably not enough room"},
      {"no room for setup.1",
       {"-f", "-esetup.exe", "-sC:\\Dist"},
       [this] { win::testing::SetFolderQuota("A:\\", static_cast<std::uint64_t>(trailer.SetupStart) + 100); },
       "Cannot create setup.1 on the A drive. Probably not enough room"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    EXPECT_EQ(Transfer(c.args), c.message + "\n");
    EXPECT_TRUE(vcl::Application().Terminated());
    EXPECT_TRUE(drive.asked.empty());
    // Each case must end the application by itself, so the ending of the one before is wiped.
    vcl::testing::ResetApplication();
  }
}

}  // namespace

namespace {

// A disk set with its self-extracting program and sources, for the outside check.
class FloppiesForOutsideCheck : public Floppies {};

TEST_F(FloppiesForOutsideCheck, WritesTheDisks) {
  ASSERT_EQ(Transfer(), "");
  const fs::path out = sonabird::test::ExportDir();
  // fs::copy without options fails on a file that exists, so the export of an earlier run has to
  // go first.
  fs::remove_all(out / "floppies");
  fs::create_directories(out / "floppies" / "sources");
  for (int disk : {1, 2}) fs::copy(drive.Disk(disk), out / "floppies" / ("disk" + std::to_string(disk)));
  fs::copy_file(Dist() / "setup.exe", out / "floppies" / "setup.exe");
  for (const char* source : {"Src/App.exe", "Src/Help.txt", "Src/Net.dll"})
    fs::copy_file(C(source), out / "floppies" / "sources" / fs::path(source).filename());
}

}  // namespace
