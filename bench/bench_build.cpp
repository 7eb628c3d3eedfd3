// layer: engine
// Builds the main archive of a distribution through the install component and packs the
// same files with `zip -6`, and prints the build's time and size as ratios of zip's.
// The files are this project's sources and its built setup program; BUILD_BENCH_DATA
// names another folder to pack instead.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/cmp_TInstall.h"
#include "engine/cmp_TInstallContainer_installfile.h"
#include "engine/cmp_TPathSpecifier.h"
#include "engine/engine_Startup.h"
#include "platform/vcl/forms.h"
#include "platform/win/prefix.h"
#include "run_tool.h"

namespace fs = std::filesystem;

namespace {

// Times one build of an install archive against one run of the zip command over the same list of
// files, and turns the two results into ratios. The first call of Data makes a temporary work
// folder, sets the prefix inside it and collects the files; Run makes that call before its clock
// starts, so the setup is not timed. Run is instantiated once for each side with the work
// function, the global to fill and the output's path below the work folder. Once both sides have
// run, main prints the ratios, and it removes the folder at the end.
struct DataSet {
  fs::path work;
  std::vector<fs::path> files;
  std::uintmax_t bytes = 0;
};

// Two parent steps from the running program give the folder above its own: /b/bench/prog gives /b.
fs::path ThisBuild() { return fs::read_symlink("/proc/self/exe").parent_path().parent_path(); }

DataSet& Data() {
  static DataSet set = [] {
    DataSet d;
    std::string tmpl = (fs::temp_directory_path() / "sonabird-bench-build-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    d.work = tmpl;
    win::SetCurrentPrefix(d.work / "prefix");
    std::vector<fs::path> roots;
    // The variable replaces both default roots, not just one of them.
    if (const char* dir = std::getenv("BUILD_BENCH_DATA"))
      roots.push_back(dir);
    else
      roots = {fs::path(__FILE__).parent_path().parent_path() / "src", ThisBuild() / "src" / "setup"};
    for (const fs::path& root : roots) {
      if (fs::is_regular_file(root)) d.files.push_back(root);
      if (!fs::is_directory(root)) continue;
      // The limit counts files of all roots together; past it the walk goes on but adds nothing.
      for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file() && d.files.size() < 1900) d.files.push_back(e.path());
    }
    for (const fs::path& f : d.files) d.bytes += fs::file_size(f);
    return d;
  }();
  return set;
}

struct Result {
  double seconds = 0;
  std::uintmax_t size = 0;
};
// Seconds stay 0 until that side's benchmark has run, which main uses as its test.
Result build, zip;

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The main archive as "-b" writes it: every file in the install component's archive.
void BuildMainArchive() {
  // Declared before the form, so the session outlives the form and the components made with it as
  // owner.
  engine::TEngineSession session;
  vcl::TCustomForm form(nullptr);
  auto* install = new engine::TInstall(&form);
  for (const fs::path& f : Data().files) {
    auto* file = new engine::TInstallFile(&form);
    file->CreateInContainer(install, win::ToWindowsPath(f));
    file->SetArchiveFileType(engine::StandardSpecifier<engine::TpsContainerArchiveFile>());
    file->AddToArchive = compressor::lzcOnlyAdd;
  }
  install->SetArchiveFileType(nullptr);
  install->SetArchiveFile(win::ToWindowsPath(Data().work / "dist" / "files.1"));
  // 46 is binary 101110: bits 1, 2, 3 and 5 are set.
  install->Compress(engine::TCompressOptions::FromBits(46));
}

void ZipSix() {
  const fs::path list = Data().work / "zip-list.txt";
  {
    // The inner block closes the stream, so the whole list is on file before zip reads it.
    std::ofstream out(list);
    for (const fs::path& f : Data().files) out << f.string() << '\n';
  }
  const std::string archive = (Data().work / "zip" / "files.zip").string();
  fs::create_directories(Data().work / "zip");
  // zip adds to an archive that already exists, so an old one has to go first.
  fs::remove(archive);
  if (bench::RunTool({"zip", "-6", "-q", archive, "-@"}, list) != 0) std::fprintf(stderr, "zip failed\n");
}

template <void (*Work)(), Result* Slot, const char* Output>
void Run(benchmark::State& state) {
  Data();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    Work();
    Slot->seconds = Since(start);
  }
  // Read after the loop, so the lookup stays out of the measured time.
  Slot->size = fs::file_size(Data().work / Output);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Data().bytes));
  state.counters["files"] = static_cast<double>(Data().files.size());
  state.counters["archive_bytes"] = static_cast<double>(Slot->size);
}

// Named arrays, since a string literal cannot be a template argument; they must match the paths
// the work functions write.
constexpr char kMainArchive[] = "dist/files.1";
constexpr char kZipArchive[] = "zip/files.zip";

// Wall-clock time is needed because zip works in a process of its own, which this one's processor
// time leaves out.
BENCHMARK(Run<ZipSix, &zip, kZipArchive>)
    ->Name("MainArchive/zip-6")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Run<BuildMainArchive, &build, kMainArchive>)
    ->Name("MainArchive/build")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // A filter that picks one benchmark leaves the other at 0, and then no ratio is printed.
  if (build.seconds > 0 && zip.seconds > 0) {
    std::printf("main archive: %zu files, %.1f MB\n", Data().files.size(), static_cast<double>(Data().bytes) / 1e6);
    std::printf("build time / zip -6 time: %.2f\n", build.seconds / zip.seconds);
    std::printf("build size / zip -6 size: %.3f\n", static_cast<double>(build.size) / static_cast<double>(zip.size));
  }
  win::ResetCurrentPrefix();
  std::error_code ec;
  fs::remove_all(Data().work, ec);
  return 0;
}
