#include "demo/entity/packet_entities.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <memory>
#include <bit>
#include <cstring>

#include "demo/entity/decode_try.h"

namespace vv::demo {

namespace {

DemoError unknown_class(int64_t id) { return DemoError::parse(fmt::format("unknown class_id {}", id)); }

DemoExpected<const Serializer*> class_serializer(const EntityState& s, uint32_t class_id, const ClassName& name) {
  const auto& cs = s.entities.class_serializers;
  if (class_id < cs.size() && cs[class_id] && same_class_name(cs[class_id]->network_name, name))
    return cs[class_id]->serializer.get();
  if (name) {
    if (auto ser = serializer_by_name(*s.serializers, *name)) return ser.get();
  }
  return demo_fail(DemoError::parse(fmt::format("no serializer for {}", name ? *name : std::string())));
}

const ClassFilter* class_filter_of(const EntityState& s, const ClassName& name) {
  const auto& pf = s.entities.property_filter;
  if (!pf || !name) return nullptr;
  return pf->class_filter(*name);
}

// The entity decoder's context text around a failing value.
DemoError field_error(const char* prefix, size_t i, FieldKey key, const SerializerField& f, const BitReader& r,
                      const DemoError& inner) {
  return DemoError::parse(fmt::format("{}field #{} key={:#x} (type: {}, decoder: {}, pos: {}, remaining: {}): {}",
                                      prefix, i, key, f.var_type, field_decoder_debug(f.decoder), r.pos,
                                      r.remaining(), inner.display()));
}

// A value read past: decoded and dropped, which reads the bits a skip reads.
struct Discard {
  FieldValue& scratch;
  [[gnu::always_inline]] FieldValue& operator()() const { return scratch; }
};

// Near the end of the data the unchecked reads have no room behind them. The last bytes are
// then copied into a zero-padded buffer and the value decoded from there; it counts only when
// it ended within the data, and otherwise the checked decoders report the shortfall.
constexpr uint64_t kTailBits = 320;

// The bits the value took, or 0 when it was not decoded. The reader comes by value so that
// the caller's copy stays in registers.
[[gnu::noinline]] uint64_t decode_from_tail(FieldMap& fields, const BitReader r, const SerializerField& f,
                                            FieldKey key, const MessageContext& ctx, bool store) {
  uint8_t tail[kTailBits / 8 + 16] = {};
  const size_t first = static_cast<size_t>(r.pos >> 3);
  if (first >= r.len) return 0;
  std::memcpy(tail, r.data + first, std::min(r.len - first, kTailBits / 8 + 8));
  BitReader t(tail, sizeof tail);
  t.pos = r.pos & 7;
  const uint64_t start = t.pos, limit = t.pos + r.remaining();
  FieldValue value;
  if (!decode_field_value_fast(f.decoder, ctx, t, Discard{value}) || t.pos > limit) return 0;
  if (store) fields.value_slot(key) = std::move(value);
  return t.pos - start;
}

// One value through the checked decoders (a plain value near the end of the data from a
// padded copy first): skipped when the filter leaves it out, else decoded, with the pruning of
// pointer and vector fields, and stored.
DemoResult decode_field_checked(FieldMap& fields, BitReader& r, const SerializerField& f, FieldKey key, size_t i,
                                MessageContext& ctx, const ClassFilter* filter) {
  const bool store = !filter || field_admitted(*filter, key, f);
  if ((f.shape.kind == FieldShapeKind::Value || f.shape.kind == FieldShapeKind::FixedArray) &&
      r.remaining() < kTailBits && !ctx.checked_only) {
    if (const uint64_t used = decode_from_tail(fields, r, f, key, ctx, store)) {
      r.pos += used;
      return {};
    }
  }
  if (!store) {
    if (auto s = skip_field_value(f.decoder, ctx, r); !s) return demo_fail(field_error("skipped ", i, key, f, r, s.error()));
    return {};
  }
  auto v = decode_field_value(f.decoder, ctx, r);
  if (!v) return demo_fail(field_error("", i, key, f, r, v.error()));
  switch (f.shape.kind) {
    case FieldShapeKind::Pointer:
      if (v->kind() == FieldValueKind::Bool && !v->as_bool()) prune_field_children(fields, key, 0);
      break;
    case FieldShapeKind::DynamicVector:
    case FieldShapeKind::SerializerVector: {
      uint64_t n = 0;
      switch (v->kind()) {
        case FieldValueKind::I32:
        case FieldValueKind::I64:
          if (v->as_i64() < 0 || (v->kind() == FieldValueKind::I32 && v->as_i32() < 0))
            return demo_fail(DemoError::parse(fmt::format("invalid vector length at field {:#x}", key)));
          n = uint64_t(v->kind() == FieldValueKind::I32 ? int64_t(v->as_i32()) : v->as_i64());
          break;
        case FieldValueKind::U32: n = v->as_u32(); break;
        case FieldValueKind::U64: n = v->as_u64(); break;
        default: return demo_fail(DemoError::parse(fmt::format("invalid vector length at field {:#x}", key)));
      }
      bool prune = true;
      if (const FieldValue* old = fields.find(key)) {
        std::optional<uint64_t> m;
        switch (old->kind()) {
          case FieldValueKind::I32: if (old->as_i32() >= 0) m = uint64_t(old->as_i32()); break;
          case FieldValueKind::I64: if (old->as_i64() >= 0) m = uint64_t(old->as_i64()); break;
          case FieldValueKind::U32: m = old->as_u32(); break;
          case FieldValueKind::U64: m = old->as_u64(); break;
          default: break;
        }
        if (m) prune = n < *m;
      }
      if (prune) prune_field_children(fields, key, n);
      break;
    }
    default: break;
  }
  fields.insert_or_assign(key, std::move(*v));
  return {};
}

// The stored value of one key, asked for once the value is decoded.
struct SlotOf {
  FieldMap& fields;
  FieldKey key;
  [[gnu::always_inline]] FieldValue& operator()() const { return fields.value_slot(key); }
};

// The same with the slot index guessed by a field plan.
struct HintedSlotOf {
  FieldMap& fields;
  FieldKey key;
  uint32_t& hint;
  [[gnu::always_inline]] FieldValue& operator()() const { return fields.value_slot_hinted(key, hint); }
};

// The same with the caller's copy of the map's slot span.
struct SpanSlotOf {
  FieldMap& fields;
  FieldKey key;
  uint32_t& hint;
  FieldMap::SlotSpan& span;
  [[gnu::always_inline]] FieldValue& operator()() const { return fields.value_slot_hinted(key, hint, span); }
};

// One field's value: for a plain value of a common kind (no pruning), one bit check and then
// decoded in place, or read past when the filter leaves it out; anything else through the
// checked decoders. `r` is the caller's register copy of `reader`; `hint`, when given, is the
// plan's guess of the key's slot. False with `error` set on failure.
[[gnu::always_inline]] inline bool decode_one(FieldMap& fields, BitReader& r, BitReader& reader,
                                              const SerializerField& f, FieldKey key, size_t i, MessageContext& ctx,
                                              const ClassFilter* filter, DemoResult& error, uint32_t* hint = nullptr) {
  if (f.shape.kind == FieldShapeKind::Value || f.shape.kind == FieldShapeKind::FixedArray) {
    if (!filter || field_admitted(*filter, key, f)) {
      if (hint) {
        if (decode_field_value_fast(f.decoder, ctx, r, HintedSlotOf{fields, key, *hint})) return true;
      } else {
        if (decode_field_value_fast(f.decoder, ctx, r, SlotOf{fields, key})) return true;
      }
    } else {
      FieldValue scratch;
      if (decode_field_value_fast(f.decoder, ctx, r, Discard{scratch})) return true;
    }
  }
  reader.pos = r.pos;
  error = decode_field_checked(fields, reader, f, key, i, ctx, filter);
  r.pos = reader.pos;
  return error.has_value();
}

// The fields that path lists decoded lately name in one serializer, by the bits of the list:
// the updates of one class mostly change the same fields, so the same bits come again and
// name the same keys and fields. A list of up to 112 bits is compared as two pieces of 56
// bits, each from a full window. An entry holds its serializer, which keeps the fields alive
// and its address from being reused.
constexpr uint32_t kPlanPieceBits = 56;
constexpr uint32_t kPlanBits = 2 * kPlanPieceBits;
constexpr size_t kPlanFields = 8;
constexpr size_t kPlanEntries = 64;

struct FieldPlan {
  std::shared_ptr<const Serializer> serializer;
  std::array<uint64_t, 2> bits{};   // the list's bits from its start and from 56 bits on
  std::array<uint64_t, 2> masks{};  // the bits of each piece that belong to the list
  uint8_t length = 0;  // bits of the path list with its finish code
  uint8_t count = 0;
  // The bits one room check needs for all the values when every field is a plain value of a
  // fast kind, else 0.
  uint16_t fast_bits = 0;
  // Bit i set: the i-th value is kept under the class filter these bits were worked out for
  // (its address and id; none: every value).
  uint8_t stored = 0xFF;
  const ClassFilter* filter = nullptr;
  uint64_t filter_id = 0;
  std::array<NamedField, kPlanFields> named{};
};

thread_local std::array<FieldPlan, kPlanEntries> t_plans;

// The plan's kept values worked out for `filter`.
[[gnu::noinline]] void set_plan_filter(FieldPlan& plan, const ClassFilter* filter) {
  plan.filter = filter;
  plan.filter_id = filter ? filter->id : 0;
  plan.stored = 0;
  for (size_t i = 0; i < plan.count; ++i)
    if (!filter || field_admitted(*filter, plan.named[i].key, *plan.named[i].field))
      plan.stored |= static_cast<uint8_t>(1u << i);
}

// Which of the plan's values the class filter keeps: decided once per plan and filter.
[[gnu::always_inline]] inline uint8_t plan_stored(FieldPlan& plan, const ClassFilter* filter) {
  if (plan.filter != filter || (filter && plan.filter_id != filter->id)) [[unlikely]]
    set_plan_filter(plan, filter);
  return plan.stored;
}

[[gnu::always_inline]] inline size_t plan_slot(uint64_t window, const Serializer* ser) {
  const uint64_t h = ((window & 0xFFF) ^ (reinterpret_cast<uintptr_t>(ser) >> 4)) * 0x9E3779B97F4A7C15ull;
  return static_cast<size_t>(h >> 58);
}

[[gnu::always_inline]] inline FieldPlan& plan_for(uint64_t window, const Serializer* ser) {
  return t_plans[plan_slot(window, ser)];
}

// The window 56 bits on; the caller has checked that 120 bits remain.
[[gnu::always_inline]] inline uint64_t second_window(const BitReader& r) {
  BitReader t = r;
  t.pos += kPlanPieceBits;
  return t.window_unchecked();
}

// Whether the bits at the reader (`w` its window, 64 bits checked) are the plan's list.
[[gnu::always_inline]] inline bool plan_matches(const FieldPlan& plan, const BitReader& r, uint64_t w) {
  if ((w ^ plan.bits[0]) & plan.masks[0]) return false;
  if (plan.length <= kPlanPieceBits) return true;
  return r.has(kPlanPieceBits + 64) && ((second_window(r) ^ plan.bits[1]) & plan.masks[1]) == 0;
}

// A failed result into `error`, and false.
#define VV_FIELDS_TRY(expr)              \
  do {                                   \
    if (auto vv_r_ = (expr); !vv_r_) {   \
      error = std::move(vv_r_);          \
      return false;                      \
    }                                    \
  } while (0)

// The field of a path, or false with `error` set.
#define VV_FIELDS_RESOLVE(var, ser, path)                      \
  auto var##_r = resolve_field(ser, path);                     \
  if (!var##_r) {                                              \
    error = demo_fail(std::move(var##_r.error()));             \
    return false;                                              \
  }                                                            \
  const SerializerField* var = *var##_r

// The body of decode_entity_fields_filtered, inlined into the update path: false with `error`
// set on failure (the caller's result, so that none is made and dropped per update). With
// `owner` (the shared form of `ser`) the field plans are used and kept.
[[gnu::always_inline]] inline bool decode_fields(FieldMap& fields, BitReader& reader, const Serializer& ser,
                                                 MessageContext& ctx, bool checked_only, uint64_t max_paths,
                                                 std::vector<FieldPath>& paths,
                                                 const ClassFilter* filter, DemoResult& error,
                                                 const std::shared_ptr<const Serializer>* owner = nullptr) {
  const std::shared_ptr<const SerializerField>* const top = ser.fields.data();
  const size_t top_count = ser.fields.size();
  if (checked_only) {
    VV_FIELDS_TRY(decode_field_paths(reader, paths, ctx.limits, true));
    for (size_t i = 0; i < paths.size(); ++i) {
      const FieldPath& p = paths[i];
      VV_FIELDS_RESOLVE(f, ser, p);
      const FieldKey key = p.last == 0 ? FieldKey(uint16_t(p.components[0])) : pack_field_key_unchecked(p);
      VV_FIELDS_TRY(decode_field_checked(fields, reader, *f, key, i, ctx, filter));
    }
    return true;
  }
  if (reader.has(64)) {
    // The usual update needs no path list: PlusOne codes (single 0 bits) for the fields 0, 1,
    // 2, ... and the finish code (1 then 0), all in one window.
    const uint64_t w = reader.window_unchecked();
    const uint32_t run = static_cast<uint32_t>(std::countr_zero(w | (uint64_t(1) << 40)));
    if (((w >> run) & 3) == 1 && run <= max_paths && run <= top_count) {
      reader.pos += run + 2;
      BitReader r = reader;
      for (uint32_t i = 0; i < run; ++i)
        if (!decode_one(fields, r, reader, *top[i], FieldKey(i), i, ctx, filter, error)) return false;
      reader.pos = r.pos;
      return true;
    }
    if (owner) {
      FieldPlan& plan = plan_for(w, &ser);
      // A plan that names a serializer was made from a list, which has at least its finish code.
      if (plan.serializer.get() == &ser && plan_matches(plan, reader, w) &&
          plan.count <= max_paths) {
        reader.pos += plan.length;
        BitReader r = reader;
        const size_t count = plan.count;  // not reloaded after each stored value
        if (plan.fast_bits != 0 && field_value_detail::room(r, plan.fast_bits)) {
          // One check covers every value of the plan.
          const uint8_t stored = plan_stored(plan, filter);
          FieldValue scratch;
          for (size_t i = 0; i < count; ++i) {
            NamedField& f = plan.named[i];
            const bool done = (stored >> i & 1)
                                  ? decode_field_value_fast<false>(f.field->decoder, ctx, r,
                                                                   HintedSlotOf{fields, f.key, f.slot})
                                  : decode_field_value_fast<false>(f.field->decoder, ctx, r, Discard{scratch});
            if (!done) [[unlikely]] {
              if (!decode_one(fields, r, reader, *f.field, f.key, i, ctx, filter, error, &f.slot)) return false;
            }
          }
          reader.pos = r.pos;
          return true;
        }
        for (size_t i = 0; i < count; ++i) {
          NamedField& f = plan.named[i];
          if (!decode_one(fields, r, reader, *f.field, f.key, i, ctx, filter, error, &f.slot)) return false;
        }
        reader.pos = r.pos;
        return true;
      }
    }
  }
  const uint64_t start = reader.pos;
  const uint64_t window = reader.has(64) ? reader.window_unchecked() : 0;
  const bool plannable = owner && reader.has(64);
  const bool two_pieces = reader.has(kPlanPieceBits + 64);
  const uint64_t window1 = two_pieces ? second_window(reader) : 0;
  const uint64_t plan_bits = two_pieces ? kPlanBits : kPlanPieceBits;
  VV_FIELDS_TRY(decode_field_paths(reader, paths, ctx.limits));
  const FieldPath* const list = paths.data();
  const size_t count = paths.size();
  if (plannable && reader.pos - start <= plan_bits && count <= kPlanFields) {
    // Every path names a field: keep the plan, then decode the values from it.
    FieldPlan next;
    bool named = true;
    for (size_t i = 0; i < count && named; ++i) {
      const FieldPath& p = list[i];
      const int16_t c0 = p.components[0];
      NamedField& f = next.named[i];
      f.field = p.last == 0 && c0 >= 0 && size_t(c0) < top_count ? top[c0].get() : find_resolved_field(ser, p);
      f.key = p.last == 0 ? FieldKey(uint16_t(c0)) : pack_field_key_unchecked(p);
      named = f.field != nullptr;
    }
    uint64_t fast_bits = 0;
    for (size_t i = 0; i < count && named; ++i) {
      const SerializerField& f = *next.named[i].field;
      const uint64_t b = f.shape.kind == FieldShapeKind::Value || f.shape.kind == FieldShapeKind::FixedArray
                             ? fast_value_bits(f.decoder)
                             : 0;
      if (b == 0) {
        fast_bits = 0;
        break;
      }
      fast_bits += b;
    }
    if (named) {
      const uint64_t used = reader.pos - start;
      next.fast_bits = static_cast<uint16_t>(fast_bits);
      FieldPlan& plan = plan_for(window, &ser);
      next.serializer = *owner;
      const uint64_t first = std::min<uint64_t>(used, kPlanPieceBits);
      next.masks = {(uint64_t(1) << first) - 1, (uint64_t(1) << (used - first)) - 1};
      next.bits = {window & next.masks[0], window1 & next.masks[1]};
      next.length = static_cast<uint8_t>(used);
      next.count = static_cast<uint8_t>(count);
      plan = std::move(next);
      set_plan_filter(plan, filter);
      BitReader r = reader;
      for (size_t i = 0; i < count; ++i)
        if (!decode_one(fields, r, reader, *plan.named[i].field, plan.named[i].key, i, ctx, filter, error))
          return false;
      reader.pos = r.pos;
      return true;
    }
  }
  // A local copy of the reader stays in registers; `reader` catches up at every checked step.
  BitReader r = reader;
  for (size_t i = 0; i < count; ++i) {
    const FieldPath& p = list[i];
    const int16_t c0 = p.components[0];
    const SerializerField* fp = p.last == 0 && c0 >= 0 && size_t(c0) < top_count ? top[c0].get()
                                                                                 : find_resolved_field(ser, p);
    if (!fp) {
      reader.pos = r.pos;
      VV_FIELDS_RESOLVE(checked, ser, p);
      fp = checked;
    }
    const FieldKey key = p.last == 0 ? FieldKey(uint16_t(c0)) : pack_field_key_unchecked(p);
    if (!decode_one(fields, r, reader, *fp, key, i, ctx, filter, error)) return false;
  }
  reader.pos = r.pos;
  return true;
}

#undef VV_FIELDS_RESOLVE
#undef VV_FIELDS_TRY

}  // namespace

DemoResult decode_entity_fields_filtered(FieldMap& fields, BitReader& reader, const Serializer& ser,
                                         MessageContext& ctx, std::vector<FieldPath>& paths,
                                         const ClassFilter* filter) {
  DemoResult error;
  decode_fields(fields, reader, ser, ctx, ctx.checked_only, ctx.limits.max_entity_field_paths, paths, filter, error);
  return error;
}

DemoResult skip_entity_fields(BitReader& r, const Serializer& ser, MessageContext& ctx, std::vector<FieldPath>& paths) {
  VV_DEMO_TRY(decode_field_paths(r, paths, ctx.limits));
  for (const FieldPath& p : paths) {
    VV_DEMO_READ(f, resolve_field(ser, p));
    VV_DEMO_TRY(skip_field_value(f->decoder, ctx, r));
  }
  return {};
}

DemoResult entity_from_baseline_filtered(EntityState& s, Entity& e, const Serializer& ser, MessageContext& ctx,
                                         std::vector<FieldPath>& paths, const ClassFilter* filter) {
  const auto& baselines = s.string_tables.instance_baselines;
  if (baselines.empty()) return {};
  auto bit = baselines.find(static_cast<int32_t>(e.class_id));
  if (bit == baselines.end()) return {};
  auto& cache = s.entities.decoded_baselines;
  auto it = cache.find(e.class_id);
  if (it != cache.end()) {
    const DecodedBaseline& d = it->second;
    if (d.schema == s.serializers->schema && d.baseline_epoch == s.string_tables.baseline_epoch &&
        same_class_name(d.class_name, e.class_name) &&
        std::bit_cast<uint32_t>(d.tick_interval) == std::bit_cast<uint32_t>(ctx.tick_interval) &&
        decode_limits_equal(d.limits, ctx.limits)) {
      e.fields = d.fields;
      return {};
    }
  }
  FieldMap fields;
  fields.reserve(ser.fields.size());
  BitReader r(bit->second.data(), bit->second.size());
  VV_DEMO_TRY(decode_entity_fields_filtered(fields, r, ser, ctx, paths, filter));
  DecodedBaseline d{e.class_id, s.serializers->schema, s.string_tables.baseline_epoch, e.class_name,
                    std::move(fields), ctx.limits, ctx.tick_interval};
  auto& slot = cache[e.class_id];
  slot = std::move(d);
  e.fields = slot.fields;
  return {};
}

DemoResult create_entity(EntityState& s, uint32_t index, BitReader& r, MessageContext& ctx,
                         std::vector<FieldPath>& paths, const WantedClasses* wanted) {
  VV_DEMO_READ(class_id, r.read_bits(s.class_id_bits));
  if (r.remaining() < 17) return demo_fail(DemoError::unexpected_end(17, r.remaining()));
  VV_DEMO_READ(serial, r.read_bits(17));
  VV_DEMO_TRY(r.read_varint_u32_bits());
  const int32_t cid = static_cast<int32_t>(static_cast<uint32_t>(class_id));
  const NetworkClass* cls = network_class_by_id(s, cid);
  if (!cls) return demo_fail(unknown_class(cid));
  VV_DEMO_READ(ser, class_serializer(s, uint32_t(cid), cls->network_name));
  if (wanted && !(cls->network_name && wanted->contains(*cls->network_name))) {
    VV_DEMO_TRY(skip_entity_fields(r, *ser, ctx, paths));
    delete_entity(s.entities, index);
    record_skipped_class(s.entities, index, cid);
    return {};
  }
  const ClassFilter* filter = class_filter_of(s, cls->network_name);
  Entity e;
  e.class_name = cls->network_name;
  e.fields.reserve(ser->fields.size());
  e.index = index;
  e.serial = static_cast<uint32_t>(serial);
  e.class_id = uint32_t(cid);
  e.active = true;
  // The class table does not change while a message is applied, so `cls` stays valid.
  const std::string_view class_name = cls->network_name ? std::string_view(*cls->network_name) : std::string_view();
  if (auto b = entity_from_baseline_filtered(s, e, *ser, ctx, paths, filter); !b)
    return demo_fail(wrap_baseline_error(class_name, cid, b.error()));
  if (auto d = decode_entity_fields_filtered(e.fields, r, *ser, ctx, paths, filter); !d)
    return demo_fail(wrap_create_delta_error(class_name, cid, d.error()));
  if (index < s.entities.skipped_classes.size()) s.entities.skipped_classes[index] = -1;
  insert_entity(s.entities, index, std::move(e));
  return {};
}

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
enum class PlannedUpdate : uint8_t { Done, Other, Failed };

// update_one out of the packet loop, which keeps the planned updates' state in registers.
[[gnu::noinline]] bool update_other(EntityState& s, uint32_t index, BitReader& r, MessageContext& ctx,
                                    bool checked_only, uint64_t max_paths, std::vector<FieldPath>& paths,
                                    DemoResult& error) {
  return update_one(s, index, r, ctx, checked_only, max_paths, paths, error);
}

// &v[i] when i is within v, else null: compares byte lengths, which spares the division of
// size() (i times the element size stays far below 2^64 for the indices and class ids here).
template <class T>
[[gnu::always_inline]] inline T* element_or_null(std::vector<T>& v, size_t i) {
  const size_t bytes = static_cast<size_t>(reinterpret_cast<const char*>(std::to_address(v.end())) -
                                           reinterpret_cast<const char*>(v.data()));
  return i * sizeof(T) < bytes ? v.data() + i : nullptr;
}

// The rest of a short-path update from the value that the unchecked read did not take.
[[gnu::noinline]] bool finish_values(FieldMap& fields, BitReader& reader, NamedField* list, size_t from,
                                     size_t count, MessageContext& ctx, const ClassFilter* filter, DemoResult& error) {
  BitReader r = reader;
  for (size_t i = from; i < count; ++i)
    if (!decode_one(fields, r, reader, *list[i].field, list[i].key, i, ctx, filter, error, &list[i].slot))
      return false;
  reader.pos = r.pos;
  return true;
}

// The values of a short-path update (at least one), checked for room beforehand. `r` is the
// caller's register copy of the reader: only the fallback takes a reader in memory. With
// `kFiltered`, bit i of `stored` clear means the filter leaves the i-th value out: it is read past.
template <bool kFiltered>
[[gnu::always_inline]] inline bool decode_values(FieldMap& fields, BitReader& r, NamedField* list, size_t count,
                                                 uint64_t stored, const ClassFilter* filter, MessageContext& ctx,
                                                 DemoResult& error) {
  FieldMap::SlotSpan span = fields.slot_span();
  NamedField* f = list;
  size_t left = count;
  if constexpr (kFiltered) {
    FieldValue scratch;
    do {
      const bool done = (stored & 1) ? decode_field_value_fast<false>(f->field->decoder, ctx, r,
                                                                      SpanSlotOf{fields, f->key, f->slot, span})
                                     : decode_field_value_fast<false>(f->field->decoder, ctx, r, Discard{scratch});
      if (!done) [[unlikely]] {
        BitReader rest = r;
        const bool ok = finish_values(fields, rest, list, count - left, count, ctx, filter, error);
        r.pos = rest.pos;
        return ok;
      }
      stored >>= 1;
      ++f;
    } while (--left != 0);
  } else {
    do {
      if (!decode_field_value_fast<false>(f->field->decoder, ctx, r, SpanSlotOf{fields, f->key, f->slot, span}))
          [[unlikely]] {
        BitReader rest = r;
        const bool ok = finish_values(fields, rest, list, count - left, count, ctx, nullptr, error);
        r.pos = rest.pos;
        return ok;
      }
      ++f;
    } while (--left != 0);
  }
  return true;
}

// With `kFiltered` (a table with a property filter) the classes with a filter entry take the
// short path too, reading past the values their filter leaves out: which ones is decided once
// per class (PlusOne runs) and per plan.
template <bool kFiltered>
[[gnu::always_inline]] inline PlannedUpdate update_planned(EntityTable& t, FieldPlan* plans, uint32_t index,
                                                           BitReader& reader, MessageContext& ctx,
                                                           uint64_t max_paths, DemoResult& error,
                                                           uint32_t*& changed, EntityEvent*& events) {
  std::optional<Entity>* const slot = element_or_null(t.slots, index);
  if (!slot || !*slot) return PlannedUpdate::Other;
  Entity& e = **slot;
  std::optional<ClassSerializer>* const class_entry = element_or_null(t.class_serializers, e.class_id);
  if (!class_entry || !*class_entry) return PlannedUpdate::Other;
  ClassSerializer& entry = **class_entry;
  const Serializer* ser = entry.serializer.get();
  if (!ser || (!kFiltered && entry.filter) || entry.network_name != e.class_name || !reader.has(64))
    return PlannedUpdate::Other;
  const uint64_t w = reader.window_unchecked();
  BitReader r = reader;
  NamedField* list;
  size_t count;
  uint64_t stored = ~uint64_t(0);
  // A PlusOne run (fields 0, 1, 2, ... and the finish code) goes before the plans.
  const uint32_t run = static_cast<uint32_t>(std::countr_zero(w | (uint64_t(1) << 40)));
  if (((w >> run) & 3) == 1 && run <= max_paths && run <= ser->fields.size()) {
    if (run > entry.run.size()) return PlannedUpdate::Other;
    r.pos += run + 2;
    if (run != 0 && !field_value_detail::room(r, entry.run_bits[run - 1])) return PlannedUpdate::Other;
    list = entry.run.data();
    count = run;
    if constexpr (kFiltered) stored = entry.run_stored;
  } else {
    FieldPlan& plan = plans[plan_slot(w, ser)];
    if (plan.serializer.get() != ser || !plan_matches(plan, reader, w) || plan.count > max_paths ||
        plan.fast_bits == 0)
      return PlannedUpdate::Other;
    r.pos += plan.length;
    if (!field_value_detail::room(r, plan.fast_bits)) return PlannedUpdate::Other;
    list = plan.named.data();
    count = plan.count;
    if constexpr (kFiltered) stored = plan_stored(plan, entry.filter);
  }
  const bool was_active = e.active;
  e.active = true;
  const bool ok = count == 0 || decode_values<kFiltered>(e.fields, r, list, count, stored, entry.filter, ctx, error);
  reader.pos = r.pos;
  if (!ok) return PlannedUpdate::Failed;
  *changed++ = index;
  *events++ = EntityEvent{e.class_name.get(), e.index, e.serial, e.class_id,
                          was_active ? EntityEventKind::Updated : EntityEventKind::Entered};
  return PlannedUpdate::Done;
}

// The entries from the n-th on while they are short-path updates, with the loop's state in
// registers: stops before any other entry (its header left unread), at the end, or after a
// failed value (`failed`, `index` that entry's).
struct ShortRun {
  int32_t n;
  int64_t index;
  bool failed;
};

template <bool kFiltered>
[[gnu::noinline]] ShortRun short_updates(EntityTable& t, FieldPlan* plans, BitReader& reader, MessageContext& ctx,
                                         uint64_t max_paths, int32_t n, int32_t updated_entries, int64_t index,
                                         DemoResult& error) {
  BitReader r = reader;
  // The appends go through local cursors (the room was reserved for the message).
  uint32_t* changed = t.changed.append_cursor();
  EntityEvent* events = t.events.append_cursor();
  ShortRun out{n, index, false};
  for (; n < updated_entries && r.has(64); ++n) {
    const uint64_t w = r.window_unchecked();
    uint32_t used;
    const uint32_t delta = BitReader::ubit_var_of(w, used);
    const int64_t next = index + int64_t(delta) + 1;
    if (((w >> used) & 3) != 0 || next >= int64_t(kMaxEntityIndex)) break;
    BitReader q = r;
    q.pos += used + 2;
    const PlannedUpdate done = update_planned<kFiltered>(t, plans, static_cast<uint32_t>(next), q, ctx, max_paths,
                                                         error, changed, events);
    if (done == PlannedUpdate::Other) break;
    if (done == PlannedUpdate::Failed) {
      out.failed = true;
      index = next;
      break;
    }
    r.pos = q.pos;
    index = next;
  }
  t.changed.finish_appends(changed);
  t.events.finish_appends(events);
  reader.pos = r.pos;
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
