#include "src/replays/map_tiles/world_export.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "src/core/atomic_file.h"
#include "src/core/io_error.h"
#include "src/core/keyed_mutex.h"
#include "src/core/text.h"
#include "src/platform/dirs.h"
#include "src/platform/folder_lock.h"
#include "src/platform/processors.h"
#include "src/replays/map_tiles/atlas_folder.h"
#include "src/replays/map_tiles/s2v_run.h"
#include "src/replays/map_tiles/vanilla_sandbox.h"
#include "src/replays/vpk_assets/asset_failure_cause.h"
#include "src/replays/vpk_assets/game_build.h"
#include "src/replays/vpk_assets/s2v_version.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMarker = ".export_v2_ok";
constexpr std::string_view kStdoutLog = "s2v_stdout.log";
constexpr std::string_view kStderrLog = "s2v_stderr.log";

KeyedMutex& export_locks() {
  static KeyedMutex locks;
  return locks;
}

// maps/{map} of an unfinished export goes; a link at maps is unlinked rather than entered.
void remove_stale_export(const fs::path& export_dir, std::string_view map) {
  const fs::path maps = export_dir / "maps";
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(maps, ec);
  if (ec || !fs::exists(st)) return;
  if (fs::is_symlink(st)) {
    (void)::unlink(maps.c_str());
    return;
  }
  fs::remove_all(maps / fs::path(map), ec);
}

std::string export_lock_text(std::string_view map, const platform::FolderLock::Error& e) {
  if (e.held) return fmt::format("Map {} is being exported by another run; try again when it ends", map);
  return fmt::format("Failed creating map cache dir: {}", e.text);
}

// The regular files below the world's folder as "/"-separated relative names, sorted; links,
// the stamp itself and names with a line break are left out.
std::vector<std::string> export_file_names(const fs::path& world_dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(world_dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code st_ec;
    if (!fs::is_regular_file(it->symlink_status(st_ec))) continue;
    if (it->path() == build_stamp_inside(world_dir)) continue;
    std::string name = it->path().lexically_relative(world_dir).generic_string();
    if (name.empty() || name.find_first_of("\r\n") != std::string::npos) continue;
    names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

ResultOf<void, AssetFailure> stamp_export(const fs::path& world_dir, const GameBuild& build) {
  const std::vector<std::string> names = export_file_names(world_dir);
  const std::vector<std::string_view> views(names.begin(), names.end());
  return stamp_cache_folder(world_dir, build, views);
}

std::string utf8_or_empty(std::string text) { return is_valid_utf8(text) ? std::move(text) : std::string(); }

// What the tool said: its output, its error output and its exceptions.txt, without our folders.
std::string run_words(const platform::SpawnResult& run, const fs::path& export_dir, const fs::path& data_dir) {
  auto exceptions = read_file_bytes(export_dir / "exceptions.txt", kWorldExportLogMaxBytes);
  std::string joined = utf8_or_empty(run.stdout_text) + "\n" + utf8_or_empty(run.stderr_text) + "\n" +
                       (exceptions ? utf8_or_empty(std::move(*exceptions)) : std::string());
  const fs::path own[] = {export_dir, data_dir};
  return without_own_folders(std::move(joined), own);
}

std::string failure_excerpt(const platform::SpawnResult& run, const std::string& words, std::chrono::seconds time_limit) {
  std::string joined;
  if (run.timed_out) joined = fmt::format("timed out after {} s\n", time_limit.count());
  joined += words;
  // The tool ends its lines with a line feed: none is left at either end of the excerpt.
  std::string excerpt =
      replace_control_characters(utf8_lossy_prefix(trim_white_space(joined), kWorldExportExcerptChars), true);
  if (!excerpt.empty()) return excerpt;
  return run.exit_code ? fmt::format("exit code {}", *run.exit_code) : fmt::format("signal {}", run.signal);
}

// A failed run met a full disk: its words say so, or the export folder's disk has (almost) no
// room left after it.
bool run_met_full_disk(const std::string& words, const fs::path& export_dir, const WorldExportOptions& options) {
  if (words_say_disk_full(words)) return true;
  const std::optional<uint64_t> room =
      options.free_room ? options.free_room(export_dir) : platform::free_disk_bytes(export_dir);
  return room && *room < kWorldExportLowRoomBytes;
}

// The exports of every map and build below data/studio/maps: "{map}/world_gltf" and
// "{map}/world_gltf_{build}".
std::vector<fs::path> world_exports(const fs::path& maps_root) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::directory_iterator maps(maps_root, ec), end; !ec && maps != end; maps.increment(ec)) {
    std::error_code e;
    if (!maps->is_directory(e) || maps->is_symlink(e)) continue;
    for (fs::directory_iterator it(maps->path(), e), stop; !e && it != stop; it.increment(e)) {
      std::error_code st;
      const std::string name = it->path().filename().string();
      if ((name == "world_gltf" || name.starts_with("world_gltf_")) && it->is_directory(st) && !it->is_symlink(st))
        out.push_back(it->path());
    }
  }
  return out;
}

// The bytes of the largest export but `export_dir` (of this map's other builds or of other maps).
uint64_t largest_export_beside(const fs::path& export_dir) {
  uint64_t largest = 0;
  for (const fs::path& dir : world_exports(export_dir.parent_path().parent_path()))
    if (dir != export_dir) largest = std::max(largest, platform::files_below(dir / "maps").bytes);
  return largest;
}

// The build a marked export names, none when its marker is missing or names none.
std::optional<std::string> marked_build(const fs::path& export_dir, std::string_view map) {
  auto text = read_file_bytes(export_dir / kMarker, 4096);
  const std::string head = std::string(map) + "\n";
  if (!text || !text->starts_with(head)) return std::nullopt;
  std::string build = text->substr(head.size());
  if (build.ends_with('\n')) build.pop_back();
  if (build.empty() || build.find('\n') != std::string::npos) return std::nullopt;
  return build;
}

// The map's export folders, the one made without a known build first, then the newest marked.
std::vector<fs::path> map_exports(const fs::path& data_dir, std::string_view map) {
  std::vector<std::pair<fs::file_time_type, fs::path>> found;
  const fs::path legacy = world_export_dir(data_dir, map);
  for (const fs::path& dir : world_exports(legacy.parent_path().parent_path())) {
    if (dir.parent_path() != legacy.parent_path()) continue;
    std::error_code ec;
    const auto mtime = fs::last_write_time(dir / kMarker, ec);
    found.emplace_back(dir == legacy ? fs::file_time_type::max() : ec ? fs::file_time_type::min() : mtime, dir);
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<fs::path> out;
  for (auto& [mtime, dir] : found) out.push_back(std::move(dir));
  return out;
}

// An export made before each build had its own folder, of the build now, moves into that
// build's folder rather than being made again; none runs in it then (its lock is taken).
void adopt_unbuilt_export(const fs::path& data_dir, std::string_view map, const std::string& build,
                          const fs::path& export_dir) {
  const fs::path legacy = world_export_dir(data_dir, map);
  if (path_present(export_dir) || marked_build(legacy, map) != build) return;
  auto held = export_locks().lock(legacy.string());
  auto busy = platform::FolderLock::take(legacy, false, kWorldExportLockFile);
  if (!busy) return;
  std::error_code ec;
  fs::rename(legacy, export_dir, ec);
}

// The map's exports go but `kept`, those of a build a noted install has now (each install keeps
// its own) and those an export runs in. The one made without a build in its name stays only for
// a build in use that has no folder of its own yet.
void remove_unused_exports(const fs::path& data_dir, std::string_view map, const std::optional<fs::path>& kept) {
  const std::vector<std::string> in_use =
      builds_in_use(data_dir, [map](const fs::path& install) { return game_map_build(install, map); });
  auto used = [&](const std::optional<std::string>& build) {
    return build && std::find(in_use.begin(), in_use.end(), *build) != in_use.end();
  };
  for (const fs::path& dir : map_exports(data_dir, map)) {
    if (dir == kept) continue;
    const std::string name = dir.filename().string();
    if (name != "world_gltf") {
      if (used(name.substr(std::string_view("world_gltf_").size()))) continue;
    } else if (const auto build = marked_build(dir, map); used(build) && !path_present(world_export_dir(data_dir, map, build))) {
      continue;
    }
    auto busy = platform::FolderLock::take(dir, false, kWorldExportLockFile);
    if (!busy) continue;
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
}

// The room an export of `map` asks once it met a full disk: the size of a whole export, the one
// of the map it replaced (`previous`) or the largest of another map, or what this one wrote
// before the disk filled (`written`) when that is more. With no whole export to measure (the
// first on the machine) what it wrote is only a part: then at least the map's archive it is
// made from, and at least kToolExportRoomBytes.
uint64_t world_export_room(const fs::path& export_dir, const fs::path& vpk, uint64_t written, uint64_t previous) {
  const uint64_t whole = std::max(previous, largest_export_beside(export_dir));
  if (whole > 0) return std::max(whole, written);
  std::error_code ec;
  const uint64_t archive = fs::file_size(vpk, ec);
  return std::max({written, ec ? 0 : archive, kToolExportRoomBytes});
}

// A full disk under the export's own writes, named by the data folder it lies in.
std::unexpected<AssetFailure> full_disk(const fs::path& export_dir, const fs::path& data_dir, uint64_t room,
                                        std::string text) {
  return std::unexpected(cache_write_failure(true, shown_folder(export_dir, data_dir), room, std::move(text)));
}

std::unexpected<AssetFailure> failure_of(AssetFailureCause cause, std::string text) {
  return std::unexpected(AssetFailure{cause, std::move(text)});
}

// A failure before the tool ran, of none of the causes a player acts on: the text tells why.
std::unexpected<AssetFailure> text_failure(std::string text) { return failure_of(AssetFailureCause::Other, std::move(text)); }

WorldExportResult run_export(std::string_view map, const fs::path& deadlock_dir, const fs::path& s2v,
                             const fs::path& export_dir, const fs::path& world, const WorldExportOptions& options,
                             const fs::path& data_dir, const GameBuild& build) {
  std::optional<DiskShortfall> sandbox_full;
  auto maps_dir = ensure_vanilla_game_dir(data_dir, deadlock_dir, &sandbox_full);
  // The export after it needs its room as well, on the same disk.
  if (!maps_dir && sandbox_full)
    return full_disk(export_dir, data_dir,
                     sandbox_full->needed_bytes +
                         world_export_room(export_dir, deadlock_dir / "game" / "citadel" / "maps" / fmt::format("{}.vpk", map),
                                           0, platform::files_below(export_dir / "maps" / fs::path(map)).bytes),
                     std::move(maps_dir.error().detail));
  if (!maps_dir) return std::unexpected(std::move(maps_dir.error()));
  const fs::path vpk = *maps_dir / fmt::format("{}.vpk", map);
  // Named where the player can look for it: in the game folder, not in the sandbox that links it.
  if (!path_present(vpk))
    return std::unexpected(AssetFailure{
        AssetFailureCause::MapMissing,
        fmt::format("Deadlock map VPK not found: {}",
                    (deadlock_dir / "game" / "citadel" / "maps" / fmt::format("{}.vpk", map)).string()),
        std::nullopt, std::string(map)});
  // A tool that would refuse the arguments is turned away before the last export is touched.
  if (regular_file_present(s2v))
    if (auto usable = s2v_tool_usable(s2v); !usable) return text_failure(std::move(usable.error()));

  std::error_code ec;
  fs::create_directories(export_dir, ec);
  if (ec) {
    std::string text = fmt::format("Failed creating map cache dir: {}", io_error_to_string(ec));
    if (!is_disk_full_error(ec.value())) return text_failure(std::move(text));
    return full_disk(export_dir, data_dir, world_export_room(export_dir, vpk, 0, 0), std::move(text));
  }
  // One export writes the folder. The lock stays in this process (its descriptor closes on exec,
  // so no tool or child of one keeps it): it goes when the export ends or the process dies.
  auto busy = platform::FolderLock::take(export_dir, false, kWorldExportLockFile);
  if (!busy) return text_failure(export_lock_text(map, busy.error()));
  fs::remove(export_dir / kMarker, ec);
  // What the export it replaces took: the room the next one asks if the disk fills.
  const uint64_t previous = platform::files_below(export_dir / "maps" / fs::path(map)).bytes;
  remove_stale_export(export_dir, map);

  const unsigned threads = export_thread_count(options.processors.value_or(platform::allowed_processors()));
  const std::vector<std::string> args = world_export_args(vpk, map, export_dir, threads);
  if (options.tool_starts) options.tool_starts();
  auto run = run_s2v(s2v, args, {options.time_limit, kWorldExportLogMaxBytes, export_dir, true});
  if (!run) {
    const std::string& error = run.error();
    if (error.starts_with("Failed waiting for "))  // the platform's text ends with the system's
      return failure_of(AssetFailureCause::ToolFailed,
                        fmt::format("Failed waiting for Source2Viewer-CLI: {}", error.substr(error.rfind(": ") + 2)));
    return failure_of(AssetFailureCause::ToolFailed, fmt::format("Failed spawning Source2Viewer-CLI for {}: {}", map, run.error()));
  }

  if (run->exit_code == 0 && path_present(world)) {
    fs::remove(export_dir / kStdoutLog, ec);
    fs::remove(export_dir / kStderrLog, ec);
    // The checksums first: a marker without them counts as an unfinished export.
    if (auto stamped = stamp_export(world.parent_path(), build); !stamped) {
      AssetFailure& failure = stamped.error();
      failure.detail = fmt::format("Failed checking the export of {}: {}", map, failure.detail);
      if (failure.cause != AssetFailureCause::DiskFull || !failure.disk) return std::unexpected(std::move(failure));
      // An unchecked export is made again: the room for all of it is what the next try needs.
      failure.disk->folder = shown_folder(export_dir, data_dir);
      failure.disk->needed_bytes += platform::files_below(world.parent_path()).bytes;
      return std::unexpected(std::move(failure));
    }
    (void)write_file_atomic(export_dir / kMarker, marker_text(map, build));
    return world;
  }
  (void)write_file_atomic(export_dir / kStdoutLog, run->stdout_text);
  (void)write_file_atomic(export_dir / kStderrLog, run->stderr_text);
  const std::string words = run_words(*run, export_dir, data_dir);
  std::string text = fmt::format("Failed extracting {}: {}", map, failure_excerpt(*run, words, options.time_limit));
  if (run->timed_out) return failure_of(AssetFailureCause::TimedOut, std::move(text));
  if (!run_met_full_disk(words, export_dir, options)) return failure_of(AssetFailureCause::ToolFailed, std::move(text));
  // What the tool wrote before the disk filled goes, to give the room back; the next export
  // needs at least as much again.
  const uint64_t written = platform::files_below(export_dir / "maps" / fs::path(map)).bytes;
  remove_stale_export(export_dir, map);
  return full_disk(export_dir, data_dir, world_export_room(export_dir, vpk, written, previous), std::move(text));
}

}  // namespace

fs::path world_export_dir(const fs::path& data_dir, std::string_view map, const std::optional<std::string>& build) {
  const fs::path folder = data_dir / "studio" / "maps" / fs::path(map);
  return build ? folder / ("world_gltf_" + *build) : folder / "world_gltf";
}

fs::path world_gltf_path(const fs::path& export_dir, std::string_view map) {
  return export_dir / "maps" / fs::path(map) / "world.gltf";
}

std::vector<std::string> world_export_args(const fs::path& vpk, std::string_view map, const fs::path& export_dir,
                                           unsigned threads) {
  return {"-i",
          vpk.string(),
          "-f",
          fmt::format("maps/{}/world.vwrld_c", map),
          "-d",
          "-o",
          export_dir.string(),
          "--gltf_export_format",
          "gltf",
          "--gltf_export_materials",
          "--threads",
          std::to_string(threads)};
}

unsigned export_thread_count(unsigned processors) { return processors == 0 ? 8 : std::clamp(processors, 4u, 16u); }

WorldExportResult export_world_gltf(std::string_view map, const std::optional<fs::path>& deadlock_dir,
                                    const std::optional<fs::path>& s2v_cli, const fs::path& data_dir,
                                    const WorldExportOptions& options) {
  if (!is_valid_map_name(map)) return text_failure(invalid_map_name_text(map));
  const GameBuild build = game_map_build(deadlock_dir, map);
  fs::path export_dir = world_export_dir(data_dir, map, build);
  if (build) {
    if (deadlock_dir) note_game_install(data_dir, *deadlock_dir);
    adopt_unbuilt_export(data_dir, map, *build, export_dir);
  } else {
    // While the build cannot be told, any marked export counts: the newest when there is one.
    for (const fs::path& dir : map_exports(data_dir, map))
      if (path_present(dir / kMarker) && path_present(world_gltf_path(dir, map))) {
        export_dir = dir;
        break;
      }
  }
  const fs::path world = world_gltf_path(export_dir, map);
  const fs::path world_dir = world.parent_path();
  auto held = export_locks().lock(export_dir.string());
  // Only a marked export counts (an unmarked world.gltf is what a killed export left), and only
  // while every file matches its checksum. One without checksums is used only while no new one
  // can be made.
  const bool paths = deadlock_dir && s2v_cli;
  const bool marked = path_present(world) && path_present(export_dir / kMarker);
  const bool current = !paths || (regular_file_present(build_stamp_inside(world_dir)) &&
                                  marker_current(export_dir / kMarker, map, build));
  const bool intact = marked && current && cache_folder_intact(world_dir);
  if (intact) return world;
  if (!paths) {
    const std::string_view state = marked                ? "is damaged"
                                   : path_present(world) ? "is from an unfinished export"
                                                         : "is not cached yet";
    return text_failure(
        fmt::format("Map {} world.gltf {} and Deadlock / Source2Viewer-CLI paths are missing", map, state));
  }
  auto made = run_export(map, *deadlock_dir, *s2v_cli, export_dir, world, options, data_dir, build);
  if (made && build) remove_unused_exports(data_dir, map, export_dir);
  return made;
}

void remove_unused_world_exports(const fs::path& data_dir) {
  std::error_code ec;
  for (fs::directory_iterator it(data_dir / "studio" / "maps", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string map = it->path().filename().string();
    std::error_code e;
    if (!is_valid_map_name(map) || !it->is_directory(e) || it->is_symlink(e)) continue;
    const std::vector<std::string> in_use =
        builds_in_use(data_dir, [&map](const fs::path& install) { return game_map_build(install, map); });
    if (in_use.empty()) continue;  // no install known to have the map now: nothing is known to be unused
    const std::optional<std::string> build = marked_build(world_export_dir(data_dir, map), map);
    if (build && std::find(in_use.begin(), in_use.end(), *build) != in_use.end())
      adopt_unbuilt_export(data_dir, map, *build, world_export_dir(data_dir, map, build));
    // Until a build in use has its export the others stay: the newest is used meanwhile.
    const bool successor = std::any_of(in_use.begin(), in_use.end(), [&](const std::string& b) {
      const fs::path dir = world_export_dir(data_dir, map, b);
      return path_present(dir / kMarker) && path_present(world_gltf_path(dir, map));
    });
    if (successor) remove_unused_exports(data_dir, map, std::nullopt);
  }
}

}  // namespace vv
