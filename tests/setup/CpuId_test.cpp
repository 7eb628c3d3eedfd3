/*
 * Checks how setup reads the processor's family and features through CPUINF32.DLL. The library can
 * be bound explicitly, but a query also binds it on demand, so most tests just ask. Simulated
 * processor values, hidden exports and load counts are global, which is why the teardown unbinds
 * first and then resets them.
 */
#include "setup/CpuId.h"

#include <gtest/gtest.h>

#include "platform/vcl/sysutils.h"
#include "platform/win/cpu_info.h"
#include "platform/win/modules.h"
#include "support/temp_prefix.h"

namespace {

// The setup program stands in C:\setup; the library is a pre-setup file beside it.
class CpuIdTest : public sonabird::test::PrefixTest {
 protected:
  // The module name comes first because the library is looked for beside the program. An empty
  // file is enough to be found.
  void SetUp() override {
    win::testing::SetModuleFileName("C:\\setup\\setup.exe");
    vcl::ForceDirectories("C:\\setup");
    sonabird::test::WriteAll(prefix_.driveC() / "setup" / "cpuinf32.dll", "");
  }
  void TearDown() override {
    setup::UnbindCpuInfoLibrary();
    win::testing::ResetCpu();
    win::testing::ClearModuleFaults();
    win::testing::SetModuleFileName("");
  }
};

// Bit 23 stands for MMX and bit 25 for SSE, each read on its own: 1u << 25 alone gives SSE without
// MMX.
TEST_F(CpuIdTest, FamilyAndFeatureBits) {
  struct Case {
    std::uint16_t family;
    std::uint32_t features;
    bool mmx, sse;
  } cases[] = {
      {4, 0, false, false},
      {5, 1u << 23, true, false},
      {6, (1u << 23) | (1u << 25), true, true},
      {6, 1u << 25, false, true},
      {6, ~((1u << 23) | (1u << 25)), false, false},  // the neighbouring bits say nothing
  };
  for (const auto& c : cases) {
    win::testing::SetCpuFamily(c.family);
    win::testing::SetCpuFeatures(c.features);
    EXPECT_EQ(setup::GetCPUFamily(), c.family);
    EXPECT_EQ(setup::CPUHasMMX(), c.mmx) << std::hex << c.features;
    EXPECT_EQ(setup::CPUHasSSE(), c.sse) << std::hex << c.features;
  }
}

// The query after the explicit bind must not load the library again, so the count stays 1 and one
// unbind brings it to 0.
TEST_F(CpuIdTest, BindsOnceAndLetsGo) {
  setup::BindCpuInfoLibrary();
  setup::GetCPUFamily();
  EXPECT_EQ(win::testing::LoadCount("CPUINF32.DLL"), 1);
  setup::UnbindCpuInfoLibrary();
  EXPECT_EQ(win::testing::LoadCount("CPUINF32.DLL"), 0);
}

TEST_F(CpuIdTest, TheHostProcessorAnswers) {
  const std::uint16_t family = setup::GetCPUFamily();
  EXPECT_GE(family, 4);
  EXPECT_LE(family, 6);
#if defined(__x86_64__)
  // Every 64-bit x86 processor has both.
  EXPECT_TRUE(setup::CPUHasMMX());
  EXPECT_TRUE(setup::CPUHasSSE());
  EXPECT_EQ(family, 6);
#endif
}

TEST_F(CpuIdTest, WithoutTheLibraryTheProgramCannotStart) {
  std::filesystem::remove(prefix_.driveC() / "setup" / "cpuinf32.dll");
  try {
    setup::BindCpuInfoLibrary();
    FAIL() << "bound without the library";
  } catch (const setup::ECpuInfoLibrary& e) {
    EXPECT_NE(e.Message().find("CPUINF32.DLL"), std::string::npos) << e.Message();
    EXPECT_NE(e.Message().find("C:\\setup\\setup.exe"), std::string::npos) << e.Message();
  }
  // A failed bind leaves nothing bound, so the query tries again and fails the same way.
  EXPECT_THROW(setup::GetCPUFamily(), setup::ECpuInfoLibrary);
}

TEST_F(CpuIdTest, AMissingEntryPointIsNamed) {
  win::testing::HideExport("CPUINF32.DLL", "wincpufeatures");
  try {
    setup::BindCpuInfoLibrary();
    FAIL() << "bound without wincpufeatures";
  } catch (const setup::ECpuInfoLibrary& e) {
    EXPECT_NE(e.Message().find("wincpufeatures"), std::string::npos) << e.Message();
  }
  // The library was loaded before the entry point was missed, so the failure has to release it.
  EXPECT_EQ(win::testing::LoadCount("CPUINF32.DLL"), 0);
}

}  // namespace
