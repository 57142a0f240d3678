/*
 * Instantiates the studio channel's event box, the definition that the header's extern template
 * declaration relies on.
 */
#include "src/protocol/studio_events.h"

#include "src/protocol/event_box_members.h"

namespace vv {

// Two alternatives hold a unique_ptr, so the box's copy members drop out: a StudioEvent can only
// be moved.
template struct detail::EventBox<studio_events::Variant>;

}  // namespace vv
