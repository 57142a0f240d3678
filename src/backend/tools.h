#pragma once
// The backend's tool work: the DetectTools answer (both locators, one ToolsDetected) and the
// Source2Viewer-CLI installation task, whose reports and one final event travel as ToolEvent
// values, each followed by a repaint request; and the studio hero extraction task, which answers
// with one StudioEvent.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "src/protocol/channel.h"
#include "src/protocol/tool_events.h"
#include "src/protocol/studio_events.h"
#include "src/platform/gui_context.h"
#include "src/runtime/runtime.h"
#include "src/records/assets.h"
#include "src/studio/hero_poser.h"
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

// The studio's model loader as a blocking job: model.glb and the hero's name.
using HeroModelLoadJob = std::function<Result<LoadedHeroModel>(std::filesystem::path, std::string)>;

// Keeps the hero's studio model current (extract_studio_hero_model), then loads it on the pool,
// and sends exactly one StudioHeroReady or StudioHeroFailed (the request's hero), whatever
// fails or throws on the way; then asks for a repaint. A closed receiver is ignored.
asio::awaitable<void> run_studio_hero_extract_task(std::shared_ptr<BlockingPool> pool, Sender<StudioEvent> events,
                                                   HeroAsset hero, std::filesystem::path data_dir,
                                                   std::optional<Path> deadlock_dir, std::optional<Path> s2v_cli,
                                                   std::shared_ptr<platform::GuiContext> gui,
                                                   HeroModelLoadJob load = run_hero_model_load_job);

}  // namespace vv
