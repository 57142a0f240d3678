#pragma once
// Tools on the backend: the DetectTools answer (both locators, one ToolsDetected), the
// Source2Viewer-CLI installation task, whose reports and one final event travel as ToolEvent
// values, each followed by a repaint request, and the update check: one GET of
// /releases/latest.json on the update feed with a client of its own, answered by exactly one
// ToolEvent UpdateCheck.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "src/core/result.h"
#include "src/platform/environment.h"
#include "src/platform/gui_context.h"
#include "src/protocol/channel.h"
#include "src/protocol/commands.h"
#include "src/protocol/tool_events.h"
#include "src/records/update_feed.h"
#include "src/runtime/runtime.h"
#include "src/studio/s2v_installer.h"

namespace vv {

struct ServiceContext;  // backend_service.h

// Source2Viewer-CLI and Blender located with the configured paths.
tool_events::ToolsDetected detect_tools(const std::filesystem::path& data_dir, const std::optional<Path>& s2v_cli,
                                        const std::optional<Path>& blender);

// Runs the installation as one blocking job, sending an InstallProgress for every report; then
// exactly one ToolsInstalled (with both tools located again) or InstallFailed.
asio::awaitable<void> run_tool_setup_task(BackendRuntime& runtime, Sender<ToolEvent> events,
                                          std::filesystem::path data_dir, std::shared_ptr<platform::GuiContext> gui,
                                          S2vInstallConfig config);

// ---- the update check ----

struct UpdateCheckConfig {
  std::string base;  // the feed's base address, without a trailing "/"
  std::chrono::milliseconds timeout{6000};
  uint64_t max_body_bytes = 1024 * 1024;
};
// The update feed's base from the endpoints (VELTRANE_QA_UPDATE_BASE may replace it).
UpdateCheckConfig default_update_check_config(const platform::Environment& env = platform::process_environment());

// "version" and "url" required, "notes" "" when absent, other keys skipped; a key of the
// record twice is an error. The error is the reader's text.
Result<UpdateFeedInfo> read_update_feed_info(std::string_view body);

using UpdateCheckOutcome = decltype(tool_events::UpdateCheck::outcome);

// The answer of a check when no update feed is set: nothing is asked then.
inline constexpr std::string_view kNoUpdateFeedText =
    "This copy of Veltrane Vada has no update feed, so it does not check for updates. Look for new versions "
    "where you downloaded it.";

// The check itself, blocking the calling thread for at most the time-out; none with no feed.
UpdateCheckOutcome run_update_check(const UpdateCheckConfig& config);

// Runs the check on the blocking pool, then sends UpdateCheck with `manual` and asks the
// window for a repaint.
asio::awaitable<void> check_for_update_task(BackendRuntime& runtime, Sender<ToolEvent> sender,
                                            std::shared_ptr<platform::GuiContext> gui, bool manual,
                                            UpdateCheckConfig config);

// ---- the commands ----

asio::awaitable<void> handle(ServiceContext& ctx, commands::DetectTools command);
asio::awaitable<void> handle(ServiceContext& ctx, commands::InstallTools command);
asio::awaitable<void> handle(ServiceContext& ctx, commands::CheckForUpdate command);

}  // namespace vv
