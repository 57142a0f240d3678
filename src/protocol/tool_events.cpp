/*
 * Instantiates the tools channel's event box, the definition that the header's extern template
 * declaration relies on.
 */
#include "src/protocol/tool_events.h"

#include "src/protocol/event_box_members.h"

namespace vv {

template struct detail::EventBox<tool_events::Variant>;

}  // namespace vv
