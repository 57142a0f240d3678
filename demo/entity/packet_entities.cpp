/*
 * Walks a packet's entity entries, each an index step and a two-bit type, and applies them to
 * EntityState as leaves, creates or field updates. All the packet entry points end in decode_all,
 * which lets the short path take runs of updates and handles whatever entry that path stops at
 * itself. Entries sit back to back in one bit stream and indexes are relative, so each must be
 * read to its exact end before the next makes sense. The first failure ends the packet, and the
 * entries applied before it stay applied.
 */
#include "demo/entity/packet_entities.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>

#include "demo/entity/decode_try.h"
#include "demo/entity/entity_fields.h"
#include "demo/entity/short_updates.h"

namespace vv::demo {

namespace entity_fields {

// One set per thread, so plans are used without locking. They outlive a packet, which is why each
// plan records the filter its kept values were worked out for.
thread_local std::array<FieldPlan, kPlanEntries> t_plans;

// The plan's kept values worked out for `filter`.
[[gnu::noinline]] void set_plan_filter(FieldPlan& plan, const ClassFilter* filter) {
  plan.filter = filter;
  plan.filter_id = filter ? filter->id : 0;
  plan.short_entry = 0;
  plan.stored = 0;
  // `stored` has one bit per named field, so it has room for eight. With three fields of which the
  // filter drops the middle one, `stored` ends as binary 101 and only the middle `op` carries
  // kNamedFieldDropped beside its decoder kind.
  for (size_t i = 0; i < plan.count; ++i) {
    NamedField& f = plan.named[i];
    const bool kept = !filter || field_admitted(*filter, f.key, *f.field);
    if (kept) plan.stored |= static_cast<uint8_t>(1u << i);
    f.op = static_cast<uint8_t>(uint8_t(f.field->decoder.kind) | (kept ? 0 : kNamedFieldDropped));
  }
}

}  // namespace entity_fields

using namespace entity_fields;

namespace {

// The body of update_entity, inlined into the packet loop (no call frame per update): false
// with `error` set on failure.
[[gnu::always_inline]] inline bool update_one(EntityState& s, uint32_t index, BitReader& r, MessageContext& ctx,
                                              bool checked_only, uint64_t max_paths,
                                              std::vector<FieldPath>& paths, DemoResult& error) {
  auto& slots = s.entities.slots;
  if (index >= slots.size() || !slots[index]) {
    error = demo_fail(DemoError::parse(fmt::format("tried to update non-existent entity #{}", index)));
    return false;
  }
  Entity& e = *slots[index];
  // Must be read before the flag is set below: it decides whether the event says Updated or
  // Entered. If decoding fails later, the entity stays active but gets no change record or event
  // here.
  const bool was_active = e.active;
  e.active = true;
  // The class-id list answers almost every update, with the class's filter entry; names are
  // compared by pointer first.
  const Serializer* ser = nullptr;
  const ClassFilter* filter = nullptr;
  const std::shared_ptr<const Serializer>* owner = nullptr;
  const auto& cs = s.entities.class_serializers;
  // Null when the class id lies past the list or its slot is empty; both cases fall to the lookup
  // by id and name.
  const ClassSerializer* entry = e.class_id < cs.size() && cs[e.class_id] ? &*cs[e.class_id] : nullptr;
  if (entry && entry->network_name == e.class_name && entry->serializer) [[likely]] {
    ser = entry->serializer.get();
    filter = entry->filter;
    owner = &entry->serializer;
  } else {
    auto found = class_serializer(s, e.class_id, e.class_name);
    if (!found) {
      error = demo_fail(std::move(found.error()));
      return false;
    }
    ser = *found;
    filter = class_filter_of(s, e.class_name);
    // `owner` points at the list's own shared_ptr and is passed on only if that holds the very
    // serializer found. Otherwise it stays null.
    if (entry && entry->serializer.get() == ser) owner = &entry->serializer;
  }
  // Decoding comes before the two appends, so an update that fails is not listed as changed.
  if (!decode_fields(e.fields, r, *ser, ctx, checked_only, max_paths, paths, filter, error, owner)) return false;
  s.entities.changed.push_back(index);
  s.entities.events.push_back(EntityEvent{e.class_name.get(), e.index, e.serial, e.class_id,
                                          was_active ? EntityEventKind::Updated : EntityEventKind::Entered});
  return true;
}


// update_one out of the packet loop, which keeps the planned updates' state in registers.
[[gnu::noinline]] bool update_other(EntityState& s, uint32_t index, BitReader& r, MessageContext& ctx,
                                    bool checked_only, uint64_t max_paths, std::vector<FieldPath>& paths,
                                    DemoResult& error) {
  return update_one(s, index, r, ctx, checked_only, max_paths, paths, error);
}


}  // namespace

// Calls the packet loop's out-of-line copy rather than inlining another one of its own.
DemoResult update_entity(EntityState& s, uint32_t index, BitReader& r, MessageContext& ctx,
                         std::vector<FieldPath>& paths) {
  // The returned bool can be dropped because `error` stays a success unless the update failed.
  DemoResult error;
  update_other(s, index, r, ctx, ctx.checked_only, ctx.limits.max_entity_field_paths, paths, error);
  return error;
}

namespace {

// Reads past an update without storing it; the bits still have to be consumed, since the next
// entry starts where this one ends. The caller has checked that the index is within
// skipped_classes and its class id is not negative.
DemoResult skip_skipped_update(EntityState& s, uint32_t index, BitReader& r, MessageContext& ctx,
                               std::vector<FieldPath>& paths) {
  const int32_t c = s.entities.skipped_classes[index];
  const NetworkClass* cls = network_class_by_id(s, c);
  if (!cls) return demo_fail(unknown_class(c));
  VV_DEMO_READ(ser, class_serializer(s, uint32_t(c), cls->network_name));
  return skip_entity_fields(r, *ser, ctx, paths);
}

DemoResult decode_all(EntityState& s, int32_t updated_entries, int32_t has_pvs, std::span<const uint8_t> data,
                      MessageContext& ctx, std::vector<FieldPath>& paths, const WantedClasses* wanted) {
  if (s.entities.property_filter && s.entities.property_filter->schema != s.serializers->schema)
    return demo_fail(DemoError::parse(kPropertyFilterSchemaMismatch));
  if (updated_entries < 0)
    return demo_fail(DemoError::parse(fmt::format("negative packet-entity update count {}", updated_entries)));
  VV_DEMO_TRY(check_limit(uint64_t(updated_entries), ctx.limits.max_packet_entity_updates, "packet entity updates"));
  // Runs before the early return, so a packet with no updates refreshes the list too.
  refresh_class_serializers(s.entities, s);
  if (updated_entries == 0) return {};
  BitReader r(data.data(), data.size());
  int64_t index = -1;
  DemoResult error;  // an update's failure
  // Read once: the stores of the updates may alias the context.
  const bool fast_reads = !ctx.checked_only;
  const uint64_t max_paths = ctx.limits.max_entity_field_paths;
  FieldPlan* const plans = t_plans.data();
  const bool filtered = s.entities.property_filter != nullptr;
  // Every entry reads at least 8 bits, has a higher index than the one before and adds at most
  // one change record and two events, so the short path appends without growth checks.
  const size_t most_entries = std::min<size_t>({size_t(updated_entries), data.size(), kMaxEntityIndex});
  // A 100-byte packet claiming 5000 updates reserves room for at most 100 changes and 200 events,
  // so a false count cannot force a large allocation.
  s.entities.changed.reserve_more(most_entries);
  s.entities.events.reserve_more(2 * most_entries);
  // Wraps a failed update with its index and, if the slot holds an entity, its class name. The
  // slot is checked again because a missing entity is itself one of the failures.
  auto update_failed = [&](uint32_t idx) -> DemoResult {
    if (wanted) return std::move(error);
    std::optional<std::string_view> name;
    if (idx < s.entities.slots.size() && s.entities.slots[idx] && s.entities.slots[idx]->class_name)
      name = *s.entities.slots[idx]->class_name;
    return demo_fail(wrap_entity_update_error(static_cast<int32_t>(idx), name, error.error()));
  };
  for (int32_t n = 0; n < updated_entries; ++n) {
    if (fast_reads && has_pvs == 0) {
      const short_path::ShortRun run =
          filtered ? short_path::short_updates<true>(s.entities, plans, r, ctx, max_paths, n, updated_entries, index, error)
                   : short_path::short_updates_plain(s.entities, plans, r, ctx, max_paths, n, updated_entries, index, error);
      // `n` is now the first entry the run did not take, and `index` the last one it did. If a run
      // from 0 returns 5, entries 0 to 4 are done, entry 5 is decoded below and the loop goes on
      // at 6.
      n = run.n;
      index = run.index;
      if (run.failed) return update_failed(static_cast<uint32_t>(index));
      if (n == updated_entries) break;
    }
    uint32_t delta;
    uint64_t type = 0;
    // The index delta (at most 34 bits) and the two type bits from one window.
    const bool one_window = r.has(64) && fast_reads;
    if (one_window) {
      const uint64_t w = r.window_unchecked();
      uint32_t used;
      // `used` returns the delta's width. If it is 6, the type is bits 6 and 7 and the reader
      // moves 8 bits in one step.
      delta = BitReader::ubit_var_of(w, used);
      type = (w >> used) & 3;
      r.pos += used + 2;
    } else {
      VV_DEMO_READ(d, r.read_ubit_var());
      delta = d;
    }
    // Starting from -1, deltas 0, 0, 3 give entities 0, 1 and 5. The sum is 64-bit, so a large
    // delta cannot wrap round to a valid index.
    index += int64_t(delta) + 1;
    if (index >= int64_t(kMaxEntityIndex))
      return demo_fail(DemoError::parse(fmt::format("entity index {} out of range", index)));
    const uint32_t idx = static_cast<uint32_t>(index);
    // On the checked path the type is read only after the range check, so a bad index is reported
    // ahead of missing type bits.
    if (!one_window) {
      if (r.remaining() < 2) return demo_fail(DemoError::unexpected_end(2, r.remaining()));
      VV_DEMO_READ(t, r.read_bits(2));
      type = t;
    }
    // Type 0 is an update, 1 a leave, 2 a create, and 3 a leave with the flag passed as true.
    if (type & 1) {
      leave_entity(s.entities, idx, (type & 2) != 0);
    } else if (type & 2) {
      if (auto c = create_entity(s, idx, r, ctx, paths, wanted); !c)
        return demo_fail(wrap_entity_create_error(static_cast<int32_t>(idx), c.error()));
    } else {
      if (has_pvs != 0) {
        if (r.remaining() < 2) return demo_fail(DemoError::unexpected_end(2, r.remaining()));
        VV_DEMO_READ(vis, r.read_bits(2));
        // A set low bit means that no field data follows. The entry still counts and has already
        // moved `index`.
        if (vis & 1) continue;
      }
      // With wanted classes, an index whose create was read past is read past again; its
      // errors and those of its updates pass unwrapped.
      if (wanted && !(idx < s.entities.slots.size() && s.entities.slots[idx]) &&
          idx < s.entities.skipped_classes.size() && s.entities.skipped_classes[idx] >= 0) {
        VV_DEMO_TRY(skip_skipped_update(s, idx, r, ctx, paths));
        continue;
      }
      if (!update_other(s, idx, r, ctx, !fast_reads, max_paths, paths, error)) return update_failed(idx);
    }
  }
  return {};
}

}  // namespace

DemoResult decode_packet_entities(EntityState& s, int32_t updated_entries, int32_t has_pvs,
                                  std::span<const uint8_t> data, MessageContext& ctx, std::vector<FieldPath>& paths) {
  // Null turns off the skipped-class check and has update errors wrapped.
  return decode_all(s, updated_entries, has_pvs, data, ctx, paths, nullptr);
}

DemoResult decode_packet_entities_filtered(EntityState& s, int32_t updated_entries, int32_t has_pvs,
                                           std::span<const uint8_t> data, MessageContext& ctx,
                                           std::vector<FieldPath>& paths, const WantedClasses& wanted) {
  return decode_all(s, updated_entries, has_pvs, data, ctx, paths, &wanted);
}

DemoResult on_packet_entities(DecodeContext& c, int32_t updated_entries, int32_t has_pvs,
                              std::span<const uint8_t> entity_data) {
  if (c.wanted_classes)
    return decode_packet_entities_filtered(c.entity_state, updated_entries, has_pvs, entity_data, c.message_context,
                                           c.field_path_scratch, *c.wanted_classes);
  return decode_packet_entities(c.entity_state, updated_entries, has_pvs, entity_data, c.message_context,
                                c.field_path_scratch);
}

}  // namespace vv::demo

