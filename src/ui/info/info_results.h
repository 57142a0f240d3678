#pragma once
// The Info tab's result of the backend, applied to its state by the result pump.
#include "src/protocol/backend_events.h"
#include "src/ui/components/feature_ports.h"
#include "src/ui/info/info_state.h"

namespace vv {

// The Info tab's two tables replaced whole; the portraits are asked for again. Filters, order,
// boon level, spirit power, hidden columns and expanded rows stay.
void apply_result(InfoState& info, backend_events::HeroInfo& event);

// The Info tab's events, as the window routes them.
template <class E>
inline constexpr bool is_info_event_v = is_one_of_v<E, backend_events::HeroInfo>;
FollowUps handle(InfoState& info, FeaturePorts& ports, backend_events::HeroInfo& event);

}  // namespace vv
