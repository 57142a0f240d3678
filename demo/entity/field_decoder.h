/*
 * Reads or skips quantized floats from a bit stream and defines the small value records that tell
 * how a field is decoded and laid out. select_field_decoder turns a field's type name, variable
 * name and optional encoding numbers into a pair: a FieldDecoder for how a value is read and a
 * FieldShape for how values are arranged. A quantized decoder carries the QuantizedFloat record
 * that decode_quantized_float and skip_quantized_float take. Those two have to consume the same
 * bits for the same record, because the next value starts where they leave the reader.
 */
#pragma once
// How one serializer field's values are encoded: decoder kinds, field shapes, the parsed type
// name, quantized floats, and the choice of decoder from a field's description.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "demo/errors/demo_error.h"
#include "demo/io/bitreader.h"

namespace vv::demo {

struct QuantizedFloat {
  uint32_t bit_count = 0;
  uint32_t encode_flags = 0;
  float low_value = 0.0f;
  float high_value = 0.0f;
  float high_low_mul = 0.0f;
  float decode_mul = 0.0f;
};

// These are bit flags and combine by OR, so 5 means round down together with zero exact. The first
// three each put one marker bit ahead of the value; kQuantizedIntegersExact puts none, and the two
// readers below do not test it.
inline constexpr uint32_t kQuantizedRoundDown = 1;
inline constexpr uint32_t kQuantizedRoundUp = 2;
inline constexpr uint32_t kQuantizedZeroExact = 4;
inline constexpr uint32_t kQuantizedIntegersExact = 8;

DemoExpected<QuantizedFloat> quantized_float_decoder(int32_t bit_count, int32_t encode_flags, float low_value,
                                                     float high_value);

// The marker bits come in the order round down, round up, zero exact, and only for flags that are
// set. The first marker that is 1 ends the value at once, with no further bits read. A failed read
// is passed on as the error.
inline DemoExpected<float> decode_quantized_float(const QuantizedFloat& q, BitReader& r) {
  if (q.encode_flags & kQuantizedRoundDown) {
    auto b = r.read_bit();
    if (!b) return demo_fail(std::move(b.error()));
    if (*b) return q.low_value;
  }
  if (q.encode_flags & kQuantizedRoundUp) {
    auto b = r.read_bit();
    if (!b) return demo_fail(std::move(b.error()));
    if (*b) return q.high_value;
  }
  if (q.encode_flags & kQuantizedZeroExact) {
    auto b = r.read_bit();
    if (!b) return demo_fail(std::move(b.error()));
    if (*b) return 0.0f;
  }
  // With low 0, high 10, decode_mul 0.25 and a raw value of 2, scaled is 0.5 and the result is 0 +
  // 10 * 0.5 = 5.
  auto u = r.read_bits(q.bit_count);
  if (!u) return demo_fail(std::move(u.error()));
  const float scaled = static_cast<float>(*u) * q.decode_mul;
  const float range = q.high_value - q.low_value;
  return q.low_value + range * scaled;
}

// Follows the same marker order as decode_quantized_float without computing the value; a change to
// the bit layout has to be made in both.
inline DemoResult skip_quantized_float(const QuantizedFloat& q, BitReader& r) {
  for (uint32_t f : {kQuantizedRoundDown, kQuantizedRoundUp, kQuantizedZeroExact}) {
    if (!(q.encode_flags & f)) continue;
    auto b = r.read_bit();
    if (!b) return demo_fail(std::move(b.error()));
    if (*b) return {};
  }
  // The position is moved directly rather than through a checked read, so the length is tested
  // first.
  if (r.remaining() < q.bit_count) return demo_fail(DemoError::unexpected_end(q.bit_count, r.remaining()));
  r.pos += q.bit_count;
  return {};
}

enum class FieldDecoderKind : uint8_t {
  Bool, I64, U64, I64Fixed8, U64Fixed8, U64Fixed64, F32NoScale, F32SimulationTime, F32Coord, F32Normal,
  F32Quantized, Ammo, String, Vector2, Vector3, Vector3Normal, Vector4, FloatVecN, BinaryBlock, Poly,
  QAnglePrecise, QAnglePreciseRaw, QAnglePitchYaw, QAngleBitCount, QAngleCoord, Default,
};

const char* field_decoder_kind_name(FieldDecoderKind k);

// A small value: the vector kinds keep their inner decoder's kind (and its quantized-float
// record) in place, so no decoder owns heap storage.
struct FieldDecoder {
  FieldDecoderKind kind = FieldDecoderKind::U64;
  FieldDecoderKind inner_kind = FieldDecoderKind::F32NoScale;  // Vector2/3/4, FloatVecN
  uint64_t count = 0;  // FloatVecN count; QAnglePitchYaw / QAngleBitCount bit_count
  QuantizedFloat quantized{};  // F32Quantized, or the inner F32Quantized of a vector kind

  static FieldDecoder of(FieldDecoderKind k) {
    FieldDecoder d;
    d.kind = k;
    return d;
  }
  static FieldDecoder quantized_float(const QuantizedFloat& q) {
    FieldDecoder d;
    d.kind = FieldDecoderKind::F32Quantized;
    d.quantized = q;
    return d;
  }
  // Only the inner decoder's kind and quantized record are kept. Its own count is dropped, because
  // count here belongs to the vector, so an inner decoder that needs a count cannot be
  // represented.
  static FieldDecoder vector(FieldDecoderKind k, const FieldDecoder& inner, uint64_t count = 0) {
    FieldDecoder d;
    d.kind = k;
    d.inner_kind = inner.kind;
    d.quantized = inner.quantized;
    d.count = count;
    return d;
  }
  static FieldDecoder angle(FieldDecoderKind k, uint64_t bit_count) {
    FieldDecoder d;
    d.kind = k;
    d.count = bit_count;
    return d;
  }
  // Vector3Normal is left out although it is a vector kind: inner_kind has no meaning for it.
  bool has_inner() const {
    return kind == FieldDecoderKind::Vector2 || kind == FieldDecoderKind::Vector3 ||
           kind == FieldDecoderKind::Vector4 || kind == FieldDecoderKind::FloatVecN;
  }
  // Rebuilds the component decoder from the two stored parts; its count is 0. Meaningful only when
  // has_inner() is true, since otherwise inner_kind is just the default.
  FieldDecoder inner() const {
    FieldDecoder d;
    d.kind = inner_kind;
    d.quantized = quantized;
    return d;
  }
  bool operator==(const FieldDecoder& o) const;
};

std::string field_decoder_debug(const FieldDecoder& d);

enum class FieldShapeKind : uint8_t { Value, Pointer, FixedArray, DynamicVector, SerializerVector };

struct FieldShape {
  FieldShapeKind kind = FieldShapeKind::Value;
  uint64_t count = 0;     // FixedArray
  FieldDecoder element;   // DynamicVector

  static FieldShape value() { return {}; }
  static FieldShape pointer() { return {FieldShapeKind::Pointer, 0, FieldDecoder{}}; }
  static FieldShape fixed_array(uint64_t n) { return {FieldShapeKind::FixedArray, n, FieldDecoder{}}; }
  static FieldShape dynamic_vector(const FieldDecoder& e) { return {FieldShapeKind::DynamicVector, 0, e}; }
  static FieldShape serializer_vector() { return {FieldShapeKind::SerializerVector, 0, FieldDecoder{}}; }
  bool operator==(const FieldShape& o) const;
  bool is_vector() const {
    return kind == FieldShapeKind::DynamicVector || kind == FieldShapeKind::SerializerVector;
  }
};

struct FieldType {
  std::string base;
  std::shared_ptr<const FieldType> generic;  // immutable once parsed, shared by copies
  bool is_pointer = false;
  // An absent count is different from a count of 0, hence the optional.
  std::optional<uint64_t> count;
  std::optional<std::string> count_text;
};

struct SerializerOptions {
  std::optional<std::string> ammo_var_name;
  std::vector<std::pair<std::string, uint64_t>> array_size_constants;
  std::vector<std::string> extra_pointer_types;
  std::vector<std::string> extra_serializer_vector_types;
  bool char_as_integer = false;
  bool pitch_yaw_angles = false;
  bool raw_precise_angles = false;
};

// The options the playback layer always passes.
SerializerOptions builtin_serializer_options();

// Generic and array forms nested deeper than this read the rest of the name as a plain name.
inline constexpr uint32_t kMaxTypeNameNesting = 32;

std::pair<FieldDecoder, FieldShape> select_field_decoder(
    const SerializerOptions& options, std::string_view type_name, std::string_view var_name,
    std::optional<int32_t> bit_count, std::optional<float> low_value, std::optional<float> high_value,
    std::optional<int32_t> encode_flags, std::optional<std::string_view> encoder, bool has_field_serializer);

FieldDecoder select_float_decoder(std::string_view var_name, std::optional<int32_t> bit_count,
                                  std::optional<float> low_value, std::optional<float> high_value,
                                  std::optional<int32_t> encode_flags, std::optional<std::string_view> encoder);

FieldType parse_field_type(std::string_view type_name);

// Shortest round-trip text of an f32 in plain notation: "0.1", "1", "-0", "inf", "NaN".
std::string f32_plain_text(float v);
// The same with ".0" after whole values: "1.0", "-0.0".
std::string f32_debug_text(float v);

}  // namespace vv::demo
