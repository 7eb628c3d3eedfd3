// layer: platform_win
// Registry writes into a hive of the size of a real prefix's system.reg (about 2 MB).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/win/prefix.h"
#include "platform/win/registry.h"

namespace fs = std::filesystem;

namespace {

// COM classes, file types and a few deep keys with text, dword and wrapped hex values,
// as Wine's own system.reg is made of.
std::string SyntheticHive(std::size_t targetBytes) {
  std::string out = "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win32\n";
  char buf[512];
  for (unsigned i = 0; out.size() < targetBytes; ++i) {
    std::snprintf(buf, sizeof buf,
                  "\n[Software\\\\Classes\\\\CLSID\\\\{%08X-1A2B-4C3D-8E9F-%012X}] 1700000000\n"
                  "#time=1da1747c66d0000\n@=\"Quorvane Component %u\"\n"
                  "\n[Software\\\\Classes\\\\CLSID\\\\{%08X-1A2B-4C3D-8E9F-%012X}\\\\InprocServer32] 1700000000\n"
                  "#time=1da1747c66d0000\n@=\"C:\\\\windows\\\\system32\\\\qv%u.dll\"\n"
                  "\"ThreadingModel\"=\"Both\"\n",
                  i, i * 7919u, i, i, i * 7919u, i);
    out += buf;
    if (i % 4 == 0) {
      std::snprintf(buf, sizeof buf,
                    "\n[Software\\\\Classes\\\\.ext%u] 1700000000\n#time=1da1747c66d0000\n@=\"ext%ufile\"\n"
                    "\"Content Type\"=\"application/x-ext%u\"\n\"Flags\"=dword:%08x\n"
                    "\"Data\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,\\\n"
                    "  16,17,18,19,1a,1b,1c,1d,1e,1f,20\n",
                    i, i, i, i);
      out += buf;
    }
  }
  return out;
}

class HivePrefix {
 public:
  HivePrefix() {
    std::string tmpl = (fs::temp_directory_path() / "sonabird-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    dir_ = tmpl;
    fs::create_directories(dir_ / "prefix");
    hive_ = SyntheticHive(2 << 20);
    std::ofstream(dir_ / "prefix" / "system.reg", std::ios::binary) << hive_;
    win::SetCurrentPrefix(dir_ / "prefix");
  }
  ~HivePrefix() {
    win::ResetCurrentPrefix();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::size_t HiveBytes() const { return hive_.size(); }
  void Reload() {
    win::ResetRegistry();
    std::ofstream(dir_ / "prefix" / "system.reg", std::ios::binary) << hive_;
  }

 private:
  fs::path dir_;
  std::string hive_;
};

void SetPerValueCounters(benchmark::State& state, std::size_t hiveBytes, std::int64_t values) {
  state.counters["hive_bytes"] = static_cast<double>(hiveBytes);
  state.counters["per_value"] =
      benchmark::Counter(static_cast<double>(values), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Each value written and flushed at once, as the run-once entries are.
void BM_WriteAndFlushEachValue(benchmark::State& state) {
  HivePrefix prefix;
  win::HKEY key = 0;
  win::RegCreateKeyEx(win::HKEY_LOCAL_MACHINE, "Software\\Kestrine\\Install\\Install1", 0, win::KEY_ALL_ACCESS, &key);
  std::int64_t n = 0;
  for (auto _ : state) {
    const std::string name = "Value" + std::to_string(n++ % 64);
    const std::string data = "C:\\Program Files\\Sonabird\\file" + std::to_string(n) + ".dll";
    win::RegSetValueEx(key, name, win::REG_SZ, data.c_str(), static_cast<std::uint32_t>(data.size() + 1));
    if (win::RegFlushKey(key) != 0) state.SkipWithError("flush failed");
  }
  win::RegCloseKey(key);
  SetPerValueCounters(state, prefix.HiveBytes(), n);
}
BENCHMARK(BM_WriteAndFlushEachValue)->UseRealTime()->Unit(benchmark::kMillisecond);

// Many values written lazily and flushed once, as an install's registry entries are.
void BM_WriteManyThenFlush(benchmark::State& state) {
  HivePrefix prefix;
  const int count = static_cast<int>(state.range(0));
  std::int64_t values = 0;
  for (auto _ : state) {
    win::HKEY key = 0;
    win::RegCreateKeyEx(win::HKEY_LOCAL_MACHINE, "Software\\Kestrine\\Files", 0, win::KEY_ALL_ACCESS, &key);
    for (int i = 0; i < count; ++i) {
      const std::string name = "File" + std::to_string(i);
      const std::uint32_t v = static_cast<std::uint32_t>(i);
      win::RegSetValueEx(key, name, win::REG_DWORD, &v, 4);
    }
    if (win::RegFlushKey(key) != 0) state.SkipWithError("flush failed");
    win::RegCloseKey(key);
    values += count;
  }
  SetPerValueCounters(state, prefix.HiveBytes(), values);
}
BENCHMARK(BM_WriteManyThenFlush)->Arg(1000)->UseRealTime()->Unit(benchmark::kMillisecond);

// Reading the hive from disk, what the first registry call of a process pays.
void BM_LoadHive(benchmark::State& state) {
  HivePrefix prefix;
  for (auto _ : state) {
    state.PauseTiming();
    prefix.Reload();
    state.ResumeTiming();
    win::HKEY key = 0;
    win::RegOpenKeyEx(win::HKEY_LOCAL_MACHINE, "Software\\Classes", 0, win::KEY_READ, &key);
    win::RegCloseKey(key);
  }
  state.counters["hive_bytes"] = static_cast<double>(prefix.HiveBytes());
}
BENCHMARK(BM_LoadHive)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
