#pragma once
// The string-table message handlers of the packet dispatcher.
#include "demo/entity/decode_context.h"
#include "demo/entity/string_tables.h"

namespace vv::demo {

DemoResult on_create_string_table(DecodeContext& context, const CsvcMsgCreateStringTable& message);
DemoResult on_update_string_table(DecodeContext& context, const CsvcMsgUpdateStringTable& message);

}  // namespace vv::demo
