/*
 * Checks how the processor library is found, what its exports answer and what the host processor
 * reports. LoadLibrary looks for the file beside the program, whose name the tests set. The
 * exports then answer from the same source as CpuFamily and CpuFeatures. Program name and
 * processor answers are overrides that reach beyond one call, so they must be undone after use.
 */
#include "platform/win/cpu_info.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/win/files.h"
#include "platform/win/modules.h"
#include "support/temp_prefix.h"

namespace {

class CpuInfoModuleTest : public sonabird::test::PrefixTest {
 protected:
  // Without this, the processor answers and program name set here would reach later tests.
  void TearDown() override {
    win::testing::ResetCpu();
    win::testing::SetModuleFileName("");
  }
  // The mixed case of the file name is deliberate: tests ask for it in small letters and in
  // capitals.
  void PutLibraryBeside(const char* folder) {
    sonabird::test::WriteAll(prefix_.driveC() / folder / "Cpuinf32.DLL", "");
  }
};

TEST_F(CpuInfoModuleTest, LoadsOnlyBesideTheProgram) {
  struct Case {
    const char* program;
    const char* libraryFolder;  // under C:, or nullptr for nowhere
    bool loads;
  } cases[] = {
      {"C:\\setup\\setup.exe", "setup", true},
      {"C:\\SETUP\\Setup.exe", "setup", true},  // names match without regard to case
      {"C:\\setup\\setup.exe", "windows\\system32", false},
      {"C:\\setup\\setup.exe", nullptr, false},
      {"C:\\other\\setup.exe", "setup", false},
  };
  for (const auto& c : cases) {
    // A fresh prefix for each case keeps a library laid down by an earlier one from satisfying a
    // later one.
    sonabird::test::TempPrefix prefix;
    win::testing::SetModuleFileName(c.program);
    if (c.libraryFolder) sonabird::test::WriteAll(prefix.driveC() / c.libraryFolder / "Cpuinf32.DLL", "");
    // Asked for without its extension; the file on disk ends in .DLL.
    const win::HMODULE m = win::LoadLibrary("cpuinf32");
    EXPECT_EQ(m != nullptr, c.loads) << c.program << " " << (c.libraryFolder ? c.libraryFolder : "-");
    if (m) {
      EXPECT_TRUE(win::FreeLibrary(m));
    } else {
      EXPECT_EQ(win::GetLastError(), win::ERROR_MOD_NOT_FOUND);
    }
  }
}

TEST_F(CpuInfoModuleTest, ExportsAnswerWhatTheSeamSets) {
  win::testing::SetModuleFileName("C:\\setup\\setup.exe");
  PutLibraryBeside("setup");
  const win::HMODULE m = win::LoadLibrary("CPUINF32.DLL");
  ASSERT_NE(m, nullptr);
  // GetProcAddress gives an untyped address, so the casts must match the exports: no arguments, a
  // 16-bit and a 32-bit result.
  auto wincpuid = reinterpret_cast<std::uint16_t (*)()>(win::GetProcAddress(m, "wincpuid"));
  auto wincpufeatures = reinterpret_cast<std::uint32_t (*)()>(win::GetProcAddress(m, "wincpufeatures"));
  ASSERT_TRUE(wincpuid && wincpufeatures);
  EXPECT_EQ(win::GetProcAddress(m, "WINCPUID"), nullptr);  // export names are exact
  win::testing::SetCpuFamily(5);
  win::testing::SetCpuFeatures(win::CPU_FEATURE_MMX);
  EXPECT_EQ(wincpuid(), 5);
  EXPECT_EQ(wincpufeatures(), win::CPU_FEATURE_MMX);
  // The pointers fetched before the reset must follow it, which shows that the exports read the
  // current answer at each call.
  win::testing::ResetCpu();
  EXPECT_EQ(wincpuid(), win::CpuFamily());
  EXPECT_EQ(wincpufeatures(), win::CpuFeatures());
  win::FreeLibrary(m);
}

TEST(CpuInfo, HostProcessorThroughCpuid) {
  win::testing::ResetCpu();
  EXPECT_GE(win::CpuFamily(), 4);
  EXPECT_LE(win::CpuFamily(), 6);
#if defined(__x86_64__)
  // Every 64-bit x86 processor is past the Pentium class and has MMX and SSE.
  EXPECT_EQ(win::CpuFamily(), 6);
  // Feature bits are tested one by one, as the host may report others besides.
  EXPECT_NE(win::CpuFeatures() & win::CPU_FEATURE_MMX, 0u);
  EXPECT_NE(win::CpuFeatures() & win::CPU_FEATURE_SSE, 0u);
#endif
}

TEST(ModuleFileName, TheProgramSeenThroughItsDrive) {
  sonabird::test::TempPrefix prefix;
  // Taken before any override, as the value that must come back at the end.
  const std::string self = win::GetModuleFileName();
  // The test program lies outside the prefix's drive C, so its path is told through drive Z.
  EXPECT_EQ(self.substr(0, 3), "Z:\\") << self;
  EXPECT_NE(win::GetFileAttributes(self), win::INVALID_FILE_ATTRIBUTES) << self;
  win::testing::SetModuleFileName("C:\\setup\\setup.exe");
  EXPECT_EQ(win::GetModuleFileName(), "C:\\setup\\setup.exe");
  win::testing::SetModuleFileName("");
  EXPECT_EQ(win::GetModuleFileName(), self);
}

}  // namespace
