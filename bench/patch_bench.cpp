// Engine::Plan over a client folder named by HERALD_BENCH_DIR that matches the
// manifest file HERALD_BENCH_MANIFEST exactly, with no hash record: every
// shipped file is read and hashed. bench/run.sh makes both and hashes the same
// bytes with a single-thread `openssl dgst -sha256` in the same run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "patch/engine.h"

namespace {

void BM_PlanUnrecorded(benchmark::State& state) {
  const char* dir = std::getenv("HERALD_BENCH_DIR");
  const char* manifestFile = std::getenv("HERALD_BENCH_MANIFEST");
  if (dir == nullptr || manifestFile == nullptr) {
    state.SkipWithError("HERALD_BENCH_DIR and HERALD_BENCH_MANIFEST must be set");
    return;
  }
  const herald::patch::Engine engine;
  const herald::Context ctx = herald::Context::Background();
  auto loaded = engine.LoadManifest(ctx, manifestFile, "local");
  if (!loaded) {
    state.SkipWithError(loaded.error().Text().c_str());
    return;
  }
  auto manifest = std::make_shared<const herald::manifest::Manifest>(std::move(*loaded));
  std::int64_t bytes = 0;
  std::int64_t files = 0;
  for (const auto& entry : manifest->Files) {
    bytes += entry.Size * static_cast<std::int64_t>(entry.Dest.size());
    files += static_cast<std::int64_t>(entry.Dest.size());
  }
  const herald::client::Info info{.Root = dir};

  for (auto _ : state) {
    auto plan = engine.Plan(ctx, manifest, dir, info);
    if (!plan) {
      state.SkipWithError(plan.error().Text().c_str());
      return;
    }
    if (!plan->NothingToDo() || plan->Satisfied.size() != static_cast<std::size_t>(files)) {
      state.SkipWithError("the folder does not match its manifest");
      return;
    }
    benchmark::DoNotOptimize(plan->Satisfied.data());
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["files"] = static_cast<double>(files);
}
BENCHMARK(BM_PlanUnrecorded)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3);

}  // namespace

BENCHMARK_MAIN();
