// layer: setup_app
// The product's whole installation from the distribution "-b" builds of it, each run into a
// fresh prefix, against `tar xzf` of a tar.gz of the very files the run places, into a fresh
// folder: the run should cost about what unpacking its files does, not much more.
// BM_CopyOnWinePrefix times the copy into a prefix made by Wine, whose libraries register
// under wine (needs wine).
// The installation's side: reading the stored installation, the run with every file, link
// and registry value it writes (each value in its hive's journal at once), the hives folded
// and the disk waited for at its end; not the start of a process (the loader's and the setup
// program's) nor the windows. tar's side: the start of tar and gzip, no wait for the disk.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "actions/actions_Startup.h"
#include "engine/cmp_TInstall.h"
#include "engine/cmp_TInstallContainer_installfile.h"
#include "engine/engine_Startup.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/forms_reader.h"
#include "platform/win/prefix.h"
#include "platform/win/programs.h"
#include "platform/win/registry.h"
#include "platform/win/wine_server.h"
#include "run_tool.h"
#include "setup/BrevanesFrm.h"
#include "setup/InstallData.h"

namespace fs = std::filesystem;

namespace {

// Where the loader puts its copy of the setup program before starting it.
constexpr const char* kProgram = "C:\\Temp\\ldr1\\setup";

fs::path& Work() {
  static fs::path work = [] {
    std::string tmpl = (fs::temp_directory_path() / "sonabird-bench-product-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    return fs::path(tmpl);
  }();
  return work;
}
fs::path Dist() { return Work() / "dist"; }

void WriteFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The main form's handlers ask the user, open windows or go online; a run without them is
// a run whose every question got its default answer, so their lines leave the stored text.
std::string WithoutHandlers(const std::string& text) {
  std::istringstream in(text);
  std::string out;
  for (std::string line; std::getline(in, line);) {
    const std::size_t start = line.find_first_not_of(' ');
    const bool handler = start != std::string::npos && line.compare(start, 2, "On") == 0 &&
                         line.find(" = ", start) != std::string::npos && line.find('\'') == std::string::npos;
    if (!handler) out += line + '\n';
  }
  return out;
}

std::unique_ptr<vcl::TDataModule> ReadInstallation() {
  static const std::string text =
      WithoutHandlers(setup::WithInstallComponents("object SetupFrm: TDataModule\nend\n", {setup::InstallDataForm()}));
  auto form = std::make_unique<vcl::TDataModule>(nullptr);
  vcl::InitRootComponent(*form, vcl::TFormText{"SetupFrm.dfm", text});
  return form;
}

// "setup -b": the distribution in a folder outside every prefix, reached through Z:.
bool BuildDistribution() {
  win::SetCurrentPrefix(Work() / "build-prefix");
  WriteFile(win::ResolvePathOrNowhere("C:\\Prog\\setup"), "the setup program");
  WriteFile(win::ResolvePathOrNowhere("C:\\Prog\\BUILD.INF"), win::ToWindowsPath(Dist()) + "\r\n");
  vcl::testing::ResetApplication();
  vcl::Application().SetCommandLine("C:\\Prog\\setup", {"-b"});
  ReadInstallation();
  vcl::testing::ResetApplication();
  return fs::exists(Dist() / "files.1");
}

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A fresh prefix with the loader's copy of the setup program in it: what a user's
// machine holds when the loader starts the setup program.
void FreshPrefix(const fs::path& root) {
  win::SetCurrentPrefix(root);
  WriteFile(win::ResolvePathOrNowhere(kProgram), "the setup program");
}

// One whole installation, from reading the stored installation to its registry on disk;
// false unless it ended well.
bool Install() {
  vcl::testing::ResetApplication();
  vcl::Application().SetCommandLine(kProgram, {"-s" + win::ToWindowsPath(Dist())});
  auto form = ReadInstallation();
  // As the machine checks do where the common controls are new enough: the updater, which
  // only the product's web server serves, stays out. The process-status library stays in (a
  // fresh prefix has none), and so does the plain encoder (the processor question answered No).
  setup::DetachCommonControlsUpdate(*form);
  auto* install = dynamic_cast<engine::TCustomInstall*>(form->FindComponent("Install1"));
  install->Process();
  const bool good = install->Ending() == engine::TInstallEnding::ieGood;
  form.reset();
  win::FlushRegistry();
  return good;
}

std::set<fs::path> FilesBelow(const fs::path& root) {
  std::set<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) files.insert(fs::relative(e.path(), root));
  return files;
}

struct Product {
  fs::path tarball;
  std::size_t files = 0;
  std::uintmax_t bytes = 0;
};

// A first installation, whose placed files go into the tar.gz.
bool PackPlacedFiles(Product& product) {
  const fs::path root = Work() / "first-prefix";
  FreshPrefix(root);
  const fs::path driveC = root / "drive_c";
  const std::set<fs::path> before = FilesBelow(driveC);
  if (!Install()) return false;
  const fs::path list = Work() / "placed.txt";
  {
    std::ofstream out(list);
    for (const fs::path& f : FilesBelow(driveC)) {
      if (before.count(f)) continue;
      out << f.string() << '\n';
      ++product.files;
      product.bytes += fs::file_size(driveC / f);
    }
  }
  product.tarball = Work() / "product.tar.gz";
  win::ResetCurrentPrefix();
  const bool packed =
      bench::RunTool({"tar", "czf", product.tarball.string(), "-C", driveC.string(), "-T", list.string()}) == 0;
  fs::remove_all(root);
  return packed;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// What went wrong, empty when Work answered true.
template <class Work>
std::string Failure(const char* what, Work&& work) {
  try {
    return work() ? std::string() : what;
  } catch (const std::exception& e) {
    return std::string(what) + ": " + e.what();
  }
}

double ratio = 0;

void BM_InstallAgainstTar(benchmark::State& state) {
  engine::TEngineSession engine;
  actions::TActionsSession actions;
  // Nothing may wait for a user, and no program may start: both would stop or skew the run.
  std::string unexpected;
  vcl::SetQuestionService(std::make_unique<vcl::testing::TScriptedQuestions>(
      [&](const std::string& text) { unexpected = "unexpected question: " + text; }));
  std::vector<std::string> started;
  win::testing::SetLauncher([&](const win::testing::LaunchRecord& r) { started.push_back(r.program); });

  Product product;
  std::string failure = Failure("the distribution was not built", BuildDistribution);
  if (failure.empty())
    failure = Failure("the first installation or its tar.gz failed", [&] { return PackPlacedFiles(product); });
  if (!failure.empty()) state.SkipWithError(failure.c_str());
  std::vector<double> installs, tars, ratios;
  int run = 0;
  for (auto _ : state) {
    if (product.files == 0) break;
    const fs::path prefix = Work() / ("prefix-" + std::to_string(run));
    const fs::path folder = Work() / ("tar-" + std::to_string(run++));
    FreshPrefix(prefix);
    fs::create_directories(folder);

    auto start = std::chrono::steady_clock::now();
    failure = Failure("the installation did not end well", Install);
    const double install = Since(start);
    start = std::chrono::steady_clock::now();
    if (bench::RunTool({"tar", "xzf", product.tarball.string(), "-C", folder.string()}) != 0 && failure.empty())
      failure = "tar xzf failed";
    const double unpack = Since(start);
    state.SetIterationTime(install);
    if (failure.empty()) failure = unexpected;
    if (!failure.empty()) {
      state.SkipWithError(failure.c_str());
      break;
    }
    installs.push_back(install);
    tars.push_back(unpack);
    ratios.push_back(install / unpack);

    win::ResetCurrentPrefix();
    fs::remove_all(prefix);
    fs::remove_all(folder);
  }
  win::testing::SetLauncher(nullptr);
  vcl::SetQuestionService(nullptr);
  win::ResetCurrentPrefix();
  if (ratios.empty()) return;
  ratio = Median(ratios);
  state.counters["files"] = static_cast<double>(product.files);
  state.counters["bytes"] = static_cast<double>(product.bytes);
  state.counters["install_ms"] = Median(installs) * 1e3;
  state.counters["tar_ms"] = Median(tars) * 1e3;
  state.counters["ratio"] = ratio;
  state.counters["programs_started"] = static_cast<double>(started.size());
}
BENCHMARK(BM_InstallAgainstTar)->UseManualTime()->Unit(benchmark::kMillisecond);

// A prefix made by Wine, as a user's is: its libraries register under wine. Made once, copied
// for each run (a fresh copy has no running server, as a user's prefix before the setup).
fs::path WineMadePrefix() {
  static const fs::path made = [] {
    const fs::path root = Work() / "wine-made";
    win::ResetCurrentPrefix();
    try {
      win::MakePrefixWithWine(root, {});
    } catch (const win::PrefixError&) {
      return fs::path();
    }
    return root;
  }();
  return made;
}

// The copy of the product into a prefix made by Wine, from the copy window's start to the
// run's good end (its three control registrations, the hand-overs to Wine's server and the
// last checkpoint included); then the whole run with reading the stored installation.
void BM_CopyOnWinePrefix(benchmark::State& state) {
  if (!win::FindOnPath("wine")) {
    state.SkipWithError("wine is not installed");
    return;
  }
  engine::TEngineSession engine;
  actions::TActionsSession actions;
  std::string unexpected;
  vcl::SetQuestionService(std::make_unique<vcl::testing::TScriptedQuestions>(
      [&](const std::string& text) { unexpected = "unexpected question: " + text; }));
  std::string failure = Failure("the distribution was not built", [] { return fs::exists(Dist() / "files.1") || BuildDistribution(); });
  if (failure.empty() && WineMadePrefix().empty()) failure = "Wine could not make a prefix";
  if (!failure.empty()) state.SkipWithError(failure.c_str());
  std::vector<double> copies, installs;
  int run = 0;
  for (auto _ : state) {
    if (!failure.empty()) break;
    const fs::path prefix = Work() / ("wine-prefix-" + std::to_string(run++));
    bench::RunTool({"cp", "-a", "--reflink=auto", WineMadePrefix().string(), prefix.string()});
    FreshPrefix(prefix);
    std::chrono::steady_clock::time_point copyStart, copyEnd;
    vcl::testing::ResetApplication();
    vcl::Application().SetCommandLine(kProgram, {"-s" + win::ToWindowsPath(Dist())});
    const auto start = std::chrono::steady_clock::now();
    failure = Failure("the installation did not end well", [&] {
      auto form = ReadInstallation();
      setup::DetachCommonControlsUpdate(*form);
      auto* install = dynamic_cast<engine::TCustomInstall*>(form->FindComponent("Install1"));
      install->OnAfterInitialized = [&](vcl::TObject*) { copyStart = std::chrono::steady_clock::now(); };
      install->OnBeforeNotifyGoodInstall = [&](vcl::TObject*) { copyEnd = std::chrono::steady_clock::now(); };
      // The product's programs would start under wine afterwards: not the setup's work.
      install->OnBeforeRunFile = [](engine::TCustomInstall*, const std::string&, bool& runIt) { runIt = false; };
      install->Process();
      const bool good = install->Ending() == engine::TInstallEnding::ieGood;
      form.reset();
      win::FlushRegistry();
      return good;
    });
    const double whole = Since(start);
    if (failure.empty()) failure = unexpected;
    if (!failure.empty()) {
      state.SkipWithError(failure.c_str());
      break;
    }
    const double copy = std::chrono::duration<double>(copyEnd - copyStart).count();
    state.SetIterationTime(copy);
    copies.push_back(copy);
    installs.push_back(whole);
    win::ResetCurrentPrefix();
    win::WaitForWineServer(prefix);
    fs::remove_all(prefix);
  }
  vcl::SetQuestionService(nullptr);
  win::ResetCurrentPrefix();
  if (copies.empty()) return;
  state.counters["copy_ms"] = Median(copies) * 1e3;
  state.counters["install_ms"] = Median(installs) * 1e3;
}
BENCHMARK(BM_CopyOnWinePrefix)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (ratio > 0)
    std::printf(
        "whole installation (in this process, registry folded, disk synced) / tar xzf (process start, no sync), "
        "median of the pairs: %.2f\n",
        ratio);
  std::error_code ec;
  fs::remove_all(Work(), ec);
  return 0;
}
