// layer: foundation
// The engine's one-shot registry routines, each of which writes its hive before it
// returns: the cost per value into a hive of a real prefix's size, for a short and a
// long run of values (the same per value: a flush writes only the changed hive).
#include <benchmark/benchmark.h>

#include <string>

#include "foundation/routines_Registry.h"
#include "registry_hive.h"

namespace {

void BM_WriteRegStringEachValue(benchmark::State& state) {
  bench::HivePrefix prefix;
  const auto count = state.range(0);
  std::int64_t values = 0;
  for (auto _ : state) {
    for (std::int64_t i = 0; i < count; ++i) {
      foundation::WriteRegString(foundation::hkLocalMachine, "\\Software\\Kestrine\\Install\\Install1",
                                 "File" + std::to_string(i), "C:\\Program Files\\Sonabird\\file.dll");
    }
    values += count;
  }
  bench::SetPerValueCounters(state, prefix.HiveBytes(), values);
}
BENCHMARK(BM_WriteRegStringEachValue)->Arg(50)->Arg(500)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
