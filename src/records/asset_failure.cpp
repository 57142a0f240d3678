#include "src/records/asset_failure.h"

#include <fmt/format.h>

namespace vv {
namespace {

struct CauseText {
  const char* reason;
  const char* action;
};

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
    case AssetFailureCause::Other: break;
  }
  return {"The 3D data could not be made.", "The reason is below."};
}

}  // namespace

AssetFailureNotice asset_failure_notice(std::string_view subject, const AssetFailure& failure) {
  const CauseText t = cause_text(failure.cause);
  return {fmt::format("{} unavailable", subject), t.reason, t.action, failure.detail};
}

}  // namespace vv
