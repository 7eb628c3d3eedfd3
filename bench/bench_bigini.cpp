// layer: platform_vcl
// The whole-file INI class on large files: reading many keys by name, and writing back.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/vcl/bigini.h"
#include "platform/win/prefix.h"

namespace fs = std::filesystem;

namespace {

// A file of the given number of sections with ten keys each, as a product's recent
// files and per-track settings grow.
class BigIniPrefix {
 public:
  explicit BigIniPrefix(int sections) {
    std::string tmpl = (fs::temp_directory_path() / "sonabird-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    dir_ = tmpl;
    win::SetCurrentPrefix(dir_ / "prefix");
    std::ofstream out(dir_ / "prefix" / "drive_c" / "big.ini", std::ios::binary);
    for (int s = 0; s < sections; ++s) {
      out << "[Track " << s << "]\r\n";
      for (int k = 0; k < 10; ++k) out << "Key" << k << "=C:\\Music\\Album " << s << "\\Track " << k << ".mp3\r\n";
      out << "\r\n";
    }
  }
  ~BigIniPrefix() {
    win::ResetCurrentPrefix();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

 private:
  fs::path dir_;
};

// Every key of the file read once by name: stays linear as the file grows.
void BM_ReadEveryKey(benchmark::State& state) {
  const int sections = static_cast<int>(state.range(0));
  BigIniPrefix prefix(sections);
  vcl::TBigIniFile ini("C:\\big.ini");
  for (auto _ : state) {
    for (int s = 0; s < sections; ++s)
      for (int k = 0; k < 10; ++k)
        benchmark::DoNotOptimize(ini.ReadString("TRACK " + std::to_string(s), "key" + std::to_string(k), ""));
  }
  state.SetComplexityN(sections);
  state.SetItemsProcessed(state.iterations() * sections * 10);
}
BENCHMARK(BM_ReadEveryKey)->RangeMultiplier(4)->Range(64, 16384)->Complexity(benchmark::oN);

// Open, change one key and write the file back whole.
void BM_OpenWriteUpdate(benchmark::State& state) {
  const int sections = static_cast<int>(state.range(0));
  BigIniPrefix prefix(sections);
  int n = 0;
  for (auto _ : state) {
    vcl::TBigIniFile ini("C:\\big.ini");
    ini.WriteString("Global", "Counter", std::to_string(n++));
    ini.UpdateFile();
  }
  state.SetComplexityN(sections);
}
BENCHMARK(BM_OpenWriteUpdate)
    ->RangeMultiplier(4)
    ->Range(64, 16384)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
