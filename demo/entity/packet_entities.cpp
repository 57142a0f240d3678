#include "demo/entity/packet_entities.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>

#include "demo/entity/decode_try.h"
#include "demo/entity/entity_fields.h"

namespace vv::demo {

namespace entity_fields {

thread_local std::array<FieldPlan, kPlanEntries> t_plans;

// The plan's kept values worked out for `filter`.
[[gnu::noinline]] void set_plan_filter(FieldPlan& plan, const ClassFilter* filter) {
  plan.filter = filter;
  plan.filter_id = filter ? filter->id : 0;
  plan.short_entry = 0;
  plan.stored = 0;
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

// The same with the caller's copy of the map's slot span.
struct SpanSlotOf {
  FieldMap& fields;
  FieldKey key;
  uint32_t& hint;
  FieldMap::SlotSpan& span;
  [[gnu::always_inline]] FieldValue& operator()() const { return fields.value_slot_hinted(key, hint, span); }
};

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
  const bool was_active = e.active;
  e.active = true;
  // The class-id list answers almost every update, with the class's filter entry; names are
  // compared by pointer first.
  const Serializer* ser = nullptr;
  const ClassFilter* filter = nullptr;
  const std::shared_ptr<const Serializer>* owner = nullptr;
  const auto& cs = s.entities.class_serializers;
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
    if (entry && entry->serializer.get() == ser) owner = &entry->serializer;
  }
  if (!decode_fields(e.fields, r, *ser, ctx, checked_only, max_paths, paths, filter, error, owner)) return false;
  s.entities.changed.push_back(index);
  s.entities.events.push_back(EntityEvent{e.class_name.get(), e.index, e.serial, e.class_id,
                                          was_active ? EntityEventKind::Updated : EntityEventKind::Entered});
  return true;
}

// The usual update, on a short path of the packet loop: an entity whose class entry is current
// and has no property filter, and a field list that is a PlusOne run or one the plan table
// knows, whose values are all of the fast kinds, with room for all of them. Anything else is
// left to update_one, with nothing read or changed.
// NearEnd: the values may read past the end of the data with its end lowered (see ShortData).
enum class PlannedUpdate : uint8_t { Done, Other, Failed, NearEnd };

// update_one out of the packet loop, which keeps the planned updates' state in registers.
[[gnu::noinline]] bool update_other(EntityState& s, uint32_t index, BitReader& r, MessageContext& ctx,
                                    bool checked_only, uint64_t max_paths, std::vector<FieldPath>& paths,
                                    DemoResult& error) {
  return update_one(s, index, r, ctx, checked_only, max_paths, paths, error);
}

// The data the short path reads: `r` (its end 64 bits before the data's end, or over a padded
// copy of the data's last bytes, its end the data's end), `whole` the reader over the data,
// `base` where bit 0 of `r` is in it and `spare` the zero bits past the copy's end that values
// may be read into, less the room of a window load (0 without a copy).
struct ShortData {
  const BitReader& whole;
  uint64_t base;
  uint64_t spare;
};

// The values of a short-path update (at least one), checked for room beforehand. `r` is the
// caller's register copy of the reader: only the fallback takes a reader in memory, over the
// whole data. With `kFiltered`, a value whose op has kNamedFieldDropped is read past.
template <bool kFiltered>
[[gnu::always_inline]] inline bool decode_values(FieldMap& fields, BitReader& r, NamedField* list, size_t count,
                                                 const ClassFilter* filter, MessageContext& ctx, DemoResult& error,
                                                 const ShortData& data) {
  FieldMap::SlotSpan span = fields.slot_span();
  NamedField* f = list;
  NamedField* const end = list + count;
  // What the filter leaves out is read into this and dropped. The short path's values are all
  // of the fast kinds, which own no heap block: it is never destroyed.
  union Dropped {
    FieldValue value;
    Dropped() : value() {}
    ~Dropped() {}
  };
  do {
    const uint8_t op = f->op;
    bool done = true;
    if (op == uint8_t(FieldDecoderKind::F32NoScale)) {
      // Raw 32-bit floats, most of the values, before the kind switch.
      FieldValue& v = fields.value_slot_hinted(f->key, f->slot, span);
      v.set_integer(FieldValueKind::F32, r.take_unchecked(32));
    } else if (kFiltered && (op & kNamedFieldDropped)) {
      Dropped dropped;
      done = decode_field_value_fast<false>(f->field->decoder, ctx, r, Discard{dropped.value});
    } else {
      done = decode_field_value_fast<false>(f->field->decoder, ctx, r, SpanSlotOf{fields, f->key, f->slot, span});
    }
    if (!done) [[unlikely]] {
      BitReader rest = data.whole;
      rest.pos = data.base + r.pos;
      const bool ok = finish_values(fields, rest, list, size_t(f - list), count, ctx, filter, error);
      r.pos = rest.pos - data.base;
      return ok;
    }
  } while (++f != end);
  return true;
}

// An update whose values may read past its reader's end (at bit `pos` of `bytes`, `need` the
// most they may read), with the change record and event, for a padded copy whose padding takes
// what they may read past the end: the values are decoded into scratch values first and stored
// only when the last one ends within the data, which gives the values the checked decoders
// give, or else the checked decoders take them all, with their errors. Gives the update's
// PlannedUpdate and the position after it.
struct NearEnd {
  PlannedUpdate done;
  uint64_t pos;
};

template <bool kFiltered>
[[gnu::noinline]] NearEnd update_near_end(uint32_t index, Entity& e, const ClassFilter* filter, const uint8_t* bytes,
                                          uint64_t pos, uint64_t end, uint64_t need, NamedField* list, size_t count,
                                          MessageContext& ctx, DemoResult& error, uint32_t* changed,
                                          EntityEvent* events, const ShortData& data) {
  if (pos > end || need - (end - pos) > data.spare) return {PlannedUpdate::Other, pos};
  *changed = index;
  *events = EntityEvent{e.class_name.get(), e.index, e.serial, e.class_id,
                        e.active ? EntityEventKind::Updated : EntityEventKind::Entered};
  e.active = true;
  // The short path's values are all of the fast kinds, which own no heap block: the scratch
  // values made are never destroyed.
  union Scratch {
    FieldValue values[kMaxPlusOneRun];
    Scratch() {}
    ~Scratch() {}
  } scratch;
  BitReader t;
  t.data = bytes;
  t.pos = pos;
  bool done = true;
  for (size_t i = 0; i < count && done; ++i) {
    FieldValue& v = *new (&scratch.values[i]) FieldValue();
    done = decode_field_value_fast<false>(list[i].field->decoder, ctx, t, Discard{v});
  }
  if (done && t.pos <= end) {
    for (size_t i = 0; i < count; ++i)
      if (!kFiltered || !(list[i].op & kNamedFieldDropped))
        e.fields.value_slot_hinted(list[i].key, list[i].slot) = std::move(scratch.values[i]);
    return {PlannedUpdate::Done, t.pos};
  }
  BitReader rest = data.whole;
  rest.pos = data.base + pos;
  const bool ok = finish_values(e.fields, rest, list, 0, count, ctx, filter, error);
  return {ok ? PlannedUpdate::Done : PlannedUpdate::Failed, rest.pos - data.base};
}

// The entity table's lists as the short path reads them, kept in locals: the short path
// inserts and deletes no entity and refreshes no class entry.
struct ShortTable {
  std::optional<Entity>* slots;
  size_t slot_bytes;  // of the slots below kMaxEntityIndex
  std::optional<ClassSerializer>* classes;
  size_t class_bytes;
};

static_assert(kPlanEntries * sizeof(FieldPlan) <= UINT16_MAX, "a plan guess keeps its plan's offset in 16 bits");

// With `kFiltered` (a table with a property filter) the classes with a filter entry take the
// short path too, reading past the values their filter leaves out: which ones is decided once
// per class (PlusOne runs) and per plan. The change record and event go to the cursors before
// the values are read; the caller moves the cursors past them when the update is done. The
// reader's end stands where a window load may start (see ShortData).
template <bool kFiltered>
[[gnu::always_inline]] inline PlannedUpdate update_planned(const ShortTable& t, FieldPlan* plans, uint64_t index,
                                                           BitReader& reader, MessageContext& ctx,
                                                           DemoResult& error, uint32_t* changed,
                                                           EntityEvent* events, const ShortData& data) {
  // An index past kMaxEntityIndex (below 2^35) is past the slots too.
  if (index * sizeof(std::optional<Entity>) >= t.slot_bytes) return PlannedUpdate::Other;
  std::optional<Entity>& slot = t.slots[index];
  if (!slot) return PlannedUpdate::Other;
  Entity& e = *slot;
  const uint64_t w = reader.window_unchecked();
  BitReader r = reader;
  NamedField* list;
  size_t count;
  uint64_t need;
  const ClassFilter* filter;
  // The plan of the entity's last update, while its class entry stands and still finds the plan
  // fit: the class entry's checks then hold as they did.
  PlanGuess& guess = e.plan_guess;
  FieldPlan& guessed = *reinterpret_cast<FieldPlan*>(reinterpret_cast<char*>(plans) + guess.plan);
  if (guessed.short_entry == guess.entry_id && plan_matches(guessed, reader, w, 0)) {
    r.pos += guessed.length;
    need = guessed.fast_bits;
    list = guessed.named.data();
    count = guessed.count;
    filter = guess.filter;
  } else {
    if (size_t(e.class_id) * sizeof(std::optional<ClassSerializer>) >= t.class_bytes) return PlannedUpdate::Other;
    std::optional<ClassSerializer>& class_entry = t.classes[e.class_id];
    if (!class_entry) return PlannedUpdate::Other;
    ClassSerializer& entry = *class_entry;
    const Serializer* ser = entry.serializer.get();
    if (!ser || (!kFiltered && entry.filter) || entry.network_name != e.class_name) return PlannedUpdate::Other;
    filter = entry.filter;
    // A PlusOne run (fields 0, 1, 2, ... and the finish code) goes before the plans. The path
    // codes are a prefix code, so no plan matches these bits but that of this run, whose fields
    // are all of the run list's when it has as many fields.
    const uint32_t run = static_cast<uint32_t>(std::countr_zero(w | (uint64_t(1) << kMaxPlusOneRun)));
    if (((w >> run) & 3) == 1) {
      if (size_t(run) * sizeof(NamedField) > size_t(reinterpret_cast<const char*>(std::to_address(entry.run.end())) -
                                                     reinterpret_cast<const char*>(entry.run.data())))
        return PlannedUpdate::Other;
      r.pos += run + 2;
      need = run != 0 ? entry.run_bits[run - 1] : 0;
      list = entry.run.data();
      count = run;
    } else {
      const size_t at = plan_slot(w, ser);
      FieldPlan& plan = plans[at];
      if (plan.short_entry != entry.id) [[unlikely]] {
        if (plan.serializer.get() != ser || plan.fast_bits == 0) return PlannedUpdate::Other;
        plan_stored(plan, kFiltered ? entry.filter : nullptr);  // the ops' drop bits
        plan.short_entry = entry.id;
      }
      if (!plan_matches(plan, reader, w, 0)) return PlannedUpdate::Other;
      r.pos += plan.length;
      need = plan.fast_bits;
      list = plan.named.data();
      count = plan.count;
      guess = PlanGuess{entry.filter, entry.id, static_cast<uint16_t>(at * sizeof(FieldPlan))};
    }
  }
  if (!r.has(need)) [[unlikely]] {
    if (data.spare == 0) return PlannedUpdate::NearEnd;
    const NearEnd near = update_near_end<kFiltered>(static_cast<uint32_t>(index), e, filter, r.data, r.pos,
                                                    r.end, need, list, count, ctx, error, changed, events, data);
    reader.pos = near.pos;
    return near.done;
  }
  *changed = static_cast<uint32_t>(index);
  *events = EntityEvent{e.class_name.get(), e.index, e.serial, e.class_id,
                        e.active ? EntityEventKind::Updated : EntityEventKind::Entered};
  e.active = true;
  const bool ok = count == 0 || decode_values<kFiltered>(e.fields, r, list, count, filter, ctx, error, data);
  reader.pos = r.pos;
  return ok ? PlannedUpdate::Done : PlannedUpdate::Failed;
}

// The entries from the n-th on while they are short-path updates, with the loop's state in
// registers: stops before any other entry (its header left unread), at the end, or after a
// failed value (`failed`, `index` that entry's).
struct ShortRun {
  int32_t n;
  int64_t index;
  bool failed;
};

// The bits an entry's header needs: an index delta of up to 34 bits and the two type bits.
constexpr uint64_t kShortEntryBits = 34 + 2;

// The data's last bytes the short path reads from a padded copy, and the padding: values may
// read up to kShortTailSpare bytes into it, and a window load needs 16 more (a varint's ninth
// byte, a second plan piece 56 bits on).
constexpr size_t kShortTailBytes = 160;
constexpr size_t kShortTailSpare = 80;
constexpr size_t kShortTailPadding = kShortTailSpare + 16;
using ShortTail = std::array<uint8_t, kShortTailBytes + kShortTailPadding>;

// A reader over a zero-padded copy of the whole data's bytes from the one with bit `pos`, at
// that bit, with `data` set for it; the caller has checked that they fit.
[[gnu::noinline]] BitReader padded_tail(ShortTail& tail, const BitReader& whole, uint64_t pos, ShortData& data) {
  const size_t first = static_cast<size_t>(pos >> 3);
  const size_t bytes = whole.len - first;
  std::memcpy(tail.data(), whole.data + first, bytes);
  std::memset(tail.data() + bytes, 0, kShortTailPadding);
  BitReader t(tail.data(), bytes);
  t.pos = pos & 7;
  t.end = whole.end - uint64_t(first) * 8;
  data.base = uint64_t(first) * 8;
  data.spare = kShortTailSpare * 8;
  return t;
}

// The entries from the n-th on of `reader`'s data, on the data with its end lowered by a
// window's 64 bits and then, within its last kShortTailBytes, on a zero-padded copy of those.
template <bool kFiltered>
[[gnu::noinline]] ShortRun short_updates(EntityTable& table, FieldPlan* plans, BitReader& reader, MessageContext& ctx,
                                         uint64_t max_paths, int32_t n, int32_t updated_entries, int64_t index,
                                         DemoResult& error) {
  ShortRun out{n, index, false};
  // A path limit below the longest PlusOne run (or a plan's field count) leaves every update
  // to the checked limit of the other path.
  if (max_paths < kMaxPlusOneRun) return out;
  const ShortTable t{table.slots.data(),
                     std::min(table.slots.size(), size_t(kMaxEntityIndex)) * sizeof(std::optional<Entity>),
                     table.class_serializers.data(),
                     table.class_serializers.size() * sizeof(std::optional<ClassSerializer>)};
  ShortData data{reader, 0, 0};
  BitReader r = reader;
  r.end = reader.end >= 64 ? reader.end - 64 : 0;
  ShortTail tail;
  // Whether the entries left may go on from the padded copy.
  auto tail_fits = [&] {
    return data.spare == 0 && (r.pos >> 3) < reader.len && reader.len - (r.pos >> 3) <= kShortTailBytes;
  };
  // The appends go through local cursors (the room was reserved for the message).
  uint32_t* changed = table.changed.append_cursor();
  EntityEvent* events = table.events.append_cursor();
  while (n < updated_entries) {
    if (!r.has(kShortEntryBits)) [[unlikely]] {
      if (!tail_fits()) break;
      r = padded_tail(tail, reader, r.pos, data);
      continue;
    }
    const uint64_t w = r.window_unchecked();
    // Mostly an update (type bits 0) a few entities on: a delta below 16 in six bits.
    uint32_t used = 6;
    uint32_t delta = static_cast<uint32_t>(w & 15);
    if ((w & 0xF0) != 0) {
      delta = BitReader::ubit_var_of(w, used);
      if (((w >> used) & 3) != 0) break;
    }
    const int64_t next = index + int64_t(delta) + 1;
    BitReader q = r;
    q.pos += used + 2;
    const PlannedUpdate done =
        update_planned<kFiltered>(t, plans, static_cast<uint64_t>(next), q, ctx, error, changed, events, data);
    if (done != PlannedUpdate::Done) [[unlikely]] {
      if (done == PlannedUpdate::NearEnd && tail_fits()) {
        // The same entry again, from the copy.
        r = padded_tail(tail, reader, r.pos, data);
        continue;
      }
      if (done == PlannedUpdate::Failed) {
        out.failed = true;
        index = next;
      }
      break;
    }
    ++changed;
    ++events;
    r.pos = q.pos;
    index = next;
    ++n;
  }
  table.changed.finish_appends(changed);
  table.events.finish_appends(events);
  reader.pos = data.base + r.pos;
  out.n = n;
  out.index = index;
  return out;
}

}  // namespace

// Calls the packet loop's out-of-line copy rather than inlining another one of its own.
DemoResult update_entity(EntityState& s, uint32_t index, BitReader& r, MessageContext& ctx,
                         std::vector<FieldPath>& paths) {
  DemoResult error;
  update_other(s, index, r, ctx, ctx.checked_only, ctx.limits.max_entity_field_paths, paths, error);
  return error;
}

namespace {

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
  s.entities.changed.reserve_more(most_entries);
  s.entities.events.reserve_more(2 * most_entries);
  auto update_failed = [&](uint32_t idx) -> DemoResult {
    if (wanted) return std::move(error);
    std::optional<std::string_view> name;
    if (idx < s.entities.slots.size() && s.entities.slots[idx] && s.entities.slots[idx]->class_name)
      name = *s.entities.slots[idx]->class_name;
    return demo_fail(wrap_entity_update_error(static_cast<int32_t>(idx), name, error.error()));
  };
  for (int32_t n = 0; n < updated_entries; ++n) {
    if (fast_reads && has_pvs == 0) {
      const ShortRun run =
          filtered ? short_updates<true>(s.entities, plans, r, ctx, max_paths, n, updated_entries, index, error)
                   : short_updates<false>(s.entities, plans, r, ctx, max_paths, n, updated_entries, index, error);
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
      delta = BitReader::ubit_var_of(w, used);
      type = (w >> used) & 3;
      r.pos += used + 2;
    } else {
      VV_DEMO_READ(d, r.read_ubit_var());
      delta = d;
    }
    index += int64_t(delta) + 1;
    if (index >= int64_t(kMaxEntityIndex))
      return demo_fail(DemoError::parse(fmt::format("entity index {} out of range", index)));
    const uint32_t idx = static_cast<uint32_t>(index);
    if (!one_window) {
      if (r.remaining() < 2) return demo_fail(DemoError::unexpected_end(2, r.remaining()));
      VV_DEMO_READ(t, r.read_bits(2));
      type = t;
    }
    if (type & 1) {
      leave_entity(s.entities, idx, (type & 2) != 0);
    } else if (type & 2) {
      if (auto c = create_entity(s, idx, r, ctx, paths, wanted); !c)
        return demo_fail(wrap_entity_create_error(static_cast<int32_t>(idx), c.error()));
    } else {
      if (has_pvs != 0) {
        if (r.remaining() < 2) return demo_fail(DemoError::unexpected_end(2, r.remaining()));
        VV_DEMO_READ(vis, r.read_bits(2));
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

