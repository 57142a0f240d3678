/*
 * Supplies the instantiation that the header's extern template declaration promises.
 */
#include "src/protocol/backend_events.h"

#include "src/protocol/event_box_members.h"

namespace vv {

template struct detail::EventBox<backend_events::Variant>;

}  // namespace vv
