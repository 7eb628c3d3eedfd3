// A prefix whose system.reg is as large as a real one's (about 2 MB) or larger, for the
// registry benchmarks.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/win/prefix.h"
#include "platform/win/registry.h"

namespace bench {

namespace fs = std::filesystem;

// COM classes, file types and a few deep keys with text, dword and wrapped hex values,
// as Wine's own system.reg is made of.
inline std::string SyntheticHive(std::size_t targetBytes) {
  std::string out = "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win32\n";
  char buf[512];
  // The size is tested before a round, so the text passes targetBytes by up to one round, and a
  // target of 0 gives the header alone. i * 7919u may wrap around, yet no two CLSID keys are
  // alike, as i itself is their first group.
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

// Owns a temporary folder whose prefix is the current one while the object lives. The current
// prefix is shared state, so two of these must not overlap.
class HivePrefix {
 public:
  explicit HivePrefix(std::size_t hiveBytes = 2 << 20) {
    std::string tmpl = (fs::temp_directory_path() / "sonabird-bench-XXXXXX").string();
    // mkdtemp writes the folder's real name over the X's in tmpl itself.
    if (!mkdtemp(tmpl.data())) std::abort();
    dir_ = tmpl;
    fs::create_directories(dir_ / "prefix");
    hive_ = SyntheticHive(hiveBytes);
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the prefix becomes current.
    std::ofstream(dir_ / "prefix" / "system.reg", std::ios::binary) << hive_;
    win::SetCurrentPrefix(dir_ / "prefix");
  }
  ~HivePrefix() {
    // The prefix is let go while its folder still exists; the error code keeps remove_all from
    // throwing out of a destructor.
    win::ResetCurrentPrefix();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::size_t HiveBytes() const { return hive_.size(); }
  // The reset comes first because it may still write changes out; the original text then replaces
  // them.
  void Reload() {
    win::ResetRegistry();
    std::ofstream(dir_ / "prefix" / "system.reg", std::ios::binary) << hive_;
  }

 private:
  fs::path dir_;
  std::string hive_;
};

// Values is the total over all iterations. The inverted rate is seconds per value: 1000 values in
// 2 s are 500 a second, shown as 0.002.
inline void SetPerValueCounters(benchmark::State& state, std::size_t hiveBytes, std::int64_t values) {
  state.counters["hive_bytes"] = static_cast<double>(hiveBytes);
  state.counters["per_value"] =
      benchmark::Counter(static_cast<double>(values), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace bench
