/*
 * Checks how libraries are found, loaded, counted and read for strings in a Windows prefix held in
 * a Linux folder. Each test first copies a prebuilt fixture library into the prefix under the name
 * it needs, then loads it by a Windows name and compares handles, results and the last error. The
 * executable's path, the user's language and the last error are shared state, so tests set them
 * before the calls that depend on them.
 */
#include "platform/win/modules.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "platform/win/system_profile.h"
#include "support/temp_prefix.h"

namespace fs = std::filesystem;

namespace {

using sonabird::test::PrefixTest;

fs::path StringsFixture(const char* name) { return fs::path(SONABIRD_BINARY_DIR) / "fixtures" / "strings" / name; }

// The fixture's own name does not matter: it is copied as name, so one file can stand in for
// several libraries. An older copy is overwritten.
void PutLibrary(const fs::path& folder, const char* name, const char* fixture = "texts32.dll") {
  fs::create_directories(folder);
  fs::copy_file(StringsFixture(fixture), folder / name, fs::copy_options::overwrite_existing);
}

TEST_F(PrefixTest, LibraryFilesAreFoundWhereWindowsLooks) {
  win::testing::SetModuleFileName("C:\\setup\\setup.exe");
  const fs::path system = prefix_.driveC() / "windows" / "system32";
  PutLibrary(system, "texts.dll");
  // Differs in case from the name loaded below and lies beside the executable, so one load tests
  // both the case-blind match and the search order.
  PutLibrary(prefix_.driveC() / "setup", "TEXTS.DLL", "texts64.dll");
  PutLibrary(prefix_.driveC() / "windows", "winonly.dll");
  PutLibrary(prefix_.driveC() / "elsewhere", "named.dll");
  // Lies on the search path, so the load finds it and fails on its content, not on its absence.
  sonabird::test::WriteAll(system / "notpe.dll", "plain text");

  const win::HMODULE beside = win::LoadLibrary("texts");
  ASSERT_NE(beside, nullptr);
  EXPECT_EQ(win::LoadLibrary("C:\\SETUP\\texts.dll"), beside);  // the same file, counted twice
  EXPECT_EQ(win::GetProcAddress(beside, "DllRegisterServer"), nullptr);
  EXPECT_EQ(win::GetLastError(), win::ERROR_PROC_NOT_FOUND);
  // A full path skips the search; a handle other than beside proves that the bare name took the
  // copy next to the executable.
  const win::HMODULE fromSystem = win::LoadLibrary("C:\\windows\\system32\\texts.dll");
  EXPECT_NE(fromSystem, beside);
  EXPECT_NE(win::LoadLibrary("winonly.dll"), nullptr);
  EXPECT_NE(win::LoadLibrary("c:\\elsewhere\\named"), nullptr);

  struct Failure {
    const char* name;
    std::uint32_t error;
  } const failures[] = {{"named.dll", win::ERROR_MOD_NOT_FOUND},  // not on the search path
                        {"missing.dll", win::ERROR_MOD_NOT_FOUND},
                        {"notpe.dll", win::ERROR_BAD_EXE_FORMAT}};
  for (const Failure& f : failures) {
    EXPECT_EQ(win::LoadLibrary(f.name), nullptr) << f.name;
    EXPECT_EQ(win::GetLastError(), f.error) << f.name;
  }

  // Two loads gave this handle, so two releases succeed and the third finds nothing left to
  // release.
  EXPECT_TRUE(win::FreeLibrary(beside));
  EXPECT_TRUE(win::FreeLibrary(beside));
  EXPECT_FALSE(win::FreeLibrary(beside));
  win::testing::SetModuleFileName("");
}

TEST_F(PrefixTest, LoadStringReadsTheStringTable) {
  PutLibrary(prefix_.driveC() / "windows" / "system32", "comdlg32.dll");
  const win::HMODULE m = win::LoadLibrary("comdlg32.dll");
  ASSERT_NE(m, nullptr);
  // A block holds 16 strings, and id / 16 + 1 gives its number: 15 is the last of block 1, 16 the
  // first of block 2, and 5000 would be in block 313.
  struct Case {
    unsigned id;
    std::size_t bufferSize;
    const char* text;  // code page 1252
    std::uint32_t error;
  } const cases[] = {
      {0, 64, "first of block 1", 0},
      {15, 64, "last of block 1", 0},
      {16, 64, "first of block 2", 0},
      {100, 64,
       "Gr\xFC\xDF"
       "e aus K\xF6ln \x96 \x80"
       "5",
       0},
      {102, 9, "A string", 0},  // cut to the buffer, with room for the zero
      {102, 1, "", 0},
      {703, 64, "Make New Folder", 0},
      {8977, 64, "Type the name of the new folder:", 0},
      {9248, 64, "Browse for Folder%s", 0},
      {101, 64, "", win::ERROR_RESOURCE_NAME_NOT_FOUND},   // empty in its block
      {17, 64, "", win::ERROR_RESOURCE_NAME_NOT_FOUND},    // not in its block
      {5000, 64, "", win::ERROR_RESOURCE_NAME_NOT_FOUND},  // no such block
  };
  for (const Case& c : cases) {
    std::array<char, 64> buffer;
    // With filler in place of zeros, a missing terminator shows up as trailing '#' in the
    // comparison.
    buffer.fill('#');
    win::SetLastError(0);
    // The span, not the array, sets the limit: size 9 leaves 8 characters and the zero, size 1 the
    // zero alone.
    const int n = win::LoadString(m, c.id, std::span(buffer.data(), c.bufferSize));
    EXPECT_EQ(std::string(buffer.data()), c.text) << c.id;
    EXPECT_EQ(n, static_cast<int>(std::string(c.text).size())) << c.id;
    if (c.error) {
      EXPECT_EQ(win::GetLastError(), c.error) << c.id;
    }
  }

  // The user's language wins over English where the table has it.
  win::testing::SetUserDefaultLangID(0x0407);
  std::array<char, 64> buffer{};
  EXPECT_EQ(win::LoadString(m, 703, buffer), 12);
  EXPECT_STREQ(buffer.data(), "Neuer Ordner");
  win::testing::ResetSystemProfile();

  // Built-in libraries hold no strings; a freed library cannot be read.
  const win::HMODULE builtin = win::LoadLibrary("WININET.DLL");
  EXPECT_EQ(win::LoadString(builtin, 703, buffer), 0);
  EXPECT_TRUE(win::FreeLibrary(builtin));
  EXPECT_TRUE(win::FreeLibrary(m));
  EXPECT_EQ(win::LoadString(m, 703, buffer), 0);
  EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_HANDLE);
}

TEST_F(PrefixTest, AStringCountRunningPastItsBlockReadsNothingBeyondIt) {
  const fs::path file = prefix_.driveC() / "windows" / "system32" / "damaged.dll";
  PutLibrary(file.parent_path(), "damaged.dll");
  std::string bytes = sonabird::test::ReadAll(file);
  const std::u16string marker = u"first of block 2";
  // The table stores UTF-16, so the 16 characters are searched for as 32 raw bytes.
  const auto at = bytes.find(std::string(reinterpret_cast<const char*>(marker.data()), 2 * marker.size()));
  ASSERT_NE(at, std::string::npos);
  // Both bytes set make the count 65535, far more than the block holds. Reaching id 17 means
  // stepping over this string, which now leads past the block's end.
  bytes[at - 2] = bytes[at - 1] = '\xFF';  // the count before the string
  sonabird::test::WriteAll(file, bytes);

  const win::HMODULE m = win::LoadLibrary("damaged.dll");
  ASSERT_NE(m, nullptr);
  std::array<char, 64> buffer{};
  EXPECT_EQ(win::LoadString(m, 17, buffer), 0);
  EXPECT_EQ(win::GetLastError(), win::ERROR_RESOURCE_NAME_NOT_FOUND);
  // The string itself stops where the block does.
  EXPECT_GT(win::LoadString(m, 16, buffer), 0);
  // Only the start is compared, since the overlong count lets whatever follows in the block run
  // into the text.
  EXPECT_EQ(std::string(buffer.data()).rfind("first of block 2", 0), 0u);
  win::FreeLibrary(m);
}

}  // namespace
