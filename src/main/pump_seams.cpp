#include "src/main/pump_seams.h"

namespace vv {

void open_match(AppState&, uint64_t) {}
void return_to_hideout(AppState&) {}
void select_hero(AppState&, uint32_t) {}
void request_builds_load(AppState&, bool) {}
void scan_replay_library(AppState&) {}
void start_hideout_scene_load(AppState&) {}
void save_replay_bookmarks(AppState&) {}
void request_average_badges(AppState&) {}
void request_map_tiles(AppState&) {}
void request_replay_models(AppState&) {}
void update_history_view_rows(AppState&) {}

#define VV_RESULT_SEAM(ns, type) \
  void apply_result(AppState&, platform::GuiContext&, ns::type&) {}
VV_RESULT_SEAMS(VV_RESULT_SEAM)
#undef VV_RESULT_SEAM

}  // namespace vv
