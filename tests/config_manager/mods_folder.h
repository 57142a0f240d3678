#pragma once
// A game folder, a data folder, a pack with three addons and its cfg files, the hit sounds in
// Downloads and a bridge, with the checks the mods tests make by content: what the addons folder
// mounts, what the list holds, and a loop that kills an operation at random moments.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "src/config_manager/addons_record.h"
#include "src/config_manager/config_modes.h"
#include "src/config_manager/mods_heal.h"
#include "src/config_manager/mods_manifest.h"
#include "src/config_manager/startup_recovery.h"
#include "src/core/atomic_file.h"
#include "src/vpk_builder/checksums.h"
#include "src/vpk_builder/vpk_writer.h"
#include "tests/support/records_test_util.h"
#include "tests/support/vpk_fixture/vpk_fixture.h"
#include "tests/support/zip_test_kit.h"

namespace vv::test {

namespace fs = std::filesystem;
using testkit::read_file;
using testkit::TempDir;
using testkit::write_file;

inline constexpr const char* kGameinfo =
    "\"GameInfo\"\n{\n\tFileSystem\n\t{\n\t\tSearchPaths\n\t\t{\n\t\t\tGame\t\t\t\tcitadel\n\t\t}\n\t}\n}\n";

// A single-file addon archive holding these entry paths, each with `contents` and its path.
inline std::string addon_with(const std::vector<std::string>& paths, std::string_view contents) {
  test::VpkFixture fixture;
  for (const std::string& p : paths) fixture.entries.push_back(test::vpk_file(p, std::string(contents) + " " + p));
  return test::write_vpk_fixture(fixture);
}
// The entry paths of mod `n`: two files of its own, as two authors' mods share none.
inline std::vector<std::string> mod_paths(int n) {
  return {fmt::format("scripts/mod{}.txt", n), fmt::format("materials/mod{}/skin.vmat_c", n)};
}
// A single-file addon archive of its own: imports take only what the game can read.
inline std::string mod_bytes(int n) {
  return addon_with(mod_paths(n), fmt::format("mod {} ", n) + std::string(64, static_cast<char>('a' + n % 26)));
}
// Version `v` of mod `n`: its author's update, the same entry paths with other bytes.
inline std::string mod_version(int n, int v) {
  return v == 1 ? mod_bytes(n) : addon_with(mod_paths(n), fmt::format("mod {} version {} ", n, v));
}

// `n` entry paths below `folder`, numbered from `from` ("{folder}/file{i}.vtex_c").
inline std::vector<std::string> entry_paths(std::string_view folder, int from, int n) {
  std::vector<std::string> out;
  for (int i = from; i < from + n; ++i) out.push_back(fmt::format("{}/file{}.vtex_c", folder, i));
  return out;
}
// A real single-file VPK v2 written by the program's own writer, each entry holding its path and
// `tag` (so that two versions holding the same paths differ in their bytes).
inline std::string real_vpk(const std::vector<std::string>& paths, std::string_view tag) {
  std::vector<VpkSourceEntry> entries;
  for (const std::string& p : paths) entries.push_back({p, fmt::format("{} {} ", tag, p) + std::string(48, 'x')});
  auto vpk = write_single_file_vpk(entries);
  EXPECT_TRUE(vpk) << vpk.error();
  return vpk ? *vpk : std::string();
}
inline std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Whether any file of the addons folder holds these bytes (read through a link).
inline bool in_addons(const fs::path& addons, const std::string& bytes) {
  for (const auto& e : fs::directory_iterator(addons))
    if (e.is_regular_file() && read_file(e.path()) == bytes) return true;
  return false;
}

// A game folder, a data folder, a pack with three addons and its cfg files, the hit sounds in
// Downloads and a bridge.
class ModsFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("HOME", (root() / "home").string());
    write_file(game() / "gameinfo.gi", kGameinfo);
    write_file(game() / "cfg/video.txt", "video");
    fs::create_directories(addons());
    zip_test::write_zip(pack(), {{"game/citadel/addons/pak02_dir.vpk", "pack two"},
                                 {"game/citadel/addons/pak03_dir.vpk", "pack three"},
                                 {"game/citadel/addons/pak04_dir.vpk", "pack four"},
                                 {"game/citadel/cfg/video.txt", "pack video"},
                                 {"game/citadel/cfg/autoexec.cfg", "pack autoexec"}});
    write_file(root() / "home/Downloads/Trimcore/game/citadel/optional-addons/pak10_dir.vpk", "hit sounds");
    write_file(paths_.bridge_dir / "vt_live_bridge.vpk", test::sample_bridge_vpk());
  }
  fs::path root() const { return dir_.path() / "w"; }
  fs::path deadlock() const { return root() / "Deadlock"; }
  fs::path game() const { return deadlock() / "game/citadel"; }
  fs::path addons() const { return game() / "addons"; }
  fs::path pack() const { return root() / "packs/pack.zip"; }
  ConfigModeInput input(ConfigMode mode) const {
    return ConfigModeInput{deadlock().string(), pack().string(), std::nullopt, mode};
  }

  std::vector<ManagedMod> apply(ConfigMode mode) {
    auto r = apply_config_mode(input(mode), paths_, env_);
    EXPECT_TRUE(r) << r.error();
    return r ? r->mods : std::vector<ManagedMod>{};
  }
  // `window_mode`: the mode the window believes active when it sends the command.
  std::vector<ManagedMod> toggle(const std::string& id, bool on, ConfigMode window_mode = ConfigMode::Competitive) {
    auto r = update_mod_enabled(paths_, id, on, input(window_mode), env_);
    EXPECT_TRUE(r) << r.error();
    return r ? r->mods : std::vector<ManagedMod>{};
  }
  std::vector<ManagedMod> import(const fs::path& file, ConfigMode window_mode = ConfigMode::Competitive) {
    auto r = import_vpk(paths_, file, input(window_mode), env_);
    EXPECT_TRUE(r) << r.error();
    return r ? r->mods : std::vector<ManagedMod>{};
  }

  // The bytes of every addon archive in the game's addons folder (addon_content), and "stray
  // {name}" for a data part whose directory file is not there.
  std::multiset<std::string> mounted() const { return mounted_in(deadlock()); }
  static std::multiset<std::string> mounted_in(const fs::path& deadlock_dir) {
    std::multiset<std::string> out;
    const fs::path addons = addons_dir_of(deadlock_dir);
    for (const auto& e : fs::directory_iterator(addons)) {
      const std::string name = e.path().filename().string();
      if (is_pak_dir_vpk_name(name)) out.insert(addon_content(e.path()));
      const auto [stem, part] = part_of_name(name);
      if (part && !fs::exists(addons / (stem + "_dir.vpk"))) out.insert("stray " + name);
    }
    return out;
  }
  // The bytes of every listed mod (addon_content) with its switch.
  std::multiset<std::pair<std::string, bool>> listed() const {
    std::multiset<std::pair<std::string, bool>> out;
    for (const ManagedMod& m : load_mods_manifest(paths_.mods_manifest_path).mods)
      out.emplace(stashed(m.filename), m.enabled);
    return out;
  }
  std::string stashed(const std::string& file) const { return addon_content(paths_.stashed_vpks_dir / file); }
  // Whether every stash copy is named by the list, or is a data part of one named (and no more).
  bool stash_is_listed() const {
    std::set<std::string> files, names, stems;
    for (const ManagedMod& m : load_mods_manifest(paths_.mods_manifest_path).mods) {
      names.insert(m.filename);
      stems.insert(stem_of(m.filename));
    }
    for (const auto& e : fs::directory_iterator(paths_.stashed_vpks_dir)) {
      const std::string name = e.path().filename().string();
      // A killed copy's temporary is the start's sweep's (whose process id a thread of this test
      // may have taken since, so that it is not swept here); the list never reads one.
      if (atomic_temp_owner(name)) continue;
      const auto [stem, part] = part_of_name(name);
      if (!part || !stems.count(stem)) files.insert(name);
    }
    return files == names;
  }

  // The name without ".vpk" and "_dir"; and whether a name is written as a data part
  // ("{stem}_{three or more digits}.vpk"), with its stem.
  static std::string stem_of(std::string name) {
    if (name.ends_with(".vpk")) name.resize(name.size() - 4);
    if (name.ends_with("_dir")) name.resize(name.size() - 4);
    return name;
  }
  static std::pair<std::string, bool> part_of_name(const std::string& name) {
    if (!name.ends_with(".vpk")) return {{}, false};
    const std::string base = name.substr(0, name.size() - 4);
    const size_t underscore = base.rfind('_');
    if (underscore == std::string::npos || underscore == 0) return {{}, false};
    const std::string digits = base.substr(underscore + 1);
    if (digits.size() < 3 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return {{}, false};
    return {base.substr(0, underscore), true};
  }
  // An addon by content: its directory file's bytes, then "+" and the bytes of each data part
  // named after it beside it, in name order.
  static std::string addon_content(const fs::path& dir_file) {
    std::string out = read_file(dir_file);
    const std::string stem = stem_of(dir_file.filename().string());
    std::set<fs::path> parts;
    for (const auto& e : fs::directory_iterator(dir_file.parent_path())) {
      const auto [of, part] = part_of_name(e.path().filename().string());
      if (part && of == stem) parts.insert(e.path());
    }
    for (const fs::path& p : parts) out += "+" + read_file(p);
    return out;
  }

  // A two-part addon: a directory file whose two entries live in data parts 0 and 1; placed as
  // `name` with its parts beside it, or `only` of them.
  struct TwoPart {
    std::string dir, zero, one;
    std::string content() const { return dir + "+" + zero + "+" + one; }
  };
  static TwoPart two_part(int n, size_t part_size = 32) {
    const std::string parts[] = {fmt::format("part 0 of {} ", n) + std::string(part_size, 'z'),
                                 fmt::format("part 1 of {} ", n) + std::string(part_size, 'o')};
    test::VpkFixture v;
    for (uint16_t i : {0, 1}) {
      test::VpkFixtureEntry e = test::vpk_file(fmt::format("models/mod{}_{}.vmdl_c", n, i), "");
      e.archive_index = i;
      e.offset = 0;
      e.length = static_cast<uint32_t>(part_size);
      e.crc = crc32_of(std::string_view(parts[i]).substr(0, part_size));  // the bytes it names in its part
      v.entries.push_back(e);
    }
    return {test::write_vpk_fixture(v), parts[0], parts[1]};
  }
  static void put(const fs::path& folder, const std::string& name, const TwoPart& addon,
                  std::vector<int> only = {0, 1}) {
    write_file(folder / name, addon.dir);
    for (int i : only) write_file(folder / fmt::format("{}_{:03}.vpk", stem_of(name), i), i == 0 ? addon.zero : addon.one);
  }
  std::string bridge() const { return read_file(paths_.bridge_dir / "vt_live_bridge.vpk"); }
  std::multiset<std::string> program_addons() const {
    return {"pack two", "pack three", "pack four", "hit sounds", bridge()};
  }

  // The mods list and the game folder by content: every mod of `on` and `off` listed once with
  // its bytes and its switch, and mounted as the mode says.
  void expect_state(ConfigMode mode, const std::vector<std::string>& on, const std::vector<std::string>& off,
                    const std::vector<ManagedMod>& rows) {
    std::multiset<std::string> want_listed, listed;
    std::map<std::string, bool> switch_of;
    for (const auto& b : on) want_listed.insert(b), switch_of[b] = true;
    for (const auto& b : off) want_listed.insert(b), switch_of[b] = false;
    const auto mods = load_mods_manifest(paths_.mods_manifest_path).mods;
    for (const ManagedMod& m : mods) {
      const std::string bytes = stashed(m.filename);
      listed.insert(bytes);
      EXPECT_EQ(m.enabled, switch_of[bytes]) << m.filename;
    }
    EXPECT_EQ(listed, want_listed);
    const std::multiset<std::string> want_mounted = mounted_in_mode(mode, on);
    EXPECT_EQ(mounted(), want_mounted);
    // The window's rows: one per listed mod, and only the pack's addons tagged as the pack's.
    size_t stashed_rows = 0;
    for (const ManagedMod& row : rows) {
      if (row.never_loaded != NeverLoaded::No) continue;
      if (!row.id.starts_with("active::")) {
        ++stashed_rows;
        continue;
      }
      const std::string bytes = read_file(addons() / row.filename);
      const bool packs = bytes == "pack two" || bytes == "pack three" || bytes == "pack four" || bytes == "hit sounds";
      EXPECT_EQ(row.is_trimcore, packs) << row.display_name;
    }
    EXPECT_EQ(stashed_rows, on.size() + off.size());
  }

  // What `mode` mounts with these mods on: the program's addons and the mods under Competitive,
  // the bridge alone under Stats, nothing under Default.
  std::multiset<std::string> mounted_in_mode(ConfigMode mode, const std::vector<std::string>& on) const {
    std::multiset<std::string> out;
    if (mode == ConfigMode::Competitive) {
      out = program_addons();
      out.insert(on.begin(), on.end());
    } else if (mode == ConfigMode::Stats) {
      out = {bridge()};
    }
    return out;
  }

  // Whether the folders are in `mode` with exactly these mods on and off, by content, with no
  // apply under way.
  bool whole(ConfigMode mode, const std::vector<std::string>& on, const std::vector<std::string>& off) const {
    std::multiset<std::string> want_listed(on.begin(), on.end()), listed;
    want_listed.insert(off.begin(), off.end());
    for (const ManagedMod& m : load_mods_manifest(paths_.mods_manifest_path).mods) {
      const std::string bytes = stashed(m.filename);
      if (m.enabled != (std::find(on.begin(), on.end(), bytes) != on.end())) return false;
      listed.insert(bytes);
    }
    const std::multiset<std::string> want_mounted = mounted_in_mode(mode, on);
    return listed == want_listed && mounted() == want_mounted && recorded_mode(deadlock()) == mode;
  }

  // The mode the stored record gives `dir`, with no apply under way; none otherwise.
  std::optional<ConfigMode> recorded_mode(const fs::path& dir) const {
    auto read = read_addons_record(paths_);
    if (!read || !*read || (*read)->pending) return std::nullopt;
    const GameFolderRecord* folder = (*read)->folder(dir);
    return folder ? folder->applied_mode() : std::nullopt;
  }

  // The program's own start: what a killed run left put back, then the record opened for the game
  // folder as the window opens it. True when it put a half-done apply back.
  bool start_up() const {
    const bool put_back = recover_and_sweep(paths_, paths_.data_dir, deadlock(), {}, env_).put_back;
    (void)open_addons_record(paths_, input(ConfigMode::Stats), env_);
    return put_back;
  }

  struct KillCounts {
    int runs = 0, before = 0, after = 0, between = 0;
    int put_back = 0;  // starts that found a half-done apply
  };
  // Kills `op`, run in a child, at random moments of its run, each time from the folders as they
  // were, then runs the start-up step and sorts the outcome: 0 the state before, 1 the state after, else
  // between.
  KillCounts kill_loop(int runs, std::chrono::seconds budget, const std::function<void()>& op,
                       const std::function<int()>& outcome) {
    const fs::path saved = dir_.path() / "saved";
    fs::remove_all(saved);
    copy_keeping_links(root(), saved);
    const auto reset = [&] {
      fs::remove_all(root());
      copy_keeping_links(saved, root());
    };
    const auto run_child = [&](std::optional<std::chrono::microseconds> kill_after) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        op();
        ::_exit(0);
      }
      if (kill_after) {
        std::this_thread::sleep_for(*kill_after);
        ::kill(pid, SIGKILL);
      }
      int status = 0;
      ::waitpid(pid, &status, 0);
    };
    const auto start = std::chrono::steady_clock::now();
    run_child(std::nullopt);
    const auto whole_run = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_EQ(outcome(), 1) << "the run itself";

    KillCounts counts;
    std::mt19937 random(115);
    const auto deadline = std::chrono::steady_clock::now() + budget;
    while (counts.runs < runs && std::chrono::steady_clock::now() < deadline) {
      reset();
      // A quarter past the run's own length, so that some runs end before their kill.
      run_child(std::chrono::microseconds(std::uniform_int_distribution<int64_t>(0, whole_run.count() * 5 / 4)(random)));
      counts.put_back += start_up() ? 1 : 0;
      const int got = outcome();
      ++counts.runs;
      (got == 0 ? counts.before : got == 1 ? counts.after : counts.between)++;
    }
    return counts;
  }

  // A copy of the tree with its links as links, and a file's second names (hard links) as second
  // names of its copy.
  static void copy_keeping_links(const fs::path& from, const fs::path& to) {
    std::map<std::pair<uint64_t, uint64_t>, fs::path> copied;
    fs::create_directories(to);
    for (auto it = fs::recursive_directory_iterator(from); it != fs::recursive_directory_iterator(); ++it) {
      const fs::path at = to / fs::relative(it->path(), from);
      struct stat st {};
      ::lstat(it->path().c_str(), &st);
      if (S_ISLNK(st.st_mode)) {
        fs::copy_symlink(it->path(), at);
      } else if (S_ISDIR(st.st_mode)) {
        fs::create_directories(at);
      } else if (auto [first, fresh] = copied.try_emplace({st.st_dev, st.st_ino}, at); !fresh) {
        fs::create_hard_link(first->second, at);
      } else {
        fs::copy_file(it->path(), at);
      }
    }
  }

  std::string id_of(const std::string& bytes) const {
    for (const ManagedMod& m : load_mods_manifest(paths_.mods_manifest_path).mods)
      if (stashed(m.filename) == bytes) return m.id;
    return {};
  }

  TempDir dir_;
  ModManagerPaths paths_ = mod_manager_paths(root() / "data");
  platform::FakeEnvironment env_;
};

}  // namespace vv::test
