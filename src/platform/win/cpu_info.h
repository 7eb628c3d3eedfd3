// The processor as the CPU-information library "CPUINF32.DLL" reports it, read with cpuid.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/win/modules.h"

namespace win {

// Feature bits of cpuid leaf 1 (EDX) that the library passes on.
enum : std::uint32_t {
  CPU_FEATURE_MMX = 1u << 23,
  CPU_FEATURE_SSE = 1u << 25,
};

// The library's family numbering: 4 the 486 class, 5 the Pentium class, 6 every class after it.
std::uint16_t CpuFamily();
// The processor's feature flags (cpuid leaf 1, EDX); 0 on a processor without cpuid.
std::uint32_t CpuFeatures();

// The library's exports: wincpuid and wincpufeatures, neither taking arguments.
std::vector<TModuleExport> CpuInfoExports();

namespace testing {
// Overrides what cpuid says until ResetCpu.
void SetCpuFamily(std::uint16_t family);
void SetCpuFeatures(std::uint32_t features);
void ResetCpu();
}  // namespace testing

}  // namespace win
