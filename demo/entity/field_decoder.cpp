// Sections:
//   Quantized floats
//   Names, comparisons and debug text
//   Decoder selection
//   Field types

#include "demo/entity/field_decoder.h"

#include <fmt/format.h>

#include <bit>
#include <cmath>
#include <limits>

#include "src/core/text.h"

namespace vv::demo {

// ---- Quantized floats ----

namespace {

// Works out how a networked field is decoded from its type name and encoding settings.
// select_field_decoder peels arrays, vectors and other generics off the name, lets `plain` choose
// a decoder for what is left, and returns it with the shape that tells a value from a pointer,
// array or vector. Floats and float components go through select_float_decoder, which may call
// quantized_float_decoder to settle bounds, multipliers and flags ahead of decoding. The equality
// operators and text functions compare and print the results, while parse_field_type splits a type
// name into linked nodes, apart from the selection.
int32_t saturating_trunc_i32(float v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

}  // namespace

// The order matters: conflicting flags are dropped, the range is adjusted for those that remain,
// the multipliers follow from the final range, and flags that the plain arithmetic already
// satisfies are cleared last. Refusing counts below 1 keeps steps - 1 above zero for the division
// further down.
DemoExpected<QuantizedFloat> quantized_float_decoder(int32_t bit_count, int32_t encode_flags, float low,
                                                     float high) {
  if (bit_count < 1 || bit_count > 31)
    return demo_fail(DemoError::parse(fmt::format("quantized float bit_count out of range: {}", bit_count)));
  uint32_t bc = static_cast<uint32_t>(bit_count);
  uint64_t steps = uint64_t(1) << bc;
  uint32_t f = static_cast<uint32_t>(encode_flags);
  if (f != 0) {
    // An exact zero at one end of the range is turned into rounding toward that end: 0 to 100 with
    // kQuantizedZeroExact becomes kQuantizedRoundDown, and -10 to 0 becomes kQuantizedRoundUp
    // below. The zero flag survives for a range with zero strictly inside.
    if (low == 0.0f) {
      if ((f & kQuantizedRoundDown) || ((f & kQuantizedRoundUp) && high == 0.0f)) f &= ~kQuantizedZeroExact;
      if (f & kQuantizedZeroExact) {
        f &= ~kQuantizedZeroExact;
        f |= kQuantizedRoundDown;
      }
    } else if ((f & kQuantizedRoundUp) && high == 0.0f) {
      f &= ~kQuantizedZeroExact;
    }
    if (!(low < 0.0f && 0.0f < high)) {
      if ((f & kQuantizedZeroExact) && high == 0.0f) f |= kQuantizedRoundUp;
      f &= ~kQuantizedZeroExact;
    }
    // Exact integers exclude the other three flags, so just one of the two blocks below can change
    // the range.
    if (f & kQuantizedIntegersExact) f &= ~(kQuantizedRoundDown | kQuantizedRoundUp | kQuantizedZeroExact);
  }
  // One end moves in by a step. With 0 to 1024, 10 bits and kQuantizedRoundDown, the step is 1 and
  // high becomes 1023, one unit per code. If both flags are set, rounding down wins.
  if (f & (kQuantizedRoundDown | kQuantizedRoundUp)) {
    const float step = (high - low) / static_cast<float>(steps);
    if (f & kQuantizedRoundDown)
      high = high - step;
    else
      low = low + step;
  }
  if (f & kQuantizedIntegersExact) {
    const uint32_t lo_i = static_cast<uint32_t>(saturating_trunc_i32(low));
    const uint32_t hi_i = static_cast<uint32_t>(saturating_trunc_i32(high));
    // Unsigned subtraction gives the right span even where the signed difference would overflow.
    const uint32_t delta = hi_i - lo_i;
    const uint32_t d = delta >= 2 ? delta : 1;
    // The span grows to the power of two above it, and the bit count until the codes cover it. For
    // 0 to 100 in 5 bits, d is 100, range2 is 128, bc becomes 7 and high 127, one unit per code.
    // In 8 bits bc stays and high is 127.5, half a unit per code.
    const uint64_t range2 = uint64_t(1) << std::bit_width(d);
    uint32_t need = bc;
    while ((uint64_t(1) << need) < range2) ++need;
    if (need > bc) {
      // bc can reach 32 here, for bounds at both ends of int32; the 64-bit `steps` still holds
      // 2^32.
      bc = need;
      steps = uint64_t(1) << bc;
    }
    const float r2 = static_cast<float>(range2);
    high = (low + r2) - r2 / static_cast<float>(steps);
  }
  const float range = high - low;
  const uint32_t max = static_cast<uint32_t>(steps - 1);
  const float q = static_cast<float>(double(max) / double(range));
  // The multiplier must not carry the full range past the largest code, which rounding in q could
  // do, so smaller factors are tried until the product fits, with 0.7 as the last resort. For 0 to
  // 100 in 8 bits, q is about 2.55 and fits at once. A range within 0.001 of zero takes `max`, as
  // the quotient would be huge or infinite.
  const float candidates[5] = {std::fabs(range) <= 0.001f ? static_cast<float>(max) : q, 0.9999f * q, 0.99f * q,
                               0.9f * q, 0.8f * q};
  float mul = 0.7f * q;
  for (float m : candidates) {
    if (!(double(m) * double(range) > double(max))) {
      mul = m;
      break;
    }
  }
  const float decode_mul = 1.0f / static_cast<float>(steps - 1);
  // A flag stays when quantizing its value and decoding the code misses that value. For -1 to 1 in
  // 8 bits, zero scales to 127.5, is cut to code 127 and decodes to about -0.0039, so
  // kQuantizedZeroExact stays. A range from 0 to 1023 takes its low end to code 0 and back, so
  // kQuantizedRoundDown goes.
  if (f & (kQuantizedRoundDown | kQuantizedRoundUp | kQuantizedZeroExact)) {
    auto quantize = [&](float v) { return saturating_trunc_i32((v - low) * mul); };
    auto dequantize = [&](int32_t i) { return low + range * (static_cast<float>(i) * decode_mul); };
    if ((f & kQuantizedRoundDown) && dequantize(quantize(std::min(high, low))) == low) f &= ~kQuantizedRoundDown;
    if ((f & kQuantizedRoundUp) && dequantize(quantize(std::max(low, high))) == high) f &= ~kQuantizedRoundUp;
    if (f & kQuantizedZeroExact) {
      const float z = low > 0.0f ? low : (high < 0.0f ? high : 0.0f);
      if (dequantize(quantize(z)) == 0.0f) f &= ~kQuantizedZeroExact;
    }
  }
  // The bit count and bounds may differ from the arguments, so decoding has to go by the ones in
  // the result.
  return QuantizedFloat{bc, f, low, high, mul, decode_mul};
}

// ---- Names, comparisons and debug text ----

const char* field_decoder_kind_name(FieldDecoderKind k) {
  // Indexed by the numeric value of the kind, so the names must stand in the order of
  // FieldDecoderKind.
  static constexpr const char* kNames[] = {
      "Bool", "I64", "U64", "I64Fixed8", "U64Fixed8", "U64Fixed64", "F32NoScale", "F32SimulationTime",
      "F32Coord", "F32Normal", "F32Quantized", "Ammo", "String", "Vector2", "Vector3", "Vector3Normal",
      "Vector4", "FloatVecN", "BinaryBlock", "Poly", "QAnglePrecise", "QAnglePreciseRaw", "QAnglePitchYaw",
      "QAngleBitCount", "QAngleCoord", "Default"};
  return kNames[static_cast<size_t>(k)];
}

// Members that the kind does not use are left out, so leftovers in them do not make two decoders
// differ. Floats are compared by their bits, which lets equal NaNs match.
bool FieldDecoder::operator==(const FieldDecoder& o) const {
  if (kind != o.kind) return false;
  auto q_eq = [](const QuantizedFloat& a, const QuantizedFloat& b) {
    return a.bit_count == b.bit_count && a.encode_flags == b.encode_flags &&
           std::bit_cast<uint32_t>(a.low_value) == std::bit_cast<uint32_t>(b.low_value) &&
           std::bit_cast<uint32_t>(a.high_value) == std::bit_cast<uint32_t>(b.high_value) &&
           std::bit_cast<uint32_t>(a.high_low_mul) == std::bit_cast<uint32_t>(b.high_low_mul) &&
           std::bit_cast<uint32_t>(a.decode_mul) == std::bit_cast<uint32_t>(b.decode_mul);
  };
  switch (kind) {
    case FieldDecoderKind::F32Quantized: return q_eq(quantized, o.quantized);
    case FieldDecoderKind::Vector2:
    case FieldDecoderKind::Vector3:
    case FieldDecoderKind::Vector4:
    case FieldDecoderKind::FloatVecN:
      return inner_kind == o.inner_kind && count == o.count &&
             (inner_kind != FieldDecoderKind::F32Quantized || q_eq(quantized, o.quantized));
    case FieldDecoderKind::QAnglePitchYaw:
    // For these kinds `count` holds a bit count, not a number of components.
    case FieldDecoderKind::QAngleBitCount: return count == o.count;
    default: return true;
  }
}

// An array's element decoder is not part of its shape, as select_field_decoder returns it beside
// the shape; a dynamic vector carries its own in `element`.
bool FieldShape::operator==(const FieldShape& o) const {
  if (kind != o.kind) return false;
  if (kind == FieldShapeKind::FixedArray) return count == o.count;
  if (kind == FieldShapeKind::DynamicVector) return element == o.element;
  return true;
}

// fmt may give very large or small values in exponent form; the digits are then kept and the
// decimal point moved.
std::string f32_plain_text(float v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  std::string s = fmt::format("{}", v);
  const size_t e = s.find('e');
  if (e == std::string::npos) return s;
  // Rewrite d.ddde±x in plain notation.
  std::string mant = s.substr(0, e);
  const int exp = std::stoi(s.substr(e + 1));
  bool neg = !mant.empty() && mant[0] == '-';
  if (neg) mant.erase(0, 1);
  size_t dot = mant.find('.');
  std::string digits = mant;
  int int_len = static_cast<int>(mant.size());
  if (dot != std::string::npos) {
    digits = mant.substr(0, dot) + mant.substr(dot + 1);
    int_len = static_cast<int>(dot);
  }
  // Where the decimal point falls, counted from the first digit. 1e-05 gives 1 - 5 = -4, so four
  // zeros go in front: 0.00001. 1.5e+20 gives 21 for two digits, so 19 zeros follow. 1.25e+01
  // gives 2 and so 12.5.
  const int point = int_len + exp;
  std::string out = neg ? "-" : "";
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-point), '0');
    out += digits;
  } else if (point >= static_cast<int>(digits.size())) {
    out += digits;
    out.append(static_cast<size_t>(point) - digits.size(), '0');
  } else {
    out += digits.substr(0, static_cast<size_t>(point));
    out += '.';
    out += digits.substr(static_cast<size_t>(point));
  }
  return out;
}

std::string f32_debug_text(float v) {
  std::string s = f32_plain_text(v);
  // A finite whole number such as 5 prints as 5.0; NaN and the infinities stay bare.
  if (std::isfinite(v) && s.find('.') == std::string::npos) s += ".0";
  return s;
}

std::string field_decoder_debug(const FieldDecoder& d) {
  const char* name = field_decoder_kind_name(d.kind);
  switch (d.kind) {
    case FieldDecoderKind::F32Quantized: {
      const QuantizedFloat& q = d.quantized;
      return fmt::format(
          "F32Quantized(QuantizedFloat {{ bit_count: {}, encode_flags: {}, low_value: {}, high_value: {}, "
          "high_low_mul: {}, decode_mul: {} }})",
          q.bit_count, q.encode_flags, f32_debug_text(q.low_value), f32_debug_text(q.high_value),
          f32_debug_text(q.high_low_mul), f32_debug_text(q.decode_mul));
    }
    case FieldDecoderKind::Vector2:
    case FieldDecoderKind::Vector3:
    case FieldDecoderKind::Vector4: return fmt::format("{}({})", name, field_decoder_debug(d.inner()));
    case FieldDecoderKind::FloatVecN:
      return fmt::format("FloatVecN {{ count: {}, inner: {} }}", d.count, field_decoder_debug(d.inner()));
    case FieldDecoderKind::QAnglePitchYaw:
    case FieldDecoderKind::QAngleBitCount: return fmt::format("{} {{ bit_count: {} }}", name, d.count);
    default: return name;
  }
}

// ---- Decoder selection ----

SerializerOptions builtin_serializer_options() {
  SerializerOptions o;
  // Names that may stand for a number between an array's brackets; select_field_decoder tries them
  // before it falls back to 64.
  o.array_size_constants = {{"MAX_ABILITY_DRAFT_ABILITIES", 48}, {"DOTA_ABILITY_DRAFT_HEROES_PER_GAME", 10}};
  o.extra_pointer_types = {"CBodyComponentDCGBaseAnimating"};
  o.extra_serializer_vector_types = {"m_SpeechBubbles", "DOTA_CombatLogQueryProgress"};
  // Concerns a bare char, which becomes U64 instead of String; a char array is a String either
  // way.
  o.char_as_integer = true;
  o.pitch_yaw_angles = true;
  // "qangle_precise" in the game's -180 form: a body's yaw then agrees with its eye yaw.
  o.raw_precise_angles = false;
  return o;
}

// The first match wins: variable name, then encoder, then bit count. A count that the quantizer
// refuses, such as 40, gives the unscaled float as a missing count does, so selection does not
// fail.
FieldDecoder select_float_decoder(std::string_view var_name, std::optional<int32_t> bit_count,
                                  std::optional<float> low_value, std::optional<float> high_value,
                                  std::optional<int32_t> encode_flags, std::optional<std::string_view> encoder) {
  if (var_name == "m_flSimulationTime" || var_name == "m_flAnimTime")
    return FieldDecoder::of(FieldDecoderKind::F32SimulationTime);
  if (encoder == "coord") return FieldDecoder::of(FieldDecoderKind::F32Coord);
  if (encoder == "normal") return FieldDecoder::of(FieldDecoderKind::F32Normal);
  if (!bit_count || *bit_count == 0 || *bit_count == 32) return FieldDecoder::of(FieldDecoderKind::F32NoScale);
  auto q = quantized_float_decoder(*bit_count, encode_flags.value_or(0), low_value.value_or(0.0f),
                                   high_value.value_or(0.0f));
  if (!q) return FieldDecoder::of(FieldDecoderKind::F32NoScale);
  return FieldDecoder::quantized_float(*q);
}

namespace {

bool listed(const std::vector<std::string>& list, std::string_view name) {
  for (const auto& s : list)
    if (s == name) return true;
  return false;
}

struct ArrayForm {
  std::string_view base, text;
};
// "int32[4]" gives int32 and 4. The name ends in the closing bracket, so an opening one lies
// before it and size - i - 2 cannot wrap.
std::optional<ArrayForm> array_form(std::string_view name) {
  const size_t i = name.find('[');
  if (i == std::string_view::npos || name.empty() || name.back() != ']') return std::nullopt;
  return ArrayForm{trim_white_space(name.substr(0, i)), trim_white_space(name.substr(i + 1, name.size() - i - 2))};
}

struct GenericForm {
  std::string_view base, inner;
};
// Pairing the first opening bracket with the last closing one keeps nested arguments whole. The
// inner text is not trimmed here because both callers trim at the start of each round.
std::optional<GenericForm> generic_form(std::string_view name) {
  const size_t i = name.find('<');
  if (i == std::string_view::npos) return std::nullopt;
  const size_t j = name.rfind('>');
  if (j == std::string_view::npos || j < i) return std::nullopt;
  return GenericForm{trim_white_space(name.substr(0, i)), name.substr(i + 1, j - i - 1)};
}

bool is_vector_base(std::string_view b) {
  return b == "CUtlVector" || b == "CNetworkUtlVectorBase" || b == "CUtlVectorEmbeddedNetworkVar";
}

bool is_signed_int(std::string_view n) { return n == "int8" || n == "int16" || n == "int32" || n == "int64"; }

struct FieldArgs {
  const SerializerOptions& options;
  std::string_view var_name;
  std::optional<int32_t> bit_count;
  std::optional<float> low_value, high_value;
  std::optional<int32_t> encode_flags;
  std::optional<std::string_view> encoder;
};

FieldDecoder float_of(const FieldArgs& a) {
  return select_float_decoder(a.var_name, a.bit_count, a.low_value, a.high_value, a.encode_flags, a.encoder);
}

// Step 6: a plain name.
std::pair<FieldDecoder, FieldShape> plain(const FieldArgs& a, std::string_view name) {
  using K = FieldDecoderKind;
  const auto val = FieldShape::value();
  if (listed(a.options.extra_pointer_types, name)) return {FieldDecoder::of(K::Bool), FieldShape::pointer()};
  // Tested ahead of the names below, so fixed8 also overrides bool, float and vector types; the
  // name then decides the sign alone.
  if (a.encoder == "fixed8") return {FieldDecoder::of(is_signed_int(name) ? K::I64Fixed8 : K::U64Fixed8), val};
  if (name == "bool") return {FieldDecoder::of(K::Bool), val};
  if (is_signed_int(name)) return {FieldDecoder::of(K::I64), val};
  if (name == "char") return {FieldDecoder::of(a.options.char_as_integer ? K::U64 : K::String), val};
  if (name == "float32" || name == "GameTime_t" || name == "CNetworkedQuantizedFloat") return {float_of(a), val};
  if (name == "Vector2D") return {FieldDecoder::vector(K::Vector2, float_of(a)), val};
  if (name == "Vector" || name == "VectorWS") {
    // One decoder takes the whole vector here, where Vector2D and Vector4D would get a float
    // decoder per component.
    if (a.encoder == "normal") return {FieldDecoder::of(K::Vector3Normal), val};
    return {FieldDecoder::vector(K::Vector3, float_of(a)), val};
  }
  if (name == "Vector4D") return {FieldDecoder::vector(K::Vector4, float_of(a)), val};
  if (name == "Quaternion") return {FieldDecoder::vector(K::FloatVecN, float_of(a), 4), val};
  if (name == "CTransform") return {FieldDecoder::vector(K::FloatVecN, float_of(a), 6), val};
  if (name == "QAngle") {
    const uint64_t b = static_cast<uint64_t>(int64_t(a.bit_count.value_or(0)));
    if (a.encoder == "qangle_precise")
      return {FieldDecoder::of(a.options.raw_precise_angles ? K::QAnglePreciseRaw : K::QAnglePrecise), val};
    // With the option off, this encoder falls through to the choice by bit count below.
    if (a.encoder == "qangle_pitch_yaw" && a.options.pitch_yaw_angles)
      return {FieldDecoder::angle(K::QAnglePitchYaw, b), val};
    if (b == 0) return {FieldDecoder::of(K::QAngleCoord), val};
    return {FieldDecoder::angle(K::QAngleBitCount, b), val};
  }
  if (name == "CUtlString" || name == "CUtlSymbolLarge" || name == "CGlobalSymbol")
    return {FieldDecoder::of(K::String), val};
  if (name == "CUtlBinaryBlock") return {FieldDecoder::of(K::BinaryBlock), val};
  static constexpr std::string_view kPointers[] = {
      "CBodyComponent", "CBodyComponentPoint", "CBodyComponentBaseAnimating",
      "CBodyComponentBaseAnimatingOverlay", "CBodyComponentBaseModelEntity", "CBodyComponentSkeletonInstance",
      "C_BodyComponentBaseAnimating", "C_BodyComponentBaseAnimatingOverlay", "CPhysicsComponent",
      "CRenderComponent", "CLightComponent"};
  for (auto p : kPointers)
    if (name == p) return {FieldDecoder::of(K::Bool), FieldShape::pointer()};
  if (listed(a.options.extra_serializer_vector_types, name))
    return {FieldDecoder::of(K::U64), FieldShape::serializer_vector()};
  // An unlisted name is not an error; unsigned integers also end here and are decoded as U64.
  return {FieldDecoder::of(a.encoder == "fixed64" ? K::U64Fixed64 : K::U64), val};
}

}  // namespace

std::pair<FieldDecoder, FieldShape> select_field_decoder(
    const SerializerOptions& options, std::string_view type_name, std::string_view var_name,
    std::optional<int32_t> bit_count, std::optional<float> low_value, std::optional<float> high_value,
    std::optional<int32_t> encode_flags, std::optional<std::string_view> encoder, bool has_field_serializer) {
  using K = FieldDecoderKind;
  const FieldArgs a{options, var_name, bit_count, low_value, high_value, encode_flags, encoder};
  if (options.ammo_var_name && *options.ammo_var_name == var_name) return {FieldDecoder::of(K::Ammo), {}};
  // The nested forms are walked in a loop. Once an array or vector has fixed the outer shape,
  // the names inside only decide the decoder.
  enum class Outer { None, Array, Vector } outer = Outer::None;
  uint64_t array_count = 0;
  bool has_ser = has_field_serializer;
  // Joins the innermost decoder with the outer shape. A vector's own value is a U64 length, so the
  // element decoder moves into the shape; an array keeps the decoder and puts its count in the
  // shape.
  auto finish = [&](FieldDecoder d, FieldShape s) -> std::pair<FieldDecoder, FieldShape> {
    switch (outer) {
      case Outer::None: return {d, s};
      case Outer::Array: return {d, FieldShape::fixed_array(array_count)};
      case Outer::Vector: return {FieldDecoder::of(K::U64), FieldShape::dynamic_vector(d)};
    }
    return {d, s};
  };
  std::string_view name = type_name;
  for (uint32_t depth = 0;; ++depth) {
    name = trim_white_space(name);
    // Bounds the loop on deeply nested names; the rest is taken as a plain name, brackets
    // included.
    if (depth > kMaxTypeNameNesting) {
      auto [d, s] = plain(a, name);
      return finish(d, s);
    }
    if (!name.empty() && name.back() == '*') return finish(FieldDecoder::of(K::Bool), FieldShape::pointer());
    if (auto arr = array_form(name)) {
      if (arr->base == "char") return finish(FieldDecoder::of(K::String), FieldShape::value());
      if (outer == Outer::None) {
        // Stands when the text is neither a number nor a listed constant. An array inside another
        // form leaves the outer shape and count alone.
        uint64_t count = 64;
        if (auto n = parse_unsigned_decimal(arr->text)) {
          count = *n;
        } else {
          for (const auto& [cname, cval] : options.array_size_constants)
            if (cname == arr->text) {
              count = cval;
              break;
            }
        }
        outer = Outer::Array;
        array_count = count;
      }
      name = arr->base;
      continue;
    }
    if (auto gen = generic_form(name)) {
      if (is_vector_base(gen->base)) {
        // A vector's own decoder is always U64.
        if (outer != Outer::None) return finish(FieldDecoder::of(K::U64), FieldShape::value());
        if (has_ser) return {FieldDecoder::of(K::U64), FieldShape::serializer_vector()};
        // CUtlVector<float32> with no encoder or bit count comes through here, gets F32NoScale for
        // float32 in the next round and returns U64 with that as the element decoder.
        outer = Outer::Vector;
        has_ser = false;
        name = gen->inner;
        continue;
      }
      // The arguments of other generics do not affect decoding: CHandle<X>[24] has its count by
      // now, goes on as CHandle and ends as U64.
      name = gen->base;
      continue;
    }
    auto [d, s] = plain(a, name);
    return finish(d, s);
  }
}

// ---- Field types ----

FieldType parse_field_type(std::string_view type_name) {
  FieldType root;
  // Points at the node being filled, one level down per generic: CUtlVector<CHandle<X>> gives
  // nodes with the bases CUtlVector, CHandle and X.
  FieldType* cur = &root;
  std::string_view name = type_name;
  for (uint32_t depth = 0;; ++depth) {
    name = trim_white_space(name);
    if (depth < kMaxTypeNameNesting + 1) {
      if (!name.empty() && name.back() == '*') {
        // The text before the star is not split further, so CHandle<X>* keeps CHandle<X> as its
        // base.
        cur->base = std::string(trim_white_space(name.substr(0, name.size() - 1)));
        cur->is_pointer = true;
        break;
      }
      if (auto arr = array_form(name)) {
        cur->base = std::string(arr->base);
        if (auto n = parse_unsigned_decimal(arr->text))
          cur->count = *n;
        else
          cur->count_text = std::string(arr->text);
        break;
      }
      if (auto gen = generic_form(name)) {
        cur->base = std::string(gen->base);
        auto next = std::make_shared<FieldType>();
        // Taken before the move empties `next`; the parent's `generic` then keeps the node alive.
        FieldType* raw = next.get();
        cur->generic = std::move(next);
        cur = raw;
        name = gen->inner;
        continue;
      }
    }
    // Plain names end here, as does whatever text is left at the nesting limit.
    cur->base = std::string(name);
    break;
  }
  return root;
}

}  // namespace vv::demo
