#pragma once
// The Info tab's result of the backend, applied to its state by the result pump.
#include "src/protocol/backend_events.h"
#include "src/ui/info/info_state.h"

namespace vv {

// The Info tab's two tables replaced whole; the portraits are asked for again. Filters, order,
// boon level, spirit power, hidden columns and expanded rows stay.
void apply_result(InfoState& info, backend_events::HeroInfo& event);

}  // namespace vv
