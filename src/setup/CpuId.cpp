/*
 * Answers questions about the processor by calling two functions of a library loaded at run time.
 * One static record holds the module and both function pointers; each query binds it first if
 * needed, so no order of calls is required. The record is not locked.
 */
#include "setup/CpuId.h"

#include "platform/win/modules.h"

namespace setup {
namespace {

constexpr char kLibrary[] = "CPUINF32.DLL";

using TWinCpuId = std::uint16_t (*)();
using TWinCpuFeatures = std::uint32_t (*)();

struct TCpuInfoLibrary {
  win::HMODULE module = nullptr;
  TWinCpuId wincpuid = nullptr;
  TWinCpuFeatures wincpufeatures = nullptr;
};

TCpuInfoLibrary& Library() {
  static TCpuInfoLibrary library;
  return library;
}

template <class F>
F Import(win::HMODULE module, const char* name) {
  const win::FARPROC proc = win::GetProcAddress(module, name);
  if (!proc) {
    // The module is released before raising, because it is not in the shared record yet and
    // nothing else would free it.
    win::FreeLibrary(module);
    throw ECpuInfoLibrary(vcl::Format("The entry point %s could not be found in %s", name, kLibrary));
  }
  return reinterpret_cast<F>(proc);
}

const TCpuInfoLibrary& Bound() {
  BindCpuInfoLibrary();
  return Library();
}

}  // namespace

void BindCpuInfoLibrary() {
  if (Library().module) return;
  const win::HMODULE module = win::LoadLibrary(kLibrary);
  if (!module)
    throw ECpuInfoLibrary(
        vcl::Format("%s was not found beside the setup program %s", kLibrary, win::GetModuleFileName()));
  // Filled locally and stored only when both functions are found, so a failed binding leaves the
  // record empty and the next call tries again.
  TCpuInfoLibrary library;
  library.wincpuid = Import<TWinCpuId>(module, "wincpuid");
  library.wincpufeatures = Import<TWinCpuFeatures>(module, "wincpufeatures");
  library.module = module;
  Library() = library;
}

void UnbindCpuInfoLibrary() {
  if (Library().module) win::FreeLibrary(Library().module);
  // The pointers are cleared too, since they lead into unloaded code.
  Library() = TCpuInfoLibrary{};
}

std::uint16_t GetCPUFamily() { return Bound().wincpuid(); }

bool CPUHasMMX() { return (Bound().wincpufeatures() & (1u << 23)) != 0; }

bool CPUHasSSE() { return (Bound().wincpufeatures() & (1u << 25)) != 0; }

}  // namespace setup
