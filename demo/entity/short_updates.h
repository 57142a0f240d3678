#pragma once
// The short update path of the packet loop, shared by its two copies: with a property filter
// (packet_entities.cpp) and without (short_updates_plain.cpp), each compiled in its own file.
#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <utility>

#include "demo/entity/entities.h"
#include "demo/entity/entity_fields.h"

namespace vv::demo::short_path {

using namespace entity_fields;

// The entries from the n-th on while they are short-path updates, with the loop's state in
// registers: stops before any other entry (its header left unread), at the end, or after a
// failed value (`failed`, `index` that entry's).
struct ShortRun {
  int32_t n;
  int64_t index;
  bool failed;
};

// short_updates<false>, compiled in short_updates_plain.cpp.
ShortRun short_updates_plain(EntityTable& table, FieldPlan* plans, BitReader& reader, MessageContext& ctx,
                             uint64_t max_paths, int32_t n, int32_t updated_entries, int64_t index, DemoResult& error);

// Internal to each file that includes this one, as the code of one file would be.
namespace {

// The same with the caller's copy of the map's slot span.
struct SpanSlotOf {
  FieldMap& fields;
  FieldKey key;
  uint32_t& hint;
  FieldMap::SlotSpan& span;
  [[gnu::always_inline]] FieldValue& operator()() const { return fields.value_slot_hinted(key, hint, span); }
};

// The usual update, on a short path of the packet loop: an entity whose class entry is current
// and has no property filter, and a field list that is a PlusOne run or one the plan table
// knows, whose values are all of the fast kinds, with room for all of them. Anything else is
// left to update_one, with nothing read or changed.
// NearEnd: the values may read past the end of the data with its end lowered (see ShortData).
enum class PlannedUpdate : uint8_t { Done, Other, Failed, NearEnd };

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
  // The plan of one of the entity's last two updates, while its class entry stands and still
  // finds the plan fit: the class entry's checks then hold as they did. Entities whose updates
  // alternate between two field lists find both.
  PlanGuess& guess = e.plan_guess;
  auto plan_at = [plans](uint16_t offset) -> FieldPlan& {
    return *reinterpret_cast<FieldPlan*>(reinterpret_cast<char*>(plans) + offset);
  };
  FieldPlan* guessed = &plan_at(guess.plan);
  bool known = guessed->short_entry == guess.entry_id && plan_matches(*guessed, reader, w, 0);
  if (!known) {
    guessed = &plan_at(guess.before);
    known = guessed->short_entry == guess.entry_id && plan_matches(*guessed, reader, w, 0);
    if (known) std::swap(guess.plan, guess.before);
  }
  if (known) {
    r.pos += guessed->length;
    need = guessed->fast_bits;
    list = guessed->named.data();
    count = guessed->count;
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
      const auto offset = static_cast<uint16_t>(at * sizeof(FieldPlan));
      guess = PlanGuess{entry.filter, entry.id, offset, guess.entry_id == entry.id ? guess.plan : offset};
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

}  // namespace vv::demo::short_path
