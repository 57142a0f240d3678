/*
 * Checks the decoders for small messages that are nested in larger ones, such as vectors, angles,
 * positions, tracked stats and tracer assignments. Each decoder receives the wire type its caller
 * read, the target, a Reader placed at the length prefix, and a nesting budget. Inputs are
 * therefore built with a length but no key. The tests cover empty values, merging into an existing
 * target, skipped numbers and error text, including that a failed list element is not appended.
 */
#include "demo/messages/game/small_messages.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/demo_game_messages/message_test_util.h"

namespace vv::demo {
namespace {

using proto::Reader;
using proto::WireType;
using test::delimited;
using test::failed;
using test::outcome;
using test::ProtoWriter;

TEST(SmallMessagesTest, EmptyValueGivesEveryMemberAbsent) {
  ProtoWriter empty;
  // An empty body becomes the single byte 00, a length of zero.
  auto value = delimited(empty);
  {
    Reader r(value.span());
    CMsgVector v;
    ASSERT_TRUE(decode_msg_vector(WireType::LengthDelimited, v, r, 100));
    EXPECT_EQ(v, CMsgVector{});
    EXPECT_TRUE(r.at_end());
  }
  {
    Reader r(value.span());
    std::vector<CMsgTrackedStat> list;
    ASSERT_TRUE(decode_tracked_stat(WireType::LengthDelimited, list, r, 100));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], CMsgTrackedStat{});
  }
}

TEST(SmallMessagesTest, FieldsMergeAndUnlistedNumbersAreSkipped) {
  ProtoWriter first, second;
  first.field_float(1, 1.5f).field_float(2, -2.0f).field_float(3, 3.25f);
  // Writes neither x nor z, so what those hold after the merge has to come from the first value.
  second.field_float(2, 8.0f).field_float(4, 9.0f).field_varint(7, 1);
  auto a = delimited(first), b = delimited(second);

  CMsgVector v;
  Reader ra(a.span()), rb(b.span());
  ASSERT_TRUE(decode_msg_vector(WireType::LengthDelimited, v, ra, 100));
  EXPECT_FALSE(v.w.has_value());
  // v is reused on purpose: x and z keep 1.5 and 3.25, y is overwritten with 8, and w appears for
  // the first time.
  ASSERT_TRUE(decode_msg_vector(WireType::LengthDelimited, v, rb, 100));
  EXPECT_EQ(v, (CMsgVector{1.5f, 8.0f, 3.25f, 9.0f}));

  // Angles and positions have no field 4: it is skipped.
  CMsgQAngle q;
  Position p;
  Reader rq(b.span()), rp(b.span());
  ASSERT_TRUE(decode_qangle(WireType::LengthDelimited, q, rq, 100));
  ASSERT_TRUE(decode_position(WireType::LengthDelimited, p, rp, 100));
  EXPECT_EQ(q, (CMsgQAngle{std::nullopt, 8.0f, std::nullopt}));
  EXPECT_EQ(p, (Position{std::nullopt, 8.0f, std::nullopt}));

  // bullet_indicies is one value: the last occurrence wins; the id keeps 64 bits.
  ProtoWriter t;
  // The count 2^32 + 7 keeps only its low 32 bits, giving 7, while the id needs more than 32 bits
  // and must not be cut.
  t.field_varint(1, 0x1234567890ull).field_varint(2, 4).field_varint(2, (1ull << 32) + 7);
  auto tv = delimited(t);
  TracerAssignment tracer;
  Reader rt(tv.span());
  ASSERT_TRUE(decode_tracer_assignment(WireType::LengthDelimited, tracer, rt, 100));
  EXPECT_EQ(tracer.tracer_resource_id, 0x1234567890ull);
  EXPECT_EQ(tracer.bullet_indicies, 7u);
}

TEST(SmallMessagesTest, ErrorContexts) {
  using Decode = std::function<proto::ProtoStatus(Reader&, WireType)>;
  // The lambdas write into these shared targets by reference, and the cases point at the lambdas,
  // so they must outlive the loop.
  std::vector<CMsgTrackedStat> list;
  CMsgVector vec;
  Decode stat = [&](Reader& r, WireType w) { return decode_tracked_stat(w, list, r, 100); };
  Decode vector = [&](Reader& r, WireType w) { return decode_msg_vector(w, vec, r, 100); };

  struct Case {
    const char* name;
    Decode* decode;
    WireType wire;
    ProtoWriter input;
    std::string text;
  };
  ProtoWriter id_fixed32, short_float, past_length, long_length, bad_key, bad_skip;
  id_fixed32.varint(5).field_fixed32(1, 3);
  short_float.varint(4).key(1, 5).raw({0, 0, 0});           // three bytes left in the whole input
  // The length 3 covers the key and two bytes of the float. Reading all four succeeds because the
  // input goes on, but ends two bytes past the value.
  past_length.varint(3).key(2, 5).raw({0, 0, 0, 0, 9, 9});  // the float runs past the value
  long_length.varint(9).raw({1, 2});
  // A key byte of 00 means field number 0, which protobuf forbids.
  bad_key.varint(1).raw({0x00});
  // Field 9 is unlisted, but skipping it still has to honour its length of 5, and no bytes follow.
  bad_skip.varint(2).key(9, 2).varint(5);
  Case cases[] = {
      {"id as fixed32", &stat, WireType::LengthDelimited, id_fixed32,
       failed("CMsgTrackedStat.tracked_stat_id: invalid wire type: ThirtyTwoBit (expected Varint)")},
      {"float cut by the input", &vector, WireType::LengthDelimited, short_float,
       failed("CMsgVector.x: buffer underflow")},
      {"float past the length", &vector, WireType::LengthDelimited, past_length, failed("delimited length exceeded")},
      {"wrong wire type", &vector, WireType::Varint, ProtoWriter().varint(0),
       failed("invalid wire type: Varint (expected LengthDelimited)")},
      {"length past the input", &stat, WireType::LengthDelimited, long_length, failed("buffer underflow")},
      {"field number 0", &stat, WireType::LengthDelimited, bad_key, failed("invalid tag value: 0")},
      {"skip past the input", &vector, WireType::LengthDelimited, bad_skip, failed("buffer underflow")},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The targets are shared between cases, so they are reset to keep one case from affecting the
    // next.
    list.clear();
    vec = CMsgVector{};
    Reader r(c.input.span());
    EXPECT_EQ(outcome((*c.decode)(r, c.wire)), c.text);
    EXPECT_TRUE(list.empty());  // a failed element is never appended
  }

  // The budget of the enclosing message: 0 leaves no room for a nested value.
  auto value = delimited(ProtoWriter());
  Reader r(value.span());
  EXPECT_EQ(outcome(decode_msg_vector(WireType::LengthDelimited, vec, r, 0)), failed("recursion limit reached"));
}

}  // namespace
}  // namespace vv::demo
