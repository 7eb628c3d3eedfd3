/*
 * Reads the processor's family and feature flags from cpuid leaf 1 and offers them as two module
 * exports. Both queries look first at a process-wide override that the testing functions fill, and
 * run cpuid, afresh on each call, when that is empty.
 */
#include "platform/win/cpu_info.h"

#include <algorithm>
#include <optional>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace win {
namespace {

struct CpuOverrides {
  // Empty means that cpuid decides; a stored 0 is still an override.
  std::optional<std::uint16_t> family;
  std::optional<std::uint32_t> features;
};

CpuOverrides& Overrides() {
  static CpuOverrides overrides;
  return overrides;
}

struct Leaf1 {
  std::uint32_t eax = 0, edx = 0;
};

std::optional<Leaf1> ReadLeaf1() {
#if defined(__i386__) || defined(__x86_64__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return std::nullopt;
  return Leaf1{eax, edx};
#else
  return std::nullopt;
#endif
}

std::uint16_t wincpuid() { return CpuFamily(); }
std::uint32_t wincpufeatures() { return CpuFeatures(); }

}  // namespace

std::uint16_t CpuFamily() {
  if (Overrides().family) return *Overrides().family;
  const auto leaf = ReadLeaf1();
  // A processor without cpuid leaf 1 is of the 486 class, as the library takes it.
  if (!leaf) return 4;
  std::uint32_t family = (leaf->eax >> 8) & 0xF;
  // The extended family counts only when the base field is full: a base of 0xF with an extended
  // family of 8 gives 23, which the clamp below turns into 6.
  if (family == 0xF) family += (leaf->eax >> 20) & 0xFF;
  return static_cast<std::uint16_t>(std::clamp<std::uint32_t>(family, 4, 6));
}

std::uint32_t CpuFeatures() {
  if (Overrides().features) return *Overrides().features;
  const auto leaf = ReadLeaf1();
  return leaf ? leaf->edx : 0;
}

std::vector<TModuleExport> CpuInfoExports() {
  return {TModuleExport::Proc("wincpuid", &wincpuid), TModuleExport::Proc("wincpufeatures", &wincpufeatures)};
}

namespace testing {

void SetCpuFamily(std::uint16_t family) { Overrides().family = family; }
void SetCpuFeatures(std::uint32_t features) { Overrides().features = features; }
void ResetCpu() { Overrides() = CpuOverrides{}; }

}  // namespace testing

}  // namespace win
