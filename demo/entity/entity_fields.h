#pragma once
// The entity decoder's field loop, shared by the packet loop and the entity create path: the
// inlined value decoders, the field plans and the list of one entity's fields.
#include <array>
#include <bit>
#include <memory>

#include "demo/entity/class_filter.h"
#include "demo/entity/decode_context.h"
#include "demo/entity/entities.h"

namespace vv::demo {

DemoResult create_entity(EntityState& state, uint32_t index, BitReader& reader, MessageContext& context,
                         std::vector<FieldPath>& paths, const WantedClasses* wanted);

// Decodes one entity's changed fields into `fields`; `filter` narrows what is stored.
DemoResult decode_entity_fields_filtered(FieldMap& fields, BitReader& reader, const Serializer& serializer,
                                         MessageContext& context, std::vector<FieldPath>& paths,
                                         const ClassFilter* filter);
DemoResult skip_entity_fields(BitReader& reader, const Serializer& serializer, MessageContext& context,
                              std::vector<FieldPath>& paths);

DemoResult entity_from_baseline_filtered(EntityState& state, Entity& entity, const Serializer& serializer,
                                         MessageContext& context, std::vector<FieldPath>& paths,
                                         const ClassFilter* filter);

}  // namespace vv::demo

namespace vv::demo::entity_fields {

DemoError unknown_class(int64_t id);
DemoExpected<const Serializer*> class_serializer(const EntityState& s, uint32_t class_id, const ClassName& name);
const ClassFilter* class_filter_of(const EntityState& s, const ClassName& name);

// A value read past: decoded and dropped, which reads the bits a skip reads.
struct Discard {
  FieldValue& scratch;
  [[gnu::always_inline]] FieldValue& operator()() const { return scratch; }
};

// One value through the checked decoders (a plain value near the end of the data from a
// padded copy first): skipped when the filter leaves it out, else decoded, with the pruning of
// pointer and vector fields, and stored.
DemoResult decode_field_checked(FieldMap& fields, BitReader& r, const SerializerField& f, FieldKey key, size_t i,
                                MessageContext& ctx, const ClassFilter* filter);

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
  // Bit i set: the i-th value is kept under the class filter these bits (and the named fields'
  // ops) were worked out for (its address and id; none: every value).
  uint8_t stored = 0xFF;
  const ClassFilter* filter = nullptr;
  uint64_t filter_id = 0;
  // The class entry (its id) the short update path last found this plan fit for: the entry's
  // serializer, every value of a fast kind, the ops worked out for its filter; 0 after any
  // change to those.
  uint64_t short_entry = 0;
  std::array<NamedField, kPlanFields> named{};
};

extern thread_local std::array<FieldPlan, kPlanEntries> t_plans;

// The plan's kept values worked out for `filter`.
[[gnu::noinline]] void set_plan_filter(FieldPlan& plan, const ClassFilter* filter);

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

// Whether the bits at the reader (`w` its window, 64 bits checked) are the plan's list. `slack`
// is the bits a window load needs behind its start beyond the reader's end (0 when its end
// stands that far before the data's end).
[[gnu::always_inline]] inline bool plan_matches(const FieldPlan& plan, const BitReader& r, uint64_t w,
                                                uint64_t slack = 64) {
  if ((w ^ plan.bits[0]) & plan.masks[0]) return false;
  if (plan.length <= kPlanPieceBits) return true;
  return r.has(kPlanPieceBits + slack) && ((second_window(r) ^ plan.bits[1]) & plan.masks[1]) == 0;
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

// The rest of a short-path update from the value that the unchecked read did not take.
[[gnu::noinline]] bool finish_values(FieldMap& fields, BitReader& reader, NamedField* list, size_t from,
                                     size_t count, MessageContext& ctx, const ClassFilter* filter, DemoResult& error);

}  // namespace vv::demo::entity_fields
