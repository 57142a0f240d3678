#pragma once
// How long the hideout waits for the profile's favourite hero: when the profile has not
// answered within a few seconds, the favourite counts as not known and the showcase shows its
// default hero; the favourite replaces it when the profile comes.
#include <chrono>
#include <optional>

#include "src/ui/hideout/hideout_state.h"
#include "src/ui/hideout/history_state.h"

namespace vv {

inline constexpr auto kFavoriteHeroWait = std::chrono::seconds(4);

struct FavoriteWaitStep {
  bool expired = false;  // the wait ran out now: favorite_known was set
  std::optional<std::chrono::steady_clock::duration> look_again_in;  // while it runs
  bool operator==(const FavoriteWaitStep&) const = default;
};
// One frame's look at the wait, which starts the first time the favourite is seen unknown. When
// it runs out the hideout's rows are built again, so that its hero card names the default hero.
FavoriteWaitStep step_favorite_wait(HistoryState& history, HideoutState& hideout,
                                    std::chrono::steady_clock::time_point now);

}  // namespace vv
