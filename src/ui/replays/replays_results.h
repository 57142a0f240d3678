#pragma once
// The replays feature's events, as the window routes them: every result with a handler of the
// feature's own (map_results, model_results, replay_open_results) that needs no more than its
// state and the command channel. The replay-open results that reach the library, the history and
// the pictures stay the window's.
#include "src/protocol/channel.h"
#include "src/protocol/commands.h"
#include "src/ui/components/feature_ports.h"
#include "src/ui/replays/map_results.h"
#include "src/ui/replays/model_results.h"
#include "src/ui/replays/replay_open_results.h"
#include "src/ui/replays/replays_state.h"

namespace vv {

template <class E>
inline constexpr bool is_replays_event_v =
    requires(ReplaysState& replays, E& event) { apply_result(replays, event); } ||
    requires(ReplaysState& replays, const Sender<BackendCommand>& commands, E& event) {
      apply_result(replays, commands, event);
    };

template <class E>
  requires is_replays_event_v<E>
FollowUps handle(ReplaysState& replays, FeaturePorts& ports, E& event) {
  if constexpr (requires { apply_result(replays, event); }) apply_result(replays, event);
  else apply_result(replays, ports.commands, event);
  return {};
}

}  // namespace vv
