/*
 * Forwards its arguments unchanged to the short_updates template with the bool parameter fixed to
 * false, so result and errors are the template's own.
 */
#include "demo/entity/short_updates.h"

namespace vv::demo::short_path {

ShortRun short_updates_plain(EntityTable& table, FieldPlan* plans, BitReader& reader, MessageContext& ctx,
                             uint64_t max_paths, int32_t n, int32_t updated_entries, int64_t index, DemoResult& error) {
  return short_updates<false>(table, plans, reader, ctx, max_paths, n, updated_entries, index, error);
}

}  // namespace vv::demo::short_path
