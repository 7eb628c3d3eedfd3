// layer: engine
// Install files joining a group: every join looks the group's files up for a duplicate.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/cmp_TInstallContainer.h"
#include "engine/cmp_TPathSpecifier.h"
#include "engine/engine_Startup.h"
#include "platform/win/prefix.h"

namespace fs = std::filesystem;

namespace {

void BM_FilesJoinAGroup(benchmark::State& state) {
  std::string tmpl = (fs::temp_directory_path() / "sonabird-bench-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) std::abort();
  const fs::path dir = tmpl;
  win::SetCurrentPrefix(dir / "prefix");
  {
    engine::TEngineSession session;
    vcl::TComponent specs(nullptr);
    engine::StandardPathSpecList().CreateStandardSpecifiers(nullptr, &specs, true);
    const int files = static_cast<int>(state.range(0));
    for (auto _ : state) {
      vcl::TComponent owner(nullptr);
      auto* group = new engine::TInstallFileGroup(&owner);
      for (int i = 0; i < files; ++i)
        (new engine::TInstallFile(&owner))->CreateInContainer(group, "C:\\Src\\file" + std::to_string(i) + ".txt");
    }
    state.SetComplexityN(state.range(0));
  }
  win::ResetCurrentPrefix();
  std::error_code ec;
  fs::remove_all(dir, ec);
}
BENCHMARK(BM_FilesJoinAGroup)->RangeMultiplier(4)->Range(16, 1024)->Complexity();

}  // namespace
BENCHMARK_MAIN();
