/*
 * Keeps the entity slots of a playback in step with the change records that readers consume each
 * tick. Inserts, leaves and deletes edit a slot and append an event in the same call; the events
 * borrow class names, which deleted entities hand over to `retired_names`, so both lists are
 * cleared together. The per-class serializer entries are derived from the class table, the
 * serializer schema and the property filter, and are made again when the identity of either of the
 * first two changes.
 */
#include "demo/entity/entities.h"

#include <atomic>
#include <bit>
#include <cmath>

#include "demo/entity/class_filter.h"
#include "demo/entity/decode_context.h"
#include "demo/entity/field_decoder.h"

namespace vv::demo {

DemoResult check_tick_interval(float v) {
  // Turns away zero, negative values, infinities and NaN.
  if (!(std::isfinite(v) && v > 0.0f))
    return demo_fail(DemoError::parse("invalid tick interval " + f32_plain_text(v)));
  return {};
}

DemoExpected<EntityState> new_entity_state(float tick_interval) {
  if (auto r = check_tick_interval(tick_interval); !r) return demo_fail(std::move(r.error()));
  EntityState s;
  // Tokens are compared by address, so a fresh one sets this state's class table apart from that
  // of any other live state.
  s.class_table_identity = std::make_shared<const ClassTableToken>();
  s.string_tables = new_string_tables();
  s.serializers = empty_serializer_set();
  s.tick_interval = tick_interval;
  return s;
}

// The interval is held in both the entity state and the message context. It is checked before
// either is written, so a bad value leaves both as they were.
DemoResult set_tick_interval(DecodeContext& ctx, float tick_interval) {
  if (auto r = check_tick_interval(tick_interval); !r) return r;
  ctx.entity_state.tick_interval = tick_interval;
  ctx.message_context.tick_interval = tick_interval;
  return {};
}

// Drops only the change records; the entities, string tables and `structure_changes` carry on.
void reset_entity_state(EntityState& state) {
  clear_string_table_changes(state.string_tables);
  state.entities.changed.clear();
  clear_entity_events(state.entities);
}

void clear_entity_events(EntityTable& table) {
  table.events.clear();
  table.retired_names.clear();
}

// For example, cell 33 with offset 10 gives 33 * 512 - 16384 + 10 = 522 on that axis.
std::array<float, 3> entity_cell_position(const Entity& entity, const CellPositionKeys& keys) {
  std::array<float, 3> out{};
  for (size_t i = 0; i < 3; ++i)
    out[i] = cell_coordinate(entity_field(entity, keys.cell[i]), entity_field(entity, keys.offset[i]));
  return out;
}

namespace {

EntityEvent event_of(const Entity& e, EntityEventKind kind) {
  return EntityEvent{e.class_name.get(), e.index, e.serial, e.class_id, kind};
}

// The name of a deleted entity, kept while its events are.
void retire_name(EntityTable& t, Entity& e) {
  // Moving the shared pointer leaves the string at its address, so the raw pointer in an event
  // made earlier stays good.
  if (e.class_name) t.retired_names.push_back(std::move(e.class_name));
}

}  // namespace

// An occupied slot is replaced: Deleted for the old entity comes before Created for the new one,
// and `live_count` stays the same. Growing `slots` can move the entities, so pointers to them must
// not be held across this call.
void insert_entity(EntityTable& t, uint32_t index, Entity entity) {
  if (index >= t.slots.size()) t.slots.resize(size_t(index) + 1);
  auto& slot = t.slots[index];
  std::optional<Entity> old;
  if (!slot) {
    ++t.live_count;
  } else {
    t.events.push_back(event_of(*slot, EntityEventKind::Deleted));
    old = std::move(slot);
    retire_name(t, *old);
  }
  slot = std::move(entity);
  ++t.structure_changes;
  t.events.push_back(event_of(*slot, EntityEventKind::Created));
  t.changed.push_back(index);
}

// An empty or out-of-range slot is ignored. `changed` is not touched, so an index recorded there
// earlier in the tick may now lead to an empty slot.
void delete_entity(EntityTable& t, uint32_t index) {
  if (index >= t.slots.size() || !t.slots[index]) return;
  std::optional<Entity> old = std::move(t.slots[index]);
  t.slots[index].reset();
  --t.live_count;
  ++t.structure_changes;
  t.events.push_back(event_of(*old, EntityEventKind::Deleted));
  retire_name(t, *old);
}

// Without `del` the entity keeps its slot and fields and only turns inactive, with one Left event
// however often it is repeated. With an empty slot, `del` instead forgets the class recorded for a
// skipped entity.
void leave_entity(EntityTable& t, uint32_t index, bool del) {
  if (index < t.slots.size() && t.slots[index]) {
    if (del) {
      delete_entity(t, index);
    } else if (t.slots[index]->active) {
      t.slots[index]->active = false;
      t.events.push_back(event_of(*t.slots[index], EntityEventKind::Left));
    }
    return;
  }
  if (del && index < t.skipped_classes.size()) t.skipped_classes[index] = -1;
}

// -1 marks an index with no skipped class, so the gap made by growing is filled with it.
void record_skipped_class(EntityTable& t, uint32_t index, int32_t class_id) {
  if (index >= t.skipped_classes.size()) t.skipped_classes.resize(size_t(index) + 1, -1);
  t.skipped_classes[index] = class_id;
}

// Erases the descendants of `key` whose child index is `from` or higher, as when an array shrinks:
// with `from` 3, children 0 to 2 stay and 3 onwards go with everything below them. The top three
// bits of a key hold its depth, 0 for a top-level field.
void prune_field_children(FieldMap& fields, FieldKey key, uint64_t from) {
  const uint64_t d = key >> 61;
  uint32_t end = 61;
  uint64_t child_mask = 0;
  if (d <= 5) {
    end = kFieldKeyEnd[d];
    child_mask = static_cast<uint64_t>(kFieldPathBounds[d + 1]);
  }
  const uint64_t low = (uint64_t(1) << end) - 1;
  fields.erase_if([&](FieldKey h, const FieldValue&) {
    // The key must match `key` in all the path bits up to `end` and lie deeper; the next path
    // component, just above `end`, is then the child index.
    return ((h ^ key) & low) == 0 && (h >> 61) > d && ((h >> end) & child_mask) >= from;
  });
}

uint64_t new_class_entry_id() {
  // Only uniqueness matters, across threads too, so relaxed order is enough. Counting from 1 keeps
  // 0 unused.
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

void refresh_class_serializers(EntityTable& t, const EntityState& s) {
  const std::shared_ptr<const SchemaToken>& schema = s.serializers->schema;
  // The last test forces a build when no class table has been recorded yet, even if the other
  // comparisons hold.
  if (t.class_serializers_classes == s.class_table_identity && t.class_serializers_schema == schema &&
      t.class_serializers_classes)
    return;
  size_t n = 0;
  for (const auto& c : s.classes) n = std::max(n, size_t(uint32_t(c.class_id)) + 1);
  t.class_serializers.assign(n, std::nullopt);
  // The guesses refer to class entries that were just discarded, so they are reset with them.
  for (auto& slot : t.slots)
    if (slot) slot->plan_guess = PlanGuess{};
  for (const auto& c : s.classes) {
    if (!c.network_name) continue;
    if (auto ser = serializer_by_name(*s.serializers, *c.network_name)) {
      ClassSerializer entry;
      entry.network_name = c.network_name;
      entry.serializer = std::move(ser);
      entry.filter = t.property_filter ? t.property_filter->class_filter(*c.network_name) : nullptr;
      uint32_t bits = 0;
      for (const auto& f : entry.serializer->fields) {
        if (entry.run.size() == kMaxPlusOneRun) break;
        const bool plain = f->shape.kind == FieldShapeKind::Value || f->shape.kind == FieldShapeKind::FixedArray;
        const uint64_t b = plain ? fast_value_bits(f->decoder) : 0;
        // The run must be unbroken from field 0, because an entry's position in it is also its
        // key. The first field that is not a fast plain value ends it.
        if (b == 0) break;
        bits += static_cast<uint32_t>(b);
        const FieldKey key = FieldKey(entry.run.size());
        // A filtered-out field stays in the run, since its bits still have to be read past; only
        // its op is marked.
        const bool dropped = entry.filter && !field_admitted(*entry.filter, key, *f);
        entry.run.push_back(NamedField{key, f.get(), 0,
                                       static_cast<uint8_t>(uint8_t(f->decoder.kind) |
                                                            (dropped ? kNamedFieldDropped : 0))});
        // Running totals: fields of at most 1, 8 and 32 bits give 1, 9 and 41.
        entry.run_bits.push_back(bits);
      }
      t.class_serializers[size_t(uint32_t(c.class_id))] = std::move(entry);
    }
  }
  t.class_serializers_classes = s.class_table_identity;
  t.class_serializers_schema = schema;
}

// `class_index` maps an id to a position in `classes`. Negative, unknown and out-of-range ids give
// null, and the pointer holds only while `classes` is unchanged.
const NetworkClass* network_class_by_id(const EntityState& s, int64_t class_id) {
  if (class_id < 0 || uint64_t(class_id) >= s.class_index.size()) return nullptr;
  const auto& pos = s.class_index[size_t(class_id)];
  if (!pos || *pos >= s.classes.size()) return nullptr;
  return &s.classes[*pos];
}

}  // namespace vv::demo
