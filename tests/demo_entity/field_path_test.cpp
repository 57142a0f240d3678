/*
 * Checks the path from a packed stream of field path operations to field keys and the serializers
 * those keys refer to. Tests write operation codes and their numbers with FieldPathWriter and
 * BitWriter, then run decode_field_paths over exactly those bits and compare the paths or the
 * error text. The key tests pack paths into 64-bit keys and look the same keys up by dotted name.
 * The serializer tests build a message with SerializerBuilder, sometimes damage it, and parse it.
 * The order in which serializers are added matters, because a child is linked only if it was
 * defined earlier.
 */
#include <gtest/gtest.h>

#include <random>

#include "demo/entity/field_path.h"
#include "demo/entity/serializer_bindings.h"
#include "demo/entity/serializers.h"
#include "tests/support/demo_testkit/bit_writer.h"
#include "tests/support/demo_testkit/field_path_writer.h"
#include "tests/support/demo_testkit/serializer_builder.h"

namespace vv::demo {
namespace {

using testkit::BitWriter;
using testkit::FieldPathWriter;
using Op = FieldPathOp;

// The end is set to the bit count, not the byte count, so the padding in the last byte cannot be
// read as further operations.
BitReader reader_of(const BitWriter& w) {
  BitReader r(w.bytes().data(), w.bytes().size());
  r.end = w.bit_count();
  return r;
}

std::vector<std::vector<int32_t>> as_lists(const std::vector<FieldPath>& paths) {
  std::vector<std::vector<int32_t>> out;
  // last is the index of the final component, not a count, hence the + 1. Components behind it are
  // left out of the comparison.
  for (const auto& p : paths) out.emplace_back(p.components.begin(), p.components.begin() + p.last + 1);
  return out;
}

TEST(field_paths, HuffmanTreeMatchesTheTable) {
  // Entry i is the code length in bits of operation i. The lengths fill the code space: those up
  // to 6 bits take 31/32, the five 8-bit codes take 5/256 and the longer codes share the last
  // 3/256.
  const int lengths[40] = {1, 4, 6, 8, 5, 12, 15, 8, 5, 8, 8, 4, 9, 16, 17, 17, 17, 17, 17, 17,
                           17, 17, 17, 17, 16, 16, 9, 15, 16, 6, 9, 9, 8, 16, 16, 16, 11, 9, 10, 2};
  for (int i = 0; i < 40; ++i) {
    auto code = testkit::field_path_op_code(static_cast<Op>(i));
    EXPECT_EQ(int(code.size()), lengths[i]) << "op " << i;
    // The longer codes must all start with 11011, so these five bits are enough to tell that a
    // code may need more than 8 bits.
    if (code.size() > 8) {
      const std::vector<bool> prefix(code.begin(), code.begin() + 5);
      EXPECT_EQ(prefix, (std::vector<bool>{1, 1, 0, 1, 1})) << "op " << i;
    }
  }
  EXPECT_EQ(testkit::field_path_op_code(Op::PlusOne), std::vector<bool>{false});
  EXPECT_EQ(testkit::field_path_op_code(Op::FieldPathEncodeFinish), (std::vector<bool>{true, false}));
  const auto& tree = build_field_path_op_tree();
  // A binary tree with 40 leaves has 39 inner nodes, 79 in all. Numbered from 0, the root, made
  // last, is 78.
  EXPECT_EQ(tree.nodes[tree.root].value, 78u);
  int zero = 0;
  // A length of 0 marks an entry that no short code settles. Three is the number of 8-bit prefixes
  // left to the longer codes, 3/256 of the code space.
  for (const auto& e : build_field_path_op_lookup()) zero += e.length == 0;
  EXPECT_EQ(zero, 3);
}

TEST(field_paths, ShortStreamsAndSimplePaths) {
  std::vector<FieldPath> paths;
  BitWriter w;
  FieldPathWriter(w).op(Op::PlusOne).op(Op::PlusOne).op(Op::FieldPathEncodeFinish);
  auto r = reader_of(w);  // 4 bits: read through the tree walk
  ASSERT_TRUE(decode_field_paths(r, paths, DecodeLimits{}));
  // A path starts at -1, so the first PlusOne yields 0 and the second 1. The codes are 0, 0 and
  // 10, which makes the 4 bits.
  EXPECT_EQ(as_lists(paths), (std::vector<std::vector<int32_t>>{{0}, {1}}));
  EXPECT_EQ(r.pos, 4u);

  BitWriter finish_only;
  FieldPathWriter(finish_only).finish();
  auto r2 = reader_of(finish_only);
  // paths still holds the two results from above, so this also checks that decoding replaces old
  // contents instead of appending to them.
  ASSERT_TRUE(decode_field_paths(r2, paths, DecodeLimits{}));
  EXPECT_TRUE(paths.empty());
}

TEST(field_paths, Errors) {
  struct Case {
    const char* name;
    std::function<void(BitWriter&, FieldPathWriter&)> write;
    std::string want;
    // Only the limit case lowers this, to 2, so that its third path is refused.
    uint64_t max_paths = 65536;
  };
  const Case cases[] = {
      {"no root", [](BitWriter&, FieldPathWriter& f) { f.op(Op::PushOneLeftDeltaZeroRightZero); },
       "parse error: field path has no root component"},
      {"component 0 above bound",
       [](BitWriter& w, FieldPathWriter& f) {
         // PlusN adds 5 to the number it reads, so 2043 moves the component by 2048. 2047 is still
         // accepted, and the PlusOne after it goes over.
         f.op(Op::PlusN);
         w.field_path_ubit_var(2043);  // -1 + 2048 = 2047
         f.op(Op::PlusOne);
       },
       "parse error: field path component 2048 exceeds depth 0 bounds"},
      {"push 4096 at index 1",
       [](BitWriter& w, FieldPathWriter& f) {
         // The root is 0 and the push adds a second component of 4096, one above the largest value
         // allowed at that depth.
         f.op(Op::PlusOne).op(Op::PushOneLeftDeltaZeroRightNonZero);
         w.field_path_ubit_var(4096);
       },
       "parse error: field path component 4096 exceeds depth 1 bounds"},
      {"too deep",
       [](BitWriter&, FieldPathWriter& f) {
         f.op(Op::PlusOne);
         // The root plus six pushes reach the full depth of 7, and the seventh push is the one
         // refused.
         for (int i = 0; i < 7; ++i) f.op(Op::PushOneLeftDeltaZeroRightZero);
       },
       "parse error: field path exceeds maximum depth of 7"},
      {"pop all",
       [](BitWriter& w, FieldPathWriter& f) {
         // The path is two deep, so popping two would leave no component to increment. At least
         // one has to remain.
         f.op(Op::PlusOne).op(Op::PushOneLeftDeltaZeroRightZero).op(Op::PopNPlusOne);
         w.field_path_ubit_var(2);
       },
       "parse error: cannot pop 2 levels from field path at depth 2"},
      {"pop one of one", [](BitWriter&, FieldPathWriter& f) { f.op(Op::PlusOne).op(Op::PopOnePlusOne); },
       "parse error: cannot pop 1 levels from field path at depth 1"},
      {"no parent", [](BitWriter&, FieldPathWriter& f) { f.op(Op::PlusOne).op(Op::NonTopoPenultimatePlusOne); },
       "parse error: field path has no parent component to increment"},
      {"limit", [](BitWriter&, FieldPathWriter& f) { f.op(Op::PlusOne).op(Op::PlusOne).op(Op::PlusOne); },
       "entity field paths exceeds decode limit: 3 > 2", 2},
      {"ends inside a code", [](BitWriter& w, FieldPathWriter& f) { f.op(Op::PlusOne); w.bit(true); },
       "unexpected end of data: needed 1 bits, have 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BitWriter w;
    FieldPathWriter f(w);
    // Both writers append to the same buffer: f writes the operation codes and w the numbers that
    // belong between them. No case writes a finish code, so a missed check shows up as a different
    // error when the data runs out.
    c.write(w, f);
    auto r = reader_of(w);
    std::vector<FieldPath> paths;
    DecodeLimits limits;
    limits.max_entity_field_paths = c.max_paths;
    auto res = decode_field_paths(r, paths, limits);
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error().display(), c.want);
  }
}

TEST(field_paths, PopZeroAndDroppedComponentsReadZero) {
  BitWriter w;
  FieldPathWriter f(w);
  // Adds 1 to the left component and pushes the number read, turning (0) into (1, 5).
  f.op(Op::PlusOne).op(Op::PushOneLeftDeltaOneRightNonZero);
  w.field_path_ubit_var(5);  // (1, 5)
  f.op(Op::PopNPlusOne);
  w.field_path_ubit_var(0);  // (1, 6)
  f.op(Op::PopAllButOnePlusOne);  // (2)
  f.finish();
  auto r = reader_of(w);
  std::vector<FieldPath> paths;
  ASSERT_TRUE(decode_field_paths(r, paths, DecodeLimits{}));
  EXPECT_EQ(as_lists(paths), (std::vector<std::vector<int32_t>>{{0}, {1, 5}, {1, 6}, {2}}));
  // The dropped 6 must not leak into the key. If it did, the key would also contain 6 << 11 and
  // would no longer be 2.
  EXPECT_EQ(pack_field_key(paths[3]), 2u);
}

TEST(field_paths, WriterRoundTripNearTheBufferEnd) {
  // The fixed seed gives the same paths on each run, so a failing round can be repeated.
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    std::vector<std::vector<int32_t>> list;
    const int n = 1 + int(rng() % 12);
    for (int i = 0; i < n; ++i) {
      const int depth = 1 + int(rng() % 7);
      std::vector<int32_t> p;
      // Components range from 0 up to and including the bound for their depth. The paths are not
      // sorted, so the writer also has to encode steps backwards and changes of depth.
      for (int k = 0; k < depth; ++k) p.push_back(int32_t(rng() % (kFieldPathBounds[k] + 1)));
      list.push_back(p);
    }
    BitWriter w;
    FieldPathWriter(w).paths(list);
    auto r = reader_of(w);  // the stream ends right after the finish code
    std::vector<FieldPath> paths;
    auto res = decode_field_paths(r, paths, DecodeLimits{});
    ASSERT_TRUE(res) << res.error().display();
    EXPECT_EQ(as_lists(paths), list);
    // Decoding must stop right behind the finish code, although no spare bits follow it to be
    // peeked at.
    EXPECT_EQ(r.pos, w.bit_count());
  }
}

TEST(field_keys, PackAndNames) {
  FieldPath p;
  p.last = 1;
  p.components[0] = 4;
  p.components[1] = 17;
  // Component 0 fills the low 11 bits, component 1 starts at bit 11 and last sits at bit 61: 17 <<
  // 11 is 0x8800, plus 4 gives 0x8804.
  EXPECT_EQ(pack_field_key(p), 0x2000000000008804ull);
  p.components[1] = -1;
  EXPECT_FALSE(pack_field_key(p));
  // Puts back a valid component so that the next refusal comes from last alone; 7 would mean eight
  // components.
  p.components[1] = 1;
  p.last = 7;
  EXPECT_FALSE(pack_field_key(p));

  testkit::SerializerBuilder b;
  std::vector<int32_t> rules_fields;
  for (int i = 0; i < 18; ++i) rules_fields.push_back(b.field({"int32", i == 17 ? "m_nTotalPausedTicks" : "pad" + std::to_string(i)}));
  // Added before CProxy so that the pointer field there finds its child and the dotted name can
  // descend into it.
  b.serializer("CGameRules", rules_fields);
  std::vector<int32_t> proxy;
  for (int i = 0; i < 4; ++i) proxy.push_back(b.field({"int32", "f" + std::to_string(i)}));
  proxy.push_back(b.field({"CGameRules*", "m_pGameRules", {}, {}, {}, {}, "CGameRules"}));
  proxy.push_back(b.field({"int32[4]", "m_arr"}));
  proxy.push_back(b.field({"CUtlVector< int32 >", "m_vec"}));
  // Field 7 ends in the same name and also carries m_pGameRules. The dotted name must still
  // resolve through the pointer, field 4, to field 17 of CGameRules.
  proxy.push_back(b.field({"int32", "m_nTotalPausedTicks", {}, {}, {}, {}, {}, "m_pGameRules"}));
  proxy.push_back(b.field({"int32", "dup"}));
  proxy.push_back(b.field({"int32", "dup"}));
  b.serializer("CProxy", proxy);
  auto msg = b.message();
  auto set = parse_flattened_serializers(msg, builtin_serializer_options(), DecodeLimits{});
  ASSERT_TRUE(set) << set.error().display();
  auto ser = serializer_by_name(**set, "CProxy");
  ASSERT_TRUE(ser);
  // Builds the expected key of a two-component path. For m_arr.3 that is 5 | 3 << 11, or 0x1805,
  // with bit 61 set.
  const auto key2 = [](int a, int b) { return uint64_t(a) | uint64_t(b) << 11 | uint64_t(1) << 61; };
  struct Case {
    const char* name;
    std::optional<FieldKey> want;
  };
  const Case cases[] = {
      {"f0", 0},
      {"m_pGameRules", 4},
      {"m_pGameRules.m_nTotalPausedTicks", 0x2000000000008804ull},
      {"m_arr.3", key2(5, 3)},
      {"m_arr.+3", key2(5, 3)},
      {"m_arr.4", std::nullopt},
      {"m_arr.-1", std::nullopt},
      {"m_arr.", std::nullopt},
      {"m_vec.4095", key2(6, 4095)},
      {"m_vec.4096", std::nullopt},
      {"dup", 8},
      {"nothing", std::nullopt},
      {"", std::nullopt},
  };
  // An index must be below the length of a fixed array, so m_arr.4 has no key, and a vector index
  // may not exceed 4095. Of two fields with the same name the first wins, so dup gives 8 and not
  // 9.
  for (const Case& c : cases) EXPECT_EQ(field_path_by_name(*ser, c.name), c.want) << c.name;
}

TEST(serializers, ValidationErrors) {
  struct Case {
    const char* name;
    std::function<void(CsvcMsgFlattenedSerializer&)> edit;
    std::string want;
  };
  const Case cases[] = {
      {"no symbols",
       [](CsvcMsgFlattenedSerializer& m) {
         // The fields go too, so that the serializer's own name is the first symbol looked up.
         m.symbols.clear();
         m.fields.clear();
         m.serializers.assign(1, {});
       },
       "parse error: serializer name symbol index 0 out of range (0 symbols)"},
      {"negative name", [](CsvcMsgFlattenedSerializer& m) { m.fields[0].var_name_sym = -1; },
       "parse error: negative field name symbol index -1"},
      {"negative index", [](CsvcMsgFlattenedSerializer& m) { m.serializers[0].fields_index = {-1}; },
       "parse error: negative serializer field index -1"},
      {"index out of range", [](CsvcMsgFlattenedSerializer& m) { m.serializers[0].fields_index = {2}; },
       "parse error: serializer field index 2 out of range (2 fields)"},
      {"encoder out of range", [](CsvcMsgFlattenedSerializer& m) { m.fields[1].var_encoder_sym = 99; },
       "parse error: field encoder symbol index 99 out of range (5 symbols)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::SerializerBuilder b;
    // The message holds five symbols, since both fields add their names and types and the
    // serializer adds C. The array of 70000 is itself over a limit, so these cases also show that
    // a bad index is reported before that limit.
    b.serializer("C", {b.field({"int32", "a"}), b.field({"int32[70000]", "b"})});
    auto m = b.message();
    c.edit(m);
    auto r = parse_flattened_serializers(m, {}, DecodeLimits{});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), c.want);
  }
  testkit::SerializerBuilder b;
  // The same message without an edit gets past the index checks and is stopped by the array limit.
  b.serializer("C", {b.field({"int32", "a"}), b.field({"int32[70000]", "b"})});
  auto r = parse_flattened_serializers(b.message(), {}, DecodeLimits{});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "fixed serializer array elements exceeds decode limit: 70000 > 65536");
}

TEST(serializers, SharingAndIdentity) {
  testkit::SerializerBuilder b;
  const int32_t shared = b.field({"int32", "shared"});
  const int32_t later = b.field({"CLater*", "p", {}, {}, {}, {}, "CLater"});
  const int32_t poly = b.field({"int32", "poly", {}, {}, {}, {}, {}, {}, {}, true});
  const int32_t arr0 = b.field({"int32[0]", "empty"});
  b.serializer("A", {shared, later, poly, arr0});
  b.serializer("CLater", {shared});
  // A second serializer named A, with two fields instead of four, makes it visible which
  // definition a lookup returns.
  b.serializer("A", {shared, shared});
  auto m = b.message();
  auto set = *parse_flattened_serializers(m, {}, DecodeLimits{});
  auto a = serializer_by_name(*set, "A");
  ASSERT_EQ(a->fields.size(), 2u);  // the later "A" wins
  auto later_ser = serializer_by_name(*set, "CLater");
  // Both serializers refer to one field object, since they list the same field index.
  EXPECT_EQ(a->fields[0], later_ser->fields[0]);
  auto set2 = *parse_flattened_serializers(m, {}, DecodeLimits{});
  // The schema identifies one parse, not its content: the same message parsed twice gives two
  // schemas. Filters are tied to a schema this way.
  EXPECT_NE(set->schema, set2->schema);
  EXPECT_FALSE(serializer_by_name(*set, "missing"));

  testkit::SerializerBuilder c;
  c.serializer("B", {c.field({"CLater*", "p", {}, {}, {}, {}, "CLater"}), c.field({"int32", "poly", {}, {}, {}, {}, {}, {}, {}, true}),
                     c.field({"int32[0]", "empty"})});
  c.serializer("CLater", {c.field({"int32", "x"})});
  auto cm = c.message();
  auto cs = *parse_flattened_serializers(cm, {}, DecodeLimits{});
  auto bser = serializer_by_name(*cs, "B");
  EXPECT_FALSE(bser->fields[0]->child);  // defined later in the message
  EXPECT_EQ(bser->fields[1]->decoder.kind, FieldDecoderKind::Poly);
  // An array of length 0 still gets a child, only one without fields, so a caller can tell it from
  // a pointer whose child was not found.
  ASSERT_TRUE(bser->fields[2]->child);
  EXPECT_TRUE(bser->fields[2]->child->fields.empty());

  CsvcMsgFlattenedSerializer none;
  // A message without any serializers parses successfully, and lookups in the result find nothing.
  auto empty = *parse_flattened_serializers(none, {}, DecodeLimits{});
  EXPECT_FALSE(serializer_by_name(*empty, ""));
}

}  // namespace
}  // namespace vv::demo
