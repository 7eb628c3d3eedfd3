// The processor's family and features, through the CPU-information library "CPUINF32.DLL".
#pragma once

#include <cstdint>

#include "platform/vcl/sysutils.h"

namespace setup {

// The library, or one of its functions, is not there: the program cannot start.
class ECpuInfoLibrary : public vcl::Exception {
 public:
  using Exception::Exception;
};

// Binds the library, which lies beside the setup program; the program does this when
// it starts, and the routines below do it on first use. Raises ECpuInfoLibrary.
void BindCpuInfoLibrary();
// Lets the library go; the next use binds it again.
void UnbindCpuInfoLibrary();

// wincpuid's answer: 4 the 486 class, 5 the Pentium class, 6 the classes after it.
std::uint16_t GetCPUFamily();
bool CPUHasMMX();  // bit 23 of wincpufeatures
bool CPUHasSSE();  // bit 25 of wincpufeatures

}  // namespace setup
