#include "src/main/pump_seams.h"

#include "src/core/not_built.h"

namespace vv {

void animate_showcase_hero(AppState&) { report_not_built("animate_showcase_hero"); }
void request_replay_models(AppState&) { report_not_built("request_replay_models"); }

void apply_result(AppState&, platform::GuiContext&, studio_events::StudioHeroReady&) {}
void apply_result(AppState&, platform::GuiContext&, studio_events::StudioHeroFailed&) {}
void apply_result(AppState&, platform::GuiContext&, asset_events::HeroModel&) {}
void apply_result(AppState&, platform::GuiContext&, asset_events::HeroRiggedModel&) {}
void apply_result(AppState&, platform::GuiContext&, asset_events::HeroModelFailed&) {}
void apply_result(AppState&, platform::GuiContext&, asset_events::NpcModels&) {}
void apply_result(AppState&, platform::GuiContext&, asset_events::NpcModelsFailed&) {}
void apply_result(AppState&, platform::GuiContext&, asset_events::NeutralModels&) {}
void apply_result(AppState&, platform::GuiContext&, asset_events::NeutralModelsFailed&) {}
void apply_result(AppState&, platform::GuiContext&, asset_events::PropModels&) {}
void apply_result(AppState&, platform::GuiContext&, asset_events::PropModelsFailed&) {}
void apply_result(AppState&, platform::GuiContext&, asset_events::OrbModels&) {}
void apply_result(AppState&, platform::GuiContext&, asset_events::OrbModelsFailed&) {}
void apply_result(AppState&, platform::GuiContext&, asset_events::ParticleTexture&) {}
void apply_result(AppState&, platform::GuiContext&, asset_events::AbilityModels&) {}
void apply_result(AppState&, platform::GuiContext&, asset_events::AbilityModelsFailed&) {}

}  // namespace vv
