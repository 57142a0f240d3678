#pragma once
// The world export: Source2Viewer-CLI turns a map's world resource into a glTF file once per
// map and game build, shared by the map bake and the studio. {export} is
// data/studio/maps/{map}/world_gltf_{build} (game_build.h), or data/studio/maps/{map}/world_gltf
// when the build is not known:
//
//   {export}/maps/{map}/world.gltf   the world, where the tool writes it
//   {export}/maps/{map}/build.txt    the build and each file's CRC-32 and length (stamp_cache_folder)
//   {export}/.export_v2_ok           a finished export; "{map}\n{build}\n"
//   {export}/s2v_stdout.log, s2v_stderr.log   a failed export's output
//
// A world.gltf counts only with the marker beside it (an export that was killed leaves a partial
// one), only while every file the tool wrote below maps/{map} (the glTF, its buffers, its
// textures) matches its checksum, and only for the game build the marker names (the build line
// is empty when it was not known). While the build cannot be told, the newest marked export of
// the map counts, of any build. Without it, when the Deadlock folder and the tool are both given,
// the folder's maps/{map} subtree is removed, without following links, and the export runs again;
// without them a marked export without checksums is used as it is, and a damaged or unmarked one
// fails the call. A world_gltf of the build now (made before each build had its folder) moves
// into the build's folder. Once an export of a build is made, the map's exports of builds that
// no noted install has now go (note_game_install; the others stay, so that each install keeps
// its own), but one that an export runs in. A tool older than the version whose options the
// export uses is refused before anything is removed (s2v_version.h). One export per folder runs at
// a time in the process; a caller that waited tests the marker again. Across processes, an
// export holds {export}/.export.lock while it runs and one that finds it held changes
// nothing; the lock is this process's alone (no tool inherits it), so it goes with a run that
// died.
//
// The run: the archive through the vanilla sandbox, "--threads" the processor count clamped to
// 4..16 (8 when unknown), a 1800 s limit, each stream captured up to 4 MiB.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/result.h"
#include "src/records/asset_failure.h"

namespace vv {

inline constexpr std::chrono::seconds kWorldExportTimeLimit{1800};
inline constexpr size_t kWorldExportLogMaxBytes = size_t{4} << 20;
inline constexpr size_t kWorldExportExcerptChars = 280;
inline constexpr const char* kWorldExportLockFile = ".export.lock";  // in world_gltf
// Less room than this left at the export folder after a failed run: the disk is taken as full.
inline constexpr uint64_t kWorldExportLowRoomBytes = uint64_t{1} << 20;

// data/studio/maps/{map}/world_gltf_{build}, or world_gltf without a build.
std::filesystem::path world_export_dir(const std::filesystem::path& data_dir, std::string_view map,
                                       const std::optional<std::string>& build = std::nullopt);
// export_dir/maps/{map}/world.gltf.
std::filesystem::path world_gltf_path(const std::filesystem::path& export_dir, std::string_view map);

// The tool's arguments: the world resource of `map` in `vpk`, decompiled ("-d", which every glTF
// option needs) into export_dir as glTF with its materials.
std::vector<std::string> world_export_args(const std::filesystem::path& vpk, std::string_view map,
                                           const std::filesystem::path& export_dir, unsigned threads);

// The "--threads" value for a processor count as platform::allowed_processors() reports it.
unsigned export_thread_count(unsigned processors);

struct WorldExportOptions {
  std::optional<unsigned> processors;  // none: what the system reports
  std::chrono::seconds time_limit = kWorldExportTimeLimit;
  // Called once just before the tool is started; never for an export used as it is or refused first.
  std::function<void()> tool_starts{};
  // The room left at a folder's disk; none set: what the system tells (platform::free_disk_bytes).
  std::function<std::optional<uint64_t>(const std::filesystem::path&)> free_room{};
};

using WorldExportResult = ResultOf<std::filesystem::path, AssetFailure>;

// The world glTF's path, exported first when needed. Failures: a full disk under the export's
// own writes (its folder, its checksums) as DiskFull, and so is a run of the tool that failed
// (not timed out) when its words say the disk is full (words_say_disk_full) or its folder's disk
// has less than kWorldExportLowRoomBytes left: then what it wrote below maps/{map} is removed.
// A full disk is named by the data folder the export lies in (shown_folder), and asks the room
// an export of the map takes: the size of a whole export (the one of the map it replaced, the
// largest of another build or map), or what this one wrote when that is more; with no whole export to
// measure, the most of what it wrote, the map's archive and kToolExportRoomBytes (a finished
// export whose checksums could not be written asks its own size). The other failures, each with
// the cause where it happens: MapMissing (the map named) "Deadlock map VPK not found: {game
// folder}/game/citadel/maps/{map}.vpk" and ensure_vanilla_game_dir's failures as they are; Other,
// the tool never having run, "Invalid map name: {}",
// "Map {} world.gltf is not cached yet and Deadlock / Source2Viewer-CLI paths are missing" (or
// "is from an unfinished export and …" for an unmarked one, "is damaged and …" for a marked one
// that fails its checksums), s2v_tool_usable's texts,
// "Failed creating map cache dir: {}", "Map {} is being exported by another run; try again when
// it ends"; ToolFailed "Failed spawning Source2Viewer-CLI for {}: {}",
// "Failed waiting for Source2Viewer-CLI: {}"; DamagedFile "Failed checking the export of {}: {}"
// when the finished export's checksums cannot be written; and ToolFailed, or TimedOut when the
// limit ended the run, "Failed extracting {}: {}" with at most 280
// characters of the output, the error output and the tool's exceptions.txt joined by line feeds,
// without the export folder and the data folder (without_own_folders: a file there reads by its
// name below them) and trimmed, or "exit code {n}" / "signal {n}" when that is empty (control characters but line
// feed and tab as U+FFFD; "timed out after {} s" first when the
// limit ended the run). The logs of a failed run stay for the user.
WorldExportResult export_world_gltf(std::string_view map, const std::optional<std::filesystem::path>& deadlock_dir,
                                    const std::optional<std::filesystem::path>& s2v_cli,
                                    const std::filesystem::path& data_dir, const WorldExportOptions& options = {});

// Each map's export made without a build in its name moves into its build's folder when a noted
// install has that build and the folder is not there. Then, once an export of a build a noted
// install has now is whole, the map's exports of other builds go, and so does the one without a
// build (an install removed or updated; each install keeps its own); never one an export runs
// in, and nothing of a map no noted install has a build of (no install noted yet). Blocking.
void remove_unused_world_exports(const std::filesystem::path& data_dir);

}  // namespace vv
