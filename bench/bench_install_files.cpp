// layer: engine
// Install files joining a group, reading their header data and being placed from an
// archive other than the main one, and files named by their 8.3 names: the cost per file
// must not grow with the file count.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "compressor/cmp_TKtrnCompress.h"
#include "engine/cmp_TInstallContainer_installfile.h"
#include "engine/cmp_TPathSpecifier.h"
#include "engine/engine_Startup.h"
#include "platform/win/files.h"
#include "platform/win/prefix.h"

namespace fs = std::filesystem;

namespace {

// A temporary prefix with the engine started in it, removed afterwards.
class BenchPrefix {
 public:
  BenchPrefix() : dir_(MakeDir()) {
    win::SetCurrentPrefix(dir_ / "prefix");
    session_ = std::make_unique<engine::TEngineSession>();
    specs_ = std::make_unique<vcl::TComponent>(nullptr);
    engine::StandardPathSpecList().CreateStandardSpecifiers(nullptr, specs_.get(), true);
  }
  ~BenchPrefix() {
    specs_.reset();
    session_.reset();
    win::ResetCurrentPrefix();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path DriveC() const { return dir_ / "prefix" / "drive_c"; }

 private:
  static fs::path MakeDir() {
    std::string tmpl = (fs::temp_directory_path() / "sonabird-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    return tmpl;
  }
  fs::path dir_;
  std::unique_ptr<engine::TEngineSession> session_;
  std::unique_ptr<vcl::TComponent> specs_;
};

void BM_FilesJoinAGroup(benchmark::State& state) {
  BenchPrefix prefix;
  const int files = static_cast<int>(state.range(0));
  for (auto _ : state) {
    vcl::TComponent owner(nullptr);
    auto* group = new engine::TInstallFileGroup(&owner);
    for (int i = 0; i < files; ++i)
      (new engine::TInstallFile(&owner))->CreateInContainer(group, "C:\\Src\\file" + std::to_string(i) + ".txt");
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_FilesJoinAGroup)->RangeMultiplier(4)->Range(16, 1024)->Complexity();

constexpr const char* kArchive = "C:\\Dist\\extra.1";
constexpr const char* kDestDir = "C:\\App";
// No more install files live at once than there are file numbers.
constexpr int kBatch = 2000;

std::string SourceName(int i) { return "file" + std::to_string(i) + ".txt"; }

// An archive of tiny files that is not the main archive (there is no install
// component), each file under its own number as a build packs them.
void BuildArchive(const BenchPrefix& prefix, int files) {
  fs::create_directories(prefix.DriveC() / "Src");
  for (int i = 0; i < files; ++i) std::ofstream(prefix.DriveC() / "Src" / SourceName(i)) << "file " << i << '\n';
  compressor::TKtrnCompress packer(nullptr);
  packer.SetCompressedFile(kArchive);
  for (int i = 0; i < files; ++i) {
    packer.FilesToProcess().Clear();
    packer.FilesToProcess().Add("C:\\Src\\" + SourceName(i));
    packer.Compress(i == 0 ? compressor::lzcOverwrite : compressor::lzcOnlyAdd, i % kBatch);
  }
}

// The install files of one batch, in a group that reads the archive and installs
// into one folder.
struct Batch {
  explicit Batch(int first, int count) {
    group = new engine::TInstallFileGroup(&owner);
    group->SetArchiveFile(kArchive);
    group->SetDestDir(kDestDir);
    for (int i = first; i < first + count; ++i) {
      auto* f = new engine::TInstallFile(&owner);
      f->CreateInContainer(group, "C:\\Src\\" + SourceName(i));
      f->SetUniqueID(i % kBatch);
      files.push_back(f);
    }
  }
  vcl::TComponent owner{nullptr};
  engine::TInstallFileGroup* group = nullptr;
  std::vector<engine::TInstallFile*> files;
};

// Runs step on every file of an archive of n files, in batches; only the steps are timed.
template <class Step>
void PerFile(benchmark::State& state, Step step) {
  BenchPrefix prefix;
  const int n = static_cast<int>(state.range(0));
  BuildArchive(prefix, n);
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(prefix.DriveC() / "App");
    state.ResumeTiming();
    for (int first = 0; first < n; first += kBatch) {
      state.PauseTiming();
      auto batch = std::make_unique<Batch>(first, std::min(kBatch, n - first));
      state.ResumeTiming();
      for (auto* f : batch->files) step(*f);
      state.PauseTiming();
      batch.reset();
      state.ResumeTiming();
    }
  }
  state.counters["per_file"] = benchmark::Counter(
      static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ReadHeaderData(benchmark::State& state) {
  PerFile(state, [](engine::TInstallFile& f) { f.ReadInfoFromArchive(); });
}
BENCHMARK(BM_ReadHeaderData)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlaceFiles(benchmark::State& state) {
  PerFile(state, [](engine::TInstallFile& f) { f.Install(); });
}
BENCHMARK(BM_PlaceFiles)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A group of n files asked for each of them by path in another case, as the rules of
// every joining file ask; the cost of one lookup must not grow with the group.
void BM_FindFile(benchmark::State& state) {
  BenchPrefix prefix;
  const int n = static_cast<int>(state.range(0));
  Batch batch(0, n);
  std::vector<std::string> paths;
  for (int i = 0; i < n; ++i) paths.push_back("c:\\src\\FILE" + std::to_string(i) + ".TXT");
  std::size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(batch.group->FindFile(paths[next]));
    next = (next + 1) % paths.size();
  }
  state.SetComplexityN(n);
}
BENCHMARK(BM_FindFile)->Arg(100)->Arg(2000)->Complexity();

// Each of n long-named files of one folder asked for by its 8.3 name, as a log written
// in short names asks: the folder's short names are worked out once, not per name.
void BM_OpenByShortName(benchmark::State& state) {
  BenchPrefix prefix;
  const int n = static_cast<int>(state.range(0));
  std::vector<std::string> paths;
  for (int i = 0; i < n; ++i) {
    const std::string name = "Library number " + std::to_string(i) + ".dll";
    std::ofstream(prefix.DriveC() / name) << i;
    paths.push_back(win::GetShortPathName("C:\\" + name));
  }
  std::size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(win::GetFileAttributes(paths[next]));
    next = (next + 1) % paths.size();
  }
  state.SetComplexityN(n);
}
BENCHMARK(BM_OpenByShortName)->Arg(100)->Arg(2000)->Complexity();

}  // namespace
BENCHMARK_MAIN();
