#pragma once
// The hideout's events, as the window routes them: the showcase scene, the studio hero and the
// awaited-match checks of the history rows.
#include "src/platform/clock.h"
#include "src/protocol/backend_events.h"
#include "src/protocol/studio_events.h"
#include "src/ui/components/feature_ports.h"
#include "src/ui/hideout/hideout_state.h"

namespace vv {

template <class E>
inline constexpr bool is_hideout_event_v =
    is_one_of_v<E, studio_events::ShowcaseSceneReady, studio_events::ShowcaseSceneFailed,
                studio_events::StudioHeroReady, studio_events::StudioHeroFailed, backend_events::PendingCheckState,
                backend_events::PendingChecked>;

// A loaded hero and a finished check are stamped with `clock`'s monotonic time.
FollowUps handle(HideoutState& hideout, FeaturePorts& ports, const platform::Clock& clock,
                 studio_events::ShowcaseSceneReady& event);
FollowUps handle(HideoutState& hideout, FeaturePorts& ports, const platform::Clock& clock,
                 studio_events::ShowcaseSceneFailed& event);
FollowUps handle(HideoutState& hideout, FeaturePorts& ports, const platform::Clock& clock,
                 studio_events::StudioHeroReady& event);
FollowUps handle(HideoutState& hideout, FeaturePorts& ports, const platform::Clock& clock,
                 studio_events::StudioHeroFailed& event);
FollowUps handle(HideoutState& hideout, FeaturePorts& ports, const platform::Clock& clock,
                 backend_events::PendingCheckState& event);
FollowUps handle(HideoutState& hideout, FeaturePorts& ports, const platform::Clock& clock,
                 backend_events::PendingChecked& event);

}  // namespace vv
