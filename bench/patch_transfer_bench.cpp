// Engine::Apply of a release served over loopback HTTP into an empty client
// folder, timed. bench/run.sh serves the release through bench/delay_server.py
// at several added delays and runs this program with one worker and with
// four, beside curl over the same addresses in the same run.
//
//   patch_transfer_bench MANIFEST BASE_URL FOLDER WORKERS
//
// MANIFEST is a "local" manifest file; its baseUrl is replaced by BASE_URL,
// since the server's port changes from run to run. FOLDER must not exist: it
// becomes the client folder. Prints one line,
//   apply_seconds=<s> download_seconds=<s> peak_rss_mib=<MiB>
// the whole application (download, placement, final verification), its
// download step alone, and the process's peak resident memory. Exits 1 when
// the folder does not end verified, 2 on a malformed command line.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "patch/engine.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

int fail(const std::string& what) {
  std::fprintf(stderr, "patch_transfer_bench: %s\n", what.c_str());
  return 1;
}

double secondsSince(Clock::time_point start, Clock::time_point end) {
  return std::chrono::duration<double>(end - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: patch_transfer_bench MANIFEST BASE_URL FOLDER WORKERS\n");
    return 2;
  }
  const std::string manifestFile = argv[1];
  const std::string baseURL = argv[2];
  const fs::path folder = argv[3];
  const int workers = std::atoi(argv[4]);
  if (workers < 1 || workers > 8) {
    std::fprintf(stderr, "patch_transfer_bench: WORKERS must be 1 to 8\n");
    return 2;
  }

  herald::patch::Engine engine;
  engine.Workers = workers;
  const herald::Context ctx = herald::Context::Background();
  auto loaded = engine.LoadManifest(ctx, manifestFile, "local");
  if (!loaded) return fail(loaded.error().Text());
  loaded->BaseURL = baseURL;
  auto manifest = std::make_shared<const herald::manifest::Manifest>(std::move(*loaded));

  std::error_code ec;
  if (!fs::create_directory(folder, ec)) return fail("cannot make a new folder " + folder.string());
  const herald::client::Info info{.Root = folder.string()};
  auto plan = engine.Plan(ctx, manifest, folder, info);
  if (!plan) return fail(plan.error().Text());
  if (plan->ToFetch.size() != manifest->Files.size()) {
    return fail("the plan does not fetch every payload: the folder was not empty");
  }

  // The first "placing" event comes once every payload is in the cache.
  std::optional<Clock::time_point> downloaded;
  const auto onEvent = [&](const herald::patch::Event& e) {
    if (!downloaded && e.Phase == "placing") downloaded = Clock::now();
  };
  const Clock::time_point start = Clock::now();
  auto report = engine.Apply(ctx, *plan, onEvent);
  const Clock::time_point end = Clock::now();
  if (!report) return fail(report.error().Text());
  if (!report->Verified) {
    const std::string first =
        report->Failed.empty() ? "no failure named"
                               : report->Failed.front().Path + ": " + report->Failed.front().Detail;
    return fail("the folder did not end verified (" + first + ")");
  }

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("apply_seconds=%.3f download_seconds=%.3f peak_rss_mib=%.1f\n",
              secondsSince(start, end), secondsSince(start, downloaded.value_or(end)),
              static_cast<double>(usage.ru_maxrss) / 1024.0);  // KiB on Linux
  return 0;
}
