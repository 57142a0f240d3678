/*
 * Carries out the tab's share of a widget action on the history and hideout states and the ports.
 * run_history_tab_action picks the branch by the action's type, and its return value tells the
 * caller whether to go on with the action: nullopt ends it here, the action itself passes it on.
 */
#include "src/ui/hideout/tab_actions.h"

#include <fmt/format.h>

#include <string>
#include <type_traits>
#include <variant>

#include "src/core/text.h"
#include "src/net/endpoints.h"
#include "src/protocol/commands.h"
#include "src/steam/steam_id.h"
#include "src/ui/hideout/history_rows.h"
#include "src/ui/shell/shell_logic.h"

namespace vv {
namespace {

namespace act = history_tab_actions;

void sync_all(HistoryState& history, HideoutState& hideout, FeaturePorts& ports) {
  // Account 0 means there is nobody to sync, so no command is sent and no loading flag or status
  // line is put up; only the view is made to rebuild.
  if (history.profile.account_id == 0) {
    bump_history(hideout);
    return;
  }
  history.profile.loading = true;
  // Rows without details are asked for again.
  std::erase_if(hideout.requested_history_rows, [&](uint64_t id) {
    // Either kind of detail is enough: an id with items but no extras stays marked as requested.
    return !hideout.match_items.contains(id) && !hideout.match_row_extras.contains(id);
  });
  ports.status = StatusLine{1, std::string(kSyncingText)};
  bump_history(hideout);
  (void)ports.commands.send(commands::SyncMatchHistory{history.profile.persona_name, history.profile.account_id});
}

void open_steam_profile(FeaturePorts& ports, uint32_t account_id, const platform::UrlLauncher& launcher) {
  if (account_id == 0) return;
  // The profile number is the base plus the account id, so account 25 gives kSteamId64Base + 25.
  const std::string url = fmt::format("{}/profiles/{}", endpoints::service_base(endpoints::Service::SteamCommunity),
                                      kSteamId64Base + account_id);
  if (auto opened = ui::open_url_in_browser(url, launcher); !opened) ports.status = StatusLine{0, opened.error()};
}

}  // namespace

std::optional<HistoryTabAction> run_history_tab_action(HistoryState& history, HideoutState& hideout,
                                                       FeaturePorts& ports, const HistoryTabAction& action,
                                                       std::chrono::steady_clock::time_point now,
                                                       const platform::UrlLauncher& launcher) {
  return std::visit(
      [&](const auto& a) -> std::optional<HistoryTabAction> {
        using A = std::decay_t<decltype(a)>;
        // The test has to be if constexpr, because the branches read members, such as match_id,
        // that other action types lack.
        if constexpr (std::is_same_v<A, act::SyncAll>) {
          sync_all(history, hideout, ports);
        } else if constexpr (std::is_same_v<A, act::SyncMatchNow>) {
          sync_match_now(hideout, history.profile, a.match_id, now, ports.commands);
          return std::nullopt;
        } else if constexpr (std::is_same_v<A, act::OpenLobbyBoardEarly>) {
          // animate_showcase_hero returns early while suspended, so the fade waits at 0 and runs
          // in full once the suspension is lifted.
          hideout.showcase.showcase_suspended = true;
          hideout.showcase.showcase_fade = 0.0f;
        } else if constexpr (std::is_same_v<A, act::DownloadReplay>) {
          bump_history(hideout);
        } else if constexpr (std::is_same_v<A, act::OpenSteamProfile>) {
          open_steam_profile(ports, a.account_id, launcher);
          return std::nullopt;
        }
        // Reached by the branches that do not return and by the types without a branch, such as
        // SelectHero and OpenSettings.
        return action;
      },
      action);
}

}  // namespace vv
