#pragma once
// The cause of a failed 3D job, found in the order a player has to fix things: the game folder,
// then the tool (located, present, new enough), then what its run said. Blocking: the tool's
// version is asked (once per run, s2v_version.h).
#include <filesystem>
#include <optional>
#include <string>

#include "src/records/asset_failure.h"

namespace vv {

// None when the game folder holds game/citadel/pak01_dir.vpk and the tool is a regular file
// that s2v_tool_usable accepts. Details: "No Deadlock folder is set", "No game files at {pak}",
// "No Source2Viewer-CLI is set or installed", "Source2Viewer-CLI is not at {path}", or
// s2v_tool_usable's text: ToolTooOld when the version it told is below the minimum, ToolSilent
// when it told none.
std::optional<AssetFailure> asset_sources_failure(const std::optional<std::filesystem::path>& game_dir,
                                                  const std::optional<std::filesystem::path>& s2v_cli);

// A job that ran the tool and failed with `text`: asset_sources_failure when there is one, else
// NoGameFolder for a map archive or maps folder the game folder lacks ("Deadlock map VPK not
// found: ", "Deadlock maps directory not found: "), TimedOut for a text that says "timed out
// after", else ToolFailed, with `text` as the detail.
AssetFailure tool_job_failure(const std::optional<std::filesystem::path>& game_dir,
                              const std::optional<std::filesystem::path>& s2v_cli, std::string text);

}  // namespace vv
