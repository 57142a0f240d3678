// The entity decoder's paths off the packet loop: entity creates with their baselines, the
// checked value decoders and the errors of the field loop.
#include "demo/entity/entity_fields.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "demo/entity/decode_try.h"

namespace vv::demo {

namespace entity_fields {

// Turns a packet's create record into an entity: create_entity reads the header, finds the class
// and its serializer, lays down the class baseline and decodes the record's own fields over it.
// Values that the unchecked reads of decode_fields do not take come to decode_field_checked, which
// tries a padded copy near the end of the data and then the checked decoders. Filtered values and
// unwanted classes are still read to their end, because the next value starts where the last one
// stopped. Decoded baselines are kept in the entity state and reused while the settings recorded
// with them match.
DemoError unknown_class(int64_t id) { return DemoError::parse(fmt::format("unknown class_id {}", id)); }

// The table entry for the id counts when its name equals `name`; otherwise the serializer is
// looked up by name, and a class without a name then fails.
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

namespace {

// The entity decoder's context text around a failing value.
DemoError field_error(const char* prefix, size_t i, FieldKey key, const SerializerField& f, const BitReader& r,
                      const DemoError& inner) {
  return DemoError::parse(fmt::format("{}field #{} key={:#x} (type: {}, decoder: {}, pos: {}, remaining: {}): {}",
                                      prefix, i, key, f.var_type, field_decoder_debug(f.decoder), r.pos,
                                      r.remaining(), inner.display()));
}

}  // namespace

// Near the end of the data the unchecked reads have no room behind them. The last bytes are
// then copied into a zero-padded buffer and the value decoded from there; it counts only when
// it ended within the data, and otherwise the checked decoders report the shortfall.
constexpr uint64_t kTailBits = 320;

// The bits the value took, or 0 when it was not decoded. The reader comes by value so that
// the caller's copy stays in registers.
[[gnu::noinline]] uint64_t decode_from_tail(FieldMap& fields, const BitReader r, const SerializerField& f,
                                            FieldKey key, const MessageContext& ctx, bool store) {
  // At most 48 bytes are copied into these 56, so at least 8 zero bytes stay behind the data for
  // the unchecked reads.
  uint8_t tail[kTailBits / 8 + 16] = {};
  const size_t first = static_cast<size_t>(r.pos >> 3);
  if (first >= r.len) return 0;
  std::memcpy(tail, r.data + first, std::min(r.len - first, kTailBits / 8 + 8));
  BitReader t(tail, sizeof tail);
  // The copy starts at a whole byte, so the bit offset has to be carried over. With r.pos 803 and
  // 50 bits remaining, it starts at byte 100, t.pos is 3 and limit is 53; a value ending at bit 60
  // has used padding and is refused.
  t.pos = r.pos & 7;
  const uint64_t start = t.pos, limit = t.pos + r.remaining();
  FieldValue value;
  if (!decode_field_value_fast(f.decoder, ctx, t, Discard{value}) || t.pos > limit) return 0;
  // Stored after the limit check, so a refused attempt leaves the map as it was.
  if (store) fields.value_slot(key) = std::move(value);
  return t.pos - start;
}

DemoResult decode_field_checked(FieldMap& fields, BitReader& r, const SerializerField& f, FieldKey key, size_t i,
                                MessageContext& ctx, const ClassFilter* filter) {
  const bool store = !filter || field_admitted(*filter, key, f);
  // Pointer and vector fields stay off the tail path because their new value may call for pruning,
  // which decode_from_tail does not do. A result of 0 leaves `r` unmoved for the checked decoders.
  if ((f.shape.kind == FieldShapeKind::Value || f.shape.kind == FieldShapeKind::FixedArray) &&
      r.remaining() < kTailBits && !ctx.checked_only) {
    if (const uint64_t used = decode_from_tail(fields, r, f, key, ctx, store)) {
      r.pos += used;
      return {};
    }
  }
  // A value that is left out must still move the reader past its bits, or the next field would be
  // decoded from the wrong place.
  if (!store) {
    if (auto s = skip_field_value(f.decoder, ctx, r); !s) return demo_fail(field_error("skipped ", i, key, f, r, s.error()));
    return {};
  }
  auto v = decode_field_value(f.decoder, ctx, r);
  if (!v) return demo_fail(field_error("", i, key, f, r, v.error()));
  switch (f.shape.kind) {
    case FieldShapeKind::Pointer:
      // A false pointer gets the same pruning call as a vector of length 0.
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
      // Pruning is left out when the stored length is readable and the new one is not smaller.
      // Going from 5 to 3 prunes with n = 3, going from 3 to 5 does not; a missing, negative or
      // non-integer old value prunes.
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
  // The store comes last because the vector case above compares with the old length under this
  // same key.
  fields.insert_or_assign(key, std::move(*v));
  return {};
}

// `reader` must stand at value `from` on entry. decode_one brings it up to date before a checked
// decode, so the plain end of the loop has to do so for the values read through `r`.
[[gnu::noinline]] bool finish_values(FieldMap& fields, BitReader& reader, NamedField* list, size_t from,
                                     size_t count, MessageContext& ctx, const ClassFilter* filter, DemoResult& error) {
  BitReader r = reader;
  for (size_t i = from; i < count; ++i)
    if (!decode_one(fields, r, reader, *list[i].field, list[i].key, i, ctx, filter, error, &list[i].slot))
      return false;
  reader.pos = r.pos;
  return true;
}

}  // namespace entity_fields

using namespace entity_fields;

// `error` starts as success and decode_fields leaves a failure in it, so the bool result is not
// needed. No owner is passed, so the field plans are not used on this path.
DemoResult decode_entity_fields_filtered(FieldMap& fields, BitReader& reader, const Serializer& ser,
                                         MessageContext& ctx, std::vector<FieldPath>& paths,
                                         const ClassFilter* filter) {
  DemoResult error;
  decode_fields(fields, reader, ser, ctx, ctx.checked_only, ctx.limits.max_entity_field_paths, paths, filter, error);
  return error;
}

// The path list stands ahead of the values and is read whole first; each path is then resolved
// because the field's decoder decides how many bits to pass.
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
    // The tick interval is compared by its bits, so a NaN matches the same NaN, and 0.0 differs
    // from -0.0.
    const DecodedBaseline& d = it->second;
    if (d.schema == s.serializers->schema && d.baseline_epoch == s.string_tables.baseline_epoch &&
        same_class_name(d.class_name, e.class_name) &&
        std::bit_cast<uint32_t>(d.tick_interval) == std::bit_cast<uint32_t>(ctx.tick_interval) &&
        decode_limits_equal(d.limits, ctx.limits)) {
      e.fields = d.fields;
      return {};
    }
  }
  // Decoding goes into a local map, so a failing baseline returns before the cache or the entity
  // is touched.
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

// The entity table changes after the record has decoded without error, so a failed create leaves
// the entity already at `index` in place.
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
  // A null `wanted` admits every class, while a class without a name fails a given set. The fields
  // are passed over first so that the reader ends behind this record.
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
  // The delta goes into the map that holds the baseline's fields and replaces those it names. With
  // the two steps swapped, the baseline would overwrite the delta.
  if (auto d = decode_entity_fields_filtered(e.fields, r, *ser, ctx, paths, filter); !d)
    return demo_fail(wrap_create_delta_error(class_name, cid, d.error()));
  // Clears the mark that an earlier skipped class may have left on this index.
  if (index < s.entities.skipped_classes.size()) s.entities.skipped_classes[index] = -1;
  insert_entity(s.entities, index, std::move(e));
  return {};
}

}  // namespace vv::demo
