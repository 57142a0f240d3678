/*
 * Checks how a field's declared type and encoding settings become a decoder, and how that decoder
 * reads bits. The quantized float tests build a decoder, write a raw integer with BitWriter and
 * read it back with two readers, one decoding and one skipping. The remaining tests compare
 * decoders through their debug text and shapes with ==, mostly from table rows fed to
 * select_field_decoder. The type name parser is tried on short names and on one nested far beyond
 * its limit.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "demo/entity/field_decoder.h"
#include "tests/support/demo_testkit/bit_writer.h"

namespace vv::demo {
namespace {

// Comparing bit patterns makes the float checks exact and tells -0.0 from 0.0, which are equal
// when compared as floats.
uint32_t bits_of(float f) { return std::bit_cast<uint32_t>(f); }

TEST(quantized_float, SetUpsDecodeAndSkip) {
  struct Case {
    int32_t bit_count, flags;
    float low, high;
    // The values expected after set-up may differ from the inputs. With 4 bits, flag 8 and a range
    // of 0 to 100, the count grows to 7, because 64 steps are too few for 100 and 128 are enough,
    // and the high end becomes 127.
    uint32_t want_bits, want_flags;
    // The multipliers are (2^bits - 1) / (high - low) and 1 / (2^bits - 1). For 4 bits over -1 to
    // 1 that gives 15 / 2 = 7.5 and 1 / 15.
    float want_low, want_high, want_mul, want_decode_mul;
    uint64_t raw;  // a raw integer to decode
    float want_value;
  };
  const Case cases[] = {
      {8, 0, 0.0f, 1.0f, 8, 0, 0.0f, 1.0f, 255.0f, 1.0f / 255.0f, 255, 1.0f},
      {8, 1, 0.0f, 1.0f, 8, 0, 0.0f, 0.99609375f, 256.0f, 1.0f / 255.0f, 255, 0.99609375f},
      {4, 4, -1.0f, 1.0f, 4, 4, -1.0f, 1.0f, 7.5f, 1.0f / 15.0f, 15, 1.0f},
      {4, 8, 0.0f, 100.0f, 7, 8, 0.0f, 127.0f, 1.0f, 1.0f / 127.0f, 100, 100.0f},
      // zero-exact with low 0 becomes round-down; high moves down one step and the flag goes.
      {4, 4, 0.0f, 16.0f, 4, 0, 0.0f, 15.0f, 1.0f, 1.0f / 15.0f, 15, 15.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bit_count << "/" << c.flags);
    auto q = quantized_float_decoder(c.bit_count, c.flags, c.low, c.high);
    ASSERT_TRUE(q) << q.error().display();
    EXPECT_EQ(q->bit_count, c.want_bits);
    EXPECT_EQ(q->encode_flags, c.want_flags);
    EXPECT_EQ(bits_of(q->low_value), bits_of(c.want_low));
    EXPECT_EQ(bits_of(q->high_value), bits_of(c.want_high));
    EXPECT_EQ(bits_of(q->high_low_mul), bits_of(c.want_mul));
    EXPECT_EQ(bits_of(q->decode_mul), bits_of(c.want_decode_mul));
    // Each of the low three flags that is still set after set-up costs one bit before the raw
    // integer; flag 8 costs none. Writing those bits as false sends the decoder on to the raw
    // value.
    const uint32_t flag_bits = std::popcount(c.want_flags & 7u);
    testkit::BitWriter w;
    for (uint32_t i = 0; i < flag_bits; ++i) w.bit(false);
    w.bits(c.raw, q->bit_count);
    BitReader r(w.bytes().data(), w.bytes().size());
    // The buffer holds whole bytes, so the end is pulled back to the bits written. A read of one
    // bit too many then fails instead of taking padding.
    r.end = w.bit_count();
    auto v = decode_quantized_float(*q, r);
    ASSERT_TRUE(v);
    EXPECT_EQ(bits_of(*v), bits_of(c.want_value));
    EXPECT_EQ(r.pos, flag_bits + q->bit_count);
    // A second reader starts over on the same bits. Skipping must consume exactly what decoding
    // did, or whatever follows a skipped value would be read from the wrong place.
    BitReader s(w.bytes().data(), w.bytes().size());
    s.end = w.bit_count();
    ASSERT_TRUE(skip_quantized_float(*q, s));
    EXPECT_EQ(s.pos, r.pos);
  }
  // The zero-exact flag bit set reads 0.0 after one bit.
  auto q = *quantized_float_decoder(4, 4, -1.0f, 1.0f);
  testkit::BitWriter w;
  w.bit(true);
  BitReader r(w.bytes().data(), w.bytes().size());
  EXPECT_EQ(bits_of(*decode_quantized_float(q, r)), bits_of(0.0f));
  EXPECT_EQ(r.pos, 1u);
}

TEST(quantized_float, BitCountOutOfRange) {
  // Zero, 32 and a negative count are refused, and the message must show the signed number as it
  // was given, -1 and not its unsigned wrap.
  for (int32_t bc : {0, 32, -1}) {
    auto q = quantized_float_decoder(bc, 0, 0.0f, 1.0f);
    ASSERT_FALSE(q);
    EXPECT_EQ(q.error().display(), "parse error: quantized float bit_count out of range: " + std::to_string(bc));
  }
}

TEST(field_decoders, DebugTexts) {
  // Flag 1 takes one step of 1/256 off the high end and is then cleared, so the text shows
  // 0.99609375 and encode_flags 0.
  auto q = *quantized_float_decoder(8, 1, 0.0f, 1.0f);
  EXPECT_EQ(field_decoder_debug(FieldDecoder::quantized_float(q)),
            "F32Quantized(QuantizedFloat { bit_count: 8, encode_flags: 0, low_value: 0.0, high_value: 0.99609375, "
            "high_low_mul: 256.0, decode_mul: 0.003921569 })");
  const auto f = FieldDecoder::of(FieldDecoderKind::F32NoScale);
  EXPECT_EQ(field_decoder_debug(FieldDecoder::vector(FieldDecoderKind::Vector3, f)), "Vector3(F32NoScale)");
  EXPECT_EQ(field_decoder_debug(FieldDecoder::vector(FieldDecoderKind::FloatVecN, f, 4)),
            "FloatVecN { count: 4, inner: F32NoScale }");
  EXPECT_EQ(field_decoder_debug(FieldDecoder::angle(FieldDecoderKind::QAngleBitCount, 10)),
            "QAngleBitCount { bit_count: 10 }");
  // The debug text keeps a decimal part on whole numbers, while the plain text drops it. Neither
  // 1e20 nor 1e-7 may come out with an exponent.
  EXPECT_EQ(f32_debug_text(-0.0f), "-0.0");
  EXPECT_EQ(f32_debug_text(1e20f), "100000000000000000000.0");
  EXPECT_EQ(f32_plain_text(-0.015625f), "-0.015625");
  EXPECT_EQ(f32_plain_text(1e-7f), "0.0000001");
  EXPECT_EQ(f32_plain_text(std::numeric_limits<float>::quiet_NaN()), "NaN");
  EXPECT_EQ(f32_plain_text(0.0f), "0");
}

TEST(field_decoders, SelectionTable) {
  using K = FieldDecoderKind;
  const SerializerOptions opts = builtin_serializer_options();
  // Default options, used by the rows that end in false. They change some choices: char gives U64
  // with the built-in options and String with these.
  SerializerOptions plain_opts;
  struct Case {
    const char* type;
    const char* var;
    std::optional<int32_t> bits;
    std::optional<std::string_view> encoder;
    bool has_ser;
    // For a vector this is the decoder of the vector's own value, U64. The element decoder sits in
    // the shape, as in dynamic_vector(i64) for int32 elements.
    std::string want_decoder;
    FieldShape want_shape;
    bool builtin = true;
  };
  const FieldDecoder i64 = FieldDecoder::of(K::I64);
  const Case cases[] = {
      {"CNetworkUtlVectorBase< int32 >", "v", {}, {}, false, "U64", FieldShape::dynamic_vector(i64)},
      {"CNetworkUtlVectorBase< int32 >", "v", {}, {}, true, "U64", FieldShape::serializer_vector()},
      {"CUtlVector< QAngle >", "v", 16, "qangle_pitch_yaw", false, "U64",
       FieldShape::dynamic_vector(FieldDecoder::angle(K::QAnglePitchYaw, 16))},
      {"int8[4]", "a", {}, {}, false, "I64", FieldShape::fixed_array(4)},
      {"char[32]", "s", {}, {}, false, "String", FieldShape::value()},
      {"int32[MAX_ABILITY_DRAFT_ABILITIES]", "a", {}, {}, false, "I64", FieldShape::fixed_array(48)},
      {"float32[UNKNOWN]", "a", {}, {}, false, "F32NoScale", FieldShape::fixed_array(64)},
      {"int32[+3]", "a", {}, {}, false, "I64", FieldShape::fixed_array(3)},
      {"int32[-3]", "a", {}, {}, false, "I64", FieldShape::fixed_array(64)},
      {"CUtlVector< int32 >[2]", "a", {}, {}, false, "U64", FieldShape::fixed_array(2)},
      {"CBodyComponent*", "p", {}, {}, false, "Bool", FieldShape::pointer()},
      {"CPhysicsComponent", "p", {}, {}, false, "Bool", FieldShape::pointer()},
      {"bool", "b", {}, "fixed8", false, "U64Fixed8", FieldShape::value()},
      {"int16", "b", {}, "fixed8", false, "I64Fixed8", FieldShape::value()},
      {"float32", "m_flAnimTime", {}, "coord", false, "F32SimulationTime", FieldShape::value()},
      {"float32", "f", 33, {}, false, "F32NoScale", FieldShape::value()},
      {"float32", "f", 32, {}, false, "F32NoScale", FieldShape::value()},
      {"QAngle", "q", 0, {}, false, "QAngleCoord", FieldShape::value()},
      {"QAngle", "q", 10, {}, false, "QAngleBitCount { bit_count: 10 }", FieldShape::value()},
      {"QAngle", "q", {}, "qangle_precise", false, "QAnglePrecise", FieldShape::value()},
      {"QAngle", "q", {}, "qangle_precise", false, "QAnglePrecise", FieldShape::value(), false},
      {"QAngle", "q", 8, "qangle_pitch_yaw", false, "QAngleBitCount { bit_count: 8 }", FieldShape::value(), false},
      {"  Vector  ", "v", {}, {}, false, "Vector3(F32NoScale)", FieldShape::value()},
      {"Vector", "v", {}, "normal", false, "Vector3Normal", FieldShape::value()},
      {"char", "c", {}, {}, false, "U64", FieldShape::value()},
      {"char", "c", {}, {}, false, "String", FieldShape::value(), false},
      {"m_SpeechBubbles", "s", {}, {}, false, "U64", FieldShape::serializer_vector()},
      {"CHandle< CBaseEntity >", "h", {}, {}, false, "U64", FieldShape::value()},
      {"uint64", "u", {}, "fixed64", false, "U64Fixed64", FieldShape::value()},
      {"Unknown[3]", "u", {}, "fixed64", false, "U64Fixed64", FieldShape::fixed_array(3)},
      {"a>b<c", "u", {}, {}, false, "U64", FieldShape::value()},
  };
  // Array lengths end up in the shape: +3 counts as 3, MAX_ABILITY_DRAFT_ABILITIES gives 48, and
  // an unknown name or a negative length falls back to 64.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    auto [d, s] = select_field_decoder(c.builtin ? opts : plain_opts, c.type, c.var, c.bits, {}, {}, {}, c.encoder,
                                       c.has_ser);
    EXPECT_EQ(field_decoder_debug(d), c.want_decoder);
    EXPECT_TRUE(s == c.want_shape) << int(s.kind) << " " << s.count;
  }
  SerializerOptions ammo;
  // The match between the variable's name and this option leads to the Ammo decoder; the type is a
  // plain uint32.
  ammo.ammo_var_name = "m_iAmmo";
  EXPECT_EQ(select_field_decoder(ammo, "uint32", "m_iAmmo", {}, {}, {}, {}, {}, false).first.kind, K::Ammo);
}

TEST(field_decoders, DeepNestingDoesNotExhaustTheStack) {
  std::string name;
  // Each level takes 12 characters, 11 to open and one to close, so 2^20 / 12 = 87381 levels make
  // a name of about a mebibyte. A parser that recursed once per level could run out of stack.
  const size_t levels = (1u << 20) / 12;
  name.reserve(levels * 12);
  for (size_t i = 0; i < levels; ++i) name += "CUtlVector<";
  name += "int32";
  name.append(levels, '>');
  auto [d, s] = select_field_decoder(builtin_serializer_options(), name, "v", {}, {}, {}, {}, {}, false);
  EXPECT_EQ(d.kind, FieldDecoderKind::U64);
  // The element is itself a vector, so its decoder is the U64 of a vector and not the I64 of the
  // innermost int32.
  EXPECT_TRUE(s == FieldShape::dynamic_vector(FieldDecoder::of(FieldDecoderKind::U64)));
  FieldType t = parse_field_type(name);
  EXPECT_EQ(t.base, "CUtlVector");
  size_t depth = 0;
  // Walks the parsed chain to show that it was cut near the nesting limit, however deep the text
  // goes.
  for (const FieldType* p = &t; p->generic; p = p->generic.get()) ++depth;
  EXPECT_LE(depth, kMaxTypeNameNesting + 1);
}

TEST(field_decoders, ParseFieldType) {
  FieldType a = parse_field_type(" CHandle< CBaseEntity > ");
  EXPECT_EQ(a.base, "CHandle");
  ASSERT_TRUE(a.generic);
  EXPECT_EQ(a.generic->base, "CBaseEntity");
  FieldType b = parse_field_type("int32[ 12 ]");
  EXPECT_EQ(b.base, "int32");
  EXPECT_EQ(b.count, 12u);
  // A length that is not a number is kept as text, and parsing does not reject it.
  FieldType c = parse_field_type("float32[N]");
  EXPECT_EQ(c.count_text, "N");
  FieldType d = parse_field_type("CFoo *");
  EXPECT_TRUE(d.is_pointer);
  EXPECT_EQ(d.base, "CFoo");
}

}  // namespace
}  // namespace vv::demo
