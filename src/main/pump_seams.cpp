#include "src/main/pump_seams.h"

#include "src/core/not_built.h"

namespace vv {

void animate_showcase_hero(AppState&) { report_not_built("animate_showcase_hero"); }

void apply_result(AppState&, platform::GuiContext&, studio_events::StudioHeroReady&) {}
void apply_result(AppState&, platform::GuiContext&, studio_events::StudioHeroFailed&) {}

}  // namespace vv
