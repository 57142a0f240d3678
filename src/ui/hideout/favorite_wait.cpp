/*
 * Moves the favourite-hero wait on by one look per call, with favorite_wait_since as the start
 * time kept between calls.
 */
#include "src/ui/hideout/favorite_wait.h"

#include "src/ui/hideout/history_rows.h"

namespace vv {

FavoriteWaitStep step_favorite_wait(HistoryState& history, HideoutState& hideout,
                                    std::chrono::steady_clock::time_point now) {
  if (history.favorite_known) {
    history.favorite_wait_since.reset();
    return {};
  }
  if (!history.favorite_wait_since) history.favorite_wait_since = now;
  const auto waited = now - *history.favorite_wait_since;
  // A wait begun 1 s ago returns 3 s more; at exactly 4 s it expires.
  if (waited < kFavoriteHeroWait) return {false, kFavoriteHeroWait - waited};
  history.favorite_known = true;
  history.favorite_wait_since.reset();
  bump_history(hideout);
  return {true, std::nullopt};
}

}  // namespace vv
