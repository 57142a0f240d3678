#include "src/ui/hideout/hideout_scene.h"

#include <optional>
#include <utility>

#include "src/replays/acquisition/history_view.h"

#include "src/studio/stage_presets.h"
#include "src/ui/hideout/showcase_rules.h"

namespace vv {

ShowcaseHero showcase_hero(std::optional<uint32_t> chosen, std::optional<uint32_t> favorite, bool favorite_known,
                           const std::map<uint32_t, HeroAsset>& heroes, bool hero_list_answered) {
  if (heroes.empty()) return {chosen ? chosen : favorite, !hero_list_answered};
  if (chosen) return {chosen};
  if (favorite && heroes.contains(*favorite)) return {favorite};
  if (!favorite && !favorite_known) return {std::nullopt, true};
  std::optional<uint32_t> first;
  for (const auto& [id, hero] : heroes)
    if (hero.player_selectable && !hero.disabled && (!first || hero_name_is_less(hero.name, heroes.at(*first).name)))
      first = id;
  return {first};
}

void start_hideout_scene_load(HideoutState& hideout, const HideoutSceneInputs& in,
                              const Sender<BackendCommand>& commands) {
  if (in.held_back) return;

  ShowcaseState& showcase = hideout.showcase;
  if (!showcase.showcase_scene_started && !in.game_dir)
    showcase.showcase_load_error = AssetFailure{AssetFailureCause::NoGameFolder, "No Deadlock folder is set"};
  if (!showcase.showcase_scene_started && in.game_dir) {
    showcase.showcase_scene_started = true;
    showcase.showcase_stage_loading = true;
    showcase.showcase_load_error.reset();
    (void)commands.send(BackendCommand(commands::ExtractShowcaseMap{*in.game_dir, in.s2v_cli_location,
                                                                    in.blender_location, default_stage_preset()}));
  }

  if (!in.hero_assets) return;
  const std::optional<uint32_t> hero =
      showcase_hero(hideout.hideout_hero, in.favorite_hero, in.favorite_known, *in.hero_assets, true).id;
  if (!hero || showcase.requested_studio_hero == hero) return;
  const auto asset = in.hero_assets->find(*hero);
  if (asset == in.hero_assets->end()) return;
  showcase.requested_studio_hero = *hero;
  showcase.studio_hero_loading = true;
  (void)commands.send(BackendCommand(commands::ExtractStudioHero{asset->second, in.game_dir, in.s2v_cli_location}));
}

void restart_hideout_scene(HideoutState& hideout) {
  hideout.showcase.showcase_scene_started = false;
  hideout.showcase.requested_studio_hero.reset();
}

void apply_result(HideoutState& hideout, studio_events::ShowcaseSceneReady& event) {
  hideout.showcase.showcase_stage_loading = false;
  hideout.showcase.showcase_stage_loaded = true;
  if (hideout.showcase.viewport) deposit_stage(*hideout.showcase.viewport, std::move(event.scene));
}

void apply_result(HideoutState& hideout, studio_events::ShowcaseSceneFailed& event) {
  hideout.showcase.showcase_scene_started = false;
  hideout.showcase.showcase_stage_loading = false;
  hideout.showcase.showcase_load_error = std::move(event.failure);
}

void apply_result(HideoutState& hideout, studio_events::StudioHeroReady& event, std::chrono::steady_clock::time_point now) {
  install_studio_hero(hideout.showcase, event.hero_id, std::move(event.hero), now);
}

void apply_result(HideoutState& hideout, studio_events::StudioHeroFailed& event) {
  apply_studio_hero_failure(hideout.showcase, std::move(event.failure));
}

}  // namespace vv
