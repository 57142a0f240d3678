/*
 * Compiles the asset event box's members here, once, for all includers.
 */
#include "src/protocol/asset_events.h"

#include "src/protocol/event_box_members.h"

namespace vv {

template struct detail::EventBox<asset_events::Variant>;

}  // namespace vv
