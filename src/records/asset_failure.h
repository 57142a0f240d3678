#pragma once
// Why a 3D job (the map, a model, the hideout stage, the Info tab's game data) gave nothing, as
// the views show it: a cause the player can act on, with the tool's or the reader's own line.
//
// The notice reads, top to bottom: "{subject} unavailable", the cause in a player's words,
// what to do about it, and the detail line as it came.
#include <cstdint>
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
};

struct AssetFailure {
  AssetFailureCause cause = AssetFailureCause::Other;
  std::string detail;
  bool operator==(const AssetFailure&) const = default;
};

struct AssetFailureNotice {
  std::string title;
  std::string reason;
  std::string action;
  std::string detail;
  bool operator==(const AssetFailureNotice&) const = default;
};

// `subject` as the view names what is missing ("3D map", "Hero model", "3D hideout", "Game data").
AssetFailureNotice asset_failure_notice(std::string_view subject, const AssetFailure& failure);

}  // namespace vv
