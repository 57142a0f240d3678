// A Competitive pack with one 128 MiB addon of zeros (a 128 KiB archive) staged and placed
// below a Deadlock folder: MB/s, and the peak resident memory of one run, which stays at the
// extractor's buffers whatever the entry's size. Then a whole Competitive apply with a full pack
// whose hit-sound addon is 1 GiB of zeros (a 1 MiB archive): the same, the addon streamed.
//
//   pack_extract_bench [benchmark flags]
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/process_memory.h"
#include "src/config_manager/competitive_mode.h"
#include "src/config_manager/config_modes.h"

namespace {

using vv::bench::current_rss_kib;
using vv::bench::peak_rss_kib;
namespace fs = std::filesystem;

constexpr size_t kEntryBytes = size_t{128} << 20;

fs::path root() {
  static const fs::path p = fs::temp_directory_path() / ("vv_bench_pack_" + std::to_string(::getpid()));
  return p;
}


// One archive with one entry of `bytes` zeros at `name`.
fs::path zeros_zip(const fs::path& zip_path, const char* name, size_t bytes) {
  fs::create_directories(zip_path.parent_path());
  int err = 0;
  zip_t* z = zip_open(zip_path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  void* zeros = std::calloc(bytes, 1);
  zip_source_t* src = zip_source_buffer(z, zeros, bytes, 1);
  const zip_int64_t i = zip_file_add(z, name, src, 0);
  zip_set_file_compression(z, static_cast<zip_uint64_t>(i), ZIP_CM_DEFLATE, 9);
  zip_close(z);
  return zip_path;
}

const fs::path& pack() {
  static const fs::path p = zeros_zip(root() / "Trimcore-pack.zip", "game/citadel/addons/pak02_dir.vpk", kEntryBytes);
  return p;
}

constexpr size_t kHitSoundBytes = size_t{1} << 30;

const fs::path& full_pack() {
  static const fs::path p =
      zeros_zip(root() / "full" / "Trimcore.zip", "game/citadel/optional-addons/pak10_dir.vpk", kHitSoundBytes);
  return p;
}

std::string apply_once() {
  const fs::path deadlock = root() / "Deadlock";
  fs::remove_all(deadlock);
  fs::remove_all(root() / "data");
  fs::create_directories(deadlock / "game" / "citadel" / "addons");
  {
    std::FILE* f = std::fopen((deadlock / "game" / "citadel" / "gameinfo.gi").c_str(), "w");
    std::fputs("\"GameInfo\"\n{\n\tSearchPaths\n\t{\n\t\tGame\tcitadel\n\t}\n}\n", f);
    std::fclose(f);
  }
  vv::platform::FakeEnvironment env;
  env.set("HOME", (root() / "home").string());
  auto applied = vv::apply_config_mode(vv::ConfigMode::Competitive, deadlock, vv::mod_manager_paths(root() / "data"),
                                       pack().string(), full_pack().string(), env);
  if (!applied) return applied.error();
  if (fs::file_size(deadlock / "game/citadel/addons/pak03_dir.vpk") != kHitSoundBytes) return "hit sounds not mounted";
  return {};
}


std::string extract_once() {
  const fs::path deadlock = root() / "Deadlock";
  fs::remove_all(deadlock);
  fs::create_directories(deadlock / "game" / "citadel");
  auto staged = vv::extract_trimcore_pack(deadlock, pack());
  if (!staged) return staged.error();
  if (auto placed = staged->files.place(); !placed) return placed.error().text;
  return {};
}

// Runs `once` per iteration: the peak resident memory of the first run, `bytes` per run, and the
// archive's size.
template <class Once>
void measure(benchmark::State& state, Once once, uint64_t bytes, const fs::path& archive) {
  const long base = current_rss_kib();
  peak_rss_kib(true);
  if (auto e = once(); !e.empty()) state.SkipWithError(e.c_str());
  const double peak_mb = static_cast<double>(peak_rss_kib(false) - base) / 1024.0;
  for (auto _ : state) {
    if (auto e = once(); !e.empty()) state.SkipWithError(e.c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
  state.counters["archive_KB"] = static_cast<double>(fs::file_size(archive)) / 1024.0;
  state.counters["peak_rss_MB"] = peak_mb;
}

void BM_ExtractPack(benchmark::State& state) {
  (void)pack();
  measure(state, extract_once, kEntryBytes, pack());
}
BENCHMARK(BM_ExtractPack)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ApplyWithGiBHitSounds(benchmark::State& state) {
  (void)pack();
  (void)full_pack();
  measure(state, apply_once, kHitSoundBytes, full_pack());
}
BENCHMARK(BM_ApplyWithGiBHitSounds)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(root(), ec);
  return 0;
}
