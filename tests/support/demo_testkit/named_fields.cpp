/*
 * Converts changes addressed by property name into the path and value form that EntityDeltaWriter
 * takes. of() parses the schema into a shared serializer set. changes() then resolves each name to
 * a key, a path and a field, and encode() picks the bit form from that field's decoder kind. The
 * first name or value that cannot be handled ends the call with an error and no partial list.
 */
#include "tests/support/demo_testkit/named_fields.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "demo/entity/serializer_bindings.h"

namespace vv::demo::testkit {

Result<NamedFields> NamedFields::of(const SerializerBuilder& schema) {
  auto set = parse_flattened_serializers(schema.message(), builtin_serializer_options(), DecodeLimits{});
  if (!set) return fail(set.error().display());
  NamedFields out;
  out.set_ = std::move(*set);
  return out;
}

namespace {

std::optional<int64_t> integer_of(const NamedValue& v) {
  if (const auto* i = std::get_if<int64_t>(&v)) return *i;
  // Values above the signed range turn negative here, but the unsigned branches of encode() cast
  // them back to the same 64 bits.
  if (const auto* u = std::get_if<uint64_t>(&v)) return static_cast<int64_t>(*u);
  return std::nullopt;
}

std::optional<float> float_of(const NamedValue& v) {
  if (const auto* f = std::get_if<float>(&v)) return *f;
  if (auto i = integer_of(v)) return static_cast<float>(*i);
  return std::nullopt;
}

Result<ValueBits> encode(const FieldDecoder& d, const NamedValue& v) {
  using K = FieldDecoderKind;
  switch (d.kind) {
    case K::Bool:
      if (const auto* b = std::get_if<bool>(&v)) return value::boolean(*b);
      break;
    case K::I64:
      if (auto i = integer_of(v)) return value::zigzag(*i);
      break;
    case K::U64:
      // A negative integer is accepted and wraps, so -1 is written as 2^64 - 1.
      if (auto i = integer_of(v)) return value::varint(static_cast<uint64_t>(*i));
      break;
    case K::U64Fixed64:
      if (auto i = integer_of(v)) return value::bits(static_cast<uint64_t>(*i), 64);
      break;
    case K::F32NoScale:
      if (auto f = float_of(v)) return value::f32(*f);
      break;
    case K::String:
      if (const auto* s = std::get_if<std::string>(&v)) return value::text(*s);
      break;
    case K::Vector3:
      if (const auto* a = std::get_if<std::array<float, 3>>(&v); a && d.inner_kind == K::F32NoScale)
        return value::seq({value::f32((*a)[0]), value::f32((*a)[1]), value::f32((*a)[2])});
      break;
    case K::QAngleBitCount:
      // A count below 64 keeps both the shift-like power of two and the conversion to uint64_t in
      // range.
      if (const auto* a = std::get_if<std::array<float, 3>>(&v); a && d.count > 0 && d.count < 64) {
        std::vector<ValueBits> parts;
        const double steps = std::ldexp(1.0, static_cast<int>(d.count));
        for (float c : *a) {
          // The first fmod keeps the sign, so adding 360 and reducing again brings negatives into
          // range: -90 becomes 270, or 0.75 of a turn.
          const double turn = std::fmod(std::fmod(double(c), 360.0) + 360.0, 360.0) / 360.0;
          // Rounding can land on a full turn, which the modulo wraps to 0. With 8 bits, 270
          // degrees gives 192, while 359.9 rounds to 256 and is written as 0.
          parts.push_back(value::bits(static_cast<uint64_t>(std::llround(turn * steps)) % uint64_t(steps), uint32_t(d.count)));
        }
        return value::seq(std::move(parts));
      }
      break;
    case K::QAnglePrecise:
      // As the game writes "qangle_precise": a flag per component sent (those not 0), each as
      // 20 bits of (angle + 180) / 360 of a turn.
      if (const auto* a = std::get_if<std::array<float, 3>>(&v)) {
        std::vector<ValueBits> parts;
        uint64_t flags = 0;
        for (int i = 0; i < 3; ++i)
          if ((*a)[i] != 0.0f) flags |= uint64_t{1} << i;
        // The flags go first, with bit i for component i: {0, 90, 0} writes flags 2 and then one
        // 20-bit value.
        parts.push_back(value::bits(flags, 3));
        for (float c : *a) {
          // This test must match the one that set the flags, or the number of values would
          // disagree with them.
          if (c == 0.0f) continue;
          // For 90 degrees this is 270 / 360 = 0.75, written as 786432.
          const double turn = std::fmod(std::fmod(double(c) + 180.0, 360.0) + 360.0, 360.0) / 360.0;
          parts.push_back(value::bits(static_cast<uint64_t>(std::llround(turn * 1048576.0)) % 1048576u, 20));
        }
        return value::seq(std::move(parts));
      }
      break;
    default:
      break;
  }
  // Reached by unsupported kinds and by each case whose value has the wrong type or whose decoder
  // settings do not fit.
  return fail(fmt::format("cannot write this value for decoder {}", field_decoder_kind_name(d.kind)));
}

}  // namespace

Result<std::vector<FieldChange>> NamedFields::changes(std::string_view class_name,
                                                      const std::vector<NamedChange>& values) const {
  const auto serializer = serializer_by_name(*set_, class_name);
  if (!serializer) return fail(fmt::format("no serializer {}", class_name));
  std::vector<FieldChange> out;
  out.reserve(values.size());
  for (const NamedChange& c : values) {
    const auto key = field_path_by_name(*serializer, c.name);
    const auto path = key ? unpack_field_key(*key) : std::nullopt;
    const SerializerField* field = path ? find_resolved_field(*serializer, *path) : nullptr;
    if (!field) return fail(fmt::format("{} has no field {}", class_name, c.name));
    auto bits = encode(field->decoder, c.value);
    if (!bits) return fail(fmt::format("{}.{}: {}", class_name, c.name, bits.error()));
    FieldChange change;
    // `last` is the index of the final component, not a count, so a value of 0 still copies one
    // component.
    for (uint16_t k = 0; k <= path->last; ++k) change.path.push_back(path->components[k]);
    change.value = std::move(*bits);
    out.push_back(std::move(change));
  }
  // Paths compare component by component, a prefix before its extensions: {3}, {3, 1}, {4}. Rising
  // order lets FieldPathWriter use its short steps, and the stable sort keeps the caller's order
  // for repeated paths.
  std::stable_sort(out.begin(), out.end(), [](const FieldChange& a, const FieldChange& b) { return a.path < b.path; });
  return out;
}

}  // namespace vv::demo::testkit
