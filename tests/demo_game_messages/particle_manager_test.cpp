/*
 * Checks decoding of the particle manager message, an outer record with many optional submessages,
 * each under its own field number. Most tests assemble a body with ProtoWriter, run
 * decode_particle_manager over the whole span and compare the record or the error text. The last
 * test calls merge_particle_manager directly, one field at a time, to see what a failed merge
 * leaves in the record. Presence matters throughout: an absent submessage, an empty one and one
 * holding skipped fields have to be told apart or matched as the record defines.
 */
#include "demo/messages/game/particle_manager.h"

#include <gtest/gtest.h>

#include "tests/demo_game_messages/message_test_util.h"

namespace vv::demo {
namespace {

using proto::WireType;
using test::failed;
using test::outcome;
using test::ProtoWriter;

// Leaves field 4 unwritten, so the expected vectors below carry std::nullopt as their fourth
// component.
ProtoWriter vec3(float x, float y, float z) {
  ProtoWriter v;
  v.field_float(1, x).field_float(2, y).field_float(3, z);
  return v;
}

TEST(ParticleManagerTest, FieldsTheParserReadsRoundTrip) {
  ProtoWriter create, update, fallback, transform, quat, ent, destroy;
  // The 64-bit name index and the all-ones handle use the full width of their fields, so a
  // narrowing or sign error would show up in the comparisons.
  create.field_fixed64(1, 0xFEDCBA9876543210ull)
      .field_varint(3, 0x00ABCDEF)
      .field_varint(4, 0xFFFFFFFFull)
      .field_message(10, vec3(1, 2, 3));
  update.field_varint(1, 2).field_message(2, vec3(4, 5, 6));
  fallback.field_varint(1, 3).field_message(2, vec3(7, 8, 9));
  quat.field_float(1, 0.5f).field_float(2, -0.5f).field_float(3, 0.25f).field_float(4, 1.0f);
  transform.field_varint(1, 4).field_message(2, vec3(10, 11, 12)).field_message(3, quat);
  ent.field_varint(1, 5).field_varint(2, 777).field_message(5, vec3(13, 14, 15));
  destroy.field_varint(1, 1);
  ProtoWriter body;
  // type is 6, yet the submessages below are expected to decode side by side. The field number
  // alone decides which member is filled, not the value of type.
  body.field_varint(1, 6)
      .field_varint(2, 42)
      .field_message(3, ProtoWriter())
      .field_message(4, create)
      .field_message(5, destroy)
      .field_message(7, update)
      .field_message(10, fallback)
      .field_message(12, ent)
      .field_message(30, transform);

  auto m = decode_particle_manager(body.span());
  ASSERT_TRUE(m) << m.error().display();
  EXPECT_EQ(m->type, 6u);
  EXPECT_EQ(m->index, 42u);
  // The release body was written with length 0, so presence is the only thing it can convey.
  EXPECT_TRUE(m->release_particle_index.has_value());
  ASSERT_TRUE(m->create_particle);
  EXPECT_EQ(m->create_particle->particle_name_index, 0xFEDCBA9876543210ull);
  EXPECT_EQ(m->create_particle->entity_handle, 0x00ABCDEFu);
  EXPECT_EQ(m->create_particle->entity_handle_for_modifiers, 0xFFFFFFFFu);
  EXPECT_EQ(m->create_particle->aggregation_position, (CMsgVector{1, 2, 3, std::nullopt}));
  // attach_type was never written and must stay absent, not turn into 0.
  EXPECT_FALSE(m->create_particle->attach_type.has_value());
  ASSERT_TRUE(m->destroy_particle);
  EXPECT_EQ(m->destroy_particle->destroy_immediately, true);
  EXPECT_EQ(m->update_particle, (UpdateParticleObsolete{2u, CMsgVector{4, 5, 6, std::nullopt}}));
  EXPECT_EQ(m->update_particle_fallback, (UpdateParticleFallback{3u, CMsgVector{7, 8, 9, std::nullopt}}));
  ASSERT_TRUE(m->update_particle_transform);
  EXPECT_EQ(m->update_particle_transform->control_point, 4u);
  EXPECT_EQ(m->update_particle_transform->position, (CMsgVector{10, 11, 12, std::nullopt}));
  EXPECT_EQ(m->update_particle_transform->orientation, (CMsgQuaternion{0.5f, -0.5f, 0.25f, 1.0f}));
  ASSERT_TRUE(m->update_particle_ent);
  EXPECT_EQ(m->update_particle_ent->control_point, 5u);
  EXPECT_EQ(m->update_particle_ent->entity_handle, 777u);
  EXPECT_EQ(m->update_particle_ent->fallback_position, (CMsgVector{13, 14, 15, std::nullopt}));
  EXPECT_FALSE(m->update_particle_fwd.has_value());
}

TEST(ParticleManagerTest, PresenceSkipsAndScalars) {
  // Zero bytes are a valid message, so decoding succeeds with nothing set.
  EXPECT_EQ(*decode_particle_manager({}), CUserMsgParticleManager{});

  // A release with an empty body and one whose fields are all unlisted give the same record.
  CUserMsgParticleManager released;
  released.release_particle_index.emplace();
  ProtoWriter empty_release, filled_release;
  empty_release.field_message(3, ProtoWriter());
  // Both inner fields are skipped, but the submessage that held them still counts as present.
  filled_release.field_message(3, ProtoWriter().field_varint(1, 9).field_string(2, "x"));
  EXPECT_EQ(*decode_particle_manager(empty_release.span()), released);
  EXPECT_EQ(*decode_particle_manager(filled_release.span()), released);

  // Unlisted top-level numbers, and field 2 of destroy_particle_involving, are skipped.
  ProtoWriter skips;
  // The index is sent as 2^32 + 5, which does not fit 32 bits. Only the low 32 bits are kept,
  // leaving 5.
  skips.field_varint(13, 1)
      .field_string(45, "x")
      .field_fixed32(100, 1)
      .field_message(6, ProtoWriter().field_varint(2, 5).field_varint(3, 11))
      .field_varint(2, (1ull << 32) + 5)
      .field_message(14, ProtoWriter().field_varint(1, 2));
  auto m = decode_particle_manager(skips.span());
  ASSERT_TRUE(m) << m.error().display();
  EXPECT_EQ(m->index, 5u);
  EXPECT_EQ(m->destroy_particle_involving, (DestroyParticleInvolving{std::nullopt, 11u}));
  // The wire value 2 must read as true.
  EXPECT_EQ(m->update_particle_should_draw->should_draw, true);
}

TEST(ParticleManagerTest, RepeatsMergeAndListsAppend) {
  ProtoWriter first, second;
  // The two create messages overlap only in field 3. After merging, the handle is 20 from the
  // second, field 8 survives from the first, and field 9 is added by the second.
  first.field_varint(3, 10).field_varint(8, 1);
  second.field_varint(3, 20).field_float(9, 2.5f);
  ProtoWriter text1, text2, values;
  text1.field_string(1, "first").field_string(1, "second");
  // The three entries share the key 77 and differ only in value, so the list must append them
  // without removing duplicates by key.
  for (int i = 0; i < 3; ++i) values.field_message(1, ProtoWriter().field_varint(1, 77).field_float(2, float(i)));
  ProtoWriter body;
  body.field_message(4, first).field_message(4, second).field_message(19, text1).field_message(29, values);

  auto m = decode_particle_manager(body.span());
  ASSERT_TRUE(m) << m.error().display();
  CreateParticle merged;
  merged.entity_handle = 20;
  merged.cluster = true;
  merged.endcap_time = 2.5f;
  EXPECT_EQ(m->create_particle, merged);
  // text is a single string inside one submessage, so the second occurrence replaces the first
  // instead of being joined to it.
  EXPECT_EQ(m->set_particle_text->text, "second");
  ASSERT_EQ(m->set_named_value_context->float_values.size(), 3u);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(m->set_named_value_context->float_values[i], (FloatContextValue{77u, float(i)}));
}

TEST(ParticleManagerTest, ErrorContexts) {
  struct Case {
    const char* name;
    ProtoWriter body;
    std::string text;
  };
  ProtoWriter endcap, fan, vdata_long, vdata_short, text, name_varint, float_value, quaternion, aggregation, key;
  // The length 4 is honest: one key byte plus three data bytes. The float needs four bytes, so the
  // read fails inside endcap_time and the error names that field.
  endcap.key(4, 2).varint(4).key(9, 5).raw({1, 2, 3});
  // Ten bytes are claimed and two are present, so the failure belongs to update_fan itself and no
  // inner field is named.
  fan.key(40, 2).varint(10).raw({0x08, 0x01});
  // set_vdata of length 3 holding the key and length of a five-byte vdata_name.
  vdata_long.key(37, 2).varint(3).key(1, 2).varint(5).raw({'a', 'b', 'c', 'd', 'e'});
  // The same lengths with only three characters present: now the string read itself runs out of
  // input, so vdata_name appears in the error.
  vdata_short.key(37, 2).varint(3).key(1, 2).varint(5).raw({'a', 'b', 'c'});
  // C3 opens a two-byte UTF-8 sequence, but 28 is not a valid continuation byte.
  text.field_message(19, ProtoWriter().field_string(1, "\xC3\x28"));
  name_varint.field_message(4, ProtoWriter().field_varint(1, 5));
  float_value.field_message(29, ProtoWriter().field_message(1, ProtoWriter().field_varint(2, 1)));
  quaternion.field_message(30, ProtoWriter().field_message(3, ProtoWriter().field_varint(1, 1)));
  aggregation.field_message(4, ProtoWriter().field_message(10, ProtoWriter().field_string(2, "x")));
  // A valid index comes first, then a key for field 3 with wire type 6, which protobuf does not
  // define. The key fails before a field is chosen, so the error has no context.
  key.field_varint(2, 1).raw_key((3ull << 3) | 6);
  Case cases[] = {
      {"index as bytes", ProtoWriter().field_string(2, "x"),
       failed("CUserMsgParticleManager.index: invalid wire type: LengthDelimited (expected Varint)")},
      {"endcap_time with three bytes left", endcap,
       failed("CreateParticle.endcap_time: CUserMsgParticleManager.create_particle: buffer underflow")},
      {"update_fan longer than the body", fan, failed("CUserMsgParticleManager.update_fan: buffer underflow")},
      {"set_vdata bounded by the body", vdata_long,
       failed("CUserMsgParticleManager.set_vdata: delimited length exceeded")},
      {"set_vdata past the body", vdata_short,
       failed("SetVData.vdata_name: CUserMsgParticleManager.set_vdata: buffer underflow")},
      {"text not UTF-8", text,
       failed(
           "SetParticleText.text: CUserMsgParticleManager.set_particle_text: invalid string value: data is not UTF-8 "
           "encoded")},
      {"particle_name_index as varint", name_varint,
       failed("CreateParticle.particle_name_index: CUserMsgParticleManager.create_particle: invalid wire type: Varint "
              "(expected SixtyFourBit)")},
      {"float context value", float_value,
       failed("FloatContextValue.value: SetParticleNamedValueContext.float_values: "
              "CUserMsgParticleManager.set_named_value_context: invalid wire type: Varint (expected ThirtyTwoBit)")},
      {"orientation component", quaternion,
       failed(
           "CMsgQuaternion.x: UpdateParticleTransform.orientation: CUserMsgParticleManager.update_particle_transform: "
           "invalid wire type: Varint (expected ThirtyTwoBit)")},
      {"vector component", aggregation,
       failed(
           "CMsgVector.y: CreateParticle.aggregation_position: CUserMsgParticleManager.create_particle: invalid wire "
           "type: LengthDelimited (expected ThirtyTwoBit)")},
      {"top-level key", key, failed("invalid wire type value: 6")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(decode_particle_manager(c.body.span())), c.text);
  }
}

TEST(ParticleManagerTest, MergeMakesTheFieldPresentBeforeCheckingIt) {
  CUserMsgParticleManager record;
  ProtoWriter value;
  value.varint(0);
  proto::Reader r(value.span());
  // A submessage cannot arrive as a varint, so the merge fails, but create_particle has already
  // been created empty. Callers must not treat a record as untouched after an error.
  EXPECT_FALSE(merge_particle_manager(record, 4, WireType::Varint, r));
  EXPECT_EQ(record.create_particle, CreateParticle{});
  // Likewise, index becomes present with the value 0 although nothing was read into it.
  EXPECT_FALSE(merge_particle_manager(record, 2, WireType::ThirtyTwoBit, r));
  EXPECT_EQ(record.index, 0u);
  // Unlisted numbers are skipped by the codec.
  EXPECT_TRUE(merge_particle_manager(record, 13, WireType::Varint, r));
  // The skip succeeds and reaches the end, which shows that the two failed merges above left the
  // single value byte unread.
  EXPECT_TRUE(r.at_end());
}

}  // namespace
}  // namespace vv::demo
