#include "src/main/pump_seams.h"

#include "src/core/not_built.h"

namespace vv {

void start_hideout_scene_load(AppState&) { report_not_built("start_hideout_scene_load"); }
void animate_showcase_hero(AppState&) { report_not_built("animate_showcase_hero"); }

void apply_result(AppState&, platform::GuiContext&, studio_events::StudioHeroReady&) {}
void apply_result(AppState&, platform::GuiContext&, studio_events::StudioHeroFailed&) {}
void apply_result(AppState&, platform::GuiContext&, studio_events::ShowcaseSceneReady&) {}
void apply_result(AppState&, platform::GuiContext&, studio_events::ShowcaseSceneFailed&) {}

}  // namespace vv
