// layer: platform_win
// Registry writes into a hive of the size of a real prefix's system.reg (about 2 MB).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <string>
#include <vector>

#include "platform/win/atomic_file.h"
#include "platform/win/registry_text.h"
#include "registry_hive.h"

namespace {

using bench::HivePrefix;
using bench::SetPerValueCounters;

// One value written and flushed at once, alone, as a run-once entry outside a run is: it
// waits for the disk. Range: the hive's size in MB.
void BM_OneValueDurablyAlone(benchmark::State& state) {
  HivePrefix prefix(static_cast<std::size_t>(state.range(0)) << 20);
  win::HKEY key = 0;
  win::RegCreateKeyEx(win::HKEY_LOCAL_MACHINE, "Software\\Kestrine\\Install\\Install1", 0, win::KEY_ALL_ACCESS, &key);
  win::FlushRegistry();  // the hive is loaded and clean before the clock runs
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
BENCHMARK(BM_OneValueDurablyAlone)->Arg(2)->Arg(20)->UseRealTime()->Unit(benchmark::kMillisecond);

// A run as the install engine makes one: each value written and flushed at once (a killed
// run loses none), the hive folded at the run's checkpoint and the disk waited for once,
// at its end. Ranges: the hive's size in MB, the values a run writes.
void BM_ValuesInARun(benchmark::State& state) {
  HivePrefix prefix(static_cast<std::size_t>(state.range(0)) << 20);
  const int count = static_cast<int>(state.range(1));
  win::HKEY key = 0;
  win::RegCreateKeyEx(win::HKEY_LOCAL_MACHINE, "Software\\Kestrine\\Files", 0, win::KEY_ALL_ACCESS, &key);
  win::FlushRegistry();
  std::int64_t values = 0;
  for (auto _ : state) {
    const win::TDeferredSync run;
    for (int i = 0; i < count; ++i) {
      const std::string name = "File" + std::to_string(i);
      const std::string data = "C:\\Program Files\\Sonabird\\file" + std::to_string(i + values) + ".dll";
      win::RegSetValueEx(key, name, win::REG_SZ, data.c_str(), static_cast<std::uint32_t>(data.size() + 1));
      if (win::RegFlushKey(key) != 0) state.SkipWithError("flush failed");
    }
    win::FlushRegistry();
    values += count;
  }
  win::RegCloseKey(key);
  SetPerValueCounters(state, prefix.HiveBytes(), values);
}
BENCHMARK(BM_ValuesInARun)
    ->Args({2, 1000})
    ->Args({20, 1000})
    ->Args({20, 5000})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// What any flush of a hive of that size pays at least: the file replaced whole and
// atomically, synced to the disk.
void BM_ReplaceFileOfHiveSize(benchmark::State& state) {
  HivePrefix prefix;
  const std::string text = bench::SyntheticHive(prefix.HiveBytes());
  const auto file = win::CurrentPrefix().Root() / "replaced.reg";
  for (auto _ : state)
    if (win::WriteFileAtomically(file, text) != 0) state.SkipWithError("write failed");
  state.counters["hive_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ReplaceFileOfHiveSize)->UseRealTime()->Unit(benchmark::kMillisecond);

void MakeEveryKeyAgain(win::reg::Key& root) {
  std::vector<win::reg::Key*> pending{&root};
  while (!pending.empty()) {
    win::reg::Key* k = pending.back();
    pending.pop_back();
    k->textValid = k->branchValid = false;
    for (const auto& sub : k->Subkeys()) pending.push_back(sub.get());
  }
}

// The text of a flush alone, after one value changed (range 1) and made whole, every
// key's lines made again (range 0).
void BM_HiveTextAfterOneChange(benchmark::State& state) {
  const bool keep = state.range(0) != 0;
  win::reg::HiveText hive;
  win::reg::ParseHiveText(hive, bench::SyntheticHive(2 << 20));
  win::reg::Key* key = hive.root->FindSubkey(u"Software");
  win::reg::WriteHiveText(hive);
  std::uint32_t n = 0;
  for (auto _ : state) {
    ++n;
    win::reg::SetValue(*key, u"Counter", win::REG_DWORD, {static_cast<std::uint8_t>(n), 0, 0, 0});
    if (!keep) MakeEveryKeyAgain(*hive.root);
    benchmark::DoNotOptimize(win::reg::WriteHiveText(hive).size());
  }
  state.counters["hive_bytes"] = static_cast<double>(hive.text.size());
}
BENCHMARK(BM_HiveTextAfterOneChange)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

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

// The first value a process writes and flushes after it loaded the hive: the journal starts
// with the state of the hive file it is laid over. Range: the hive's size in MB.
void BM_FirstDurableWrite(benchmark::State& state) {
  HivePrefix prefix(static_cast<std::size_t>(state.range(0)) << 20);
  std::int64_t n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    prefix.Reload();
    win::HKEY key = 0;
    win::RegCreateKeyEx(win::HKEY_LOCAL_MACHINE, "Software\\Kestrine", 0, win::KEY_ALL_ACCESS, &key);
    // The journal's sync must not wait for the hive file just written.
    win::SyncFileAndFolder(win::CurrentPrefix().Root() / "system.reg");
    state.ResumeTiming();
    const std::uint32_t v = static_cast<std::uint32_t>(++n);
    win::RegSetValueEx(key, "First", win::REG_DWORD, &v, 4);
    if (win::RegFlushKey(key) != 0) state.SkipWithError("flush failed");
    state.PauseTiming();
    win::RegCloseKey(key);
    state.ResumeTiming();
  }
  state.counters["hive_bytes"] = static_cast<double>(prefix.HiveBytes());
}
// The hive is loaded anew before each write, outside the clock: a few writes are enough.
BENCHMARK(BM_FirstDurableWrite)->Arg(2)->Arg(20)->Arg(100)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

// The heap the loaded hive holds, against its file's size; after a flush (the journal),
// and after the hive was folded and written whole.
void BM_HiveMemory(benchmark::State& state) {
  HivePrefix prefix;
  double loaded = 0, flushed = 0, folded = 0;
  for (auto _ : state) {
    state.PauseTiming();
    prefix.Reload();
    malloc_trim(0);
    const auto before = mallinfo2().uordblks + mallinfo2().hblkhd;
    state.ResumeTiming();
    win::HKEY key = 0;
    win::RegCreateKeyEx(win::HKEY_LOCAL_MACHINE, "Software\\Kestrine", 0, win::KEY_ALL_ACCESS, &key);
    loaded = static_cast<double>(mallinfo2().uordblks + mallinfo2().hblkhd - before);
    const std::uint32_t v = 1;
    win::RegSetValueEx(key, "Flag", win::REG_DWORD, &v, 4);
    win::RegFlushKey(key);
    win::RegCloseKey(key);
    flushed = static_cast<double>(mallinfo2().uordblks + mallinfo2().hblkhd - before);
    win::FlushRegistry();
    folded = static_cast<double>(mallinfo2().uordblks + mallinfo2().hblkhd - before);
  }
  const auto file = static_cast<double>(prefix.HiveBytes());
  state.counters["hive_bytes"] = file;
  state.counters["loaded_x_file"] = loaded / file;
  state.counters["flushed_x_file"] = flushed / file;
  state.counters["folded_x_file"] = folded / file;
}
BENCHMARK(BM_HiveMemory)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
