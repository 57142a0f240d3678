#pragma once
// Applying the replay-open results: progress, failure, and the finished timeline becoming the
// open replay. Only results of the request in flight (same generation) count.
#include "src/main/app_state.h"
#include "src/protocol/asset_events.h"
#include "src/platform/gui_context.h"

namespace vv {

void apply_result(AppState& state, platform::GuiContext& gui, asset_events::ReplayProgress& event);
void apply_result(AppState& state, platform::GuiContext& gui, asset_events::ReplayLoaded& event);
void apply_result(AppState& state, platform::GuiContext& gui, asset_events::ReplayFailed& event);

// The open replay's annotations: the replay's file, else an empty set; the record always
// carries `match_key`, whatever the file names.
ReplayAnnotations load_open_replay_annotations(const std::filesystem::path& data_dir, const std::string& match_key);
// Textures "ann_thumb_{id}" of the annotations' preview images not yet held.
void load_annotation_thumbnails(AppState& state, platform::GuiContext& gui);

}  // namespace vv
