#include "src/main/hideout_tab.h"

#include <fmt/format.h>

#include "src/core/text.h"
#include "src/main/view_transitions.h"
#include "src/main/replays_links.h"
#include "src/net/endpoints.h"
#include "src/main/top_bar.h"
#include "src/ui/hideout/hideout_scene.h"
#include "src/ui/hideout/hideout_tab.h"
#include "src/ui/hideout/history_rows.h"
#include "src/ui/hideout/showcase_rules.h"
#include "src/ui/shell/shell_logic.h"

namespace vv {
namespace {

namespace act = history_tab_actions;

// The first Steam id of individual accounts; a profile's id is this plus its account id.
constexpr uint64_t kIndividualSteamIdBase = 76561197960265728ull;

void sync_all(AppState& state) {
  state.replays.view.download_errors.clear();
  scan_replay_library(state);
  if (state.history.profile.account_id == 0) {
    state.hideout.history_revision = bump_revision(state.hideout.history_revision);
    return;
  }
  state.history.profile.loading = true;
  // Rows without details are asked for again.
  std::erase_if(state.hideout.requested_history_rows, [&](uint64_t id) {
    return !state.hideout.match_items.contains(id) && !state.hideout.match_row_extras.contains(id);
  });
  state.status_message = StatusLine{1, "Syncing match history & replays..."};
  state.hideout.history_revision = bump_revision(state.hideout.history_revision);
  state.backend.send(commands::SyncMatchHistory{state.history.profile.persona_name, state.history.profile.account_id});
}

void open_steam_profile(AppState& state, uint32_t account_id, const platform::UrlLauncher& launcher) {
  if (account_id == 0) return;
  const std::string url = fmt::format("{}/profiles/{}", endpoints::service_base(endpoints::Service::SteamCommunity),
                                      kIndividualSteamIdBase + account_id);
  if (auto opened = ui::open_url_in_browser(url, launcher); !opened)
    state.status_message = StatusLine{0, opened.error()};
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
          sync_match_now(state.hideout, state.history.profile, a.match_id, now, state.backend.command_sender);
        } else if constexpr (std::is_same_v<A, act::SelectHero>) {
          select_hero(state, a.hero_id);
        } else if constexpr (std::is_same_v<A, act::OpenSettings>) {
          state.settings_window.open = true;
          if (a.page) state.settings_window.page = *a.page;
        } else if constexpr (std::is_same_v<A, act::OpenMatch>) {
          open_match(state, a.match_id);
        } else if constexpr (std::is_same_v<A, act::OpenLobbyBoardEarly>) {
          state.live_match.follow_live_match = true;
          state.hideout.showcase.showcase_suspended = true;
          state.hideout.showcase.showcase_fade = 0.0f;
        } else if constexpr (std::is_same_v<A, act::OpenReplayFile>) {
          run_history_row_action(state, a.match_id, a.path);
        } else if constexpr (std::is_same_v<A, act::DownloadReplay>) {
          replay_library_action(state, {library_actions::DownloadReplay{a.match_id}}, launcher);
          state.hideout.history_revision = bump_revision(state.hideout.history_revision);
        } else if constexpr (std::is_same_v<A, act::OpenSteamProfile>) {
          open_steam_profile(state, a.account_id, launcher);
        }
      },
      action);
}

void animate_showcase_hero(AppState& state, platform::GuiContext& gui) {
  vv::animate_showcase_hero(state.hideout.showcase, gui, state.clock->monotonic());
}

void draw_hideout_history_tab(AppState& state, platform::GuiContext& gui, bool live_shown, bool held_shown,
                              std::chrono::steady_clock::time_point now, LiveStatusRequest& out_rect) {
  const HideoutTabInputs in{state.history.profile,
                            static_cast<uint8_t>(state.settings.active_config_mode),
                            state.mods.bridge_ready,
                            state.images.textures,
                            state.catalog.hero_assets,
                            state.catalog.item_assets,
                            now,
                            state.clock->monotonic(),
                            state.settings.deadlock_dir.has_value(),
                            state.tools.s2v_cli_location.has_value(),
                            opened_match_replay(state)};
  const HideoutTabResult result =
      draw_hideout_history_tab(state.hideout, state.live_match, in, gui, live_shown, held_shown, out_rect);
  if (result.status_message) state.status_message = *result.status_message;
  if (result.leave_held_match) drop_post_match_view(state, now);
  if (result.action) run_history_tab_action(state, *result.action, now);
}

}  // namespace vv
