// layer: platform_win
// An installation's registry work on a prefix made by Wine, with and without the prefix's
// Wine server running: with it, the changes go to the server as .reg imports instead of
// into the files. Needs wine; skipped without it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/win/prefix.h"
#include "platform/win/registry.h"
#include "platform/win/wine_server.h"

namespace fs = std::filesystem;

namespace {

// One prefix made by Wine for the whole program (that takes a while), removed at exit.
class WinePrefix {
 public:
  static WinePrefix* Get() {
    static WinePrefix prefix;
    return prefix.ok_ ? &prefix : nullptr;
  }
  const fs::path& Root() const { return root_; }
  int Wine(const std::string& command) const {
    return std::system(("WINEPREFIX='" + root_.string() + "' WINEDEBUG=-all " + command + " >/dev/null 2>&1").c_str());
  }
  void StopServer() const {
    Wine("wineserver -k");
    while (win::WineServerRunning(root_)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

 private:
  WinePrefix() {
    if (!win::FindOnPath("wine")) return;
    std::string tmpl = (fs::temp_directory_path() / "sonabird-bench-wine-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return;
    dir_ = tmpl;
    root_ = dir_ / "prefix";
    ok_ = Wine("timeout 600 wineboot -i") == 0 && Wine("timeout 120 wineserver -w") == 0;
  }
  ~WinePrefix() {
    if (dir_.empty()) return;
    win::ResetCurrentPrefix();
    StopServer();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_, root_;
  bool ok_ = false;
};

void Write(const std::string& key, const std::string& name, const std::string& text) {
  win::RegKey k;
  k.Create(win::HKEY_LOCAL_MACHINE, key, win::KEY_ALL_ACCESS);
  win::RegSetValueEx(k.get(), name, win::REG_SZ, text.c_str(), static_cast<std::uint32_t>(text.size() + 1));
  // As the engine's registry routines do: each value on disk before they return.
  win::RegFlushKey(k.get());
}

// What an installation of 200 files writes: a shared-library count per file, its
// uninstall entries, a run-once entry removed again, then the end of the process.
void InstallationRegistryWork(int files) {
  for (int i = 0; i < files; ++i) {
    Write("Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs",
          "C:\\Program Files\\Sonabird\\file" + std::to_string(i) + ".dll", "1");
    if (i % 20 == 0)
      Write("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Sonabird32\\Files", "F" + std::to_string(i),
            "C:\\Program Files\\Sonabird\\file" + std::to_string(i) + ".dll");
  }
  Write("Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce\\Sonabird", "Resume", "setup -r");
  win::RegDeleteKey(win::HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce\\Sonabird");
  Write("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Sonabird32", "UninstallString",
        "C:\\Program Files\\Sonabird\\uninstall.exe Sonabird32");
  win::ResetRegistry();  // the process ends: everything written or handed over
}

void BM_InstallationRegistryWork(benchmark::State& state) {
  WinePrefix* prefix = WinePrefix::Get();
  if (!prefix) {
    state.SkipWithError("wine is not installed or cannot make a prefix");
    return;
  }
  const bool liveServer = state.range(0) != 0;
  win::SetCurrentPrefix(prefix->Root());
  if (liveServer) {
    prefix->Wine("wineserver -p");
    while (!win::WineServerRunning(prefix->Root())) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (auto _ : state) InstallationRegistryWork(200);
  if (liveServer) prefix->StopServer();
  win::ResetCurrentPrefix();
  state.SetLabel(liveServer ? "live Wine server" : "no server");
}
BENCHMARK(BM_InstallationRegistryWork)->Arg(0)->Arg(1)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
