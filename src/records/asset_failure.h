#pragma once
// Why a 3D job (the map, a model, the hideout stage, the Info tab's game data) gave nothing, as
// the views show it: a cause the player can act on, with the tool's or the reader's own line.
//
// The notice reads, top to bottom: "{subject} unavailable", the cause in a player's words,
// what to do about it, and the detail line as it came.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vv {

enum class AssetFailureCause : uint8_t {
  NoGameFolder = 0,      // no Deadlock folder set, or no game files in it
  ToolNotInstalled = 1,  // no Source2Viewer-CLI located
  ToolMissing = 2,       // a path set for it with nothing there
  ToolTooOld = 3,
  ToolFailed = 4,  // it ran on the game's files and failed
  TimedOut = 5,
  DamagedFile = 6,  // what it wrote, or a cache file, does not read and was not made again
  Other = 7,
  ToolSilent = 8,  // it did not tell its version (it hung, failed or could not start), so it was not used
  DiskFull = 9,    // the disk (or the user's quota) had no room for a file the job wrote: `disk` says where
  MapMissing = 10,  // the game folder is set and holds the game, but not the map: `map` names it
};

// A disk without room for what a 3D job had to write: the folder it wrote to and the bytes the
// job still had to write there.
struct DiskShortfall {
  std::string folder;
  uint64_t needed_bytes = 0;
  // Nothing of the job's kind told its size: needed_bytes is the most it may take, and less room
  // may well do.
  bool estimated = false;
  bool operator==(const DiskShortfall&) const = default;
};

struct AssetFailure {
  AssetFailureCause cause = AssetFailureCause::Other;
  std::string detail;
  std::optional<DiskShortfall> disk{};  // with DiskFull
  std::string map{};                    // with MapMissing
  bool operator==(const AssetFailure&) const = default;
};

// A failed write of a 3D cache file: DiskFull with `folder` and `needed_bytes` when the disk had
// no room, else DamagedFile (the file could not be made again); `text` is the detail either way.
AssetFailure cache_write_failure(bool disk_full, std::string folder, uint64_t needed_bytes, std::string text);

struct AssetFailureNotice {
  std::string title;
  std::string reason;
  std::string action;
  std::string detail;
  bool operator==(const AssetFailureNotice&) const = default;
};

// `subject` as the view names what is missing ("3D map", "Hero model", "3D hideout", "Game data").
// A full disk names its folder and the room needed there: "The disk that holds {folder} is full."
// and "Free {size} or more there; the 3D data is made again by itself once there is room.", or
// with an estimated room "Free some room there (it may take up to {size}); the 3D data is tried
// again by itself as room is made."
// A missing map names it: "The game's files do not have the map {map}."
AssetFailureNotice asset_failure_notice(std::string_view subject, const AssetFailure& failure);

}  // namespace vv
