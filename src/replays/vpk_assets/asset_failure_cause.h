#pragma once
// The cause of a failed 3D job, found in the order a player has to fix things: the game folder,
// then the tool (located, present, new enough), then what its run said. Blocking: the tool's
// version is asked (once per run, s2v_version.h).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "src/platform/spawn.h"
#include "src/records/asset_failure.h"

namespace vv {

// None when the game folder holds game/citadel/pak01_dir.vpk and the tool is a regular file
// that s2v_tool_usable accepts. Details: "No Deadlock folder is set", "No game files at {pak}",
// "No Source2Viewer-CLI is set or installed", "Source2Viewer-CLI is not at {path}", or
// s2v_tool_usable's text: ToolTooOld when the version it told is below the minimum, ToolSilent
// when it told none.
std::optional<AssetFailure> asset_sources_failure(const std::optional<std::filesystem::path>& game_dir,
                                                  const std::optional<std::filesystem::path>& s2v_cli);

// The room a tool's export asks for once it met a full disk when nothing tells its size: the
// first export of its kind, which wrote nothing before the disk filled.
inline constexpr uint64_t kToolExportRoomBytes = uint64_t{64} << 20;

// Where a tool's export wrote, for the words of a full disk: the folder itself (what it holds,
// and the exports of the same kind beside it, tell the room one needs), and the folder the
// player knows it by (the program's data folder it lies in), which the words name.
struct ExportPlace {
  std::filesystem::path folder;
  std::filesystem::path shown;
};

// The room an export asks once it met a full disk: the size of the largest export of its kind
// (the folders beside `folder`), or what it wrote itself before the disk filled when that is
// more; for the first model export of its kind ({root}/replays/models/{kind}_src/{label},
// {root}/studio/heroes/{hero}), the largest model export of another kind in that root;
// kToolExportRoomBytes when none tells.
uint64_t export_room_needed(const std::filesystem::path& folder);
// The same, none where kToolExportRoomBytes would be the guess.
std::optional<uint64_t> export_room_measured(const std::filesystem::path& folder);

// The bytes of the largest folder beside `folder` (links left out), each taken at `inside` below
// it when that is given: the exports of one kind that lie one level down
// (data/studio/maps/{other}/world_gltf beside data/studio/maps/{map}); 0 when there is none.
uint64_t largest_beside(const std::filesystem::path& folder, const std::filesystem::path& inside = {});

// The folder a full disk under `wrote_in` is named by: the program's data folder when `wrote_in`
// lies in it (the folder the player knows, on the same disk), else `wrote_in` itself.
std::string shown_folder(const std::filesystem::path& wrote_in, const std::filesystem::path& data_dir);

// The failure of a job that runs the tool, as the player meets it: asset_sources_failure when
// the game folder or the tool is not there to run (whatever the job met), else the job's own
// failure with its cause from where it happened; a full disk without its folder (the tool's
// words said so) then names `wrote_to`'s shown folder and export_room_needed of its folder,
// estimated when nothing measured it.
AssetFailure tool_job_failure(const std::optional<std::filesystem::path>& game_dir,
                              const std::optional<std::filesystem::path>& s2v_cli, AssetFailure failure,
                              const std::optional<ExportPlace>& wrote_to = std::nullopt);

// A run of the tool that failed, with `text`: TimedOut when its time limit ended it, DiskFull
// (without its folder) when its words say the disk is full (words_say_disk_full), else ToolFailed.
AssetFailure tool_run_failure(const platform::SpawnResult& run, std::string text);

// The words of an outside program say the disk, or the user's quota on it, is full: they hold the
// system's own text of ENOSPC or EDQUOT, which the tool's runtime reports as it is.
bool words_say_disk_full(std::string_view words);

// A tool's words without this program's own folders: each of `folders` (with the separator after
// it) is taken out wherever it stands, so a file below one reads by its name there
// ("'/home/u/.local/share/veltrane-live/studio/maps/m/world_gltf/exceptions.txt'" reads
// "'exceptions.txt'"). Longer folders go first; an empty one is skipped.
std::string without_own_folders(std::string words, std::span<const std::filesystem::path> folders);

}  // namespace vv
