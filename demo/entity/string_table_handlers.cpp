/*
 * Applies string-table create and update messages to the tables held in the context. The bool from
 * either call says whether the baseline table was touched, and only then are the instance
 * baselines refreshed; a failed decode returns before that.
 */
#include "demo/entity/string_table_handlers.h"

#include "demo/entity/entities.h"

namespace vv::demo {

DemoResult on_create_string_table(DecodeContext& context, const CsvcMsgCreateStringTable& message) {
  // A message without a name is never recorded.
  const bool record = message.name && *message.name == kRecordedChangesTable;
  auto r = create_string_table(context.entity_state.string_tables, message, context.limits, record);
  if (!r) return demo_fail(std::move(r.error()));
  if (*r) refresh_instance_baselines(context.entity_state.string_tables);
  return {};
}

DemoResult on_update_string_table(DecodeContext& context, const CsvcMsgUpdateStringTable& message) {
  auto r = update_string_table(context.entity_state.string_tables, message, context.limits);
  if (!r) return demo_fail(std::move(r.error()));
  if (*r) refresh_instance_baselines(context.entity_state.string_tables);
  return {};
}

}  // namespace vv::demo
