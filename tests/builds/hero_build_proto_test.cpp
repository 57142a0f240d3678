/*
 * Tests the protobuf layer of hero builds from the bottom up: single varints, flat field lists,
 * then whole blobs decoded into a build and encoded again. Inputs are hex text or messages put
 * together with ProtoWriter, which can also produce fields of the wrong wire type. The rules held
 * throughout are that unknown fields are kept and written back, that a known field number with an
 * unexpected wire type counts as unknown, and that a truncated field fails the whole read. The
 * encoder writes known fields first and unknown ones after them, so a blob in another order does
 * not come back byte for byte.
 */
#include "src/builds/proto/hero_build_proto.h"

#include <gtest/gtest.h>

#include "tests/builds/builds_test_util.h"

namespace vv {
namespace {

using builds_test::blob_of;
using builds_test::hex;
using builds_test::kEmptyBuild;
using builds_test::ProtoWriter;
using builds_test::to_hex;

TEST(HeroBuildProto, Varints) {
  // `end` is the position after a successful read; the failing rows do not check it. In the
  // overflow row the tenth byte, 81, still has its continuation bit set, so an eleventh would be
  // needed.
  const struct {
    std::string_view in;
    std::optional<uint64_t> value;
    std::string error;
    size_t end;
  } cases[] = {
      {"00", 0, "", 1},
      {"96 01 FF", 150, "", 2},
      {"FF FF FF FF FF FF FF FF FF 01", UINT64_MAX, "", 10},
      {"FF FF FF FF FF FF FF FF FF 7F", UINT64_MAX, "", 10},  // bits 1-6 of the tenth byte dropped
      {"80 80 80 80 80 80 80 80 80 7E", std::nullopt, "", 10},
      {"FF FF FF FF FF FF FF FF FF 81", std::nullopt, "Protobuf varint overflow", 0},
      {"", std::nullopt, "Unexpected EOF reading protobuf varint", 0},
      {"80 80", std::nullopt, "Unexpected EOF reading protobuf varint", 0},
  };
  for (const auto& c : cases) {
    const auto bytes = hex(c.in);
    size_t pos = 0;
    auto v = read_proto_varint(bytes, pos);
    if (c.error.empty()) {
      ASSERT_TRUE(v) << c.in << ": " << v.error();
      // A row with neither value nor error expects 0: in the one ending in 7E, bit 0 of the tenth
      // byte is clear and the other bits are dropped.
      EXPECT_EQ(*v, c.value.value_or(0)) << c.in;
      EXPECT_EQ(pos, c.end) << c.in;
    } else {
      ASSERT_FALSE(v) << c.in;
      EXPECT_EQ(v.error(), c.error) << c.in;
    }
  }
}

TEST(HeroBuildProto, MessageFieldsAndErrors) {
  // A key is the field number shifted left by three plus the wire type, so 0B is field 1 with type
  // 3. The two huge lengths guard the bounds check: after the key and ten length bytes the
  // position is 11, and adding 2^64 - 8 wraps to 3, which would look in range. The length
  // therefore has to be compared with the bytes left, not added to the position.
  const struct {
    std::string_view in;
    std::string error;
  } failures[] = {
      {"00", "Invalid protobuf field number 0"},
      {"0B", "Unsupported protobuf wire type 3 on field 1"},
      {"08 01 14", "Unsupported protobuf wire type 4 on field 2"},
      {"1E", "Unsupported protobuf wire type 6 on field 3"},
      {"0F", "Unsupported protobuf wire type 7 on field 1"},
      {"12 05 01 02 03", "Unexpected EOF reading length-delimited field 2 (5 bytes)"},
      {"0A FF FF FF FF FF FF FF FF FF 01 00", "Unexpected EOF reading length-delimited field 1 (18446744073709551615 bytes)"},
      {"0A F8 FF FF FF FF FF FF FF FF 01 00", "Unexpected EOF reading length-delimited field 1 (18446744073709551608 bytes)"},
      {"09 01 02 03 04 05 06 07", "Unexpected EOF reading fixed64"},
      {"0D 01 02 03", "Unexpected EOF reading fixed32"},
      {"08", "Unexpected EOF reading protobuf varint"},
      // A key whose field number needs more than 32 bits keeps the low 32: here 0.
      {"80 80 80 80 80 02", "Invalid protobuf field number 0"},
  };
  for (const auto& c : failures) {
    auto r = read_proto_field(hex(c.in));
    ASSERT_FALSE(r) << c.in;
    EXPECT_EQ(r.error(), c.error) << c.in;
    // The blob decoder passes the same texts on.
    auto b = decode_hero_build_blob(hex(c.in));
    ASSERT_FALSE(b) << c.in;
    EXPECT_EQ(b.error(), c.error) << c.in;
  }

  // Keys in order: 08, 11, 1A and 25 are fields 1 to 4 with wire types 0, 1, 2 and 5. Fixed values
  // are little-endian, so 00 00 FA 43 reads as 0x43FA0000. The last key is 2^35 + 8, which shifted
  // right by three gives 2^32 + 1.
  auto fields = read_proto_field(hex("08 96 01 11 01 00 00 00 00 00 00 80 1A 02 AB CD 25 00 00 FA 43 88 80 80 80 80 01 05"));
  ASSERT_TRUE(fields) << fields.error();
  // Each entry holds the field number, the wire type and the value. Repeated numbers stay separate
  // and in input order.
  const std::vector<ProtoField> expected = {
      {1, 0, ProtoVarint{150}},
      {2, 1, ProtoFixed64{0x8000000000000001ull}},
      {3, 2, ProtoBytes{0xAB, 0xCD}},
      {4, 5, ProtoFixed32{0x43FA0000u}},
      {1, 0, ProtoVarint{5}},  // field number 2^32 + 1 kept as 1
  };
  EXPECT_EQ(*fields, expected);
  std::vector<uint8_t> out;
  for (const auto& f : expected) write_proto_field(out, f);
  // The bytes differ from the input only at the end: the field number was cut to 1 on reading, so
  // its six-byte key comes back as the single byte 08.
  EXPECT_EQ(to_hex(out), "08 96 01 11 01 00 00 00 00 00 00 80 1A 02 AB CD 25 00 00 FA 43 08 05");
}

TEST(HeroBuildProto, BlobDecoding) {
  // A field 1 that is not length-delimited is an extra field, not the payload.
  auto no_payload = decode_hero_build_blob(hex("08 05 12 00"));
  ASSERT_FALSE(no_payload);
  EXPECT_EQ(no_payload.error(), "Missing CMsgHeroBuild payload (field 1)");
  // An empty blob fails in the same way as one without a payload.
  EXPECT_EQ(decode_hero_build_blob({}).error(), "Missing CMsgHeroBuild payload (field 1)");

  // The last payload wins; an error in an earlier one still fails the blob.
  auto last = decode_hero_build_blob(hex("0A 02 08 01 08 07 0A 02 08 02"));
  ASSERT_TRUE(last) << last.error();
  EXPECT_EQ(last->build.hero_build_id, 2u);
  // The stray field 1 between the two payloads is a varint, so it is kept as an extra field and
  // does not disturb the choice of payload.
  EXPECT_EQ(last->blob_extra_fields, (std::vector<ProtoField>{{1, 0, ProtoVarint{7}}}));
  // The first payload is the lone key 08 with no value after it. Each payload is parsed as it is
  // met, even though a later one would replace it.
  EXPECT_EQ(decode_hero_build_blob(hex("0A 01 08 0A 02 08 02")).error(), "Unexpected EOF reading protobuf varint");

  ProtoWriter b;
  // 2^32 + 7 does not fit the 32-bit id and must read as 7, without an error. Field 4, set to the
  // 64-bit maximum, must keep its full width.
  b.field_varint(1, (uint64_t{1} << 32) + 7)  // 32-bit fields keep the low bits
      .field_varint(4, UINT64_MAX)
      .field_bytes(2, std::vector<uint8_t>{})  // hero_id as wire type 2: unknown
      .field_string(5, "A\xFF")
      .packed_varints(11, {3, 4})
      .field_varint(11, 9)
      .field_varint(13, UINT64_MAX)
      .field_varint(8, 1)
      .field_varint(8, 3);  // the last occurrence wins
  auto entry = decode_hero_build_blob(blob_of(b));
  ASSERT_TRUE(entry) << entry.error();
  const HeroBuild& h = entry->build;
  EXPECT_EQ(h.hero_build_id, 7u);
  // The mistyped field 2 leaves the default in place and turns up in unknown_fields below.
  EXPECT_EQ(h.hero_id, 0u);
  EXPECT_EQ(h.last_updated_timestamp, UINT64_MAX);
  // The byte FF is not valid UTF-8 and becomes the replacement character, so a bad name does not
  // fail the build.
  EXPECT_EQ(h.name, "A\uFFFD");
  // The packed list and the single varint of field 11 are joined in the order they arrive.
  EXPECT_EQ(h.tags, (std::vector<uint32_t>{3, 4, 9}));
  EXPECT_EQ(h.opaque_field_13, UINT64_MAX);
  EXPECT_EQ(h.version, 3u);
  EXPECT_EQ(h.unknown_fields, (std::vector<ProtoField>{{2, 2, ProtoBytes{}}}));
  EXPECT_FALSE(h.details.ability_order.present);

  // A packed list with a cut varint fails the blob.
  ProtoWriter cut;
  // 03 is a whole varint, but 80 promises another byte that the list does not have.
  cut.field_bytes(11, hex("03 80"));
  EXPECT_EQ(decode_hero_build_blob(blob_of(cut)).error(), "Unexpected EOF reading protobuf varint");
}

TEST(HeroBuildProto, NestedMessagesAndMerging) {
  ProtoWriter item, category, step_a, step_b, order_a, order_b, details, old_details, build;
  // The final float reuses field number 1 with wire type 5, so it must not overwrite the id 42.
  // Field 4 is left out on purpose and field 5 is sent as 0, to tell absent from zero.
  item.field_varint(1, 42).field_string(2, "").field_varint(3, 1).field_varint(5, 0).field_float(1, 1.0f);
  category.field_message(1, item).field_message(1, ProtoWriter().field_varint(1, 43));
  category.field_string(2, "#Citadel_HeroBuilds_EarlyGame").field_float(4, 500.0f).field_float(5, -1.5f);
  // Any non-zero varint reads as true, hence 7 and not 1.
  category.field_varint(6, 7);
  step_a.field_varint(1, 5).field_int32(3, -2).field_string(4, "first");
  // The delta is sent here as the 32-bit pattern of -1. The reader keeps the low 32 bits and takes
  // them as signed, so this short form and the sign-extended one both work.
  step_b.field_varint(1, 6).field_varint(2, 2).field_varint(3, 0xFFFFFFFFu);
  order_a.field_message(1, step_a).field_varint(9, 1);
  order_b.field_message(1, step_b);
  // Two ability orders inside one details message are merged, unlike the two details messages of
  // the build, where the later one replaces the earlier.
  details.field_message(1, category).field_message(2, order_a).field_message(2, order_b).field_fixed64(7, 1);
  old_details.field_message(1, ProtoWriter().field_string(2, "gone"));
  build.field_message(10, old_details).field_message(10, details);

  auto entry = decode_hero_build_blob(blob_of(build));
  ASSERT_TRUE(entry) << entry.error();
  const HeroBuildDetails& d = entry->build.details;
  ASSERT_EQ(d.categories.size(), 1u);  // the last details replace the earlier ones
  const HeroBuildCategory& c = d.categories[0];
  EXPECT_EQ(c.name, "#Citadel_HeroBuilds_EarlyGame");
  EXPECT_EQ(c.width, 500.0f);
  EXPECT_EQ(c.height, -1.5f);
  EXPECT_TRUE(c.optional);
  ASSERT_EQ(c.items.size(), 2u);
  EXPECT_EQ(c.items[0].item_id, 42u);
  EXPECT_EQ(c.items[0].annotation, "");
  EXPECT_EQ(c.items[0].opaque_field_3, 1u);
  // Nullopt for the missing field and 0 for the sent one have to stay distinct, because the
  // encoder writes a present zero and leaves an absent field out.
  EXPECT_EQ(c.items[0].opaque_field_4, std::nullopt);
  EXPECT_EQ(c.items[0].opaque_field_5, 0u);
  EXPECT_EQ(c.items[0].unknown_fields, (std::vector<ProtoField>{{1, 5, ProtoFixed32{0x3F800000u}}}));
  // Both orders merge into one.
  const HeroBuildAbilityOrder& o = d.ability_order;
  EXPECT_TRUE(o.present);
  ASSERT_EQ(o.steps.size(), 2u);
  EXPECT_EQ(o.steps[0].step_kind, 1u);  // absent reads as 1
  EXPECT_EQ(o.steps[0].point_delta, -2);
  EXPECT_EQ(o.steps[0].annotation, "first");
  EXPECT_EQ(o.steps[1].step_kind, 2u);
  EXPECT_EQ(o.steps[1].point_delta, -1);
  EXPECT_EQ(o.unknown_fields, (std::vector<ProtoField>{{9, 0, ProtoVarint{1}}}));
  EXPECT_EQ(d.unknown_fields, (std::vector<ProtoField>{{7, 1, ProtoFixed64{1}}}));

  // An empty ability order is still written back.
  ProtoWriter empty_order;
  empty_order.field_message(10, ProtoWriter().field_message(2, ProtoWriter()));
  auto e = decode_hero_build_blob(blob_of(empty_order));
  ASSERT_TRUE(e) << e.error();
  EXPECT_TRUE(e->build.details.ability_order.present);
  // The payload is 20 bytes, hex 14: eight empty or zero fields of two bytes each, then the
  // details as 52 02 with the empty order 12 00 inside. The `present` flag is what keeps those
  // last two bytes.
  EXPECT_EQ(to_hex(encode_hero_build_blob(*e)), "0A 14 08 00 10 00 18 00 20 00 2A 00 32 00 38 00 40 00 52 02 12 00");
}

TEST(HeroBuildProto, Encoding) {
  const auto blob_hex = [](const HeroBuildEntry& e) { return to_hex(encode_hero_build_blob(e)); };
  HeroBuildEntry empty;
  // A default build is 18 bytes, hex 12, because fields 1 to 8 and the details are written even
  // when zero or empty. Other optional fields appear only once they are set.
  EXPECT_EQ(blob_hex(empty), "0A 12 " + std::string(kEmptyBuild));

  HeroBuildEntry tags;
  tags.build.tags = {3, 4};
  tags.build.origin_build_id = 5;
  tags.build.opaque_field_13 = 1;
  // Known fields go out in ascending number: 48 is field 9, before the details at 52, and each tag
  // gets its own key 58.
  EXPECT_EQ(blob_hex(tags), "0A 1A 08 00 10 00 18 00 20 00 2A 00 32 00 38 00 40 00 48 05 52 00 58 03 58 04 68 01");

  // Packed tags read back unpacked.
  auto packed = decode_hero_build_blob(hex("0A 04 5A 02 03 04"));
  ASSERT_TRUE(packed) << packed.error();
  EXPECT_EQ(packed->build.tags, (std::vector<uint32_t>{3, 4}));
  EXPECT_EQ(blob_hex(*packed), "0A 16 " + std::string(kEmptyBuild) + " 58 03 58 04");

  // hero_id sent as bytes stays unknown; the real hero_id (0) is written first, the stray field last.
  auto stray = decode_hero_build_blob(hex("0A 02 12 00"));
  ASSERT_TRUE(stray) << stray.error();
  EXPECT_EQ(blob_hex(*stray), "0A 14 " + std::string(kEmptyBuild) + " 12 00");

  HeroBuildEntry cat;
  HeroBuildCategory c;
  c.width = 500.0f;
  c.optional = true;
  HeroBuildItem item;
  item.item_id = 1;
  item.annotation = "";
  item.opaque_field_4 = 0;
  c.items.push_back(item);
  cat.build.details.categories.push_back(c);
  // The empty annotation is left out, the present opaque field 4 is written although 0.
  EXPECT_EQ(blob_hex(cat), "0A 25 08 00 10 00 18 00 20 00 2A 00 32 00 38 00 40 00 52 13 0A 11 0A 04 08 01 20 00 "
                           "12 00 1A 00 25 00 00 FA 43 30 01");

  HeroBuildEntry step;
  HeroBuildAbilityStep s;
  s.ability_id = 9;
  s.step_kind = 2;
  // A negative delta is sign-extended to 64 bits before it is written, so -1 takes ten varint
  // bytes. Writing only 32 bits would give five.
  s.point_delta = -1;
  step.build.details.ability_order.steps.push_back(s);
  EXPECT_EQ(blob_hex(step), "0A 25 08 00 10 00 18 00 20 00 2A 00 32 00 38 00 40 00 52 13 12 11 0A 0F 08 09 10 02 "
                            "18 FF FF FF FF FF FF FF FF FF 01");

  // Extra blob fields follow the payload.
  HeroBuildEntry extra;
  // The extras keep their own order and are not sorted by number. Field 1 may stand among them
  // because it is a varint here and cannot be taken for a payload.
  extra.blob_extra_fields = {{2, 5, ProtoFixed32{1}}, {1, 0, ProtoVarint{3}}};
  EXPECT_EQ(blob_hex(extra), "0A 12 " + std::string(kEmptyBuild) + " 15 01 00 00 00 08 03");
}

TEST(HeroBuildProto, UnknownFieldsSurviveAtEveryLevel) {
  // A zero byte and bytes that are not UTF-8 show that unknown data is carried as bytes, not as
  // text.
  const std::vector<uint8_t> raw = {0xDE, 0xAD, 0x00, 0xFF};
  ProtoWriter item, category, step, order, details, build, blob;
  // Field 14 is unknown to the item. The messages below likewise carry an unknown number each: 15
  // in the category, 16 in the step, 17 in the order and 18 in the details.
  item.field_varint(1, 77).field_string(2, "note").field_bytes(14, raw);
  category.field_message(1, item).field_string(2, "Core").field_string(3, "d").field_fixed64(15, 3);
  step.field_varint(1, 1).field_varint(2, 2).field_int32(3, -5).field_fixed32(16, 0xFFFFFFFFu);
  order.field_message(1, step).field_bytes(17, raw);
  details.field_message(1, category).field_message(2, order).field_varint(18, UINT64_MAX);
  // Field 13 is placed before 12 because 12 is unknown here, and unknown fields follow the known
  // ones. In plain numeric order the byte comparison at the end would fail.
  build.field_varint(1, 1000).field_varint(2, 13).field_varint(3, 99).field_varint(4, 1700000000)
      .field_string(5, "Build").field_string(6, "About").field_varint(7, 1).field_varint(8, 2)
      .field_varint(9, 5).field_message(10, details).field_varint(11, 4).field_varint(13, 8)
      .field_bytes(12, raw).field_fixed32(19, 1);
  blob.field_message(1, build).field_bytes(3, raw).field_varint(1, 2);

  auto entry = decode_hero_build_blob(blob.bytes());
  ASSERT_TRUE(entry) << entry.error();
  // These are fields 12 and 19.
  EXPECT_EQ(entry->build.unknown_fields.size(), 2u);
  EXPECT_EQ(entry->build.details.categories[0].items[0].unknown_fields,
            (std::vector<ProtoField>{{14, 2, ProtoBytes(raw)}}));
  EXPECT_EQ(entry->blob_extra_fields, (std::vector<ProtoField>{{3, 2, ProtoBytes(raw)}, {1, 0, ProtoVarint{2}}}));
  // Written in canonical order already, the blob comes back byte for byte.
  EXPECT_EQ(to_hex(encode_hero_build_blob(*entry)), to_hex(blob.bytes()));
}

}  // namespace
}  // namespace vv
