#pragma once
// The backend's tool work: the DetectTools answer (both locators, one ToolsDetected) and the
// Source2Viewer-CLI installation task, whose reports and one final event travel as ToolEvent
// values, each followed by a repaint request.
#include <filesystem>
#include <memory>
#include <optional>

#include <asio.hpp>

#include "src/main/backend/channel.h"
#include "src/main/backend/events.h"
#include "src/platform/gui_context.h"
#include "src/runtime/runtime.h"
#include "src/studio/s2v_installer.h"

namespace vv {

// Source2Viewer-CLI and Blender located with the configured paths.
tool_events::ToolsDetected detect_tools(const std::filesystem::path& data_dir, const std::optional<Path>& s2v_cli,
                                        const std::optional<Path>& blender);

// Runs the installation as one blocking job, sending an InstallProgress for every report; then
// exactly one ToolsInstalled (with both tools located again) or InstallFailed.
asio::awaitable<void> run_tool_setup_task(BackendRuntime& runtime, Sender<ToolEvent> events,
                                          std::filesystem::path data_dir, std::shared_ptr<platform::GuiContext> gui,
                                          S2vInstallConfig config);

}  // namespace vv
