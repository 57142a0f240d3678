#pragma once
// Applying the replay-open results: progress, failure, and the finished timeline becoming the
// open replay. Only results of the request in flight (same generation) count.
#include <filesystem>
#include <string>

#include "src/platform/gui_context.h"
#include "src/protocol/asset_events.h"
#include "src/ui/replays/replays_state.h"
#include "src/ui/replays/replays_window.h"

namespace vv {

void apply_result(ReplaysState& replays, asset_events::ReplayProgress& event);
void apply_result(ReplaysState& replays, const ReplaysWindow& window, asset_events::ReplayFailed& event);
// True when the timeline became the open replay: the window then rescans the library and asks
// for the replay's map, models and pictures.
bool apply_result(ReplaysState& replays, const ReplaysWindow& window, platform::GuiContext& gui,
                  asset_events::ReplayLoaded& event);

// The open replay's annotations into the view (open_replay_annotations): the replay's file, else
// an empty set. A damaged file is set aside and said once, on the status line (its faults as
// the detail) and in the panel while the replay stays open.
void load_open_replay_annotations(ReplayViewState& view, const ReplaysWindow& window, const std::string& match_key);
// Textures "ann_thumb_{id}" of the annotations' preview images not yet held.
void load_annotation_thumbnails(const ReplaysState& replays, const ReplaysWindow& window, platform::GuiContext& gui);

}  // namespace vv
