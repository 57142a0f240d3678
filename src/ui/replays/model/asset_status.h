#pragma once
// What the replay viewport says about its 3D data where the map would be: the map bake's step
// while it runs, why the map or a hero model could not be had, and what to do about it.
#include <chrono>
#include <optional>
#include <string>

#include "src/records/asset_failure.h"
#include "src/ui/replays/model/view_state.h"

namespace vv {

struct ViewportAssetCard {
  bool baking = false;  // else a failure
  // Baking: "Building the 3D map" ("Updating the 3D map" while another build's is drawn),
  // "Step {n} of {steps}: {step}", "{elapsed} so far" and the steps done as a fraction.
  std::string title;
  std::string step_text;
  std::string elapsed_text;
  float fraction = 0.0f;
  // A failure: the notice, and whether "Try again" is offered (it retries whatever failed for
  // the open replay: map, models and pictures).
  std::optional<AssetFailureNotice> notice;
  bool offer_retry = false;
};

// The map's failure first, then the bake under way, then the first hero model's failure; none
// when there is nothing to say or the player hid it (a failure until the next failure, the
// bake's card until the next bake). Every card can be hidden.
std::optional<ViewportAssetCard> viewport_asset_card(const ReplayViewState& view,
                                                     std::chrono::steady_clock::time_point now);

}  // namespace vv
