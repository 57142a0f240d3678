#pragma once
// The replays feature's events, as the window routes them: every result with a handler of the
// feature's own (map_results, model_results, replay_open_results) that needs no more than its
// state, the command channel, the asset sources and the clock; and the replay-open results, with
// the window's links and the GUI besides.
#include "src/platform/clock.h"
#include "src/platform/gui_context.h"
#include "src/protocol/channel.h"
#include "src/protocol/commands.h"
#include "src/ui/components/feature_ports.h"
#include "src/ui/replays/map_results.h"
#include "src/ui/replays/model_results.h"
#include "src/ui/replays/replay_open_results.h"
#include "src/ui/replays/replays_state.h"
#include "src/ui/replays/replays_window.h"

namespace vv {

template <class E>
inline constexpr bool is_replays_event_v =
    requires(ReplaysState& replays, E& event) { apply_result(replays, event); } ||
    requires(ReplaysState& replays, const Sender<BackendCommand>& commands, E& event) {
      apply_result(replays, commands, event);
    } ||
    requires(ReplaysState& replays, const ReplayAssetSources& sources, const Sender<BackendCommand>& commands,
             E& event) { apply_result(replays, sources, commands, event); } ||
    requires(ReplaysState& replays, E& event, std::chrono::steady_clock::time_point now) {
      apply_result(replays, event, now);
    };

// Cleared asset caches also ask the window for the Info data and the hideout scene again.
template <class E>
  requires is_replays_event_v<E>
FollowUps handle(ReplaysState& replays, FeaturePorts& ports, const ReplayAssetSources& sources,
                 const platform::Clock& clock, E& event) {
  if constexpr (requires { apply_result(replays, event); }) apply_result(replays, event);
  else if constexpr (requires { apply_result(replays, ports.commands, event); })
    apply_result(replays, ports.commands, event);
  else if constexpr (requires { apply_result(replays, sources, ports.commands, event); })
    apply_result(replays, sources, ports.commands, event);
  else apply_result(replays, event, clock.monotonic());
  return FollowUps{.reload_asset_views = std::is_same_v<E, asset_events::AssetCachesCleared>};
}

// A replay that opened (or failed to). One that became the open replay asks the window to scan
// the library again and move the history rows, then for its map, models and pictures.
template <class E>
inline constexpr bool is_replay_open_event_v = is_one_of_v<E, asset_events::ReplayFailed, asset_events::ReplayLoaded>;
FollowUps handle(ReplaysState& replays, const FeaturePorts& ports, const ReplaysWindow& window,
                 platform::GuiContext& gui, asset_events::ReplayFailed& event);
FollowUps handle(ReplaysState& replays, const FeaturePorts& ports, const ReplaysWindow& window,
                 platform::GuiContext& gui, asset_events::ReplayLoaded& event);

}  // namespace vv
