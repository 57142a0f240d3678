// A player's starts with 30 hand-installed addons of real sizes in the game's addons folder (60 MB
// to 2 GB, about 7 GB in all, real VPK v2 with their CRCs: bench/real_vpk.h), the files' pages
// dropped from the page cache before each start (posix_fadvise on each file: the mods read from
// the disk, as after a reboot, the rest of the machine's cache left alone):
// - the window's start (init_app_state, up to its first frame) with no mods, and with the mods
//   new to it (shown being checked);
// - the backend's check of them (check_game_folder): the time, the bytes read;
// - a second start (another process: what the addons record keeps), then its check: the bytes read
//   (all the process read, and what came from the disk);
// - the first Competitive (the mods stashed and mounted): the time, the data folder's size over
//   the mods' (each file counted once, however many names it has); Stats, Competitive again, a
//   switch; a start after them.
// The folders are made in a temporary folder, removed at the end (with the stash, about twice the
// mods' size on the disk while it runs).
//
//   mods_start_bench [benchmark flags]      VV_BENCH_MODS_MB=N: about N MB of mods (7040 by default)
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench/real_vpk.h"
#include "src/config_manager/config_modes.h"
#include "src/config_manager/folder_check.h"
#include "src/config_manager/known_files.h"
#include "src/config_manager/mods_manifest.h"
#include "src/main/init_app_state.h"
#include "src/platform/environment.h"
#include "src/platform/gui_context.h"
#include "tests/support/vpk_fixture/vpk_fixture.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// What this process read so far: through read calls, and from the disk.
struct Io {
  uint64_t rchar = 0, read_bytes = 0;
};
Io io_now() {
  Io io;
  std::ifstream in("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (in >> key >> value) {
    if (key == "rchar:") io.rchar = value;
    if (key == "read_bytes:") io.read_bytes = value;
  }
  return io;
}
Io io_since(const Io& before) {
  const Io now = io_now();
  return Io{now.rchar - before.rchar, now.read_bytes - before.read_bytes};
}

// The bytes of the regular files below `dir`, each file once whatever its names.
uint64_t bytes_below(const fs::path& dir) {
  std::set<std::pair<uint64_t, uint64_t>> seen;
  uint64_t total = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (seen.insert({st.st_dev, st.st_ino}).second) total += static_cast<uint64_t>(st.st_size);
  }
  return total;
}

void forget_folder(const fs::path& dir) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec)) vv::bench::forget_pages(it->path());
}

class Folders {
 public:
  Folders() {
    const char* tmp = std::getenv("TMPDIR");
    root_ = fs::path(tmp && *tmp ? tmp : "/tmp") / ("vv_bench_mods_" + std::to_string(::getpid()));
    paths_ = vv::mod_manager_paths(root_ / "data" / "veltrane-live");
    fs::create_directories(root_ / "fonts");
    env_.set("HOME", (root_ / "home").string());
    env_.set("XDG_DATA_HOME", (root_ / "data").string());
    std::ofstream(game() / "gameinfo.gi", std::ios::binary)
        << "\"GameInfo\"\n{\n\tFileSystem\n\t{\n\t\tSearchPaths\n\t\t{\n\t\t\tGame\t\t\t\tcitadel\n\t\t}\n\t}\n}\n";
    fs::create_directories(addons());
    write_pack();
    fs::create_directories(paths_.bridge_dir);
    const std::string bridge = vv::test::sample_bridge_vpk();
    std::ofstream(paths_.bridge_dir / "vt_live_bridge.vpk", std::ios::binary).write(bridge.data(), std::streamsize(bridge.size()));
  }
  ~Folders() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  fs::path deadlock() const { return root_ / "home/.local/share/Steam/steamapps/common/Deadlock"; }
  fs::path game() const {
    fs::create_directories(deadlock() / "game/citadel");
    return deadlock() / "game/citadel";
  }
  fs::path addons() const { return deadlock() / "game/citadel/addons"; }
  const vv::ModManagerPaths& paths() const { return paths_; }
  const vv::platform::Environment& env() const { return env_; }
  vv::ConfigModeInput input(vv::ConfigMode mode) const {
    return vv::ConfigModeInput{deadlock().string(), pack_.string(), std::nullopt, mode};
  }

  // The window's start up to its first frame, in ms.
  double start(std::vector<vv::ManagedMod>* rows = nullptr) {
    ImGui::CreateContext();
    vv::StartupOptions o;
    o.env = &env_;
    o.font_folders = {root_ / "fonts"};
    o.start_backend = false;
    const auto t = Clock::now();
    vv::AppState s = vv::init_app_state(std::make_shared<vv::platform::FakeGuiContext>(), o);
    const double ms = ms_since(t);
    if (rows) *rows = s.mods.managed_mods;
    ImGui::DestroyContext();
    return ms;
  }
  vv::GameFolderMods check() const { return vv::check_game_folder(paths_, input(vv::ConfigMode::Stats), env_); }
  void forget_pages() const {
    forget_folder(addons());
    forget_folder(paths_.stashed_vpks_dir);
  }

 private:
  // A pack of three addons of 8 MiB (stored, as real packs' addons barely compress) and its cfg files.
  void write_pack() {
    pack_ = root_ / "Downloads" / "Trimcore-pack.zip";
    fs::create_directories(pack_.parent_path());
    for (int n : {2, 3, 4})
      vv::bench::write_real_addon(root_ / "pack", {fmt::format("pak{:02}_dir.vpk", n), uint64_t{8} << 20, false, 900u + n});
    int err = 0;
    zip_t* z = zip_open(pack_.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    for (int n : {2, 3, 4}) {
      const std::string name = fmt::format("pak{:02}_dir.vpk", n);
      const zip_int64_t i = zip_file_add(z, ("game/citadel/addons/" + name).c_str(),
                                         zip_source_file(z, (root_ / "pack" / name).c_str(), 0, -1), 0);
      zip_set_file_compression(z, static_cast<zip_uint64_t>(i), ZIP_CM_STORE, 0);
    }
    static const char kVideo[] = "\"video.cfg\"\n{\n}\n";
    zip_file_add(z, "game/citadel/cfg/video.txt", zip_source_buffer(z, kVideo, sizeof kVideo - 1, 0), 0);
    zip_close(z);
  }

  fs::path root_;
  vv::platform::FakeEnvironment env_;
  vv::ModManagerPaths paths_;
  fs::path pack_;
};

double seconds_of(const std::function<void()>& f) {
  const auto t = Clock::now();
  f();
  return ms_since(t) / 1000.0;
}

void BM_ModsStart(benchmark::State& state) {
  const char* scale = std::getenv("VV_BENCH_MODS_MB");
  const uint64_t total_mb = scale && std::atoll(scale) > 0 ? uint64_t(std::atoll(scale)) : 7040;
  for (auto _ : state) {
    Folders f;
    (void)f.start();  // the process's first window (fonts, style) out of the figures
    const double no_mods_ms = f.start();
    const uint64_t mods = vv::bench::write_real_addons(f.addons(), vv::bench::player_mods(total_mb));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the mods were put in a while ago

    std::vector<vv::ManagedMod> rows;
    f.forget_pages();
    Io io = io_now();
    const double mods_ms = f.start(&rows);
    const Io start_read = io_since(io);
    size_t checking = 0;
    for (const vv::ManagedMod& m : rows) checking += m.checking.has_value();

    io = io_now();
    const double check_s = seconds_of([&] { (void)f.check(); });
    const Io check_read = io_since(io);

    vv::known_files().clear();  // another process: it knows what the addons record kept
    f.forget_pages();
    io = io_now();
    const double second_ms = f.start();
    const double second_check_s = seconds_of([&] { (void)f.check(); });
    const Io second_read = io_since(io);

    f.forget_pages();
    double competitive_s = 0;
    competitive_s = seconds_of([&] {
      auto r = vv::apply_config_mode(f.input(vv::ConfigMode::Competitive), f.paths(), f.env());
      if (!r) state.SkipWithError(r.error().c_str());
    });
    const uint64_t data_folder = bytes_below(f.paths().data_dir);
    const double stats_s = seconds_of([&] { (void)vv::apply_config_mode(f.input(vv::ConfigMode::Stats), f.paths(), f.env()); });
    const double again_s =
        seconds_of([&] { (void)vv::apply_config_mode(f.input(vv::ConfigMode::Competitive), f.paths(), f.env()); });
    const auto listed = vv::load_mods_manifest(f.paths().mods_manifest_path).mods;
    const double switch_s = seconds_of([&] {
      if (!listed.empty())
        (void)vv::update_mod_enabled(f.paths(), listed.back().id, false, f.input(vv::ConfigMode::Competitive), f.env());
    });

    vv::known_files().clear();
    f.forget_pages();
    io = io_now();
    (void)f.start();
    (void)f.check();
    const Io after_read = io_since(io);

    state.counters["first_frame_no_mods_ms"] = no_mods_ms;
    state.counters["first_frame_mods_ms"] = mods_ms;
    state.counters["check_s"] = check_s;
    state.counters["second_start_read_KiB"] = double(second_read.rchar) / 1024.0;
    state.counters["data_folder_over_mods"] = double(data_folder) / double(mods);
    state.counters["competitive_s"] = competitive_s;
    std::printf(
        "\n  %llu MB of mods in 30 addons (%zu rows being checked at the first frame)\n"
        "  first frame, no mods              %8.1f ms\n"
        "  first frame, the mods new         %8.1f ms   (read %llu KiB, %llu KiB from the disk)\n"
        "  the check of the new mods         %8.2f s    (%.0f MB/s; read %llu MiB, %llu MiB from the disk)\n"
        "  second start, first frame         %8.1f ms\n"
        "  second start and its check        %8.2f s    (read %llu KiB, %llu KiB from the disk)\n"
        "  first Competitive                 %8.2f s    (data folder %llu MB: %.3f of the mods' size)\n"
        "  Stats                             %8.2f s\n"
        "  Competitive again                 %8.2f s\n"
        "  a switch under Competitive        %8.2f s\n"
        "  a start after them, and its check           (read %llu KiB, %llu KiB from the disk)\n",
        static_cast<unsigned long long>(mods >> 20), checking, no_mods_ms, mods_ms,
        static_cast<unsigned long long>(start_read.rchar >> 10), static_cast<unsigned long long>(start_read.read_bytes >> 10),
        check_s, double(mods) / 1e6 / check_s, static_cast<unsigned long long>(check_read.rchar >> 20),
        static_cast<unsigned long long>(check_read.read_bytes >> 20), second_ms, second_ms / 1000.0 + second_check_s,
        static_cast<unsigned long long>(second_read.rchar >> 10), static_cast<unsigned long long>(second_read.read_bytes >> 10),
        competitive_s, static_cast<unsigned long long>(data_folder / 1000000), double(data_folder) / double(mods), stats_s,
        again_s, switch_s, static_cast<unsigned long long>(after_read.rchar >> 10),
        static_cast<unsigned long long>(after_read.read_bytes >> 10));
  }
}
BENCHMARK(BM_ModsStart)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
