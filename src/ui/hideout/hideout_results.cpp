/*
 * Passes each showcase, studio hero and pending-check event to the apply_result overload for its
 * type and returns no follow-ups. The two hero events also call bump_history afterwards.
 */
#include "src/ui/hideout/hideout_results.h"

#include "src/ui/hideout/hideout_scene.h"
#include "src/ui/hideout/history_rows.h"

namespace vv {

FollowUps handle(HideoutState& hideout, FeaturePorts&, const platform::Clock&, studio_events::ShowcaseSceneReady& event) {
  apply_result(hideout, event);
  return {};
}

FollowUps handle(HideoutState& hideout, FeaturePorts&, const platform::Clock&, studio_events::ShowcaseSceneFailed& event) {
  apply_result(hideout, event);
  return {};
}

// The hero chip names the hero on the stage: a hero installed or failed rebuilds the view.
FollowUps handle(HideoutState& hideout, FeaturePorts&, const platform::Clock& clock, studio_events::StudioHeroReady& event) {
  apply_result(hideout, event, clock.monotonic());
  // Follows apply_result, so that the view is rebuilt from the state the answer left.
  bump_history(hideout);
  return {};
}

FollowUps handle(HideoutState& hideout, FeaturePorts&, const platform::Clock&, studio_events::StudioHeroFailed& event) {
  apply_result(hideout, event);
  // Runs even when apply_result drops the failure because a later ask is still out; the view is
  // then rebuilt with the same hero.
  bump_history(hideout);
  return {};
}

FollowUps handle(HideoutState& hideout, FeaturePorts&, const platform::Clock&, backend_events::PendingCheckState& event) {
  apply_result(hideout, event);
  return {};
}

FollowUps handle(HideoutState& hideout, FeaturePorts&, const platform::Clock& clock, backend_events::PendingChecked& event) {
  apply_result(hideout, event, clock.monotonic());
  return {};
}

}  // namespace vv
