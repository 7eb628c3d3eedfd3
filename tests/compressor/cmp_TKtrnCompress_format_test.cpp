/*
 * Pins down the numbers and bytes the compressor works with, then the table lookups built on them.
 * The plain tests call the percentage helpers, the header store and load pair and the compression
 * stream directly. The LookupTest cases build archives with the fixture's Archive helper or with
 * Compress, then query them through a TKtrnCompress. A lookup such as GetFileCount or
 * GetIndexOfFileID reads the table from disk, while Headers() just hands over what has been read
 * so far, so the order of calls matters. The last test drives the same component from form text.
 */
#include <zlib.h>

#include "compressor/routines_Compression.h"
#include "compressor_fixture.h"
#include "platform/vcl/forms_reader.h"

namespace compressor::test {
namespace {

TEST(PercentTest, RoundsHalvesToEvenAndKeepsRatiosLowByte) {
  struct Case {
    std::int64_t part, whole, rounded;
  };
  // An exact half goes to the even neighbour: 1/8 is 12.5 and gives 12, 3/8 is 37.5 and gives 38.
  // A whole of 0 yields 0 instead of dividing, and 900/100 shows that the result is not capped at
  // 100.
  for (const auto& c :
       std::vector<Case>{{1, 8, 12}, {3, 8, 38}, {5, 200, 2}, {7, 200, 4}, {5, 0, 0}, {900, 100, 900}}) {
    EXPECT_EQ(RoundedPercent(c.part, c.whole), c.rounded) << c.part << "/" << c.whole;
  }
  EXPECT_EQ(SizeRatio(9, 1), 132);  // 900 keeps its low 8 bits
  // Unlike RoundedPercent, progress is clamped to 0..100 at both ends.
  EXPECT_EQ(ProgressPercent(-1, 10), 0);
  EXPECT_EQ(ProgressPercent(11, 10), 100);
}

TEST(FileHeaderTest, StoresEveryFieldAtItsOffset) {
  TFileHeader h;
  h.Index = 1;
  h.FileDate = 36526.5;
  h.LastDisk = 3;
  // Four different bytes make the order visible: the low byte 0x04 must land at offset 16 and the
  // high byte 0x01 at 19.
  h.DataEnd = 0x01020304;
  h.FileName = "C:\\SRC\\A.DLL";
  h.NextHeader = 500;
  h.FileSize = 1000;
  h.DataStart = 177;
  h.CompressedSize = 323;
  h.FirstDisk = 1;
  h.FileID = 1999;
  h.FileVersion = "4.71.1712.3";
  const THeaderBytes b = h.Store();
  EXPECT_EQ(b[12], 3);
  EXPECT_EQ(b[16], 0x04);
  EXPECT_EQ(b[19], 0x01);
  // Strings are stored as a length byte followed by the characters. The name's length is at 20 and
  // its text starts at 21, so at most 103 characters fit before NextHeader at 124.
  EXPECT_EQ(b[20], 12);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[21]), 12), h.FileName);
  EXPECT_EQ(b[124] | b[125] << 8, 500);
  EXPECT_EQ(b[132], 177);
  EXPECT_EQ(b[140], 1);
  EXPECT_EQ(b[144] | b[145] << 8, 1999);
  EXPECT_EQ(b[148], 11);
  const TFileHeader back = TFileHeader::Load(b);
  EXPECT_EQ(back.FileName, h.FileName);
  EXPECT_EQ(back.FileVersion, h.FileVersion);
  EXPECT_EQ(back.FileDate, h.FileDate);
  EXPECT_TRUE(back.Loaded);
}

TEST(FileHeadersTest, RangeErrorsAndInvalidHeaders) {
  TFileHeaders list;
  EXPECT_THROW(list.GetFileHeaders(0), EKtrnCompress);
  TFileHeader blank;
  blank.FileName = "   ";
  try {
    list.Add(blank);
    FAIL();
  } catch (const EKtrnCompress& e) {
    EXPECT_STREQ(e.what(), "Tried to add an invalid file header");
  }
}

TEST(CompressionStreamTest, TenBytesMakeOneStreamWithoutProgress) {
  sonabird::test::TempPrefix prefix;
  win::File target = win::File::Open("C:\\z.bin", win::OpenMode::Create);
  int progress = 0;
  {
    // The inner scope destroys the stream before the target is measured and read back.
    TCompressionStream z(colMax, target);
    z.OnProgress = [&](TCustomZlibStream&) { ++progress; };
    z.Write("0123456789", 10);
    // Asking for the current position is allowed and returns the bytes written so far; a real move
    // or a read must throw, since the stream just goes forward.
    EXPECT_EQ(z.Seek(0, win::SeekOrigin::Current), 10);
    EXPECT_THROW(z.Seek(5, win::SeekOrigin::Begin), vcl::Exception);
    char buf[4];
    EXPECT_THROW(z.Read(buf, 4), vcl::Exception);
    z.Finish();
  }
  EXPECT_EQ(progress, 0);
  std::string stream(static_cast<std::size_t>(target.Size()), '\0');
  target.Seek(0, win::SeekOrigin::Begin);
  target.Read(stream.data(), stream.size());
  char out[32];
  uLongf outLen = sizeof out;
  // outLen goes in as the buffer's capacity and comes out as the real length. Z_OK needs a
  // complete zlib stream, so output that Finish had not flushed would fail here.
  ASSERT_EQ(
      uncompress(reinterpret_cast<Bytef*>(out), &outLen, reinterpret_cast<const Bytef*>(stream.data()), stream.size()),
      Z_OK);
  EXPECT_EQ(std::string(out, outLen), "0123456789");
}

class LookupTest : public CompressorTest {};

TEST_F(LookupTest, EmptyArchiveIsFiveBytes) {
  TKtrnCompress c;
  c.SetCompressedFile("C:\\a\\empty.1");
  vcl::TStringList none;
  c.SetFilesToProcess(none);
  c.Compress(lzcOverwrite, 0);
  // With no files, just the five-byte prologue is written; the first header would start at offset
  // 5.
  EXPECT_EQ(std::filesystem::file_size(Linux("C:\\a\\empty.1")), 5u);
  TKtrnCompress r;
  r.SetCompressedFile("C:\\a\\empty.1");
  EXPECT_EQ(r.GetFileCount(), 0);
}

TEST_F(LookupTest, ByNameAndByIdentifier) {
  Archive("C:\\a\\files.1",
          {Write("C:\\src\\SETUP.exe", "x"), Write("C:\\src\\b.dll", "yy"), Write("C:\\src\\c.dll", "zzz")}, 7);
  TKtrnCompress c;
  c.SetCompressedFile("C:\\a\\files.1");
  EXPECT_EQ(c.Headers().IndexOfName("c:\\src\\setup.EXE;1"), -1);  // not read yet
  // Archive numbers its files upwards from 7, so 8 is the second one. This call also loads the
  // table that the name lookups below rely on.
  EXPECT_EQ(c.GetIndexOfFileID(8), 1);
  struct Case {
    const char* name;
    int index;
  };
  // Names match without regard to case and with anything from the semicolon on ignored, but the
  // full path is needed: "src\b.dll" finds nothing.
  for (const auto& k : std::vector<Case>{{"c:\\src\\setup.EXE;1", 0},
                                         {"C:\\SRC\\B.DLL", 1},
                                         {"C:\\src\\c.dll;", 2},
                                         {"C:\\src\\d.dll", -1},
                                         {"src\\b.dll", -1}}) {
    EXPECT_EQ(c.Headers().IndexOfName(k.name), k.index) << k.name;
  }
  EXPECT_EQ(c.GetIndexOfFileID(2000), -1);
  EXPECT_EQ(c.GetIndexOfFileID(-1), -1);
  EXPECT_EQ(c.GetIndexOfFileID(3), -1);

  Archive("C:\\a\\other.1", {Write("C:\\src\\e.dll", "e")}, 3);
  c.SetCompressedFile("C:\\a\\other.1");
  EXPECT_EQ(c.GetIndexOfFileID(3), 0);
  // Identifier 8 was found in the previous archive, so an answer other than -1 would come from a
  // stale table.
  EXPECT_EQ(c.GetIndexOfFileID(8), -1);
}

TEST_F(LookupTest, LaterDuplicateIdentifierWins) {
  Write("C:\\src\\a", "a");
  Write("C:\\src\\b", "b");
  TKtrnCompress c;
  c.SetCompressedFile("C:\\a\\files.1");
  vcl::TStringList two{"C:\\src\\a", "", "   ", "C:\\src\\b"};
  c.SetFilesToProcess(two);
  // SetFilesToProcess edits the caller's own list: the empty and the blank entry are gone from it
  // afterwards.
  EXPECT_EQ(two.Count(), 2);
  c.Compress(lzcOverwrite, 7);
  EXPECT_TRUE(c.FilesToProcess().Count() == 0);
  // One Compress call gives both files identifier 7, and the lookup answers with the later one.
  EXPECT_EQ(c.GetIndexOfFileID(7), 1);
}

TEST_F(LookupTest, FileStatsAndTheirRange) {
  Archive("C:\\a\\files.1", {Write("C:\\src\\a.txt", Text(10000))});
  TKtrnCompress c;
  c.SetCompressedFile("C:\\a\\files.1");
  TlzhFileStats s;
  EXPECT_THROW(c.GetFileStats(-1, s), EKtrnCompress);
  EXPECT_THROW(c.GetFileStats(1, s), EKtrnCompress);
  c.GetFileStats(0, s);
  EXPECT_EQ(s.FileSize, 10000);
  EXPECT_EQ(s.TotalSize, 10000);
  EXPECT_EQ(s.TotalCompressed, s.CompressedSize);
  EXPECT_EQ(s.TotalBytesDone, 0);
  EXPECT_EQ(s.FileName, "C:\\src\\a.txt");
}

// Archive paths follow the file system's case rule: "d\xE9" and "D\xC9" are one folder.
TEST_F(LookupTest, CompressedFileNameRules) {
  const struct {
    std::string folder, sameFolder;
  } cases[] = {{"C:\\disk\\", "c:\\DISK\\"}, {"C:\\d\xE9\\", "C:\\D\xC9\\"}};
  for (const auto& f : cases) {
    Archive(f.folder + "files.1", {Write("C:\\src\\a", "a")});
    TKtrnCompress c;
    c.SetCompressedFile(f.folder + "files.1");
    // Called for its side effect of reading the table, so that the checks below can tell whether
    // it is kept.
    c.GetFileCount();
    c.SetCompressedFile(f.sameFolder + "FILES.1");
    // A path that differs just in case counts as the same archive, and the first spelling stays.
    EXPECT_EQ(c.CompressedFile(), f.folder + "files.1");
    c.SetCompressedFile(f.sameFolder + "files.2");
    EXPECT_TRUE(c.HeadersRead()) << f.folder;
    c.SetCompressedFile("C:\\other\\files.1");
    EXPECT_FALSE(c.HeadersRead());
  }
}

TEST_F(LookupTest, TableIsReadAgainWhenTheArchiveChanges) {
  Archive("C:\\a\\files.1", {Write("C:\\src\\a", "a")});
  TKtrnCompress reader;
  reader.SetCompressedFile("C:\\a\\files.1");
  EXPECT_EQ(reader.GetFileCount(), 1);
  // Another compressor does the appending, so the reader can learn of it from the archive alone.
  Archive("C:\\a\\files.1", {Write("C:\\src\\b", "b")}, 0, lzcOnlyAdd);
  EXPECT_EQ(reader.GetFileCount(), 2);
  EXPECT_EQ(reader.GetIndexOfFileID(0), 1);
}

// A compressor kept on a form: its settings and handlers come from the stored text.
class TPackForm : public vcl::TDataModule {
 public:
  VCL_DECLARE_CLASS()
  explicit TPackForm(vcl::TComponent* owner) : TDataModule(owner) {
    // The form text names its handlers as strings, so each must be published under that name, with
    // the event's own type, before the text is read.
    PublishMethod<TlzhFileStatsEvent>("PackStatus", [this](TKtrnCompress&, const TlzhFileStats& s) {
      if (s.Done) done.push_back(s.FileName);
    });
    PublishMethod<vcl::TNotifyEvent>("PackAborted", [this](vcl::TObject*) { ++aborted; });
  }
  std::vector<std::string> done;
  int aborted = 0;
};
const vcl::TClassInfo& TPackForm::StaticClass() {
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<TPackForm>("TPackForm", &vcl::TDataModule::StaticClass()).Build();
  return info;
}

TEST_F(LookupTest, IsAComponentReadFromAForm) {
  Write("C:\\src\\a", "a");
  Write("C:\\src\\b", "b");
  // The reader finds the class by the name in the text, so it has to be registered before the form
  // is created.
  vcl::RegisterClass(TKtrnCompress::StaticClass());
  auto form = vcl::CreateRootComponent<TPackForm>(vcl::TFormText{"pack.dfm", R"(object PackForm: TPackForm
  object Packer: TKtrnCompress
    CompressedFile = 'C:\a\files.1'
    CompressionLevel = colFastest
    FilesToProcess.Strings = (
      'C:\src\a'
      'C:\src\b')
    Overwrite = owVersionDate
    OnAborted = PackAborted
    OnStatus = PackStatus
  end
end
)"});
  vcl::UnregisterClass(TKtrnCompress::StaticClass());
  auto* packer = dynamic_cast<TKtrnCompress*>(form->FindComponent("packer"));
  ASSERT_NE(packer, nullptr);
  EXPECT_EQ(packer->Owner(), form.get());
  EXPECT_EQ(packer->CompressionLevel, colFastest);
  EXPECT_EQ(packer->Overwrite, owVersionDate);

  std::vector<std::string> stored;
  for (const auto* p : packer->ClassType().AllProperties())
    if (p->IsStored(*packer)) stored.push_back(p->name);
  EXPECT_EQ(stored, (std::vector<std::string>{"CompressedFile", "CompressionLevel", "FilesToProcess", "Overwrite",
                                              "OnAborted", "OnStatus"}));

  packer->Compress(lzcOverwrite, 0);
  EXPECT_EQ(form->done, (std::vector<std::string>{"C:\\src\\a", "C:\\src\\b"}));
  EXPECT_EQ(packer->FilesToProcess().Count(), 0);
  // Replaces the handler bound by the form, while OnAborted stays bound to PackAborted and does
  // the counting.
  packer->OnStatus = [](TKtrnCompress& k, const TlzhFileStats&) { k.Abort = true; };
  vcl::TStringList both{"C:\\src\\a", "C:\\src\\b"};  // the second file sees the flag
  packer->SetFilesToProcess(both);
  packer->Compress(lzcOverwrite, 0);
  EXPECT_EQ(form->aborted, 1);

  // A fresh compressor stores nothing: every setting is at its default.
  TKtrnCompress plain;
  for (const auto* p : plain.ClassType().AllProperties())
    if (p->kind != vcl::TPropKind::Strings) {
      EXPECT_FALSE(p->IsStored(plain)) << p->name;
    }
}

}  // namespace
}  // namespace compressor::test
