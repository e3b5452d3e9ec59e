// SHA256File over a file named by HERALD_BENCH_FILE (bench/run.sh makes it and
// measures `openssl dgst -sha256` on the same file in the same run).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "crypto/sha256.h"

namespace {

void BM_SHA256File(benchmark::State& state) {
  const char* file = std::getenv("HERALD_BENCH_FILE");
  if (file == nullptr) {
    state.SkipWithError("HERALD_BENCH_FILE is not set");
    return;
  }
  const auto size = std::filesystem::file_size(file);
  for (auto _ : state) {
    auto digest = herald::crypto::SHA256File(file);
    if (!digest) {
      state.SkipWithError(digest.error().Text().c_str());
      return;
    }
    benchmark::DoNotOptimize(*digest);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_SHA256File)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
