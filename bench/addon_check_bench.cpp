// The check of an addon's entries against their CRCs (check_addon) on a 256 MiB addon of 64
// entries in its directory file: the first check of a version of the file reads every byte (MB/s);
// a check of the same version again, as each mod switch and listing makes it, reads none (what
// the first learnt is known by the file's version: known_files.h).
//
//   addon_check_bench [benchmark flags]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "src/config_manager/addon_archive.h"
#include "src/vpk_builder/vpk_writer.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kEntries = 64;
constexpr size_t kEntryBytes = size_t{4} << 20;

fs::path addon() {
  static const fs::path p = [] {
    const fs::path dir = fs::temp_directory_path() / ("vv_bench_addon_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::vector<vv::VpkSourceEntry> entries;
    std::mt19937_64 random(7);
    for (size_t e = 0; e < kEntries; ++e) {
      std::string bytes(kEntryBytes, '\0');
      for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
        const uint64_t v = random();
        std::memcpy(bytes.data() + i, &v, 8);
      }
      entries.push_back(vv::VpkSourceEntry{"sounds/s" + std::to_string(e) + ".vsnd_c", std::move(bytes)});
    }
    auto vpk = vv::write_single_file_vpk(entries);
    std::ofstream(dir / "pak05_dir.vpk", std::ios::binary).write(vpk->data(), static_cast<std::streamsize>(vpk->size()));
    return dir / "pak05_dir.vpk";
  }();
  return p;
}

// Each pass a new version of the file (its modification time moved on): read whole.
void BM_FirstCheckOfAVersion(benchmark::State& state) {
  const fs::path file = addon();
  int64_t second = 1'000'000;
  for (auto _ : state) {
    const timespec times[2] = {{second, 0}, {second, 0}};
    ++second;
    ::utimensat(AT_FDCWD, file.c_str(), times, 0);
    const vv::AddonCheck check = vv::check_addon(file);
    if (check.unreadable) state.SkipWithError(check.unreadable->c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fs::file_size(file)));
}
BENCHMARK(BM_FirstCheckOfAVersion)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same version again.
void BM_CheckOfTheSameVersion(benchmark::State& state) {
  const fs::path file = addon();
  (void)vv::check_addon(file);
  for (auto _ : state) benchmark::DoNotOptimize(vv::check_addon(file));
}
BENCHMARK(BM_CheckOfTheSameVersion)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(addon().parent_path(), ec);
  return 0;
}
