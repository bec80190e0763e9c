// Verifying a 100 MiB release archive: the whole download from a loopback
// server (written to the staging folder, hashed while it streams, synced),
// and SHA-256 alone over the same bytes in memory, for comparison.

#include <benchmark/benchmark.h>

#include <filesystem>

#include "support/release_fixture.hpp"
#include "support/release_test_server.hpp"
#include "update/download.hpp"
#include "update/sha256.hpp"

namespace {

using namespace mirelo::update;

// That is 104,857,600 bytes, a multiple of 8, so the 8-byte memcpy steps below never run past the
// end.
constexpr std::size_t kArchiveBytes = 100 * 1024 * 1024;

const std::string& archive_bytes() {
  // Built once on first use, before either timed loop, and shared by both benchmarks.
  static const std::string data = [] {
    std::string s(kArchiveBytes, '\0');
    std::uint64_t x = 0x9e3779b97f4a7c15ull;
    for (std::size_t i = 0; i < s.size(); i += 8) {
      // An xorshift step. Starting from a fixed seed gives the same bytes on every run.
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      std::memcpy(s.data() + i, &x, 8);
    }
    return s;
  }();
  return data;
}

void BM_Sha256Alone(benchmark::State& state) {
  const std::string& data = archive_bytes();
  for (auto _ : state) {
    Sha256 sha;
    // Hashed in 64 KiB slices, so 1,600 updates cover the archive exactly.
    for (std::size_t off = 0; off < data.size(); off += 64 * 1024) {
      sha.update(std::string_view(data).substr(off, 64 * 1024));
    }
    benchmark::DoNotOptimize(sha.finish());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
// Wall time, so both benchmarks are measured the same way, including the download's waits on the
// server.
BENCHMARK(BM_Sha256Alone)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DownloadAndVerify(benchmark::State& state) {
  const std::string& data = archive_bytes();
  testing::ReleaseServer server;
  const Artifact artifact = testing::sample_artifact("9.0.0", kBuildTarget, testing::sample_members(), data);
  // The server answers the artifact's URL with status 200 and the archive bytes.
  server.route(artifact.url, {200, data});
  auto http = UpdaterHttp::create();
  if (!http) {
    state.SkipWithError(http.error().message().c_str());
    return;
  }
  testing::TempFolder staging;
  for (auto _ : state) {
    auto result = download_release_archive(*http, server.origin(), artifact, staging.path(), DownloadProgress());
    if (!result) {
      state.SkipWithError(result.error().message().c_str());
      break;
    }
    // The archive is removed outside the timing, so each iteration writes it afresh.
    state.PauseTiming();
    std::filesystem::remove(staging.path() / kArchiveName);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_DownloadAndVerify)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
