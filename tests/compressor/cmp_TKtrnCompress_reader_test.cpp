/*
 * Exercises extraction and plain copying against real files, including what happens on cancel,
 * damage and changes made by others. ExtractTest prepares one archive with a 40000-byte text and a
 * 9000-byte binary, and a compressor c that extracts it to C:\out. A test usually alters a
 * setting, handler or file, calls Extract, then compares both the contents and the folder listing,
 * so that a leftover partial file is noticed too. Several tests use a second compressor on the
 * same archive, because header tables are shared between compressors and must follow the file on
 * disk.
 */
#include <sys/stat.h>

#include "compressor_fixture.h"
#include "platform/vcl/sysutils.h"

#include <functional>

namespace compressor::test {
namespace {

class ExtractTest : public CompressorTest {
 protected:
  void SetUp() override {
    Write("C:\\src\\a.txt", Text(40000));
    Write("C:\\src\\b.bin", Random(9000));
    Archive("C:\\a\\files.1", {"C:\\src\\a.txt", "C:\\src\\b.bin"});
    c.SetCompressedFile("C:\\a\\files.1");
    c.ExtractDirectory = "C:\\out";
  }
  // Takes the list by value because SetFilesToProcess edits the list it is given. The names are
  // used up by the run, so each extraction has to set them again.
  void Extract(vcl::TStringList names) {
    c.SetFilesToProcess(names);
    c.Extract();
  }
  // Changes bytes of the archive in place.
  void Patch(std::int64_t at, const std::string& bytes, const std::string& archive = "C:\\a\\files.1") {
    // Opening for both input and output keeps the existing contents; output alone would truncate
    // the archive.
    std::fstream f(Linux(archive), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(at);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  TKtrnCompress c;
};

TEST_F(ExtractTest, TargetNameAppliesToTheFirstFileOnly) {
  // Just the file name part of TargetName counts: the file lands in ExtractDirectory as x.dll, and
  // nothing goes to C:\elsewhere. It is cleared after use, so b.bin keeps its own name.
  c.TargetName = "C:\\elsewhere\\x.dll";
  Extract({"c:\\SRC\\A.TXT;2", "C:\\src\\b.bin"});
  EXPECT_EQ(FilesIn("C:\\out"), (std::vector<std::string>{"b.bin", "x.dll"}));
  EXPECT_EQ(Read("C:\\out\\x.dll"), Text(40000));
  EXPECT_TRUE(c.TargetName.empty());
  EXPECT_TRUE(c.FilesToProcess().Count() == 0);
  EXPECT_EQ(vcl::FileAge("C:\\out\\b.bin"), vcl::FileAge("C:\\src\\b.bin"));
}

// The finished file replaces the old one through the Windows move, so a folder's
// quota counts the new file once and the old one no more.
TEST_F(ExtractTest, ReplacingAFileKeepsTheFolderQuotaRight) {
  Write("C:\\out\\a.txt", std::string(30000, 'o'));
  win::testing::SetFolderQuota("C:\\out", 100000);
  Extract({"C:\\src\\a.txt"});
  EXPECT_EQ(Read("C:\\out\\a.txt"), Text(40000));
  EXPECT_EQ(FilesIn("C:\\out"), std::vector<std::string>{"a.txt"});
  // 100000 less the new 40000 leaves 60000. Had the replaced 30000 bytes still been counted, the
  // result would be 30000.
  EXPECT_EQ(vcl::DiskFree("C:\\out"), 60000u);

  Write("C:\\src\\copy.txt", std::string(1000, 'c'));
  c.CopyFile("C:\\src\\copy.txt", "C:\\out\\a.txt");
  EXPECT_EQ(vcl::DiskFree("C:\\out"), 99000u);
}

TEST_F(ExtractTest, NameNotInArchiveStopsAfterEarlierFiles) {
  try {
    // The missing name stands in the middle on purpose: b.bin before it is extracted and stays,
    // a.txt after it is never reached.
    Extract({"C:\\src\\b.bin", "C:\\src\\none", "C:\\src\\a.txt"});
    FAIL();
  } catch (const EKtrnCompress& e) {
    EXPECT_STREQ(e.what(), "The file <C:\\src\\none> was not found in the archive <C:\\a\\files.1>");
  }
  EXPECT_EQ(FilesIn("C:\\out"), std::vector<std::string>{"b.bin"});
  EXPECT_TRUE(c.Abort);
}

TEST_F(ExtractTest, KeptFileReportsDoneOnce) {
  Write("C:\\out\\a.txt", "newer");
  c.Overwrite = owNever;
  std::vector<TlzhFileStats> seen;
  c.OnStatus = [&](TKtrnCompress&, const TlzhFileStats& s) { seen.push_back(s); };
  Extract({"C:\\src\\a.txt"});
  // A file that is kept still gets one status event, marked Done with no bytes, so a caller
  // counting finished files stays in step.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].Done);
  EXPECT_EQ(seen[0].BytesDone, 0);
  EXPECT_EQ(Read("C:\\out\\a.txt"), "newer");
}

TEST_F(ExtractTest, FailedComparisonIsAnError) {
  Write("C:\\out\\a.txt", "old");
  c.Overwrite = static_cast<TOverwriteType>(7);  // a mode the decision does not know
  try {
    Extract({"C:\\src\\a.txt"});
    FAIL();
  } catch (const EKtrnCompress& e) {
    EXPECT_STREQ(e.what(), "Error comparing file versions in TKtrnCompress");
  }
  EXPECT_TRUE(c.Abort);
}

TEST_F(ExtractTest, ReplaceHandlerMayRenameTheDestination) {
  Write("C:\\out\\a.txt", "old");
  // The handler runs before the destination is settled, so a name it sets is used for this file
  // and the old a.txt is left alone.
  c.OnReplace = [](TKtrnCompress& k, const TlzhFileStats&) { k.TargetName = "renamed.txt"; };
  Extract({"C:\\src\\a.txt"});
  EXPECT_EQ(Read("C:\\out\\a.txt"), "old");
  EXPECT_EQ(Read("C:\\out\\renamed.txt"), Text(40000));
}

TEST_F(ExtractTest, AbortKeepsTheOldDestination) {
  Write("C:\\out\\a.txt", "old");
  int aborted = 0, blocks = 0;
  c.OnStatus = [&](TKtrnCompress& k, const TlzhFileStats&) {
    // The text is 40000 bytes long and blocks are 4096, so stopping at the second event leaves the
    // file well short of its end.
    if (++blocks == 2) k.Abort = true;
  };
  c.OnAborted = [&](vcl::TObject*) { ++aborted; };
  Extract({"C:\\src\\a.txt"});
  EXPECT_EQ(blocks, 2);
  EXPECT_EQ(aborted, 1);
  EXPECT_EQ(Read("C:\\out\\a.txt"), "old");
  // The listing shows that the partial output was removed as well.
  EXPECT_EQ(FilesIn("C:\\out"), std::vector<std::string>{"a.txt"});

  // An inflation given up with input still pending leaves nothing behind for the next one.
  Archive("C:\\a\\big.1", {Write("C:\\src\\big.txt", Text(400000))});
  TKtrnCompress big;
  big.SetCompressedFile("C:\\a\\big.1");
  big.ExtractDirectory = "C:\\out";
  big.OnStatus = [](TKtrnCompress& k, const TlzhFileStats&) { k.Abort = true; };
  vcl::TStringList one{"C:\\src\\big.txt"};
  big.SetFilesToProcess(one);
  big.Extract();
  // Makes sure the large extraction really was cut short; otherwise the check after it would prove
  // nothing.
  ASSERT_TRUE(big.Abort);
  c.OnStatus = nullptr;
  // Runs on c rather than big, so leftover state shared between compressors would show up as wrong
  // bytes. Nobody resets c.Abort after the cancel above: a new Extract starts without it.
  Extract({"C:\\src\\b.bin"});
  EXPECT_EQ(Read("C:\\out\\b.bin"), Random(9000));
}

// A cancel flag shared by several compressors (a run's) stops each at its next block,
// and no operation clears it, so a cancel given between operations is not lost.
TEST_F(ExtractTest, ASharedCancelStopsEveryOperationThatConsultsIt) {
  bool cancelled = false;
  // The compressor keeps the address and looks at the flag during later operations, so the
  // variable must outlive them.
  c.SetSharedAbort(&cancelled);
  int aborted = 0;
  c.OnStatus = [&](TKtrnCompress&, const TlzhFileStats&) { cancelled = true; };
  c.OnAborted = [&](vcl::TObject*) { ++aborted; };
  Extract({"C:\\src\\a.txt"});
  EXPECT_EQ(aborted, 1);
  EXPECT_TRUE(c.Abort);
  EXPECT_FALSE(std::filesystem::exists(Linux("C:\\out\\a.txt")));

  c.OnStatus = nullptr;
  Extract({"C:\\src\\b.bin"});
  EXPECT_EQ(aborted, 2);
  // Extract reports a cancel through OnAborted and returns, whereas CopyFile throws EkcAborted.
  EXPECT_THROW(c.CopyFile("C:\\src\\b.bin", "C:\\out\\b.bin"), EkcAborted);
  // The folder may or may not have been created by now; what counts is that it holds no file.
  EXPECT_FALSE(std::filesystem::exists(Linux("C:\\out")) && !FilesIn("C:\\out").empty());

  // Clearing the shared flag is up to its owner. Once that is done the same compressor works
  // again, even though its own Abort was left set.
  cancelled = false;
  Extract({"C:\\src\\b.bin"});
  EXPECT_EQ(Read("C:\\out\\b.bin"), Random(9000));
}

// Extracted and copied files are written privately first, then take the permissions
// any new file of the user gets.
TEST_F(ExtractTest, ExtractedAndCopiedFilesGetTheModeOfNewFiles) {
  // New files are normally created with 0666 less the umask, so 027 gives 0640. A file left with
  // private permissions would lack the group's read bit. The umask belongs to the whole process
  // and has to be put back.
  const mode_t saved = ::umask(027);
  Extract({"C:\\src\\a.txt"});
  c.CopyFile("C:\\src\\b.bin", "C:\\out\\copy.bin");
  ::umask(saved);
  namespace fs = std::filesystem;
  for (const char* name : {"C:\\out\\a.txt", "C:\\out\\copy.bin"})
    EXPECT_EQ(fs::status(Linux(name)).permissions(), fs::perms(0640)) << name;
}

TEST_F(ExtractTest, ProgressStaysWithinBounds) {
  std::vector<TlzhFileStats> seen;
  c.OnStatus = [&](TKtrnCompress&, const TlzhFileStats& s) { seen.push_back(s); };
  Extract({"C:\\src\\b.bin"});
  // 9000 bytes in blocks of 4096 give at least three events, at 4096, 8192 and 9000.
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen[0].BytesDone, 4096);
  EXPECT_EQ(seen.back().BytesDone, 9000);
  EXPECT_EQ(seen.back().Percent, 100);
  EXPECT_EQ(seen.back().TotalBytesDone, 9000);
  EXPECT_EQ(seen.back().TotalSize, 49000);  // totals cover the whole archive
  EXPECT_TRUE(seen.back().Done);
}

// Damaged archives: each gives a clean error naming the archive and keeps the old file.
TEST_F(ExtractTest, DamagedArchives) {
  const std::string good = Read("C:\\a\\files.1");
  // The lambda returns a copy of the header, and binding it to a const reference keeps that copy
  // alive after r is gone.
  const auto& first = [&] {
    TKtrnCompress r;
    r.SetCompressedFile("C:\\a\\files.1");
    r.GetFileCount();
    return r.Headers().GetFileHeaders(0);
  }();
  struct Case {
    const char* what;
    std::function<void()> damage;
  };
  // Gives the four bytes in the host's order, which matches the low-byte-first fields of the
  // archive on a little-endian machine.
  const auto i32 = [](std::int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  // Patch offsets count from the start of the file: the file count is at 0 and the first header at
  // 5. Within a header, 20 is the name length, 124 the next header, 128 the file size and 132 the
  // data start. Writing 5 at 5 + 124 therefore makes the first header its own successor, and a
  // reader that followed it blindly would never finish.
  const std::vector<Case> cases{
      {"truncated in the data", [&] { std::filesystem::resize_file(Linux("C:\\a\\files.1"), 3000); }},
      {"truncated in the prologue", [&] { std::filesystem::resize_file(Linux("C:\\a\\files.1"), 3); }},
      {"flipped data byte", [&] { Patch(first.DataStart + 500, "\xAA\x55"); }},
      {"huge count", [&] { Patch(0, i32(0x7FFFFFFF)); }},
      {"negative count stays empty", [&] { Patch(0, i32(3)); }},
      {"chain pointing back", [&] { Patch(5 + 124, i32(5)); }},
      {"name length beyond capacity", [&] { Patch(5 + 20, "\xFF"); }},
      {"wrong stored size", [&] { Patch(5 + 128, i32(39999)); }},
      {"data range outside the file", [&] { Patch(5 + 132, i32(-50)); }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    // Restores the good archive first, so that each damage is tested alone.
    Write("C:\\a\\files.1", good);
    k.damage();
    Write("C:\\out\\a.txt", "old");
    TKtrnCompress r;
    r.SetCompressedFile("C:\\a\\files.1");
    r.ExtractDirectory = "C:\\out";
    vcl::TStringList names{"C:\\src\\a.txt"};
    r.SetFilesToProcess(names);
    try {
      r.Extract();
      // Records the failure without leaving the function, so the remaining cases still run; FAIL
      // would return at once.
      ADD_FAILURE() << "no error";
    } catch (const EKtrnCompress& e) {
      EXPECT_NE(std::string(e.what()).find("C:\\a\\files.1"), std::string::npos) << e.what();
    }
    EXPECT_EQ(Read("C:\\out\\a.txt"), "old");
    EXPECT_EQ(FilesIn("C:\\out"), std::vector<std::string>{"a.txt"});
  }
}

TEST_F(ExtractTest, NamesThatLeaveTheFolderAreRefused) {
  // "C:\src\a.txt" becomes "C:\src\.." and "C:\src/../x" of the same length.
  for (const std::string name : {"C:\\src\\a\\..", "C:\\s/../..x"}) {
    SCOPED_TRACE(name);
    Write("C:\\a\\bad.1", Read("C:\\a\\files.1"));
    Patch(5 + 21, name, "C:\\a\\bad.1");
    TKtrnCompress r;
    r.SetCompressedFile("C:\\a\\bad.1");
    r.ExtractDirectory = "C:\\out\\inner";
    vcl::TStringList names{name};
    r.SetFilesToProcess(names);
    EXPECT_THROW(r.Extract(), EKtrnCompress);
    EXPECT_FALSE(std::filesystem::exists(Linux("C:\\out")));
  }
  // A destination name set by the caller is checked too: ".." must raise EKtrnCompress.
  c.TargetName = "..";
  EXPECT_THROW(Extract({"C:\\src\\a.txt"}), EKtrnCompress);
}

TEST_F(ExtractTest, EmbeddedAtAnOffset) {
  const std::string archive = Read("C:\\a\\files.1");
  // The offsets inside the archive count from its own beginning, so with 4096 bytes in front each
  // one is off by 4096 unless Offset is added. The bytes after the archive must not disturb the
  // reading.
  Write("C:\\a\\setup.exe", std::string(4096, 'M') + archive + "TRAILER");
  TKtrnCompress r;
  r.SetCompressedFile("C:\\a\\setup.exe");
  r.Offset = 4096;
  r.ExtractDirectory = "C:\\out";
  // Asks for the files in the reverse of their stored order, so the reader has to go back in the
  // archive for the second one.
  vcl::TStringList names{"C:\\src\\b.bin", "C:\\src\\a.txt"};
  r.SetFilesToProcess(names);
  r.Extract();
  EXPECT_EQ(Read("C:\\out\\a.txt"), Text(40000));
  EXPECT_EQ(Read("C:\\out\\b.bin"), Random(9000));
}

// ---- One header table for every compressor that reads the same archive ----

std::vector<std::string> NamesIn(const TFileHeaders& headers) {
  std::vector<std::string> names;
  for (int i = 0; i < headers.GetCount(); ++i) names.push_back(headers.GetFileHeaders(i).FileName);
  return names;
}

// Each install file reads its archive through a compressor of its own: a table read by
// one serves the others only while the archive is the same file, unchanged. The
// compressor that read it first sees every change too.
TEST_F(ExtractTest, AChangedArchiveIsReadAgain) {
  namespace fs = std::filesystem;
  const std::string a = "C:\\src\\a.txt", b = "C:\\src\\b.bin", cc = "C:\\src\\c.txt";
  Write(cc, Text(100));
  Archive("C:\\a\\swapped.1", {b, a});
  Archive("C:\\a\\other.1", {cc}, 3);
  const fs::path archive = Linux("C:\\a\\files.1");
  // Both archives hold the same two files in opposite order. Equal sizes are a precondition of the
  // second case, where neither size nor date may give the change away.
  ASSERT_EQ(fs::file_size(archive), fs::file_size(Linux("C:\\a\\swapped.1")));
  // Makes c the first reader, so it holds a table from before the changes below.
  ASSERT_EQ(c.GetFileCount(), 2);

  struct Case {
    const char* what;
    std::function<void()> change;
    std::vector<std::string> names;
    int indexOf7;
  };
  // The cases build on each other and must stay in this order: the swap gives b, a; the append
  // adds c.txt with identifier 7 at index 2; the rename then leaves c.txt alone, with identifier
  // 3, so 7 is gone again.
  const std::vector<Case> cases{
      {"unchanged", nullptr, {a, b}, -1},
      {"rewritten in place, same size and date",
       [&] {
         const auto date = fs::last_write_time(archive);
         sonabird::test::WriteAll(archive, Read("C:\\a\\swapped.1"));
         fs::last_write_time(archive, date);
       },
       {b, a},
       -1},
      {"appended to by the engine", [&] { Archive("C:\\a\\files.1", {cc}, 7, lzcOnlyAdd); }, {b, a, cc}, 2},
      {"another file put in its place", [&] { fs::rename(Linux("C:\\a\\other.1"), archive); }, {cc}, -1},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    if (k.change) k.change();
    TKtrnCompress r;
    r.SetCompressedFile("C:\\a\\files.1");
    // The lookup comes before Headers() because it is what checks the archive and reads the table
    // again.
    EXPECT_EQ(r.GetIndexOfFileID(7), k.indexOf7);
    EXPECT_EQ(NamesIn(r.Headers()), k.names);
    EXPECT_EQ(c.GetIndexOfFileID(7), k.indexOf7);
    EXPECT_EQ(NamesIn(c.Headers()), k.names);
  }
  Extract({cc});
  EXPECT_EQ(Read("C:\\out\\c.txt"), Text(100));
}

// From one extraction to the next the archive stays open and the folders resolved; what
// other programs change in between is still seen, and a link is never written through.
TEST_F(ExtractTest, ChangesByOthersBetweenExtractionsAreSeen) {
  namespace fs = std::filesystem;
  const fs::path c_ = Linux("C:\\");
  Write("C:\\src\\c.txt", Text(100));
  // This first extraction leaves the archive open and C:\out resolved, which is the state the
  // changes below try to catch out.
  Extract({"C:\\src\\b.bin"});
  sonabird::test::WriteAll(c_ / "victim.txt", "victim");
  struct Case {
    const char* what;
    std::function<void()> change;
    const char* name;
    std::vector<std::string> files;  // in the folder extracted to, then
    const char* placed;              // where the file is, below C:
  };
  // Each case starts from what the previous one left on disk. An existing B.BIN gets new contents
  // but keeps its spelling, though b.bin was asked for. The link at a.txt is replaced by a regular
  // file, so victim.txt behind it must stay untouched.
  const std::vector<Case> cases{
      {"the folder renamed and another made in another case",
       [&] {
         fs::rename(c_ / "out", c_ / "old");
         fs::create_directory(c_ / "OUT");
       },
       "C:\\src\\a.txt", {"a.txt"}, "OUT/a.txt"},
      {"a file made in another case", [&] { sonabird::test::WriteAll(c_ / "OUT" / "B.BIN", "theirs"); }, "C:\\src\\b.bin",
       {"B.BIN", "a.txt"}, "OUT/B.BIN"},
      {"a link put at the name",
       [&] {
         fs::remove(c_ / "OUT" / "a.txt");
         fs::create_symlink(c_ / "victim.txt", c_ / "OUT" / "a.txt");
       },
       "C:\\src\\a.txt", {"B.BIN", "a.txt"}, "OUT/a.txt"},
      {"the archive replaced",
       [&] {
         Archive("C:\\a\\new.1", {"C:\\src\\c.txt"});
         fs::rename(Linux("C:\\a\\new.1"), Linux("C:\\a\\files.1"));
       },
       "C:\\src\\c.txt", {"B.BIN", "a.txt", "c.txt"}, "OUT/c.txt"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    k.change();
    Extract({k.name});
    EXPECT_EQ(FilesIn("C:\\out"), k.files);
    const fs::path placed = c_ / k.placed;
    EXPECT_FALSE(fs::is_symlink(placed));
    const std::string name = k.name;
    EXPECT_EQ(sonabird::test::ReadAll(placed),
              name.ends_with("a.txt") ? Text(40000) : name.ends_with("b.bin") ? Random(9000) : Text(100));
  }
  // The renamed folder still holds just b.bin: nothing was written to it through the folder
  // resolved earlier.
  EXPECT_EQ(FilesIn("C:\\old"), std::vector<std::string>{"b.bin"});
  EXPECT_EQ(sonabird::test::ReadAll(c_ / "victim.txt"), "victim");
}

// A compressor that changes its list changes its own copy, never the table others hold.
TEST_F(ExtractTest, AppendingLeavesTheTablesOfOthersAlone) {
  TKtrnCompress other;
  other.SetCompressedFile("C:\\a\\files.1");
  ASSERT_EQ(other.GetFileCount(), 2);
  ASSERT_EQ(c.GetFileCount(), 2);
  Write("C:\\src\\c.txt", "c");
  vcl::TStringList one{"C:\\src\\c.txt"};
  c.SetFilesToProcess(one);
  c.Compress(lzcOnlyAdd, 7);
  // Headers() does not look at the disk, so this shows the table other already held. It has to
  // come before the lookup below, which refreshes that table.
  EXPECT_EQ(NamesIn(other.Headers()), (std::vector<std::string>{"C:\\src\\a.txt", "C:\\src\\b.bin"}));
  EXPECT_EQ(other.GetIndexOfFileID(7), 2);  // read again: the archive changed
}

class CopyFileTest : public CompressorTest {};

TEST_F(CopyFileTest, ReportsEveryBlockAndKeepsTheDate) {
  Write("C:\\src\\f", Random(20000));
  TKtrnCompress c;
  std::vector<std::pair<int, bool>> seen;
  c.OnStatus = [&](TKtrnCompress&, const TlzhFileStats& s) { seen.emplace_back(s.BytesDone, s.Done); };
  c.CopyFile("C:\\src\\f", "C:\\src\\g");
  // Copying uses blocks of 8192, so 20000 bytes give 8192, 16384 and 20000. Completion is a
  // separate fourth event that repeats the last count with Done set.
  EXPECT_EQ(seen, (std::vector<std::pair<int, bool>>{{8192, false}, {16384, false}, {20000, false}, {20000, true}}));
  EXPECT_EQ(Read("C:\\src\\g"), Random(20000));
  EXPECT_EQ(vcl::FileAge("C:\\src\\g"), vcl::FileAge("C:\\src\\f"));
  // CopyFile splits the destination into these two properties and leaves them set, so a caller
  // reusing the compressor for an extraction has to set them again.
  EXPECT_EQ(c.ExtractDirectory, "C:\\src\\");
  EXPECT_EQ(c.TargetName, "g");
}

TEST_F(CopyFileTest, KeptDestinationFiresNothing) {
  Write("C:\\src\\f", "new");
  Write("C:\\dst\\f", "old");
  TKtrnCompress c;
  c.Overwrite = owNever;
  int events = 0;
  // One counter serves both events. Extract sends a Done event for a file it keeps, but CopyFile
  // stays silent.
  c.OnStatus = c.OnReplace = [&](TKtrnCompress&, const TlzhFileStats&) { ++events; };
  c.CopyFile("C:\\src\\f", "C:\\dst\\f");
  EXPECT_EQ(events, 0);
  EXPECT_EQ(Read("C:\\dst\\f"), "old");
}

TEST_F(CopyFileTest, CancelIsAnErrorAndKeepsTheOldFile) {
  Write("C:\\src\\f", Random(50000));
  Write("C:\\dst\\f", "old");
  TKtrnCompress c;
  c.OnStatus = [&](TKtrnCompress& k, const TlzhFileStats&) { k.Abort = true; };
  // The handler cancels at the first block, 8192 of 50000 bytes, so a partial copy exists at that
  // point and has to be gone afterwards.
  EXPECT_THROW(c.CopyFile("C:\\src\\f", "C:\\dst\\f"), EkcAborted);
  EXPECT_EQ(Read("C:\\dst\\f"), "old");
  EXPECT_EQ(FilesIn("C:\\dst"), std::vector<std::string>{"f"});
}

TEST_F(CopyFileTest, MissingSource) {
  TKtrnCompress c;
  try {
    c.CopyFile("C:\\src\\none", "C:\\dst\\f");
    FAIL();
  } catch (const EKtrnCompress& e) {
    EXPECT_STREQ(e.what(), "Cannot open the file C:\\src\\none");
  }
}

}  // namespace
}  // namespace compressor::test
