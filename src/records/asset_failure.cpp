/*
 * Turns the cause of a failed 3D job into the text a player reads. A fixed table gives each cause
 * a reason and an action; asset_failure_notice starts from that pair and replaces parts of it when
 * the failure carries a disk or a map name. cache_write_failure is the matching producer: it
 * builds the failure for a cache file that could not be written. Nothing is kept between calls.
 */
#include "src/records/asset_failure.h"

#include <fmt/format.h>

#include <utility>

#include "src/core/text.h"

namespace vv {
namespace {

// Both pointers refer to string literals, which live as long as the program, so the pair can be
// returned by value without owning anything.
struct CauseText {
  const char* reason;
  const char* action;
};

// The texts for DiskFull and MapMissing are the general ones, shown only when the failure does not
// say which folder or map. Several actions point at the message "below", which is the failure's
// detail line.
CauseText cause_text(AssetFailureCause cause) {
  switch (cause) {
    case AssetFailureCause::NoGameFolder:
      return {"The Deadlock game folder is not set, or holds no game files.",
              "Set the Deadlock folder in Settings \u2192 Paths & Launch."};
    case AssetFailureCause::ToolNotInstalled:
      return {"Source2Viewer-CLI, the tool that reads the game's 3D files, is not installed.",
              "Install Source2Viewer-CLI in Settings \u2192 Paths & Launch."};
    case AssetFailureCause::ToolMissing:
      return {"Source2Viewer-CLI is not where its path points.",
              "Set Source2Viewer-CLI in Settings \u2192 Paths & Launch, or install it there."};
    case AssetFailureCause::ToolTooOld:
      return {"This Source2Viewer-CLI is too old to read the game's files.",
              "Install Source2Viewer-CLI in Settings \u2192 Paths & Launch to get the newest."};
    case AssetFailureCause::ToolFailed:
      return {"Source2Viewer-CLI failed on the game's files.",
              "Its message is below. Rebuild 3D data in Settings \u2192 Replays & Storage tries again."};
    case AssetFailureCause::TimedOut:
      return {"Source2Viewer-CLI did not finish within its time limit.",
              "Rebuild 3D data in Settings \u2192 Replays & Storage to try again."};
    case AssetFailureCause::DamagedFile:
      return {"A 3D cache file is damaged and could not be made again.",
              "Rebuild 3D data in Settings \u2192 Replays & Storage."};
    case AssetFailureCause::ToolSilent:
      return {"Source2Viewer-CLI did not tell its version, so it was not used on the game's files.",
              "Its message is below. Mend or reinstall it in Settings \u2192 Paths & Launch; Rebuild 3D data in "
              "Settings \u2192 Replays & Storage then asks it again."};
    case AssetFailureCause::DiskFull:
      return {"The disk is full, so the 3D data could not be written.",
              "Free some room on it; the 3D data is made again by itself once there is room."};
    case AssetFailureCause::MapMissing:
      return {"The game's files do not have this map.",
              "The replay still plays on the minimap. If the game should have the map, let Steam verify the "
              "game's files, then press Try again."};
    // Leaves the switch for the general text after it, which a value outside the enum would reach
    // too. With no default label, a compiler can warn when a new cause has no case.
    case AssetFailureCause::Other: break;
  }
  return {"The 3D data could not be made.", "The reason is below."};
}

}  // namespace

AssetFailure cache_write_failure(bool disk_full, std::string folder, uint64_t needed_bytes, std::string text) {
  // The folder and the byte count are dropped here: without a full disk they would tell the player
  // nothing.
  if (!disk_full) return {AssetFailureCause::DamagedFile, std::move(text)};
  // `estimated` keeps its default of false, so the notice words needed_bytes as a firm amount
  // ("Free ... or more there").
  return {AssetFailureCause::DiskFull, std::move(text), DiskShortfall{std::move(folder), needed_bytes}};
}

AssetFailureNotice asset_failure_notice(std::string_view subject, const AssetFailure& failure) {
  const CauseText t = cause_text(failure.cause);
  AssetFailureNotice n{fmt::format("{} unavailable", subject), t.reason, t.action, failure.detail};
  // Both tests are needed: a DiskFull failure may come without its shortfall, and then the general
  // text stands. With one, the reason and the action are both replaced.
  if (failure.cause == AssetFailureCause::DiskFull && failure.disk) {
    n.reason = fmt::format("The disk that holds {} is full.", failure.disk->folder);
    n.action = failure.disk->estimated
                   ? fmt::format("Free some room there (it may take up to {}); the 3D data is tried again by "
                                 "itself as room is made.",
                                 format_byte_size(failure.disk->needed_bytes))
                   : fmt::format("Free {} or more there; the 3D data is made again by itself once there is room.",
                                 format_byte_size(failure.disk->needed_bytes));
  }
  // Only the reason changes; the advice about the minimap and Steam holds for any map. An empty
  // name keeps the general sentence.
  if (failure.cause == AssetFailureCause::MapMissing && !failure.map.empty())
    n.reason = fmt::format("The game's files do not have the map {}.", failure.map);
  return n;
}

}  // namespace vv
