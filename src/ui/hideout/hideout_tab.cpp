/*
 * Draws one of three bodies into the current ImGui region: the live match panel, a finished match
 * still being held, or the showcase beside the history column. Clicks and messages are not acted
 * on here; they are gathered in a HideoutTabResult for the caller. The two match panels share one
 * path that turns the panel's result into that form, while the hideout's columns share one action
 * slot. Drawing also changes state: pending checks are pruned, the showcase hero is animated, and
 * pointer activity restarts a held match's countdown.
 */
#include "src/ui/hideout/hideout_tab.h"

#include <imgui.h>

#include <ctime>

#include "src/ui/hideout/hideout_scene.h"
#include "src/ui/hideout/hideout_view.h"
#include "src/ui/hideout/showcase_rules.h"

namespace vv {
namespace {

// The result points into `in` (the replay path, the profile), so it must not outlive the inputs.
// The replay pointer is null unless a match is opened, has an id and has a demo.
LiveMatchPanelMaps panel_maps(const LiveMatchState& live, const HideoutTabInputs& in) {
  const bool opened = live.live_state.opened_match_flag && live.live_state.current_match_id && in.opened_match_replay;
  return {in.hero_assets, in.item_assets, live.roster_player_stats, in.textures,
          opened ? &*in.opened_match_replay : nullptr, in.heroes_updating, in.items_updating, &in.profile,
          in.service_waits};
}

void take_panel_status(HideoutTabResult& out, const LivePanelResult& result, const LiveMatchState& live,
                       const HideoutTabInputs& in) {
  if (result.status_message) out.status_message = *result.status_message;
  // Both optionals are dereferenced below, so a watch click without a demo or a match id is
  // dropped.
  if (result.watch_requested && in.opened_match_replay && live.live_state.current_match_id)
    out.action = history_tab_actions::OpenReplayFile{*in.opened_match_replay, *live.live_state.current_match_id};
}

// A pointer-moved or press event this frame with the pointer inside the rectangle (edges included).
bool pointer_active_inside(const LiveStatusRequest& r) {
  const ImGuiIO& io = ImGui::GetIO();
  const bool moved = io.MouseDelta.x != 0.0f || io.MouseDelta.y != 0.0f;
  bool pressed = false;
  for (int b = 0; b < ImGuiMouseButton_COUNT; ++b) pressed = pressed || ImGui::IsMouseClicked(b);
  // A pointer merely resting on the panel does not count, so the hold can still run out beneath
  // it.
  if (!moved && !pressed) return false;
  const ImVec2 p = io.MousePos;
  return p.x >= r.x && p.x <= r.x + r.w && p.y >= r.y && p.y <= r.y + r.h;
}

// Needs live.post_match_view to be set: it is dereferenced without a check.
void draw_held_panel(LiveMatchState& live, const HideoutTabInputs& in, platform::GuiContext& gui,
                     const LiveStatusRequest& rect, HideoutTabResult& out) {
  // The countdown must move on even when no input arrives.
  gui.request_repaint_after(std::chrono::seconds(1));
  const bool active = pointer_active_inside(rect);
  const auto& held = *live.post_match_view;
  const int64_t elapsed = std::chrono::duration_cast<std::chrono::seconds>(in.now - held.stored_at).count();
  const int64_t hold = held.hold.count();
  // Clamped before the unsigned cast: a hold of 10 s gives 7 after 3 s, and 0 after 12 s instead
  // of a huge number.
  const uint64_t remaining = elapsed >= hold ? 0 : static_cast<uint64_t>(hold - elapsed);
  const LivePanelResult result = draw_live_match_panel(gui, held.state, held.summary, panel_maps(live, in),
                                                       LiveMatchPanelMode::Held, remaining);
  take_panel_status(out, result, live, in);
  if (result.return_requested) {
    out.leave_held_match = true;
  } else if (active && live.post_match_view) {
    // Restarts the hold from now; the panel above was already drawn with the old remainder, so the
    // full time shows from the next frame. A return request takes precedence.
    live.post_match_view->stored_at = in.now;
  }
}

std::optional<uint32_t> hero_shown(const HideoutState& hideout) {
  if (hideout.history_view.focus_hero_set) return hideout.history_view.focus_hero_id;
  return std::nullopt;
}

void draw_hideout(HideoutState& hideout, const LiveMatchState& live, const HideoutTabInputs& in,
                  platform::GuiContext& gui, HideoutTabResult& out) {
  // Pruned first, so the repaint request and the indicators below work from the checks that
  // remain.
  ui::prune_match_sync_requests(hideout.pending_checks, in.now);
  if (!hideout.pending_checks.empty()) gui.request_repaint_after(std::chrono::milliseconds(80));
  const auto sync = ui::sync_indicators(hideout.pending_checks, in.now);
  animate_showcase_hero(hideout.showcase, gui, in.showcase_now);
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const ui::TabColumns cols = ui::tab_columns(avail.x, avail.y);
  HistoryTabSlot slot;
  const ImVec2 o = ImGui::GetCursorScreenPos();
  ui::ProfileCardInputs profile{in.profile.account_id, in.profile.persona_name, in.config_mode, in.bridge_ready,
                                in.known, in.config_badge};
  const auto shown = hero_shown(hideout);
  const ShowcaseHero hero = showcase_hero(hideout.hideout_hero, in.profile.favorite_hero_id, in.favorite_known,
                                          in.hero_assets, in.hero_list_answered);
  ui::ShowcaseInputs showcase_in{hideout.history_view,
                                 profile,
                                 live.live_state,
                                 in.textures,
                                 in.hero_assets,
                                 sync,
                                 shown,
                                 shown && in.profile.favorite_hero_id == shown,
                                 static_cast<int64_t>(std::time(nullptr)),
                                 in.game_dir_set,
                                 ui::hideout_hero_notice(hero.awaited, hero.id.has_value(),
                                                         hero.id && in.hero_assets.contains(*hero.id),
                                                         in.hero_assets.empty())};
  // Without spacing the two children meet edge to edge; the pop must come after both.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  ImGui::BeginChild("##hideout_showcase", ImVec2(cols.left, cols.height), ImGuiChildFlags_None,
                    ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  ui::draw_hideout_showcase(gui, cols.left, cols.height, hideout.showcase, showcase_in, hideout.hero_picker_open, slot);
  ImGui::EndChild();
  // EndChild leaves the cursor below the first child, so the second is placed by hand at the same
  // top.
  ImGui::SetCursorScreenPos(ImVec2(o.x + cols.left, o.y));
  ImGui::BeginChild("##history_column", ImVec2(cols.right, cols.height), ImGuiChildFlags_None,
                    ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar);
  // Shares `slot` with the showcase, so an action set here replaces one set there in the same
  // frame.
  ui::draw_history_column(cols.right, cols.height, hideout.history_view, in.known, in.textures, slot,
                          &hideout.items_unlisted);
  if (auto changes = ui::history_card_changes_in(hideout.history_view, in.known)) gui.request_repaint_after(*changes);
  ImGui::EndChild();
  ImGui::PopStyleVar();
  if (slot) out.action = *slot;
}

}  // namespace

HideoutTabResult draw_hideout_history_tab(HideoutState& hideout, LiveMatchState& live, const HideoutTabInputs& in,
                                          platform::GuiContext& gui, bool live_shown, bool held_shown,
                                          LiveStatusRequest& out_rect) {
  HideoutTabResult out;
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  // Set before the branches because the held panel tests pointer activity against it.
  out_rect.set(pos.x, pos.y, avail.x, avail.y);
  if (live_shown) {
    take_panel_status(out,
                      draw_live_match_panel(gui, live.live_state, live.team_summary, panel_maps(live, in),
                                            LiveMatchPanelMode::Vada, 0),
                      live, in);
    return out;
  }
  // The flag alone is not enough: with no held match stored, the hideout is drawn instead.
  if (held_shown && live.post_match_view) {
    draw_held_panel(live, in, gui, out_rect, out);
    return out;
  }
  draw_hideout(hideout, live, in, gui, out);
  return out;
}

}  // namespace vv
