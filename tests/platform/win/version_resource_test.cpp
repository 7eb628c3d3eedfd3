/*
 * Checks how version resources are found in program files and how values are looked up in them,
 * with prebuilt fixture images, cut and altered copies of them, and blocks put together by hand. A
 * lookup has two stages: a version block is taken from a file or an image in memory, then
 * VerQueryValue walks a backslash path through that block. BlockOf and Text wrap these stages for
 * the fixture tests, while the corruption tests call FindVersionBlock or build the block
 * themselves. Raw values point into the block rather than being copies, so the block has to
 * outlive them.
 */
#include "platform/win/version_resource.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/win/files.h"
#include "platform/win/system_profile.h"
#include "support/temp_prefix.h"

namespace fs = std::filesystem;

namespace {

using sonabird::test::PrefixTest;
using Bytes = std::vector<std::uint8_t>;

// SONABIRD_BINARY_DIR comes from the build, and the fixtures are looked for there, outside the
// temporary prefix.
fs::path Fixture(const char* name) { return fs::path(SONABIRD_BINARY_DIR) / "fixtures" / "version" / name; }

std::string WindowsFixture(const char* name) { return win::ToWindowsPath(Fixture(name)); }

// A file that cannot be opened gives an empty vector, so callers check for that before relying on
// the bytes.
Bytes ReadImage(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The size is asked first because the caller supplies the buffer. Size 0 means no version, and the
// empty block is returned without a second call, so files without a version can be compared like
// the others.
Bytes BlockOf(const char* name) {
  const std::string file = WindowsFixture(name);
  Bytes block(win::GetFileVersionInfoSize(file));
  if (!block.empty()) {
    EXPECT_TRUE(win::GetFileVersionInfo(file, block)) << name;
  }
  return block;
}

// Keeps a missing path (nullopt) apart from a value that is there but empty. The type check is an
// EXPECT because ASSERT works only in functions that return void.
std::optional<std::string> Text(const Bytes& block, std::string_view path) {
  auto value = win::VerQueryValue(block, path);
  if (!value) return std::nullopt;
  EXPECT_TRUE(value->isText) << path;
  return value->text;
}

// Besides case, doubled backslashes in a path are accepted. OLESelfRegister is present but empty
// in app32.exe and gives "", while lib64.dll lacks it and gives nullopt.
TEST_F(PrefixTest, StringValuesAreFoundWithoutRegardToCase) {
  struct Case {
    const char* file;
    const char* path;
    std::optional<std::string> text;
  } cases[] = {
      {"app32.exe", "\\StringFileInfo\\040904E4\\CompanyName", "Quorvane Caf\xE9 \x80"},
      {"app32.exe", "\\StringFileInfo\\040904e4\\companyname", "Quorvane Caf\xE9 \x80"},
      {"app32.exe", "\\\\StringFileInfo\\\\040904E4\\ProductVersion", "1.2 beta"},
      {"app32.exe", "\\StringFileInfo\\040904E4\\LegalTradeMarks", "Sonabird\xAE"},
      {"app32.exe", "\\StringFileInfo\\040904E4\\OLESelfRegister", ""},
      {"app32.exe", "\\StringFileInfo\\040904E4\\NoSuchKey", std::nullopt},
      {"app32.exe", "\\StringFileInfo\\040704B0\\CompanyName", std::nullopt},
      {"lib64.dll", "\\StringFileInfo\\040704B0\\FileDescription", "Bibliothek f\xFCr Kl\xE4nge"},
      {"lib64.dll", "\\StringFileInfo\\040904E4\\CompanyName", "Quorvane Ltd"},
      {"lib64.dll", "\\StringFileInfo\\040904E4\\ProductVersion", "4.71 ? build"},
      {"lib64.dll", "\\StringFileInfo\\040904E4\\OLESelfRegister", std::nullopt},
      {"font32.dll", "\\StringFileInfo\\041104B0\\CompanyName", "??????"},
  };
  for (const auto& c : cases) {
    const Bytes block = BlockOf(c.file);
    // Without this stop, a fixture that failed to load would satisfy the rows that expect nullopt.
    ASSERT_FALSE(block.empty()) << c.file;
    EXPECT_EQ(Text(block, c.path), c.text) << c.file << " " << c.path;
  }
}

// Each version is two 32-bit halves of two 16-bit numbers: 0x00040047 and 0x06B00003 read as
// 4.71.1712.3. The 0xFFFF0000 of driver64.exe shows that a part of 65535 comes through whole.
TEST_F(PrefixTest, FixedInformationOfBothImageKinds) {
  struct Case {
    const char* file;
    std::uint32_t fileMS, fileLS, productMS, productLS, os, type, subtype;
  } cases[] = {
      {"app32.exe", 0x00010002, 0x00030004, 0x00010002, 0, 0x40004, 1, 0},
      {"lib64.dll", 0x00040047, 0x06B00003, 0x00040047, 0, 0x4, 2, 0},
      {"font32.dll", 0x00020000, 0x00000001, 0x00020000, 0, 0x10004, 4, 3},
      {"driver64.exe", 0x000A0000, 0xFFFF0000, 0x000A0000, 0, 0x12345, 3, 9},
  };
  for (const auto& c : cases) {
    const Bytes block = BlockOf(c.file);
    // The path "\\" names the root node, whose raw data is the fixed information.
    const auto root = win::VerQueryValue(block, "\\");
    ASSERT_TRUE(root) << c.file;
    const auto fixed = win::VS_FIXEDFILEINFO::Load(root->data);
    ASSERT_TRUE(fixed) << c.file;
    EXPECT_EQ(fixed->dwSignature, win::VS_FIXEDFILEINFO::kSignature) << c.file;
    EXPECT_EQ(fixed->dwFileVersionMS, c.fileMS) << c.file;
    EXPECT_EQ(fixed->dwFileVersionLS, c.fileLS) << c.file;
    EXPECT_EQ(fixed->dwProductVersionMS, c.productMS) << c.file;
    EXPECT_EQ(fixed->dwProductVersionLS, c.productLS) << c.file;
    EXPECT_EQ(fixed->dwFileOS, c.os) << c.file;
    EXPECT_EQ(fixed->dwFileType, c.type) << c.file;
    EXPECT_EQ(fixed->dwFileSubtype, c.subtype) << c.file;
  }
}

// A translation pair is what the names of the string tables are made of: language 0x407 with code
// page 1200 (0x04B0) gives 040704B0. driver64.exe has a block but no translations, which gives an
// empty list and not an error.
TEST_F(PrefixTest, TranslationsListEveryEntry) {
  auto list = win::VerQueryTranslations(BlockOf("lib64.dll"));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].language, 0x407);
  EXPECT_EQ(list[0].codePage, 1200);
  EXPECT_EQ(list[1].language, 0x409);
  EXPECT_EQ(list[1].codePage, 1252);
  EXPECT_TRUE(win::VerQueryTranslations(BlockOf("driver64.exe")).empty());
  EXPECT_FALSE(win::VerQueryValue(BlockOf("driver64.exe"), "\\StringFileInfo"));
}

// Neutral (0x0000) wins even over an exact match for the user. Next come the user's id and then
// its bare language: for 0x0407, entry 0x0007 fits, but 0x0807, another country's German, does
// not, so that row goes on to English at index 2. English may be 0x0409 or bare 0x0009. Failing
// all these the first entry is taken, and an empty list gives nullopt.
TEST(VersionResourceLanguage, NeutralThenUsersThenEnglishThenFirst) {
  using List = std::vector<std::uint16_t>;
  struct Case {
    List languages;
    std::uint16_t user;
    std::optional<std::size_t> chosen;
  } cases[] = {
      {{0x0401, 0x0000, 0x0409}, 0x0409, 1},
      {{0x0401, 0x0407, 0x0409}, 0x0407, 1},
      {{0x0001, 0x0007, 0x0409}, 0x0407, 1},
      {{0x0001, 0x0807, 0x0409}, 0x0407, 2},
      {{0x0001, 0x0007, 0x0409}, 0x0419, 2},
      {{0x0001, 0x0009, 0x0809}, 0x0419, 1},
      {{0x0401, 0x0411}, 0x0419, 0},
      {{0x0411}, 0x0409, 0},
      {{}, 0x0409, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(win::ChooseResourceLanguage(c.languages, c.user), c.chosen) << c.user;
}

// The low half of the file version differs between the languages, so it tells which resource was
// loaded. User 0x0C07 gets the German one, build 2, and 0x0419 falls back to English, build 3.
TEST_F(PrefixTest, SeveralLanguagesGiveTheOneWindowsLoads) {
  struct Case {
    std::uint16_t user;
    const char* path;
    std::uint32_t build;
  } cases[] = {
      {0x0409, "\\StringFileInfo\\040904B0\\FileDescription", 3},
      {0x0C07, "\\StringFileInfo\\040704B0\\FileDescription", 2},
      {0x0411, "\\StringFileInfo\\041104B0\\FileDescription", 4},
      {0x0419, "\\StringFileInfo\\040904B0\\FileDescription", 3},
  };
  // The destructor also runs when an ASSERT leaves the test early, so the language override does
  // not outlast it.
  struct ResetProfile {
    ~ResetProfile() { win::testing::ResetSystemProfile(); }
  } reset;
  for (const auto& c : cases) {
    // Set before the block is read, because the language decides which resource that block comes
    // from.
    win::testing::SetUserDefaultLangID(c.user);
    const Bytes block = BlockOf("multilang32.dll");
    EXPECT_TRUE(Text(block, c.path)) << c.user;
    const auto root = win::VerQueryValue(block, "\\");
    ASSERT_TRUE(root) << c.user;
    EXPECT_EQ(win::VS_FIXEDFILEINFO::Load(root->data)->dwFileVersionLS, c.build) << c.user;
  }
}

TEST_F(PrefixTest, FilesWithoutVersionAnswerZero) {
  const auto text = prefix_.driveC() / "readme.txt";
  // The temporary stream closes at the end of the statement, so the text is on disk before it is
  // read. It begins with the "MZ" of a program but has no valid headers behind it.
  std::ofstream(text) << "MZ but not really a program";
  const std::string names[] = {
      WindowsFixture("noversion64.exe"),
      WindowsFixture("noresource32.exe"),
      "C:\\readme.txt",
      "C:\\missing.exe",
      "C:\\windows",
      "Q:\\unmapped\\drive.exe",
      "",
  };
  for (const auto& name : names) {
    EXPECT_EQ(win::GetFileVersionInfoSize(name), 0u) << name;
    // The buffer is not empty, so the refusal has to come from the file and not from a lack of
    // room.
    Bytes block(64);
    EXPECT_FALSE(win::GetFileVersionInfo(name, block)) << name;
  }
}

// A damaged or hostile file must give "no version" or a clean answer; the sanitizer
// build turns any read outside the buffers into a failure here.
void QueryEverything(const Bytes& image) {
  // Many damaged images end here, with no version found, which is a valid answer.
  const Bytes block = win::FindVersionBlock(image);
  if (block.empty()) return;
  static const char* const paths[] = {
      "\\",
      "\\VarFileInfo\\Translation",
      "\\StringFileInfo\\040904E4\\CompanyName",
      "\\StringFileInfo\\040904E4\\ProductVersion",
      "\\StringFileInfo\\040904E4\\OLESelfRegister",
      "\\StringFileInfo\\040704B0\\FileDescription",
  };
  for (const char* path : paths) {
    const auto value = win::VerQueryValue(block, path);
    // Text comes back as a string of its own; only raw data has to be checked against the block's
    // bounds.
    if (!value || value->isText) continue;
    // An empty value need not point into the block, so its pointer is not compared.
    if (!value->data.empty()) {
      ASSERT_GE(value->data.data(), block.data());
      ASSERT_LE(value->data.data() + value->data.size(), block.data() + block.size());
    }
    (void)win::VS_FIXEDFILEINFO::Load(value->data);
  }
  (void)win::VerQueryTranslations(block);
}

TEST(VersionResourceCorruption, TruncationsAndFlippedBytes) {
  for (const char* name : {"app32.exe", "lib64.dll"}) {
    const Bytes original = ReadImage(Fixture(name));
    ASSERT_FALSE(original.empty()) << name;
    // If the intact image had no version, every damaged copy could return early and the loops
    // would test nothing.
    ASSERT_FALSE(win::FindVersionBlock(original).empty()) << name;
    // Every length from 0 to one byte short of the whole file, so the cut falls once inside each
    // header, table and string.
    for (std::size_t size = 0; size < original.size(); ++size)
      QueryEverything(Bytes(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(size)));
    for (std::size_t at = 0; at < original.size(); ++at) {
      for (std::uint8_t value : {std::uint8_t{0x00}, std::uint8_t{0xFF}, std::uint8_t{0x7F}}) {
        // A fresh copy for each change keeps exactly one byte altered at a time.
        Bytes damaged = original;
        damaged[at] = value;
        QueryEverything(damaged);
      }
      Bytes flipped = original;
      // Flips the top bit, so 0x10 becomes 0x90: a large change that still depends on the old
      // value, unlike the fixed ones above.
      flipped[at] ^= 0x80;
      QueryEverything(flipped);
    }
  }
}

// A cut file may lose its version altogether, but if a size is reported the block must equal that
// of the whole file; a partial block is a failure. Steps of 61 bytes let the cuts fall on every
// alignment.
TEST_F(PrefixTest, TruncatedFilesOnDiskGiveNoVersionOrTheWholeBlock) {
  const Bytes original = ReadImage(Fixture("app32.exe"));
  const Bytes block = win::FindVersionBlock(original);
  const auto path = prefix_.driveC() / "damaged.exe";
  for (std::size_t size = 0; size < original.size(); size += 61) {
    // The temporary stream is closed at the end of the statement, which puts the bytes on disk
    // before the file is opened by name.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(original.data()), static_cast<std::streamsize>(size));
    Bytes read(win::GetFileVersionInfoSize("C:\\damaged.exe"));
    if (read.empty()) continue;
    ASSERT_TRUE(win::GetFileVersionInfo("C:\\damaged.exe", read)) << size;
    EXPECT_EQ(read, block) << size;
  }
}

// A file the caller holds open gives the block its name gives, whole files and cut ones
// alike (the first 4 KB are read once for the headers), and its position stays.
TEST_F(PrefixTest, AFileHeldOpenGivesTheBlockItsNameGives) {
  const auto throughOpenFile = [](const std::string& name) {
    win::File file = win::File::Open(name, win::OpenMode::Read);
    EXPECT_TRUE(file.IsOpen()) << name;
    // The caller passes the file size along with the handle. The position is checked afterwards
    // because reading the headers and the block must not move it for the caller.
    const Bytes block = win::GetFileVersionBlock(file, static_cast<std::uint64_t>(file.Size()));
    EXPECT_EQ(file.Position(), 0) << name;
    return block;
  };
  // The two images without a version belong here too: both ways must then give an empty block.
  for (const char* name : {"app32.exe", "lib64.dll", "font32.dll", "driver64.exe", "multilang32.dll", "noversion64.exe",
                           "noresource32.exe"})
    EXPECT_EQ(throughOpenFile(WindowsFixture(name)), BlockOf(name)) << name;

  const Bytes original = ReadImage(Fixture("app32.exe"));
  const auto path = prefix_.driveC() / "cut.exe";
  for (std::size_t size = 0; size < original.size(); size += 61) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(original.data()), static_cast<std::streamsize>(size));
    Bytes byName(win::GetFileVersionInfoSize("C:\\cut.exe"));
    if (!byName.empty()) {
      ASSERT_TRUE(win::GetFileVersionInfo("C:\\cut.exe", byName)) << size;
    }
    EXPECT_EQ(throughOpenFile("C:\\cut.exe"), byName) << size;
  }
}

// Hand-made blocks for what flipped bytes rarely reach: a node longer than its parent,
// a child of length zero, a key without its end, value lengths past the node.
class BlockBuilder {
 public:
  // A node header and its key; the key's terminating zero only when asked for.
  BlockBuilder& Node(std::uint16_t length, std::uint16_t valueLength, std::uint16_t type, std::u16string_view key,
                     bool terminated = true) {
    // Nodes start on a multiple of four bytes. The lengths are written as given and never checked,
    // so a test can make them lie.
    Align();
    for (std::uint16_t w : {length, valueLength, type}) Word(w);
    for (char16_t c : key) Word(c);
    if (terminated) Word(0);
    return *this;
  }
  // Low byte first: 0x1234 is stored as 34 12.
  BlockBuilder& Word(std::uint16_t w) {
    bytes_.push_back(static_cast<std::uint8_t>(w));
    bytes_.push_back(static_cast<std::uint8_t>(w >> 8));
    return *this;
  }
  BlockBuilder& Align() {
    while (bytes_.size() % 4) bytes_.push_back(0);
    return *this;
  }
  // The root's length made to cover everything built.
  Bytes Build() {
    // Works on a copy, so the builder keeps its bytes. The first two bytes are the first node's
    // length, so whatever length that node was given is replaced. At least one node must have been
    // added, and the total must fit in 16 bits.
    Bytes b = bytes_;
    b[0] = static_cast<std::uint8_t>(b.size());
    b[1] = static_cast<std::uint8_t>(b.size() >> 8);
    return b;
  }

 private:
  Bytes bytes_;
};

// The root "R" takes 10 bytes, padded to 12, so its child starts at offset 12. A child of length 0
// gives the walk no step forward, and one of length 200 reaches far past the 22 bytes there are.
// The key of openKey runs to the very end of its 20 bytes without a zero.
TEST(VersionResourceCorruption, HostileBlocks) {
  const Bytes zeroChild = BlockBuilder().Node(0, 0, 0, u"R").Node(0, 0, 0, u"").Build();
  const Bytes longChild = BlockBuilder().Node(0, 0, 0, u"R").Node(200, 0, 0, u"C").Build();
  const Bytes openKey = BlockBuilder().Node(0, 0, 0, u"ABCDEFG", false).Build();
  const Bytes hugeValue = BlockBuilder().Node(0, 0xFFFF, 0, u"R").Align().Word(1).Word(2).Build();
  // The child's 14 bytes are 6 of header, 4 of key, 2 of padding and the letter x. Its terminating
  // zero already lies outside the node, so the text has to end at the node's edge.
  const Bytes hugeText =
      BlockBuilder().Node(0, 0, 0, u"R").Node(14, 0xFFFF, 1, u"T").Align().Word(u'x').Word(0).Build();
  for (const Bytes* block : {&zeroChild, &longChild, &openKey, &hugeValue, &hugeText}) {
    for (const char* path : {"\\", "\\C", "\\T", "\\C\\D"}) {
      const auto value = win::VerQueryValue(*block, path);
      if (value && !value->isText && !value->data.empty()) {
        EXPECT_LE(value->data.data() + value->data.size(), block->data() + block->size());
      }
    }
  }
  // A bad child does not spoil its parent: the root is still found, only the child is not. An
  // unterminated key in the root itself makes the whole block unusable.
  EXPECT_TRUE(win::VerQueryValue(zeroChild, "\\"));
  EXPECT_FALSE(win::VerQueryValue(zeroChild, "\\C"));
  EXPECT_FALSE(win::VerQueryValue(longChild, "\\C"));
  EXPECT_FALSE(win::VerQueryValue(openKey, "\\"));
  // The claimed 65535 bytes are cut to what the node holds, the two words after the header, so 4
  // bytes.
  EXPECT_EQ(win::VerQueryValue(hugeValue, "\\")->data.size(), 4u);
  EXPECT_EQ(win::VerQueryValue(hugeText, "\\T")->text, "x");
}

}  // namespace
