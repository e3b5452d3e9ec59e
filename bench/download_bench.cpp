// download::Fetch of the payload that bench/run.sh serves on the loopback
// address: HERALD_BENCH_URL, with HERALD_BENCH_SHA256 and HERALD_BENCH_SIZE,
// fetched into HERALD_BENCH_OUT. run.sh measures `curl -o` against the same
// server in the same run. The peak_rss_mib counter is the process's peak
// resident memory, which must stay far below the payload's size.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "download/download.h"

namespace {

const char* env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

void BM_Fetch(benchmark::State& state) {
  const std::string url = env("HERALD_BENCH_URL");
  const std::string sha256 = env("HERALD_BENCH_SHA256");
  const std::filesystem::path out = env("HERALD_BENCH_OUT");
  const std::int64_t size = std::atoll(env("HERALD_BENCH_SIZE"));
  if (url.empty() || sha256.empty() || out.empty() || size <= 0) {
    state.SkipWithError("set HERALD_BENCH_URL, _SHA256, _SIZE and _OUT (bench/run.sh does)");
    return;
  }
  const herald::download::Downloader downloader;
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(out);
    state.ResumeTiming();
    auto fetched = downloader.Fetch(herald::Context::Background(), url, out, sha256, size);
    if (!fetched) {
      state.SkipWithError(fetched.error().Text().c_str());
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() * size);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_mib"] = static_cast<double>(usage.ru_maxrss) / 1024.0;  // KiB on Linux
}
// One fetch per run, three runs: bench/run.sh takes the best, as it does for curl.
BENCHMARK(BM_Fetch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);

}  // namespace

BENCHMARK_MAIN();
