// A Competitive pack with one 128 MiB addon of pseudo-random bytes (stored: an entry that
// unpacks to a hundred times its packed bytes is refused as a zip bomb) read and placed below a
// Deadlock folder: MB/s, and the peak resident memory of one run, which stays at the extractor's
// buffers whatever the entry's size. Then a whole Competitive apply with a full pack whose
// hit-sound addon is 256 MiB: the same, the addon streamed. Last, one mod switch under
// Competitive with a pack of 320 MB (four 80 MB addons, stored) and 20 mods of 4 MB: the time
// of one switch, the pack unchanged.
//
//   pack_extract_bench [benchmark flags]
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/process_memory.h"
#include "src/vpk_builder/vpk_writer.h"
#include "src/config_manager/config_apply.h"
#include "src/config_manager/folder_view.h"
#include "src/config_manager/config_modes.h"
#include "src/config_manager/mods_manifest.h"

namespace {

using vv::bench::current_rss_kib;
using vv::bench::peak_rss_kib;
namespace fs = std::filesystem;

constexpr size_t kEntryBytes = size_t{128} << 20;

fs::path root() {
  static const fs::path p = fs::temp_directory_path() / ("vv_bench_pack_" + std::to_string(::getpid()));
  return p;
}


// Pseudo-random bytes (they do not compress, as a real pack's addons barely do).
std::string noise(size_t bytes, uint32_t seed) {
  std::string out(bytes, '\0');
  std::mt19937_64 random(seed);
  for (size_t i = 0; i + 8 <= bytes; i += 8) {
    const uint64_t v = random();
    std::memcpy(out.data() + i, &v, 8);
  }
  return out;
}

// One archive with one stored entry of `bytes` pseudo-random bytes at `name`.
fs::path noise_zip(const fs::path& zip_path, const char* name, size_t bytes) {
  fs::create_directories(zip_path.parent_path());
  int err = 0;
  zip_t* z = zip_open(zip_path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  std::string* data = new std::string(noise(bytes, 7));
  zip_source_t* src = zip_source_buffer(z, data->data(), data->size(), 0);
  const zip_int64_t i = zip_file_add(z, name, src, 0);
  zip_set_file_compression(z, static_cast<zip_uint64_t>(i), ZIP_CM_STORE, 0);
  zip_close(z);
  delete data;
  return zip_path;
}

const fs::path& pack() {
  static const fs::path p = noise_zip(root() / "Trimcore-pack.zip", "game/citadel/addons/pak02_dir.vpk", kEntryBytes);
  return p;
}

constexpr size_t kHitSoundBytes = size_t{256} << 20;

const fs::path& full_pack() {
  static const fs::path p =
      noise_zip(root() / "full" / "Trimcore.zip", "game/citadel/optional-addons/pak10_dir.vpk", kHitSoundBytes);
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
  auto view = vv::read_pack_archive(pack(), nullptr, deadlock);
  if (!view) return view.error();
  vv::StagedFiles staged(deadlock);
  if (auto r = vv::stage_pack_entries(staged, *view); !r) return r.error().text;
  if (auto placed = staged.place(); !placed) return placed.error().text;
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

void BM_ApplyWithLargeHitSounds(benchmark::State& state) {
  (void)pack();
  (void)full_pack();
  measure(state, apply_once, kHitSoundBytes, full_pack());
}
BENCHMARK(BM_ApplyWithLargeHitSounds)->Unit(benchmark::kMillisecond)->Iterations(1);

void write_bytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

constexpr int kPackAddons = 4;
constexpr size_t kPackAddonBytes = size_t{80} << 20;
constexpr int kMods = 20;
constexpr size_t kModBytes = size_t{4} << 20;

// Four stored addons of noise, and the pack's video.txt.
const fs::path& big_pack() {
  static const fs::path p = [] {
    const fs::path zip_path = root() / "big" / "Trimcore-pack.zip";
    fs::create_directories(zip_path.parent_path());
    int err = 0;
    zip_t* z = zip_open(zip_path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    for (int i = 0; i < kPackAddons; ++i) {
      std::string* bytes = new std::string(noise(kPackAddonBytes, 100 + static_cast<uint32_t>(i)));
      zip_source_t* src = zip_source_buffer(z, bytes->data(), bytes->size(), 0);
      const std::string name = "game/citadel/addons/pak0" + std::to_string(2 + i) + "_dir.vpk";
      const zip_int64_t at = zip_file_add(z, name.c_str(), src, 0);
      zip_set_file_compression(z, static_cast<zip_uint64_t>(at), ZIP_CM_STORE, 0);
    }
    static const char video[] = "\"video.cfg\"\n{\n}\n";
    zip_file_add(z, "game/citadel/cfg/video.txt", zip_source_buffer(z, video, sizeof video - 1, 0), 0);
    zip_close(z);
    return zip_path;
  }();
  return p;
}

struct SwitchFolders {
  fs::path deadlock = root() / "switch" / "Deadlock";
  vv::ModManagerPaths paths = vv::mod_manager_paths(root() / "switch" / "data");
  vv::platform::FakeEnvironment env;
  vv::ConfigModeInput input() const {
    return vv::ConfigModeInput{deadlock.string(), big_pack().string(), std::nullopt, vv::ConfigMode::Competitive};
  }
};

// The game folder in Competitive with 20 of the player's mods mounted.
std::string switch_setup(SwitchFolders& f) {
  fs::remove_all(root() / "switch");
  f.env.set("HOME", (root() / "home").string());
  write_bytes(f.deadlock / "game/citadel/gameinfo.gi", "\"GameInfo\"\n{\n\tSearchPaths\n\t{\n\t\tGame\tcitadel\n\t}\n}\n");
  // Addons the game can read (only those are mounted).
  for (int i = 0; i < kMods; ++i) {
    auto vpk = vv::write_single_file_vpk({{"sounds/mod.vsnd_c", noise(kModBytes, 1000 + static_cast<uint32_t>(i))}});
    if (!vpk) return vpk.error();
    write_bytes(f.deadlock / "game/citadel/addons" / ("pak" + std::to_string(20 + i) + "_dir.vpk"), *vpk);
  }
  auto applied = vv::apply_config_mode(f.input(), f.paths, f.env);
  if (!applied) return applied.error();
  return {};
}

void BM_ModSwitchUnderCompetitive(benchmark::State& state) {
  (void)big_pack();
  SwitchFolders f;
  if (auto e = switch_setup(f); !e.empty()) {
    state.SkipWithError(e.c_str());
    return;
  }
  std::string id;
  for (const vv::ManagedMod& m : vv::load_mods_manifest(f.paths.mods_manifest_path).mods)
    if (id.empty()) id = m.id;
  bool on = false;
  for (auto _ : state) {
    auto switched = vv::update_mod_enabled(f.paths, id, on, f.input(), f.env);
    if (!switched) state.SkipWithError(switched.error().c_str());
    on = !on;
  }
  state.counters["pack_MB"] = static_cast<double>(fs::file_size(big_pack())) / (1 << 20);
  state.counters["mods"] = kMods;
}
BENCHMARK(BM_ModSwitchUnderCompetitive)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(root(), ec);
  return 0;
}
