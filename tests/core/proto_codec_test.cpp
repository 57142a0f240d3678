/*
 * Checks the table-driven protobuf decoder and the low-level reader beneath it. Constant tables
 * tie field numbers to struct members, and decode_message walks the input by those tables, adding
 * the message and field names to its errors. ProtoWriter builds the inputs, including broken ones
 * made from raw keys and bytes. Decoded strings and byte fields can be views into the input, so
 * the writer's buffer must outlive the record. One nesting budget is shared by messages and
 * unknown groups.
 */
#include <gtest/gtest.h>

#include "src/core/protobuf_wire.h"
#include "tests/support/demo_testkit/proto_writer.h"

namespace vv::proto {
namespace {

using demo::testkit::ProtoWriter;

// Optional members keep an absent field apart from one sent as zero or empty. The string is a view
// and lives only as long as the decoded input.
struct Inner {
  std::optional<int32_t> a;
  std::optional<std::string_view> s;
};
// Covers the ways a field can be stored: optional for single values, vector for repeated ones, a
// view for bytes, and a std::string that keeps its own copy.
struct Outer {
  std::optional<uint64_t> v;
  std::vector<int32_t> packed;
  std::optional<Inner> inner;
  std::vector<Inner> list;
  std::optional<float> f;
  std::optional<std::span<const uint8_t>> b;
  std::optional<int32_t> z;
  std::optional<uint64_t> x;
  std::string owned;
};

constexpr FieldSpec kInnerFields[] = {
    field<Kind::Int32, &Inner::a>(1, "a"),
    field<Kind::String, &Inner::s>(2, "s"),
};
// Has to come before the outer table, whose two message entries refer to it.
constexpr RecordSchema<Inner> kInner{"Inner", kInnerFields};
// The names given here are the ones that appear in error texts, such as "Outer.v". Number 9 is
// free, and 11 is listed only to be skipped: its text is checked but stored nowhere.
constexpr FieldSpec kOuterFields[] = {
    field<Kind::UInt64, &Outer::v>(1, "v"),
    field<Kind::Int32, &Outer::packed>(2, "packed"),
    message<&Outer::inner>(3, "inner", kInner),
    message<&Outer::list>(4, "list", kInner),
    field<Kind::Float, &Outer::f>(5, "f"),
    field<Kind::Bytes, &Outer::b>(6, "b"),
    field<Kind::SInt32, &Outer::z>(7, "z"),
    field<Kind::Fixed64, &Outer::x>(8, "x"),
    field<Kind::String, &Outer::owned>(10, "owned"),
    skip(11, "dropped", Kind::String),
};
constexpr RecordSchema<Outer> kOuter{"Outer", kOuterFields};

// Folds success and failure into one string, so a table can compare both; "ok" cannot be mistaken
// for an error, since those start with a fixed prefix.
std::string failure(const ProtoWriter& w) {
  auto r = decode_message(kOuter, w.span());
  return r ? std::string("ok") : r.error().display();
}

TEST(ProtoCodecTest, RoundTripOfEveryKind) {
  ProtoWriter inner1, inner2, item;
  // A negative int32 is sign-extended to 64 bits on the wire and takes ten bytes, so this also
  // covers narrowing it back.
  inner1.field_int32(1, -5);
  inner2.field_string(2, "h\xC3\xA9llo \xF0\x9F\x98\x80");
  item.field_int32(1, 9);
  ProtoWriter w;
  w.field_varint(1, 0xFFFFFFFFFFFFFFFFull)
      .packed_varints(2, {1, 2})
      .field_varint(2, 3)
      .field_message(3, inner1)
      .field_message(3, inner2)  // a singular message merges
      .field_message(4, item)
      .field_message(4, item)
      .field_float(5, 0.25f)
      .field_bytes(6, std::vector<uint8_t>{7, 8})
      .field_zigzag(7, -3)
      .field_fixed64(8, 0x0102030405060708ull)
      .field_string(10, "own")
      .field_string(11, "dropped")
      // Unlisted numbers of every wire type are skipped, groups included.
      .field_varint(20, 1)
      .field_fixed64(21, 1)
      .field_string(22, "x")
      .field_fixed32(23, 1)
      .start_group(24)
      .field_varint(1, 1)
      .start_group(2)
      .end_group(2)
      .end_group(24);
  // Field 2 arrives once packed and once as a plain varint, and both add to the same vector,
  // giving 1, 2, 3. Field 3 arrives twice, first with only a and then with only s, and the merged
  // record must hold both.
  auto r = decode_message(kOuter, w.span());
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->v, 0xFFFFFFFFFFFFFFFFull);
  EXPECT_EQ(r->packed, (std::vector<int32_t>{1, 2, 3}));
  ASSERT_TRUE(r->inner);
  EXPECT_EQ(r->inner->a, -5);
  EXPECT_EQ(r->inner->s, "h\xC3\xA9llo \xF0\x9F\x98\x80");
  ASSERT_EQ(r->list.size(), 2u);
  EXPECT_EQ(r->list[1].a, 9);
  EXPECT_EQ(r->f, 0.25f);
  ASSERT_TRUE(r->b);
  EXPECT_EQ(std::vector<uint8_t>(r->b->begin(), r->b->end()), (std::vector<uint8_t>{7, 8}));
  // Views point into the input, never copies.
  EXPECT_GE(r->b->data(), w.span().data());
  // Together with the check above this places the view inside the writer's buffer, which is why w
  // must not change while r is in use.
  EXPECT_LT(r->b->data(), w.span().data() + w.span().size());
  EXPECT_EQ(r->z, -3);
  EXPECT_EQ(r->x, 0x0102030405060708ull);
  EXPECT_EQ(r->owned, "own");
}

TEST(ProtoCodecTest, EmptyInputGivesEmptyRecord) {
  // No bytes at all is a valid message in which every field is absent.
  auto r = decode_message(kOuter, {});
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->v || r->inner || r->f || r->b);
  EXPECT_TRUE(r->packed.empty());
}

TEST(ProtoCodecTest, MalformedInputsGiveExactDescriptions) {
  const std::string prefix = "failed to decode Protobuf message: ";
  // Puts the bytes into Inner.s inside Outer.inner. The error path therefore reads from the inside
  // out: "Inner.s: Outer.inner: ...".
  auto nested_string = [](std::string_view bytes) {
    ProtoWriter inner;
    inner.field_string(2, bytes);
    ProtoWriter w;
    w.field_message(3, inner);
    return w;
  };
  struct Case {
    const char* name;
    ProtoWriter input;
    std::string text;
  };
  std::vector<Case> cases;
  // 1 << 35 is 34359738368, which no longer fits the 32 bits allowed for a key.
  cases.push_back({"key above 32 bits", ProtoWriter().raw_key(1ull << 35), "invalid key value: 34359738368"});
  cases.push_back({"wire type 6", ProtoWriter().key(1, 6), "invalid wire type value: 6"});
  // Field 30 is not in the table, so the wire type has to be checked even for fields that would be
  // skipped.
  cases.push_back({"wire type 7", ProtoWriter().key(30, 7), "invalid wire type value: 7"});
  cases.push_back({"field 0", ProtoWriter().key(0, 0).varint(1), "invalid tag value: 0"});
  cases.push_back({"eleven-byte varint", ProtoWriter().key(1, 0).varint_padded(1, 11), "Outer.v: invalid varint"});
  // Nine bytes of seven bits carry 63 bits, which leaves one bit for the tenth, so a last byte of
  // 02 does not fit into 64 bits.
  cases.push_back({"tenth byte above 1",
                   ProtoWriter().key(1, 0).raw({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x02}),
                   "Outer.v: invalid varint"});
  cases.push_back({"cut varint", ProtoWriter().key(1, 0).raw({0x80}), "Outer.v: invalid varint"});
  // The key itself is cut, so no field is known yet and the text names none.
  cases.push_back({"cut key", ProtoWriter().raw({0x88}), "invalid varint"});
  cases.push_back({"short fixed32", ProtoWriter().key(5, 5).raw({1, 2}), "Outer.f: buffer underflow"});
  cases.push_back({"short fixed64", ProtoWriter().key(8, 1).raw({1, 2, 3}), "Outer.x: buffer underflow"});
  cases.push_back({"float as varint", ProtoWriter().field_varint(5, 1),
                   "Outer.f: invalid wire type: Varint (expected ThirtyTwoBit)"});
  cases.push_back({"message as varint", ProtoWriter().field_varint(3, 1),
                   "Outer.inner: invalid wire type: Varint (expected LengthDelimited)"});
  // A repeated number may come packed or one by one. Fixed32 is neither, and the error names the
  // element's own wire type as the expected one.
  cases.push_back({"packed as fixed32", ProtoWriter().field_fixed32(2, 1),
                   "Outer.packed: invalid wire type: ThirtyTwoBit (expected Varint)"});
  cases.push_back({"length past the end", ProtoWriter().key(6, 2).varint(5).raw({1, 2}), "Outer.b: buffer underflow"});
  // C0 80 spells U+0000 in two bytes where one is enough; UTF-8 allows only the shortest form.
  cases.push_back({"overlong UTF-8", nested_string("\xC0\x80"),
                   "Inner.s: Outer.inner: invalid string value: data is not UTF-8 encoded"});
  // E0 80 AF is a three-byte spelling of "/", which fits in one byte.
  cases.push_back({"overlong three-byte form", nested_string("\xE0\x80\xAF"),
                   "Inner.s: Outer.inner: invalid string value: data is not UTF-8 encoded"});
  // ED A0 80 would decode to U+D800, a surrogate half that is no character of its own.
  cases.push_back({"surrogate", nested_string("\xED\xA0\x80"),
                   "Inner.s: Outer.inner: invalid string value: data is not UTF-8 encoded"});
  // F4 90 80 80 would be U+110000, one past the last code point.
  cases.push_back({"above U+10FFFF", nested_string("\xF4\x90\x80\x80"),
                   "Inner.s: Outer.inner: invalid string value: data is not UTF-8 encoded"});
  cases.push_back({"cut sequence", nested_string("ab\xE2\x82"),
                   "Inner.s: Outer.inner: invalid string value: data is not UTF-8 encoded"});
  cases.push_back({"skipped text is checked", ProtoWriter().field_string(11, "\xFF"),
                   "Outer.dropped: invalid string value: data is not UTF-8 encoded"});
  cases.push_back({"lone end group", ProtoWriter().end_group(9), "unexpected end group tag"});
  cases.push_back(
      {"end group of another field", ProtoWriter().start_group(9).end_group(10), "unexpected end group tag"});
  cases.push_back({"unlisted length past the end", ProtoWriter().key(40, 2).varint(9), "buffer underflow"});
  // A key error inside a nested message names only the enclosing field.
  cases.push_back({"bad key inside nested", ProtoWriter().key(3, 2).varint(1).raw({0x07}),
                   "Outer.inner: invalid wire type value: 7"});
  // A nested field runs past the nested end but not past the input.
  cases.push_back({"nested field past its end",
                   ProtoWriter().key(3, 2).varint(2).key(2, 2).varint(3).raw({'a', 'b', 'c'}),
                   "Outer.inner: delimited length exceeded"});
  // The run claims one byte, but its varint 80 01 needs two. The second byte exists in the input,
  // so only the run's own end can catch this.
  cases.push_back({"packed run past its end", ProtoWriter().key(2, 2).varint(1).raw({0x80, 0x01}),
                   "Outer.packed: delimited length exceeded"});
  for (auto& c : cases) EXPECT_EQ(failure(c.input), prefix + c.text) << c.name;
}

// Varints of every length, at the end of the input and cut short, each followed by two bytes
// that must not be read into it: the value and the bytes used, or a failure. read_bytes and
// try_bytes take the same varint as a length in front of those two bytes.
TEST(ProtoCodecTest, VarintsOfEveryLength) {
  const struct {
    std::vector<uint8_t> bytes;
    std::optional<uint64_t> value;  // absent: invalid or cut short
  } cases[] = {
      {{0x00}, 0},
      {{0x02}, 2},
      {{0x7F}, 127},
      {{0x80, 0x01}, 128},
      {{0x81, 0x02}, 257},
      {{0xAC, 0x02}, 300},
      {{0xFF, 0x7F}, 16383},
      {{0x80, 0x80, 0x01}, 16384},
      {{0x80, 0x00}, 0},  // padded
      {{0x82, 0x00}, 2},
      {{0xFF, 0xFF, 0x7F}, 2097151},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, 0xFFFFFFFFull},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, ~uint64_t{0}},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02}, std::nullopt},
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, std::nullopt},
      {{}, std::nullopt},
      {{0x80}, std::nullopt},
      {{0xFF}, std::nullopt},
      {{0x80, 0x80}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    // Only inputs under ten bytes count as cut. The failing ones of ten and eleven bytes are
    // invalid whatever follows, so they run in both positions.
    const bool cut = !c.value && c.bytes.size() < 10;
    // Each varint is read once as the last bytes of the input and once with more behind it,
    // because a reader may treat the two cases differently.
    for (bool at_end : {true, false}) {
      if (cut && !at_end) continue;  // a cut varint would run on into what follows
      std::vector<uint8_t> in = c.bytes;
      // 81 has its continuation bit set, so a reader that goes too far would change both the value
      // and the position.
      if (!at_end) in.insert(in.end(), {0x81, 0x01});
      // Two readers over the same bytes: r uses the calls that return a Result, t the ones that
      // return a bool, and both must agree on value and position.
      Reader r(in), t(in);
      uint64_t v = 0;
      auto got = r.read_varint();
      ASSERT_EQ(got.has_value(), c.value.has_value());
      ASSERT_EQ(t.try_varint(v), c.value.has_value());
      if (!c.value) {
        EXPECT_EQ(got.error().display(), "failed to decode Protobuf message: invalid varint");
        continue;
      }
      EXPECT_EQ(*got, *c.value);
      EXPECT_EQ(v, *c.value);
      EXPECT_EQ(r.pos(), c.bytes.size());
      EXPECT_EQ(t.pos(), c.bytes.size());
    }
    if (!c.value) continue;
    // As a length: fits exactly when it is at most 2.
    std::vector<uint8_t> in = c.bytes;
    // Here the two bytes are the payload that the varint gives the length of.
    in.insert(in.end(), {0x81, 0x01});
    Reader r(in), t(in);
    std::span<const uint8_t> b;
    auto got = r.read_bytes();
    // Of the valid values only 0 and 2 fit, in their short and their padded forms; 127 and up ask
    // for more than the two bytes there.
    const bool fits = *c.value <= 2;
    ASSERT_EQ(got.has_value(), fits);
    ASSERT_EQ(t.try_bytes(b), fits);
    if (!fits) {
      EXPECT_EQ(got.error().display(), "failed to decode Protobuf message: buffer underflow");
      continue;
    }
    // The span starts right behind the length, in the input itself and not in a copy, even when
    // its size is 0.
    EXPECT_EQ(got->data(), in.data() + c.bytes.size());
    EXPECT_EQ(got->size(), *c.value);
    EXPECT_EQ(b.data(), got->data());
    EXPECT_EQ(b.size(), got->size());
    EXPECT_EQ(r.pos(), c.bytes.size() + *c.value);
    EXPECT_EQ(t.pos(), r.pos());
  }
}

// Opens all the groups before closing any, so depth is the real nesting. Number 30 is not in the
// outer table, which sends the whole nest through the code that skips unknown fields.
ProtoWriter nested_groups(int depth) {
  ProtoWriter w;
  for (int i = 0; i < depth; ++i) w.start_group(30);
  for (int i = 0; i < depth; ++i) w.end_group(30);
  return w;
}

TEST(ProtoCodecTest, GroupNestingBudget) {
  // With the default budget, 100 nested groups are the deepest that pass and 101 is one too many.
  EXPECT_EQ(failure(nested_groups(100)), "ok");
  EXPECT_EQ(failure(nested_groups(101)), "failed to decode Protobuf message: recursion limit reached");
  // Inside a nested message the budget is one smaller.
  ProtoWriter inner99 = nested_groups(99), inner100 = nested_groups(100);
  // The message takes one step of the 100, so 99 groups still fit inside it and 100 do not.
  EXPECT_EQ(failure(ProtoWriter().field_message(3, inner99)), "ok");
  EXPECT_EQ(failure(ProtoWriter().field_message(3, inner100)),
            "failed to decode Protobuf message: Outer.inner: recursion limit reached");
}

TEST(ProtoCodecTest, NestedMessagesTakeTheBudget) {
  ProtoWriter w;
  // The inner message is empty, so entering it is the only thing that can use up the budget.
  w.field_message(3, ProtoWriter());
  // The third argument is the budget: 1 pays for the one nested message, while 0 refuses it
  // although it has no content.
  auto at_one = decode_message(kOuter, w.span(), 1);
  EXPECT_TRUE(at_one);
  auto at_zero = decode_message(kOuter, w.span(), 0);
  ASSERT_FALSE(at_zero);
  EXPECT_EQ(at_zero.error().display(), "failed to decode Protobuf message: Outer.inner: recursion limit reached");
}

}  // namespace
}  // namespace vv::proto
