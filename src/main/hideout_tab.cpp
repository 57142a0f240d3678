#include "src/main/hideout_tab.h"

#include <fmt/format.h>
#include <imgui.h>

#include <ctime>

#include "src/core/text.h"
#include "src/main/frame.h"
#include "src/main/match_transitions.h"
#include "src/main/pump_seams.h"
#include "src/main/replays_links.h"
#include "src/net/endpoints.h"
#include "src/ui/idle_view/idle_view.h"
#include "src/ui/shell/shell_logic.h"

namespace vv {
namespace {

namespace act = history_tab_actions;

// The first Steam id of individual accounts; a profile's id is this plus its account id.
constexpr uint64_t kIndividualSteamIdBase = 76561197960265728ull;

LiveMatchPanelMaps panel_maps(const AppState& state) {
  return {state.hero_assets, state.item_assets, state.roster_player_stats, state.textures};
}

void apply_panel_status(AppState& state, const LivePanelResult& result) {
  if (result.status_message) state.status_message = *result.status_message;
}

// A pointer-moved or press event this frame with the pointer inside the rectangle (edges included).
bool pointer_active_inside(const LiveStatusRequest& r) {
  const ImGuiIO& io = ImGui::GetIO();
  const bool moved = io.MouseDelta.x != 0.0f || io.MouseDelta.y != 0.0f;
  bool pressed = false;
  for (int b = 0; b < ImGuiMouseButton_COUNT; ++b) pressed = pressed || ImGui::IsMouseClicked(b);
  if (!moved && !pressed) return false;
  const ImVec2 p = io.MousePos;
  return p.x >= r.x && p.x <= r.x + r.w && p.y >= r.y && p.y <= r.y + r.h;
}

void draw_held_panel(AppState& state, platform::GuiContext& gui, std::chrono::steady_clock::time_point now,
                     const LiveStatusRequest& rect) {
  gui.request_repaint_after(std::chrono::seconds(1));
  const bool active = pointer_active_inside(rect);
  const auto& held = *state.post_match_view;
  const int64_t elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - held.stored_at).count();
  const int64_t hold = held.hold.count();
  const uint64_t remaining = elapsed >= hold ? 0 : static_cast<uint64_t>(hold - elapsed);
  const LivePanelResult result = draw_live_match_panel(gui, held.state, held.summary, panel_maps(state),
                                                       LiveMatchPanelMode::Held, remaining);
  apply_panel_status(state, result);
  if (result.return_requested) {
    drop_post_match_view(state, now);
  } else if (active && state.post_match_view) {
    state.post_match_view->stored_at = now;
  }
}

void sync_all(AppState& state) {
  state.replays.download_errors.clear();
  scan_replay_library(state);
  if (state.profile.account_id == 0) {
    state.history_revision = bump_revision(state.history_revision);
    return;
  }
  state.profile.loading = true;
  // Rows without details are asked for again.
  std::erase_if(state.requested_history_rows, [&](uint64_t id) {
    return !state.match_items.contains(id) && !state.match_row_extras.contains(id);
  });
  state.status_message = StatusLine{1, "Syncing match history & replays..."};
  state.history_revision = bump_revision(state.history_revision);
  state.backend.send(commands::SyncMatchHistory{state.profile.persona_name, state.profile.account_id});
}

void sync_match_now(AppState& state, uint64_t match_id, std::chrono::steady_clock::time_point now) {
  if (auto it = state.pending_checks.find(match_id); it != state.pending_checks.end() && !it->second.finished_at)
    return;  // in flight
  state.pending_checks[match_id] = MatchSyncRequest{now, std::nullopt, MatchSyncStatus::TryingToSync};
  state.backend.send(commands::ResolvePendingMatch{state.profile.persona_name, match_id, state.profile.account_id});
}

void open_steam_profile(AppState& state, uint32_t account_id, const platform::UrlLauncher& launcher) {
  if (account_id == 0) return;
  const std::string url = fmt::format("{}/profiles/{}", endpoints::service_base(endpoints::Service::SteamCommunity),
                                      kIndividualSteamIdBase + account_id);
  if (auto opened = ui::open_url_in_browser(url, launcher); !opened)
    state.status_message = StatusLine{0, opened.error()};
}

std::optional<uint32_t> hero_shown(const AppState& state) {
  if (state.history_view.focus_hero_set) return state.history_view.focus_hero_id;
  return std::nullopt;
}

void draw_hideout(AppState& state, platform::GuiContext& gui, std::chrono::steady_clock::time_point now) {
  ui::prune_match_sync_requests(state.pending_checks, now);
  if (!state.pending_checks.empty()) gui.request_repaint_after(std::chrono::milliseconds(80));
  const auto sync = ui::sync_indicators(state.pending_checks, now);
  animate_showcase_hero(state, gui);
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const ui::TabColumns cols = ui::tab_columns(avail.x, avail.y);
  HistoryTabSlot slot;
  const ImVec2 o = ImGui::GetCursorScreenPos();
  ui::ProfileCardInputs profile{state.profile.account_id, state.profile.persona_name,
                                static_cast<uint8_t>(state.settings.active_config_mode), state.mods.bridge_ready};
  const auto shown = hero_shown(state);
  ui::ShowcaseInputs in{state.history_view, profile, state.live_state, state.textures, state.hero_assets, sync,
                        shown, shown && state.profile.favorite_hero_id == shown,
                        static_cast<int64_t>(std::time(nullptr))};
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  ImGui::BeginChild("##hideout_showcase", ImVec2(cols.left, cols.height), ImGuiChildFlags_None,
                    ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  ui::draw_hideout_showcase(gui, cols.left, cols.height, state.showcase, in, state.hero_picker_open, slot);
  ImGui::EndChild();
  ImGui::SetCursorScreenPos(ImVec2(o.x + cols.left, o.y));
  ImGui::BeginChild("##history_column", ImVec2(cols.right, cols.height), ImGuiChildFlags_None,
                    ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar);
  ui::draw_history_column(cols.right, cols.height, state.history_view, state.textures, slot);
  ImGui::EndChild();
  ImGui::PopStyleVar();
  if (slot) run_history_tab_action(state, *slot, now);
}

}  // namespace

void run_history_tab_action(AppState& state, const HistoryTabAction& action, std::chrono::steady_clock::time_point now,
                            const platform::UrlLauncher& launcher) {
  std::visit(
      [&](const auto& a) {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, act::SyncAll>) {
          sync_all(state);
        } else if constexpr (std::is_same_v<A, act::SyncMatchNow>) {
          sync_match_now(state, a.match_id, now);
        } else if constexpr (std::is_same_v<A, act::SelectHero>) {
          select_hero(state, a.hero_id);
        } else if constexpr (std::is_same_v<A, act::OpenSettings>) {
          state.settings_window.open = true;
        } else if constexpr (std::is_same_v<A, act::OpenMatch>) {
          open_match(state, a.match_id);
        } else if constexpr (std::is_same_v<A, act::OpenLobbyBoardEarly>) {
          state.follow_live_match = true;
          state.showcase.showcase_suspended = true;
          state.showcase.showcase_fade = 0.0f;
        } else if constexpr (std::is_same_v<A, act::OpenReplayFile>) {
          run_history_row_action(state, a.match_id, a.path);
        } else if constexpr (std::is_same_v<A, act::DownloadReplay>) {
          replay_library_action(state, {library_actions::DownloadReplay{a.match_id}}, launcher);
          state.history_revision = bump_revision(state.history_revision);
        } else if constexpr (std::is_same_v<A, act::OpenSteamProfile>) {
          open_steam_profile(state, a.account_id, launcher);
        }
      },
      action);
}

void draw_hideout_history_tab(AppState& state, platform::GuiContext& gui, bool live_shown, bool held_shown,
                              std::chrono::steady_clock::time_point now, LiveStatusRequest& out_rect) {
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  out_rect.set(pos.x, pos.y, avail.x, avail.y);
  if (live_shown) {
    apply_panel_status(state, draw_live_match_panel(gui, state.live_state, state.team_summary, panel_maps(state),
                                                    LiveMatchPanelMode::Vada, 0));
    return;
  }
  if (held_shown && state.post_match_view) {
    draw_held_panel(state, gui, now, out_rect);
    return;
  }
  draw_hideout(state, gui, now);
}

}  // namespace vv
