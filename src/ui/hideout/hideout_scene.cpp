/*
 * Asks the backend for the showcase stage and hero model, applies the answers to ShowcaseState,
 * and works out what the card over the stage says and where it goes. start_hideout_scene_load
 * sends the asks and counts the answers due; each apply_result lowers its count, and a failure
 * takes effect only when no later ask is out. The recheck, restart and room-watch functions send
 * nothing: they clear request marks or errors, and the next start does the asking.
 */
#include "src/ui/hideout/hideout_scene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "src/replays/acquisition/history_view.h"

#include "src/studio/stage_presets.h"
#include "src/ui/hideout/showcase_rules.h"

namespace vv {

ShowcaseHero showcase_hero(std::optional<uint32_t> chosen, std::optional<uint32_t> favorite, bool favorite_known,
                           const std::map<uint32_t, HeroAsset>& heroes, bool hero_list_answered) {
  // With no list to check against, the id passes unchecked. A list that was answered but is empty
  // is final, so awaited is then false.
  if (heroes.empty()) return {chosen ? chosen : favorite, !hero_list_answered};
  if (chosen) return {chosen};
  if (favorite && heroes.contains(*favorite)) return {favorite};
  // Only an unknown favourite is waited for; a known id that the list lacks goes on to the first
  // hero.
  if (!favorite && !favorite_known) return {std::nullopt, true};
  std::optional<uint32_t> first;
  // first holds an id taken from this same map, so heroes.at finds it.
  for (const auto& [id, hero] : heroes)
    if (hero.player_selectable && !hero.disabled && (!first || hero_name_is_less(hero.name, heroes.at(*first).name)))
      first = id;
  return {first};
}

void start_hideout_scene_load(HideoutState& hideout, const HideoutSceneInputs& in,
                              const Sender<BackendCommand>& commands) {
  if (in.held_back) return;

  ShowcaseState& showcase = hideout.showcase;
  // Must come before the two tests below: the restart clears showcase_scene_started, so this same
  // call asks with the new folder, or records NoGameFolder when the folder was unset.
  if (showcase.showcase_scene_started && showcase.stage_game_dir != in.game_dir) restart_hideout_scene(hideout);
  if (!showcase.showcase_scene_started && !in.game_dir)
    showcase.showcase_load_error = AssetFailure{AssetFailureCause::NoGameFolder, "No Deadlock folder is set"};
  if (!showcase.showcase_scene_started && in.game_dir) {
    showcase.showcase_scene_started = true;
    showcase.showcase_stage_loading = true;
    showcase.showcase_load_error.reset();
    showcase.stage_game_dir = in.game_dir;
    showcase.stage_asked_at = in.now;
    // A folder change can send a second ask before the first is answered, so the asks are counted
    // and not just flagged.
    ++showcase.stage_answers_due;
    (void)commands.send(BackendCommand(commands::ExtractShowcaseMap{
        *in.game_dir, in.s2v_cli_location, in.blender_location, default_stage_preset(),
        showcase.showcase_stage_loaded ? showcase.stage_chunk : std::nullopt}));
  }

  if (!in.hero_assets) return;
  // The final true affects only awaited, which is not read here.
  const std::optional<uint32_t> hero =
      showcase_hero(hideout.hideout_hero, in.favorite_hero, in.favorite_known, *in.hero_assets, true).id;
  if (!hero || showcase.requested_studio_hero == hero) return;
  const auto asset = in.hero_assets->find(*hero);
  // Returns before any mark is set, so a later call whose list has this hero still asks for it.
  if (asset == in.hero_assets->end()) return;
  showcase.requested_studio_hero = *hero;
  showcase.studio_hero_loading = true;
  showcase.hero_asked_at = in.now;
  ++showcase.hero_answers_due;
  // The model file goes along only when this very hero is on show, since an answer without a model
  // means that the hero shown stays.
  const bool shown = showcase.studio_hero_model && showcase.loaded_studio_hero == hero;
  (void)commands.send(BackendCommand(commands::ExtractStudioHero{asset->second, in.game_dir, in.s2v_cli_location,
                                                                 shown ? showcase.hero_model_file : std::nullopt}));
}

void recheck_hideout_scene(HideoutState& hideout) {
  ShowcaseState& s = hideout.showcase;
  // Unlike restart_hideout_scene, this keeps stage_chunk and hero_model_file, so the next asks
  // carry them.
  if (s.showcase_scene_started && s.showcase_stage_loaded && !s.showcase_stage_loading) s.showcase_scene_started = false;
  // When the two ids differ, another hero than the one shown was asked for, and its request mark
  // stays.
  if (s.studio_hero_model && !s.studio_hero_loading && s.requested_studio_hero == s.loaded_studio_hero)
    s.requested_studio_hero.reset();
}

RoomLook retry_stage_when_room_returns(HideoutState& hideout, std::chrono::steady_clock::time_point now,
                                       const FreeRoom& free_room) {
  ShowcaseState& s = hideout.showcase;
  RoomLook look =
      look_for_room(s.stage_room, s.showcase_load_error, s.showcase_stage_loading || s.showcase_scene_started, now,
                    free_room);
  // Clearing the error is enough here, because a failed stage has already lowered
  // showcase_scene_started. The hero's request mark outlives its failure and has to be reset
  // below.
  if (look.returned) s.showcase_load_error.reset();
  const RoomLook hero = look_for_room(s.hero_room, s.studio_hero_error, s.studio_hero_loading, now, free_room);
  if (hero.returned) {
    s.studio_hero_error.reset();
    s.requested_studio_hero.reset();
  }
  look.returned = look.returned || hero.returned;
  if (hero.next && (!look.next || *hero.next < *look.next)) look.next = hero.next;
  return look;
}

void restart_hideout_scene(HideoutState& hideout) {
  // The counts of answers due are left alone: asks already sent are still to be answered, and each
  // answer lowers its count.
  hideout.showcase.showcase_scene_started = false;
  hideout.showcase.requested_studio_hero.reset();
  // What is shown may be made again in place (a rebuild): it is loaded anew.
  hideout.showcase.stage_chunk.reset();
  hideout.showcase.hero_model_file.reset();
}

namespace {

// One answer came; true when no later ask is still out.
bool last_answer(uint32_t& due) {
  // The test keeps an unexpected answer from wrapping the unsigned count. From 2, the first answer
  // leaves 1 and returns false, the second returns true.
  if (due > 0) --due;
  return due == 0;
}

}  // namespace

void apply_result(HideoutState& hideout, studio_events::ShowcaseSceneReady& event) {
  if (last_answer(hideout.showcase.stage_answers_due)) hideout.showcase.showcase_stage_loading = false;
  // Set for an earlier ask's answer too: with two due, the first stage is shown while
  // showcase_stage_loading stays on for the second.
  hideout.showcase.showcase_stage_loaded = true;
  if (!event.scene) return;  // the stage shown stays: it is of the game build now
  if (!event.chunk.empty()) hideout.showcase.stage_chunk = event.chunk;
  if (hideout.showcase.viewport) deposit_stage(*hideout.showcase.viewport, std::move(event.scene));
}

void apply_result(HideoutState& hideout, studio_events::ShowcaseSceneFailed& event) {
  if (!last_answer(hideout.showcase.stage_answers_due)) return;
  hideout.showcase.showcase_scene_started = false;
  hideout.showcase.showcase_stage_loading = false;
  hideout.showcase.showcase_load_error = std::move(event.failure);
}

// The count is lowered but does not decide here: install_studio_hero is given the event's hero id
// and tells whether the model was taken, and only then does hero_model_file change.
void apply_result(HideoutState& hideout, studio_events::StudioHeroReady& event, std::chrono::steady_clock::time_point now) {
  (void)last_answer(hideout.showcase.hero_answers_due);
  ShowcaseState& s = hideout.showcase;
  if (!event.hero) {
    // The hero shown stays: its model is of the game build now.
    if (s.requested_studio_hero == event.hero_id && s.loaded_studio_hero == event.hero_id) {
      // Both ids have to match: an answer for hero 3 while hero 5 is asked for leaves the loading
      // flag on.
      s.studio_hero_loading = false;
      s.studio_hero_error.reset();
    }
    return;
  }
  const std::filesystem::path model = event.model;
  if (install_studio_hero(s, event.hero_id, std::move(event.hero), now))
    s.hero_model_file = model.empty() ? std::nullopt : std::optional(model);
}

void apply_result(HideoutState& hideout, studio_events::StudioHeroFailed& event) {
  if (!last_answer(hideout.showcase.hero_answers_due)) return;  // a later ask is out
  apply_studio_hero_failure(hideout.showcase, std::move(event.failure));
}

// ---- The stage card ----

std::optional<uint32_t> hero_on_stage(const ShowcaseState& s) {
  const bool painted = s.studio_hero_model || s.showcase_stage_loaded || s.paint_always;
  return painted ? s.loaded_studio_hero : std::nullopt;
}

namespace {

// An id that is not in the list, or has an empty name there, still gets a label: 17 becomes "Hero
// 17".
std::string hero_name(const std::map<uint32_t, HeroAsset>& heroes, uint32_t id) {
  const auto it = heroes.find(id);
  return it != heroes.end() && !it->second.name.empty() ? it->second.name : fmt::format("Hero {}", id);
}

bool overlaps(const ui::Region& a, const ui::Region& b) {
  // The comparisons are strict, so boxes that only share an edge do not overlap.
  return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

}  // namespace

std::optional<ui::HideoutStageNotice> hideout_stage_card(bool game_dir_set, const ShowcaseState& s,
                                                         const std::map<uint32_t, HeroAsset>& heroes) {
  const AssetFailure* error = showcase_error_text(s);
  // The tool is not judged here: the answers tell of it (see the header).
  std::optional<ui::HideoutStageNotice> card = ui::hideout_stage_notice(game_dir_set, /*s2v_ready=*/true, error);
  // Addresses are compared, not texts, so a stage failure with the same words is not taken for the
  // hero's.
  const bool hero_failed = card && error && error == (s.studio_hero_error ? &*s.studio_hero_error : nullptr);
  if (!hero_failed || !game_dir_set || !s.requested_studio_hero) return card;
  const uint32_t asked = *s.requested_studio_hero;
  card->title = fmt::format("{} could not be shown", hero_name(heroes, asked));
  // The old body is read into the new string before the assignment, so the cause stays at the end.
  if (const auto shown = hero_on_stage(s); shown && *shown != asked)
    card->body = fmt::format("{} stays in the Hideout. {}", hero_name(heroes, *shown), card->body);
  return card;
}

std::optional<ui::Region> hero_screen_rect(const StudioViewParams& view, const std::array<float, 6>& box,
                                           const ui::Region& area) {
  if (area.width() <= 1 || area.height() <= 1) return std::nullopt;
  const std::array<float, 3> eye = studio_eye(view);
  // The camera's frame: forward to the target, right and up, as the studio's look-at builds it.
  std::array<float, 3> f{view.target[0] - eye[0], view.target[1] - eye[1], view.target[2] - eye[2]};
  const float fl = std::hypot(f[0], f[1], f[2]);
  // With the eye on the target there is no direction to normalise; the test on rl below does the
  // same for a view straight up or down, which has no right vector.
  if (fl < 1e-4f) return std::nullopt;
  for (float& c : f) c /= fl;
  std::array<float, 3> r{-f[2], 0.0f, f[0]};  // forward x (0, 1, 0)
  const float rl = std::hypot(r[0], r[2]);
  if (rl < 1e-4f) return std::nullopt;
  r[0] /= rl, r[2] /= rl;
  const std::array<float, 3> u{r[1] * f[2] - r[2] * f[1], r[2] * f[0] - r[0] * f[2], r[0] * f[1] - r[1] * f[0]};
  // t is half the view's height at distance 1: a 90 degree field of view gives 1, and t times
  // aspect is half the width.
  const float t = std::tan(view.fov_deg * 0.017453292f * 0.5f), aspect = area.width() / area.height();
  // Starts inside out so that corners within the area replace its edges. The result is not
  // clipped: a corner past the right edge moves x1 beyond the area.
  ui::Region out{area.x1, area.y1, area.x0, area.y0};
  for (int i = 0; i < 8; ++i) {
    // The bits of i pick the low or high side of each axis: i = 5 takes max x, min y and max z.
    const std::array<float, 3> p{box[(i & 1) ? 3 : 0], box[(i & 2) ? 4 : 1], box[(i & 4) ? 5 : 2]};
    const std::array<float, 3> d{p[0] - eye[0], p[1] - eye[1], p[2] - eye[2]};
    const float z = d[0] * f[0] + d[1] * f[1] + d[2] * f[2];
    // z is the depth along the view and the divisor below; near zero it would blow the point up,
    // and below zero mirror it.
    if (z < 0.05f) return std::nullopt;
    const float x = (d[0] * r[0] + d[1] * r[1] + d[2] * r[2]) / (z * t * aspect);
    const float y = (d[0] * u[0] + d[1] * u[1] + d[2] * u[2]) / (z * t);
    // x and y run from -1 to 1 across the view, and y is flipped because screen y grows downwards:
    // in an area 200 high, y = 0.5 lands 50 below the top.
    const float sx = area.x0 + (x + 1.0f) * 0.5f * area.width(), sy = area.y0 + (1.0f - y) * 0.5f * area.height();
    out.x0 = std::min(out.x0, sx), out.x1 = std::max(out.x1, sx);
    out.y0 = std::min(out.y0, sy), out.y1 = std::max(out.y1, sy);
  }
  return out;
}

StageCardPlace stage_card_place(const ui::Region& area, std::span<const ui::Region> keep_off,
                                const std::optional<ui::Region>& model, const std::function<float(float)>& height_for) {
  constexpr float kMaxWidth = 340, kMinWidth = 150, kGap = 10, kCompact = 24;
  const float cx = (area.x0 + area.x1) / 2, cy = (area.y0 + area.y1) / 2;
  if (!model) {
    // An area 300 wide gives 276, one 1000 wide gives 340, and one 100 wide gets the floor of 160.
    const float w = std::min(kMaxWidth, std::max(area.width() - 24, 160.0f));
    return {{cx - w / 2, cy - 34, cx + w / 2, cy - 34 + height_for(w)}, false};
  }
  const ui::Region& m = *model;
  const ui::Region inner{area.x0 + 18, area.y0 + 14, area.x1 - 18, area.y1 - 12};
  // Listed in order of preference. A model reaching past an inner edge leaves a space of negative
  // size, which the width and height tests turn down.
  const ui::Region spaces[] = {
      {inner.x0, inner.y0, inner.x1, m.y0 - kGap},  // above
      {m.x1 + kGap, inner.y0, inner.x1, inner.y1},  // right
      {inner.x0, inner.y0, m.x0 - kGap, inner.y1},  // left
      {inner.x0, m.y1 + kGap, inner.x1, inner.y1},  // below
  };
  const auto free = [&](const ui::Region& box) {
    return std::none_of(keep_off.begin(), keep_off.end(), [&](const ui::Region& k) { return overlaps(box, k); });
  };
  // The first top edge from the space's top, in 4-point steps, where a box of w x h is free,
  // centred on the model across when the space spans it.
  const auto fit = [&](const ui::Region& space, float w, float h) -> std::optional<ui::Region> {
    if (space.width() < w || space.height() < h) return std::nullopt;
    // The width test above keeps the clamp's lower bound from exceeding its upper one. Beside the
    // model, the clamp pushes the box to the space's edge nearest to it.
    const float x = std::clamp((m.x0 + m.x1) / 2 - w / 2, space.x0, space.x1 - w);
    // With h = 60 in a space from 0 to 100, the tops tried are 0, 4 and so on up to 40.
    for (float y = space.y0; y + h <= space.y1; y += 4) {
      const ui::Region box{x, y, x + w, y + h};
      if (free(box)) return box;
    }
    return std::nullopt;
  };
  // The full card is tried in all four spaces before the compact one in any, so a full card below
  // wins over a single line above.
  for (const ui::Region& space : spaces) {
    const float w = std::min(kMaxWidth, space.width());
    if (w < kMinWidth) continue;
    if (auto box = fit(space, w, height_for(w))) return {*box, false};
  }
  for (const ui::Region& space : spaces) {
    const float w = std::min(kMaxWidth, space.width());
    if (w < kMinWidth) continue;
    if (auto box = fit(space, w, kCompact)) return {*box, true};
  }
  const float w = std::min(kMaxWidth, inner.width());
  // This last place is taken without a test against keep_off, so a result is always returned. It
  // reads the last region, so the caller's order matters: the one to sit above goes last.
  const float bottom = keep_off.empty() ? inner.y1 : keep_off.back().y0 - 6;
  return {{inner.x0, bottom - kCompact, inner.x0 + w, bottom}, true};
}

}  // namespace vv
