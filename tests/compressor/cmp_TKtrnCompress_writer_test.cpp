#include <zlib.h>

#include <cerrno>
#include <functional>
#include <optional>

#include "compressor_fixture.h"
#include "platform/vcl/sysutils.h"
#include "platform/win/atomic_file.h"
#include "platform/win/files.h"

namespace compressor::test {
namespace {

class WriterTest : public CompressorTest {
 protected:
  void EmptySmallFolder() {
    std::filesystem::remove_all(Linux("C:\\small"));
    std::filesystem::create_directories(Linux("C:\\small"));
  }
  std::string ReadHeaderCount(const std::string& archive) {
    const std::string bytes = Read(archive);
    return std::to_string(static_cast<unsigned char>(bytes[0]));
  }
};

TEST_F(WriterTest, AppendKeepsOldBytesAndFiles) {
  Archive("C:\\a\\files.1", {Write("C:\\src\\a.txt", Text(5000))});
  const std::string before = Read("C:\\a\\files.1");
  Archive("C:\\a\\files.1", {Write("C:\\src\\b.bin", Random(3000))}, 1, lzcOnlyAdd);
  const std::string after = Read("C:\\a\\files.1");
  EXPECT_EQ(after.substr(4, before.size() - 4), before.substr(4));
  EXPECT_EQ(ReadHeaderCount("C:\\a\\files.1"), "2");

  TKtrnCompress c;
  c.SetCompressedFile("C:\\a\\files.1");
  c.ExtractDirectory = "C:\\out";
  vcl::TStringList both{"C:\\src\\a.txt", "C:\\src\\b.bin"};
  c.SetFilesToProcess(both);
  c.Extract();
  EXPECT_EQ(Read("C:\\out\\a.txt"), Text(5000));
  EXPECT_EQ(Read("C:\\out\\b.bin"), Random(3000));
}

// Each file's data is the zlib stream that a fresh deflation at the component's level
// makes, whatever was deflated before it, and lies right behind its header.
TEST_F(WriterTest, EachFileIsTheStreamZlibMakesBehindItsHeader) {
  const std::string contents[] = {Text(200000), Random(70000), "", Text(3000)};
  std::vector<std::string> files;
  for (std::size_t i = 0; i < std::size(contents); ++i)
    files.push_back(Write("C:\\src\\f" + std::to_string(i), contents[i]));
  for (const TCompressionLevel level : {colMax, colDefault, colFastest, colMax}) {
    TKtrnCompress c;
    c.SetCompressedFile("C:\\a\\files.1");
    c.CompressionLevel = level;
    TlzhCommand command = lzcOverwrite;
    for (const auto& f : files) {
      vcl::TStringList one{f};
      c.SetFilesToProcess(one);
      c.Compress(command, 0);
      command = lzcOnlyAdd;
    }
    const std::string archive = Read("C:\\a\\files.1");
    std::int64_t end = kPrologueSize;
    for (std::size_t i = 0; i < std::size(contents); ++i) {
      const TFileHeader& h = c.Headers().GetFileHeaders(static_cast<int>(i));
      std::string expected(compressBound(contents[i].size()), '\0');
      uLongf size = expected.size();
      ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(expected.data()), &size,
                          reinterpret_cast<const Bytef*>(contents[i].data()), contents[i].size(), ZlibLevel(level)),
                Z_OK);
      expected.resize(size);
      EXPECT_EQ(h.DataStart, end + kHeaderSize) << level << " " << i;
      EXPECT_EQ(archive.substr(static_cast<std::size_t>(h.DataStart), static_cast<std::size_t>(h.CompressedSize)),
                expected)
          << level << " " << i;
      end = h.NextHeader;
    }
    EXPECT_EQ(static_cast<std::size_t>(end), archive.size()) << level;
  }
  EXPECT_TRUE(FilesIn("C:\\windows\\temp").empty());
}

TEST_F(WriterTest, OverwriteReplacesTheArchive) {
  Archive("C:\\a\\files.1", {Write("C:\\src\\a", "a"), Write("C:\\src\\b", "b")});
  Archive("C:\\a\\files.1", {Write("C:\\src\\c", "c")});
  TKtrnCompress c;
  c.SetCompressedFile("C:\\a\\files.1");
  EXPECT_EQ(c.GetFileCount(), 1);
}

TEST_F(WriterTest, FailedAppendLeavesTheArchiveReadable) {
  Archive("C:\\a\\files.1", {Write("C:\\src\\a", Text(3000))});
  const std::string before = Read("C:\\a\\files.1");
  // A source that cannot be opened: nothing of the archive changes.
  EXPECT_THROW(Archive("C:\\a\\files.1", {"C:\\src\\missing"}, 1, lzcOnlyAdd), EKtrnCompress);
  EXPECT_EQ(Read("C:\\a\\files.1"), before);

  // A full disk in the middle of the second of two new files: the first new one counts.
  Write("C:\\src\\b", Random(20000, 2));
  Write("C:\\src\\c", Random(200000, 3));
  win::testing::SetFolderQuota("C:\\a", before.size() + 21000);
  TKtrnCompress c;
  c.SetCompressedFile("C:\\a\\files.1");
  vcl::TStringList two{"C:\\src\\b", "C:\\src\\c"};
  c.SetFilesToProcess(two);
  EXPECT_THROW(c.Compress(lzcOnlyAdd, 5), EkcDiskFull);
  EXPECT_TRUE(c.Abort);
  win::testing::ClearFaults();
  EXPECT_EQ(ReadHeaderCount("C:\\a\\files.1"), "2");
  TKtrnCompress r;
  r.SetCompressedFile("C:\\a\\files.1");
  r.ExtractDirectory = "C:\\out";
  vcl::TStringList b{"C:\\src\\b"};
  r.SetFilesToProcess(b);
  r.Extract();
  EXPECT_EQ(Read("C:\\out\\b"), Random(20000, 2));

  // Appending again drops the broken tail and chains on from the last whole file.
  Archive("C:\\a\\files.1", {Write("C:\\src\\d", "d")}, 9, lzcOnlyAdd);
  TKtrnCompress again;
  again.SetCompressedFile("C:\\a\\files.1");
  EXPECT_EQ(again.GetFileCount(), 3);
  EXPECT_EQ(again.GetIndexOfFileID(9), 2);
}

TEST_F(WriterTest, RefusesWhatTheHeaderCannotHold) {
  const std::string longName = "C:\\src\\" + std::string(100, 'n');
  Write(longName, "x");
  Write(longName.substr(0, 100), "wrong file");
  try {
    Archive("C:\\a\\files.1", {longName});
    FAIL();
  } catch (const EKtrnCompress& e) {
    EXPECT_NE(std::string(e.what()).find("longer than the 100 characters"), std::string::npos);
  }
  const std::string exact = "C:\\src\\" + std::string(93, 'm');
  ASSERT_EQ(exact.size(), 100u);
  Archive("C:\\a\\files.1", {Write(exact, "fits")});
  TKtrnCompress c;
  c.SetCompressedFile("C:\\a\\files.1");
  EXPECT_EQ(c.GetFileCount(), 1);
  EXPECT_EQ(c.Headers().IndexOfName(exact.substr(0, 99) + "M"), 0);
  EXPECT_EQ(c.Headers().IndexOfName(exact.substr(0, 99) + "x"), -1);
}

TEST_F(WriterTest, FullDiskWithoutHandlerRaisesDiskFull) {
  Write("C:\\src\\big", Random(50000));
  std::filesystem::create_directories(Linux("C:\\small"));
  win::testing::SetFolderQuota("C:\\small", 10000);
  TKtrnCompress c;
  c.SetCompressedFile("C:\\small\\files.1");
  vcl::TStringList one{"C:\\src\\big"};
  c.SetFilesToProcess(one);
  EXPECT_THROW(c.Compress(lzcOverwrite, 0), EkcDiskFull);
}

// The three ways the compressor writes into C:\small, from C:\src\big or the archive
// C:\a\files.1 that holds it, and the file each writes there.
struct WriteIntoSmall {
  const char* what;
  std::function<void(TKtrnCompress&)> run;
  const char* file;
  bool archive;  // the archive itself, whose headers go before its data
};
const WriteIntoSmall kWritesIntoSmall[] = {
    {"extract",
     [](TKtrnCompress& c) {
       c.SetCompressedFile("C:\\a\\files.1");
       c.ExtractDirectory = "C:\\small";
       vcl::TStringList one{"C:\\src\\big"};
       c.SetFilesToProcess(one);
       c.Extract();
     },
     "C:\\small\\big", false},
    {"copy", [](TKtrnCompress& c) { c.CopyFile("C:\\src\\big", "C:\\small\\big"); }, "C:\\small\\big", false},
    {"compress",
     [](TKtrnCompress& c) {
       c.SetCompressedFile("C:\\small\\files.1");
       vcl::TStringList one{"C:\\src\\big"};
       c.SetFilesToProcess(one);
       c.Compress(lzcOverwrite, 0);
     },
     "C:\\small\\files.1", true},
};

// However much room was left when the disk filled, the error names the file that did not
// fit: the one extracted or copied, or the archive being written.
TEST_F(WriterTest, AFullDiskNamesTheFileBeingWritten) {
  Write("C:\\src\\big", Random(1 << 20));
  Archive("C:\\a\\files.1", {"C:\\src\\big"});
  // Kilobytes left on the disk; none: the system says it has no space left.
  const std::optional<std::uint64_t> roomLeft[] = {1, 31, 32, 33, 64, 256, 511, 512, std::nullopt};
  for (const WriteIntoSmall& op : kWritesIntoSmall) {
    for (const auto& room : roomLeft) {
      // A disk that takes no byte at all fails the archive's headers first.
      if (!room && op.archive) continue;
      SCOPED_TRACE(std::string(op.what) + ", KB left: " + (room ? std::to_string(*room) : "none"));
      EmptySmallFolder();
      if (room)
        win::testing::SetFolderQuota("C:\\small", *room * 1024);
      else
        win::testing::FailWrites(Linux("C:\\small"), ENOSPC);
      TKtrnCompress c;
      try {
        op.run(c);
        ADD_FAILURE() << "no error";
      } catch (const EkcDiskFull& e) {
        EXPECT_EQ(std::string(e.what()), std::string("The disk is full while the file ") + op.file + " was written");
      }
      win::testing::ClearFaults();
    }
  }
}

// A handler of the full disk is told, but the bytes that did not fit are still missing:
// every operation fails and leaves nothing that claims to be whole.
TEST_F(WriterTest, AShortWriteIsAnErrorWhateverTheFullDiskHandlerDoes) {
  Write("C:\\src\\big", Random(50000));
  Archive("C:\\a\\files.1", {"C:\\src\\big"});
  for (const WriteIntoSmall& op : kWritesIntoSmall) {
    EmptySmallFolder();
    win::testing::SetFolderQuota("C:\\small", 10000);
    TKtrnCompress c;
    int told = 0;
    c.OnFullDisk = [&](vcl::TObject*) { ++told; };
    EXPECT_THROW(op.run(c), EkcDiskFull) << op.what;
    EXPECT_EQ(told, 1) << op.what;
    // Only the archive stays, as it was before the file that did not fit.
    EXPECT_EQ(FilesIn("C:\\small"), op.archive ? std::vector<std::string>{"files.1"} : std::vector<std::string>{})
        << op.what;
    win::testing::ClearFaults();
  }
  // The archive left by the last case counts no file whose data is not all there.
  TKtrnCompress r;
  r.SetCompressedFile("C:\\small\\files.1");
  EXPECT_EQ(r.GetFileCount(), 0);
}

TEST_F(WriterTest, ProgressCountsBytesAndEndsWithDone) {
  Write("C:\\src\\t", Random(300000));
  TKtrnCompress c;
  c.SetCompressedFile("C:\\a\\files.1");
  std::vector<TlzhFileStats> seen;
  c.OnStatus = [&](TKtrnCompress&, const TlzhFileStats& s) { seen.push_back(s); };
  vcl::TStringList one{"C:\\src\\t"};
  c.SetFilesToProcess(one);
  c.Compress(lzcOverwrite, 0);
  ASSERT_GE(seen.size(), 4u);
  for (std::size_t i = 1; i < seen.size(); ++i) {
    EXPECT_GE(seen[i].BytesDone, seen[i - 1].BytesDone);
    EXPECT_LE(seen[i].Percent, 100);
  }
  EXPECT_TRUE(seen.back().Done);
  EXPECT_EQ(seen.back().BytesDone, 300000);
  EXPECT_EQ(seen.back().TotalBytesDone, 300000);
  EXPECT_EQ(seen.back().Percent, 100);
  EXPECT_EQ(seen.back().CompressedSize, c.Headers().GetFileHeaders(0).CompressedSize);
}

// The totals of an append cover the whole archive, whether the compressor wrote the
// table itself the call before or reads it again.
TEST_F(WriterTest, AppendTotalsCoverTheWholeArchive) {
  const std::vector<std::pair<std::string, std::size_t>> files = {
      {"C:\\src\\a", 3000}, {"C:\\src\\b", 70000}, {"C:\\src\\c", 500}, {"C:\\src\\d", 12000}};
  for (const auto& [name, size] : files) Write(name, Text(size));
  struct Totals {
    std::int32_t size;
    int ratio;
  };
  const auto append = [](TKtrnCompress& c, const std::string& file, TlzhCommand command) {
    Totals first{-1, -1};
    c.OnStatus = [&](TKtrnCompress&, const TlzhFileStats& s) {
      if (first.size < 0) first = {s.TotalSize, s.TotalRatio};
    };
    vcl::TStringList one{file};
    c.SetFilesToProcess(one);
    c.Compress(command, 0);
    return first;
  };
  TKtrnCompress kept;
  kept.SetCompressedFile("C:\\a\\kept.1");
  std::int32_t sum = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const TlzhCommand command = i == 0 ? lzcOverwrite : lzcOnlyAdd;
    sum += static_cast<std::int32_t>(files[i].second);
    const Totals mine = append(kept, files[i].first, command);
    TKtrnCompress fresh;
    fresh.SetCompressedFile("C:\\a\\fresh.1");
    const Totals read = append(fresh, files[i].first, command);
    EXPECT_EQ(mine.size, sum) << i;
    EXPECT_EQ(read.size, sum) << i;
    EXPECT_EQ(mine.ratio, read.ratio) << i;
  }
  // Written anew, the archive holds one file again.
  EXPECT_EQ(append(kept, files[1].first, lzcOverwrite).size, 70000);
  EXPECT_EQ(append(kept, files[2].first, lzcOnlyAdd).size, 70500);
}

TEST_F(WriterTest, AbortDuringCompressFiresOnAborted) {
  Write("C:\\src\\t", Random(300000));
  TKtrnCompress c;
  c.SetCompressedFile("C:\\a\\files.1");
  int aborted = 0;
  c.OnStatus = [&](TKtrnCompress& k, const TlzhFileStats&) { k.Abort = true; };
  c.OnAborted = [&](vcl::TObject*) { ++aborted; };
  vcl::TStringList one{"C:\\src\\t"};
  c.SetFilesToProcess(one);
  EXPECT_NO_THROW(c.Compress(lzcOverwrite, 0));
  EXPECT_EQ(aborted, 1);
  EXPECT_TRUE(c.FilesToProcess().Count() == 0);
  EXPECT_TRUE(FilesIn("C:\\windows\\temp").empty());
}

// Each source is opened once for its header and its data: the header still gets the
// version its resource holds, also for a list longer than the sources held open at once.
TEST_F(WriterTest, HeadersCarryTheVersionsOfTheirSources) {
  const auto fixture = [&](const char* name) {
    const std::string file = std::string("C:\\src\\") + name;
    std::filesystem::create_directories(Linux("C:\\src"));
    std::filesystem::copy_file(std::filesystem::path(SONABIRD_BINARY_DIR) / "fixtures" / "version" / name, Linux(file),
                               std::filesystem::copy_options::overwrite_existing);
    return file;
  };
  struct Case {
    std::string file;
    std::string version;
  };
  std::vector<Case> cases = {
      {fixture("app32.exe"), "1.2.3.4"}, {fixture("lib64.dll"), "4.71.1712.3"}, {fixture("noversion64.exe"), ""}};
  for (int i = 0; i < 40; ++i) cases.push_back({Write("C:\\src\\t" + std::to_string(i), Text(100 + i)), ""});
  cases.push_back({fixture("app32.exe"), "1.2.3.4"});  // past the sources held open

  vcl::TStringList all;
  for (const Case& c : cases) all.Add(c.file);
  TKtrnCompress c;
  c.SetCompressedFile("C:\\a\\files.1");
  c.SetFilesToProcess(all);
  c.Compress(lzcOverwrite, 0);

  TKtrnCompress r;
  r.SetCompressedFile("C:\\a\\files.1");
  ASSERT_EQ(r.GetFileCount(), static_cast<int>(cases.size()));
  r.ExtractDirectory = "C:\\out";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const TFileHeader& h = r.Headers().GetFileHeaders(static_cast<int>(i));
    EXPECT_EQ(h.FileVersion, cases[i].version) << cases[i].file;
    vcl::TStringList one{cases[i].file};
    r.SetFilesToProcess(one);
    r.Extract();
    EXPECT_EQ(Read("C:\\out\\" + vcl::ExtractFileName(cases[i].file)), Read(cases[i].file)) << cases[i].file;
  }
}

// A new archive is written beside its name and takes it when closed: when it cannot, the
// Compress fails instead of leaving no archive behind a success.
TEST_F(WriterTest, ANewArchiveThatCannotTakeItsNameIsAnError) {
  Write("C:\\src\\a", Text(500));
  TKtrnCompress c;
  c.SetCompressedFile("C:\\a\\files.1");
  c.OnAfterAdding = [&](TKtrnCompress&, const TlzhFileStats&) {
    Write("C:\\a\\files.1\\in the way", "x");  // a folder that is not empty holds the name
  };
  vcl::TStringList one{"C:\\src\\a"};
  c.SetFilesToProcess(one);
  try {
    c.Compress(lzcOverwrite, 0);
    ADD_FAILURE() << "no error";
  } catch (const EKtrnCompress& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Cannot create the file C:\\a\\files.1", 0), 0u) << e.what();
  }
  EXPECT_TRUE(c.Abort);
  EXPECT_EQ(FilesIn("C:\\a"), std::vector<std::string>{"files.1"});  // nothing left beside it
}

// The archive a Compress appended to stays open for the next one, which uses it only while
// the file at its name is the one it left: what others do to it meanwhile is seen.
TEST_F(WriterTest, TheArchiveKeptOpenFollowsWhatOthersDoToIt) {
  const std::string archive = "C:\\a\\files.1";
  const auto names = [&] {
    TKtrnCompress r;
    r.SetCompressedFile(archive);
    std::vector<std::string> out;
    for (int i = 0; i < r.GetFileCount(); ++i) out.push_back(r.Headers().GetFileHeaders(i).FileName);
    return out;
  };
  const auto add = [](TKtrnCompress& c, const std::string& file) {
    vcl::TStringList one{file};
    c.SetFilesToProcess(one);
    c.Compress(lzcOnlyAdd, 0);
  };
  for (const char* n : {"a", "b", "c", "d", "e", "f", "g"}) Write(std::string("C:\\src\\") + n, Text(500) + n);

  TKtrnCompress c;
  c.SetCompressedFile(archive);
  add(c, "C:\\src\\a");
  add(c, "C:\\src\\b");                             // appended: now kept open
  Archive(archive, {"C:\\src\\c"}, 0, lzcOnlyAdd);  // another compressor appends
  add(c, "C:\\src\\d");
  EXPECT_EQ(names(), (std::vector<std::string>{"C:\\src\\a", "C:\\src\\b", "C:\\src\\c", "C:\\src\\d"}));

  // Taken away: the next append starts a new archive at the name.
  std::filesystem::rename(Linux(archive), Linux("C:\\a\\old.1"));
  add(c, "C:\\src\\e");
  EXPECT_EQ(names(), std::vector<std::string>{"C:\\src\\e"});

  // Replaced by another archive: the next append adds to that one.
  add(c, "C:\\src\\f");
  std::filesystem::rename(Linux("C:\\a\\old.1"), Linux(archive));
  add(c, "C:\\src\\g");
  EXPECT_EQ(names(), (std::vector<std::string>{"C:\\src\\a", "C:\\src\\b", "C:\\src\\c", "C:\\src\\d", "C:\\src\\g"}));
  for (const char* n : {"a", "d", "g"}) {
    TKtrnCompress r;
    r.SetCompressedFile(archive);
    r.ExtractDirectory = "C:\\out";
    vcl::TStringList one{std::string("C:\\src\\") + n};
    r.SetFilesToProcess(one);
    r.Extract();
    EXPECT_EQ(Read(std::string("C:\\out\\") + n), Text(500) + n);
  }

  // Kept open, it never keeps a disk busy that the user is asked to take out.
  const auto isOpen = [&] {
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      if (std::filesystem::read_symlink(fd.path(), ec) == Linux(archive)) return true;
    }
    return false;
  };
  EXPECT_TRUE(isOpen());
  CloseKeptArchives();
  EXPECT_FALSE(isOpen());
}

class VolumeTest : public CompressorTest {
 protected:
  // An archive whose one file is incompressible and 25,000 compressed bytes long.
  void MakeSource() {
    Write("C:\\src\\r.bin", Random(24984));
    Archive("C:\\src\\files.1", {"C:\\src\\r.bin"});
  }
  void Disk(int n) {
    const std::string folder = "C:\\disk" + std::to_string(n);
    std::filesystem::create_directories(Linux(folder));
    win::testing::SetFolderQuota(folder, 10000);
  }
  // The source's archive copied onto disks 1 to 3 (C:\\disk<n>\\files.<n>).
  void MakeDiskSet() {
    MakeSource();
    Disk(1);
    TKtrnCompress c;
    c.SetCompressedFile("C:\\src\\files.1");
    c.OnNewDisk = [&](TKtrnCompress&, int n, std::string& path) {
      Disk(n);
      path = "C:\\disk" + std::to_string(n);
    };
    c.CopyToDisks("C:\\disk1", "files.1");
    win::testing::ClearFaults();
  }
};

TEST_F(VolumeTest, FileSpreadOverThreeDisks) {
  MakeSource();
  TKtrnCompress c;
  c.SetCompressedFile("C:\\src\\files.1");
  ASSERT_EQ(c.GetFileCount(), 1);
  ASSERT_EQ(c.Headers().GetFileHeaders(0).CompressedSize, 25000);
  std::vector<int> asked;
  Disk(1);
  c.OnNewDisk = [&](TKtrnCompress&, int n, std::string& path) {
    asked.push_back(n);
    Disk(n);
    path = "C:\\disk" + std::to_string(n);
  };
  c.CopyToDisks("C:\\disk1", "files.1");
  EXPECT_EQ(asked, (std::vector<int>{2, 3, 1}));  // 1: the final table goes back on disk 1
  EXPECT_EQ(std::filesystem::file_size(Linux("C:\\disk1\\files.1")), 10000u);
  EXPECT_EQ(std::filesystem::file_size(Linux("C:\\disk2\\files.2")), 10000u);
  EXPECT_EQ(std::filesystem::file_size(Linux("C:\\disk3\\files.3")), 5177u);
  const TFileHeader& h = c.Headers().GetFileHeaders(0);
  EXPECT_EQ(h.FirstDisk, 1);
  EXPECT_EQ(h.DataStart, 177);
  EXPECT_EQ(h.LastDisk, 3);
  EXPECT_EQ(h.DataEnd, 5176);
  // The table it started from, as the next reader of the source gets it, is unchanged.
  TKtrnCompress source;
  source.SetCompressedFile("C:\\src\\files.1");
  ASSERT_EQ(source.GetFileCount(), 1);
  EXPECT_FALSE(source.Headers().Spanned);
  EXPECT_EQ(source.Headers().GetFileHeaders(0).LastDisk, 0);

  // The set reads back; a missing volume is asked for in the folder of the one before.
  win::testing::ClearFaults();
  TKtrnCompress r;
  r.SetCompressedFile("C:\\disk1\\files.1");
  r.ExtractDirectory = "C:\\out";
  std::vector<std::pair<int, std::string>> prompts;
  r.OnNewDisk = [&](TKtrnCompress&, int n, std::string& path) {
    prompts.emplace_back(n, path);
    path = "C:\\disk" + std::to_string(n);
  };
  vcl::TStringList one{"C:\\src\\r.bin"};
  r.SetFilesToProcess(one);
  r.Extract();
  EXPECT_EQ(Read("C:\\out\\r.bin"), Random(24984));
  EXPECT_EQ(prompts, (std::vector<std::pair<int, std::string>>{{2, "C:\\disk1"}, {3, "C:\\disk2"}}));
  EXPECT_EQ(r.CompressedFile(), "C:\\disk3\\files.3");
}

TEST_F(VolumeTest, NoNewDiskHandler) {
  MakeSource();
  Disk(1);
  TKtrnCompress c;
  c.SetCompressedFile("C:\\src\\files.1");
  try {
    c.CopyToDisks("C:\\disk1", "files.1");
    FAIL();
  } catch (const EKtrnCompress& e) {
    EXPECT_STREQ(e.what(),
                 "There was no event handler for the OnNewDisk event, therefore no new disk could "
                 "be inserted");
  }
  EXPECT_TRUE(c.Abort);
}

TEST_F(VolumeTest, MissingVolumeWhenReading) {
  MakeDiskSet();

  vcl::TStringList one{"C:\\src\\r.bin"};
  TKtrnCompress noHandler;
  noHandler.SetCompressedFile("C:\\disk1\\files.1");
  noHandler.ExtractDirectory = "C:\\out";
  noHandler.SetFilesToProcess(one);
  try {
    noHandler.Extract();
    FAIL();
  } catch (const EKtrnCompress& e) {
    EXPECT_STREQ(e.what(), "Could not open the correct disk file 2");
  }

  TKtrnCompress stubborn;
  stubborn.SetCompressedFile("C:\\disk1\\files.1");
  stubborn.ExtractDirectory = "C:\\out";
  int asked = 0;
  stubborn.OnNewDisk = [&](TKtrnCompress&, int, std::string&) { ++asked; };
  stubborn.SetFilesToProcess(one);
  EXPECT_THROW(stubborn.Extract(), EKtrnCompress);
  EXPECT_EQ(asked, 4);

  // A cancelled prompt ends the wait at once, as an abort.
  Write("C:\\out\\r.bin", "old");
  TKtrnCompress cancelled;
  cancelled.SetCompressedFile("C:\\disk1\\files.1");
  cancelled.ExtractDirectory = "C:\\out";
  int prompts = 0, aborted = 0;
  cancelled.OnNewDisk = [&](TKtrnCompress& k, int, std::string&) {
    ++prompts;
    k.Abort = true;
  };
  cancelled.OnAborted = [&](vcl::TObject*) { ++aborted; };
  cancelled.SetFilesToProcess(one);
  EXPECT_NO_THROW(cancelled.Extract());
  EXPECT_EQ(prompts, 1);
  EXPECT_EQ(aborted, 1);
  EXPECT_EQ(Read("C:\\out\\r.bin"), "old");
  EXPECT_EQ(FilesIn("C:\\out"), std::vector<std::string>{"r.bin"});
}

// The archive a compressor keeps open from one extraction to the next never keeps a disk
// busy that the user is asked to take out.
TEST_F(VolumeTest, AskingForADiskClosesTheArchivesKeptOpen) {
  MakeDiskSet();
  const auto isOpen = [](const std::filesystem::path& file) {
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      if (std::filesystem::read_symlink(fd.path(), ec) == file) return true;
    }
    return false;
  };

  Write("C:\\cd\\x.txt", "x");
  Archive("C:\\cd\\main.1", {"C:\\cd\\x.txt"});
  const std::filesystem::path main = Linux("C:\\cd\\main.1");
  TKtrnCompress shared;
  shared.SetCompressedFile("C:\\cd\\main.1");
  shared.ExtractDirectory = "C:\\out";
  const auto extractX = [&] {
    vcl::TStringList x{"C:\\cd\\x.txt"};
    shared.SetFilesToProcess(x);
    shared.Extract();
  };
  extractX();
  ASSERT_TRUE(isOpen(main));

  TKtrnCompress set;
  set.SetCompressedFile("C:\\disk1\\files.1");
  set.ExtractDirectory = "C:\\out";
  std::vector<bool> openWhileAsked;
  set.OnNewDisk = [&](TKtrnCompress&, int n, std::string& path) {
    openWhileAsked.push_back(isOpen(main));
    path = "C:\\disk" + std::to_string(n);
  };
  vcl::TStringList one{"C:\\src\\r.bin"};
  set.SetFilesToProcess(one);
  set.Extract();
  EXPECT_EQ(openWhileAsked, (std::vector<bool>{false, false}));
  EXPECT_EQ(Read("C:\\out\\r.bin"), Random(24984));

  extractX();
  EXPECT_EQ(Read("C:\\out\\x.txt"), "x");
  CloseKeptArchives();
  EXPECT_FALSE(isOpen(main));
}

TEST_F(VolumeTest, AppendingToAVolumeIsRefused) {
  MakeDiskSet();
  const std::string before = Read("C:\\disk1\\files.1");
  EXPECT_THROW(Archive("C:\\disk1\\files.1", {Write("C:\\src\\x", "x")}, 0, lzcOnlyAdd), EKtrnCompress);
  EXPECT_EQ(Read("C:\\disk1\\files.1"), before);
}

}  // namespace
}  // namespace compressor::test
