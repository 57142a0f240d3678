#include "src/main/top_bar.h"

#include <fmt/format.h>

#include "src/config_manager/launch_args.h"
#include "src/core/text.h"
#include "src/main/match_transitions.h"
#include "src/main/pump_seams.h"
#include "src/main/replays_links.h"
#include "src/main/result_pump.h"
#include "src/main/texture_cache.h"
#include "src/net/endpoints.h"
#include "src/platform/spawn.h"
#include "src/steam/steam.h"
#include "src/ui/shell/shell_logic.h"
#include "src/ui/shell/top_bar_view.h"

namespace vv {
namespace {

const char* config_label(ConfigMode m) {
  switch (m) {
    case ConfigMode::Default: return "DEFAULT";
    case ConfigMode::Competitive: return "COMPETITIVE";
    default: return "STATS";
  }
}

}  // namespace

uint8_t phase_byte(const LogWatcherState& live) { return static_cast<uint8_t>(live.phase); }

bool match_view_shown(const AppState& state) {
  if (state.active_view != kViewHideoutHistory) return false;
  return ui::live_match_followed(phase_byte(state.live_state), state.live_view_dismissed, state.follow_live_match) ||
         state.post_match_view.has_value();
}

std::string match_button_hover_text(const AppState& state, ui::PillKind kind) {
  return ui::match_button_hover_text(state.match_id_input, kind);
}

static void suspend_showcase(AppState& state) {
  state.showcase.showcase_suspended = true;
  state.showcase.showcase_fade = 0.0f;
}

bool match_click_action(AppState& state) {
  if (!trim_white_space(state.match_id_input).empty()) return true;
  if (match_view_shown(state)) {
    return_to_hideout(state);
    return false;
  }
  state.active_view = kViewHideoutHistory;
  const uint8_t phase = phase_byte(state.live_state);
  if (phase == ui::kPhasePreMatch) {
    state.follow_live_match = true;
    suspend_showcase(state);
  } else if (phase == ui::kPhaseInMatch) {
    state.live_view_dismissed = false;
    suspend_showcase(state);
  } else if (state.post_match_view) {
    // The post-match view stays as it is.
  } else if (state.settings.deadlock_dir) {
    const auto log = std::filesystem::path(*state.settings.deadlock_dir) / "game" / "citadel" / "console.log";
    state.backend.send(commands::RefreshLiveView{log});
  } else if (!state.recent_rosters.empty() && state.recent_rosters.front().match_id) {
    open_match(state, *state.recent_rosters.front().match_id);
  }
  return false;
}

void lookup_match_id(AppState& state) {
  const auto entry = ui::parse_match_id_entry(state.match_id_input);
  if (entry.empty) return;
  if (!entry.id) {
    state.status_message = {0, "Enter a valid numeric Match ID (e.g. 143414938)."};
    return;
  }
  state.active_view = kViewHideoutHistory;
  state.post_match_view.reset();
  state.live_view_dismissed = false;
  state.roster_stats_requested.clear();
  state.pending_lookup_match_id = *entry.id;
  LogWatcherState fresh = default_log_watcher_state();
  fresh.current_match_id = *entry.id;
  fresh.status_text = "LOOKUP";
  fresh.game_running = state.live_state.game_running;
  fresh.missing_condebug = state.live_state.missing_condebug;
  fresh.opened_match_flag = true;
  fresh.match_result_known = false;
  fresh.phase = LivePhase::InMatch;
  state.live_state = std::move(fresh);
  suspend_showcase(state);
  state.live_revision = bump_revision(state.live_revision);
  state.backend.send(commands::LookupMatch{*entry.id, state.account_id});
}

GameLaunchPorts system_game_launch_ports() {
  GameLaunchPorts p;
  p.steam_root = [] { return find_steam_root(); };
  p.spawn = [](const std::filesystem::path& program, const std::vector<std::string>& args) {
    return platform::spawn_detached(program, args, false);
  };
  p.uri_launcher = &platform::system_url_launcher();
  return p;
}

void launch_game(AppState& state, const GameLaunchPorts& ports) {
  const auto& s = state.settings;
  const std::string args_text = effective_launch_args(s.active_config_mode == ConfigMode::Competitive,
                                                      s.launch_extra_args);
  const auto list = ui::launch_argument_list(args_text);
  const std::string ok_text =
      fmt::format("Launching Deadlock ({}) with args: {}", config_label(s.active_config_mode), args_text);
  if (auto root = ports.steam_root ? ports.steam_root() : std::nullopt) {
    const auto client = *root / "steam.sh";
    std::error_code ec;
    if (std::filesystem::is_regular_file(client, ec)) {
      if (auto st = ports.spawn(client, list); st)
        state.status_message = {1, ok_text};
      else
        state.status_message = {0, fmt::format("Failed launching Steam '{}': {}", client.string(), st.error())};
      return;
    }
  }
  const std::string uri = ui::steam_launch_uri(list);
  Status st = ports.uri_launcher ? ports.uri_launcher->open(uri) : fail("no URI handler");
  if (st)
    state.status_message = {1, ok_text};
  else
    state.status_message = {0, fmt::format("Failed to invoke Steam URI '{}': {}", uri, st.error())};
}

void click_update(AppState& state, const platform::UrlLauncher& launcher, const platform::Environment& env) {
  if (!state.available_update) return;
  const Status st = ui::open_update_page(state.available_update->url,
                                         endpoints::service_base(endpoints::Service::DownloadPage, env),
                                         endpoints::service_base(endpoints::Service::UpdateFeed, env), launcher);
  if (!st) state.status_message = {0, st.error()};
}

void click_tab(AppState& state, uint8_t view) {
  const auto e = ui::tab_click_effects(state.active_view, view, !state.failed_images.empty(),
                                       state.replays.library_scanned,
                                       state.showcase.showcase_stage_loaded || state.showcase.showcase_stage_loading);
  if (e.save_bookmarks_and_stop) save_replay_bookmarks(state);
  if (e.return_to_hideout) return_to_hideout(state);
  if (view == 2) {
    if (e.new_view) state.active_view = *e.new_view;
    if (e.clear_failed_images) state.failed_images.clear();
    if (e.scan_library) scan_replay_library(state);
    if (e.request_map_bake) request_map_bake(state);
    if (e.request_missing_images) request_missing_images(state);
    return;
  }
  if (e.new_view) state.active_view = *e.new_view;
  if (e.request_builds_load) request_builds_load(state, false);
  if (e.start_hideout_scene) start_hideout_scene_load(state);
}

void draw_tab_strip(AppState& state, platform::GuiContext&) {
  const auto kind = ui::match_pill_kind(state.live_state.opened_match_flag, phase_byte(state.live_state),
                                        state.live_state.match_result_known, state.post_match_view.has_value(),
                                        state.live_state.last_ended_match_id.has_value(), !state.recent_rosters.empty());
  ui::TopBarView view{state.textures,
                      state.active_view,
                      state.match_id_input,
                      state.pending_lookup_match_id.has_value(),
                      kind,
                      match_view_shown(state),
                      state.live_state.missing_condebug,
                      state.available_update,
                      state.settings.skipped_update_version};
  const ui::TopBarClicks clicks = ui::draw_top_bar_strip(view);
  if (clicks.launch) launch_game(state, system_game_launch_ports());
  bool submitted = clicks.match_submitted;
  if (clicks.match_button) submitted = match_click_action(state) || submitted;
  if (submitted) lookup_match_id(state);
  if (clicks.condebug_copied)
    state.status_message = {1, "Copied -condebug to clipboard \u2014 add to Steam Launch Options."};
  if (clicks.update) click_update(state, platform::system_url_launcher());
  if (clicks.tab) click_tab(state, *clicks.tab);
}

}  // namespace vv
