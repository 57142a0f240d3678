// The decoders' unchecked paths (taken while enough bits remain) against the checked ones
// (taken near the end of the data): same values, same bits consumed, same errors.
#include <gtest/gtest.h>

#include <functional>
#include <bit>
#include <random>
#include <type_traits>

#include "demo/entity/field_path.h"
#include "demo/entity/field_value.h"
#include "tests/support/demo_testkit/bit_writer.h"
#include "tests/support/demo_testkit/field_path_writer.h"

namespace vv::demo {
namespace {

using K = FieldDecoderKind;
using testkit::BitWriter;
using testkit::FieldPathWriter;
using Op = FieldPathOp;

// Decodes the same bits by two routes and compares what comes out: the value or path list, the
// error text, and the position where reading stopped. fast_decoders() lists the set-ups the fast
// value decoder must accept, and a separate test holds ones it must decline. For field paths, a
// BitWriter builds the stream and decode() runs it with or without spare bytes behind it. Random
// input comes from generators with fixed seeds, so a trial number in a failure message stands for
// the same bytes on the next run.
QuantizedFloat quantized(int32_t bits, int32_t flags, float low, float high) {
  // value() unwraps the result of the set-up, so callers must pass parameters that the set-up
  // accepts.
  return quantized_float_decoder(bits, flags, low, high).value();
}

// 16 plain kinds, 8 quantized floats, 24 vectors (3 sizes of 8 inner decoders) and 8 angles make
// 56 decoders. ValuesMatchTheCheckedDecoder fails if the fast decoder declines one of them with
// all bits present, so a kind without a fast form belongs in OtherKindsAreLeftToTheCheckedDecoder
// instead.
std::vector<FieldDecoder> fast_decoders() {
  std::vector<FieldDecoder> d;
  for (K k : {K::Bool, K::I64, K::U64, K::Default, K::I64Fixed8, K::U64Fixed8, K::U64Fixed64, K::Ammo, K::F32NoScale,
              K::F32SimulationTime, K::F32Coord, K::F32Normal, K::Vector3Normal, K::QAnglePrecise, K::QAnglePreciseRaw,
              K::QAngleCoord})
    d.push_back(FieldDecoder::of(k));
  // Set-ups without flags, with flags the set-up keeps, and one with every flag bit set by hand.
  std::vector<QuantizedFloat> q = {quantized(10, 0, 0.0f, 360.0f), quantized(20, 0, -16384.0f, 16384.0f),
                                   quantized(31, 0, -1.0f, 1.0f), quantized(8, kQuantizedRoundDown, 0.0f, 1.0f),
                                   quantized(12, kQuantizedRoundUp, -1.0f, 1.0f),
                                   quantized(15, kQuantizedZeroExact, -100.0f, 100.0f),
                                   quantized(6, kQuantizedIntegersExact, 0.0f, 60.0f),
                                   QuantizedFloat{9, 7, -2.0f, 2.0f, 127.75f, 1.0f / 511.0f}};
  for (const auto& x : q) d.push_back(FieldDecoder::quantized_float(x));
  // q[1] and q.back() pick the 20-bit set-up and the hand-built one by position, so a new entry at
  // the front or end of q changes what the vectors cover. In the last two set-ups, three 18-bit
  // components take 54 bits and four 14-bit ones take 56.
  std::vector<FieldDecoder> inner = {FieldDecoder::of(K::F32NoScale), FieldDecoder::of(K::F32Coord),
                                     FieldDecoder::of(K::F32Normal), FieldDecoder::of(K::F32SimulationTime),
                                     FieldDecoder::quantized_float(q[1]), FieldDecoder::quantized_float(q.back()),
                                     // Whole vectors of these fit one window.
                                     FieldDecoder::quantized_float(quantized(18, 0, -16384.0f, 16384.0f)),
                                     FieldDecoder::quantized_float(quantized(14, 0, -1.0f, 1.0f))};
  for (K k : {K::Vector2, K::Vector3, K::Vector4})
    for (const auto& i : inner) d.push_back(FieldDecoder::vector(k, i));
  // Widths from 1 to 32 bits belong here; 0 and 40 are tested as declined further down.
  for (uint64_t n : {1, 10, 16, 32}) {
    d.push_back(FieldDecoder::angle(K::QAnglePitchYaw, n));
    d.push_back(FieldDecoder::angle(K::QAngleBitCount, n));
  }
  return d;
}

// n must be at least 1, because an index is taken modulo n. The 0x7F mask clears a byte's top bit,
// which is the continuation bit of a varint that starts on a byte boundary.
std::vector<uint8_t> random_bytes(std::mt19937_64& rng, size_t n) {
  std::vector<uint8_t> b(n);
  for (auto& x : b) x = static_cast<uint8_t>(rng());
  // Short varints are the common case; make some values stop early.
  if (rng() % 2) b[rng() % n] &= 0x7F;
  return b;
}

// A value ending its buffer (fewer than 64 bits left: the bit-by-bit reads) and the same value
// with room behind it (the window reads).
TEST(unchecked_decode, BitReaderWindowsMatchTheShortReads) {
  using Read = std::function<uint64_t(BitReader&, bool&)>;
  // Gives readers with different result types one signature, so that a single loop can run them. A
  // failed read sets ok to false and returns 0, so the caller has to look at ok before using the
  // value.
  auto wrap = [](auto read) -> Read {
    return [read](BitReader& r, bool& ok) -> uint64_t {
      auto v = read(r);
      ok = v.has_value();
      if (!ok) return 0;
      // Floats are compared by bit pattern: 0.0f gives 0 and -0.0f gives 0x80000000, a difference
      // that a float comparison would miss.
      if constexpr (std::is_same_v<std::decay_t<decltype(*v)>, float>) return std::bit_cast<uint32_t>(*v);
      return static_cast<uint64_t>(*v);
    };
  };
  const std::pair<const char*, Read> reads[] = {
      {"ubit_var", wrap([](BitReader& r) { return r.read_ubit_var(); })},
      {"field_path_ubit_var", wrap([](BitReader& r) { return r.read_field_path_ubit_var(); })},
      {"varint_u32_bits", wrap([](BitReader& r) { return r.read_varint_u32_bits(); })},
      {"varint_u64_bits", wrap([](BitReader& r) { return r.read_varint_u64_bits(); })},
      {"bit_coord", wrap([](BitReader& r) { return r.read_bit_coord(); })},
  };
  std::mt19937_64 rng(3);
  for (const auto& [name, read] : reads) {
    for (int trial = 0; trial < 2000; ++trial) {
      SCOPED_TRACE(std::string(name) + " trial " + std::to_string(trial));
      auto bytes = random_bytes(rng, 8);
      // start is 0 to 7 and start + bits is at most 63, so the tight reader has fewer than 64
      // bits. With start 5, bits is 0 to 58.
      const uint64_t start = rng() % 8, bits = rng() % (64 - start);
      BitReader tight(bytes);
      tight.pos = start;
      tight.end = start + bits;
      bool tight_ok = false;
      const uint64_t want = read(tight, tight_ok);
      // The bits up to the random end gave no complete, valid value, so there is nothing to
      // compare with the roomy read.
      if (!tight_ok) continue;
      // The resize may move the buffer, so roomy is built after it, and from here on tight is
      // asked only for its position. roomy also sees the random bits that lay past the tight end,
      // and these must not leak into the value.
      bytes.resize(40, 0xA5);
      BitReader roomy(bytes);
      roomy.pos = start;
      bool ok = false;
      EXPECT_EQ(read(roomy, ok), want);
      EXPECT_TRUE(ok);
      EXPECT_EQ(roomy.pos, tight.pos);
    }
  }
}

// Byte runs at any bit offset, word-wise, against one 8-bit read per byte.
TEST(unchecked_decode, ByteRunsMatchBytewiseReads) {
  std::mt19937_64 rng(5);
  for (int trial = 0; trial < 500; ++trial) {
    const auto bytes = random_bytes(rng, 8 + rng() % 120);
    const uint64_t start = rng() % 64;
    if (start / 8 >= bytes.size()) continue;
    BitReader one(bytes);
    one.pos = start;
    // The range goes from an empty run to all the whole bytes left, and the + 1 keeps the modulus
    // above zero. With 8 bytes and start 13, 51 bits remain, so n is 0 to 6.
    const size_t n = static_cast<size_t>(rng() % (one.remaining() / 8 + 1));
    std::vector<uint8_t> want(n), got(n);
    for (auto& b : want) b = static_cast<uint8_t>(one.read_bits(8).value());
    BitReader run(bytes);
    run.pos = start;
    // For n of 0 the vector's data() may be null, and the run must still report success.
    ASSERT_TRUE(run.read_byte_run(got.data(), n));
    EXPECT_EQ(got, want) << "start " << start << " n " << n;
    EXPECT_EQ(run.pos, one.pos);
  }
}

TEST(unchecked_decode, ValuesMatchTheCheckedDecoder) {
  MessageContext ctx = new_message_context(1.0f / 64.0f, DecodeLimits{});
  std::mt19937_64 rng(7);
  for (const FieldDecoder& d : fast_decoders()) {
    for (int trial = 0; trial < 300; ++trial) {
      const auto bytes = random_bytes(rng, 64);
      BitReader checked(bytes);
      // The shortened trials end at bit 206 at the latest (7 + 199), well inside the 512 bits of
      // the buffer.
      checked.pos = rng() % 8;
      // Enough bits for every kind in most trials; near the end in the others.
      if (trial % 3 == 2) checked.end = checked.pos + rng() % 200;
      // Copied before the checked decode moves its reader, so both start at the same bit with the
      // same end.
      BitReader fast = checked;
      const uint64_t start = checked.pos;
      const auto want = decode_field_value(d, ctx, checked);
      FieldValue got;
      bool asked = false;
      // The fast decoder gets its output slot through the callback. Asking for the slot and then
      // declining, or succeeding without it, fails the test.
      const bool taken = decode_field_value_fast(d, ctx, fast, [&]() -> FieldValue& {
        asked = true;
        return got;
      });
      SCOPED_TRACE(field_decoder_debug(d) + " trial " + std::to_string(trial));
      EXPECT_EQ(asked, taken);
      if (!taken) {
        // A declined decode must leave the reader where it was, so that the checked decoder can
        // start from the same bit.
        EXPECT_EQ(fast.pos, start);
        EXPECT_TRUE(trial % 3 == 2) << "declined with all bits present";
        continue;
      }
      // The fast decoder returns only whether it took the value, with no error, so it must not
      // take one that the checked decoder rejects.
      ASSERT_TRUE(want) << want.error().display();
      EXPECT_TRUE(got == *want);
      EXPECT_EQ(fast.pos, checked.pos);
      // A plan checks room once for the bits each value may read, then reads unchecked.
      EXPECT_LE(fast.pos - start, fast_value_bits(d));
      // Reached only when the call above took the value, so the bits it needs are known to be
      // there. Copying checked brings its end along, but the position has to be set back to start.
      BitReader unchecked = checked;
      unchecked.pos = start;
      FieldValue again;
      EXPECT_TRUE(decode_field_value_fast<false>(d, ctx, unchecked, [&]() -> FieldValue& { return again; }));
      EXPECT_TRUE(again == *want);
      EXPECT_EQ(unchecked.pos, checked.pos);
    }
  }
}

TEST(unchecked_decode, OtherKindsAreLeftToTheCheckedDecoder) {
  MessageContext ctx = new_message_context(1.0f / 64.0f, DecodeLimits{});
  // With 512 bits available, a decline below comes from the kind or its parameters and not from
  // lack of room.
  const std::vector<uint8_t> bytes(64, 0x55);
  for (const FieldDecoder& d :
       {FieldDecoder::of(K::String), FieldDecoder::of(K::BinaryBlock), FieldDecoder::of(K::Poly),
        FieldDecoder::vector(K::FloatVecN, FieldDecoder::of(K::F32NoScale), 4),
        FieldDecoder::angle(K::QAngleBitCount, 0), FieldDecoder::angle(K::QAnglePitchYaw, 40),
        FieldDecoder::quantized_float(QuantizedFloat{33, 0, 0.0f, 1.0f, 1.0f, 1.0f})}) {
    BitReader r(bytes);
    FieldValue v;
    EXPECT_FALSE(decode_field_value_fast(d, ctx, r, [&]() -> FieldValue& { return v; })) << field_decoder_debug(d);
    EXPECT_EQ(r.pos, 0u);
    // A size of 0 goes with a decoder that has no fast form, so it has to agree with the decline
    // above.
    EXPECT_EQ(fast_value_bits(d), 0u) << field_decoder_debug(d);
  }
}

// One field-path stream, decoded once with room behind it (the unchecked steps) and once with
// the data ending at its last bit (the checked steps).
struct PathCase {
  const char* name;
  std::function<void(BitWriter&)> write;
  std::vector<std::vector<int32_t>> paths;  // expected on success
  // Null marks a case that must succeed. When a text is set, paths is not compared; the two
  // decodes must then only leave the same list as each other.
  const char* error = nullptr;              // expected text on failure
};

// last is the index of the deepest component in use, so a last of 2 copies three components, and
// the slots after it stay out of the comparison.
std::vector<std::vector<int32_t>> path_lists(const std::vector<FieldPath>& paths) {
  std::vector<std::vector<int32_t>> out;
  for (const auto& p : paths) out.emplace_back(p.components.begin(), p.components.begin() + p.last + 1);
  return out;
}

struct Decoded {
  DemoResult result;
  std::vector<std::vector<int32_t>> paths;
  uint64_t pos = 0;
};

// The position is kept on failure too, so that callers can compare where an error stopped the
// reader.
Decoded decode(const BitWriter& w, bool room) {
  std::vector<uint8_t> bytes = w.bytes();
  // Room for the longest unchecked step (a non-topological push of seven components).
  if (room) bytes.resize(bytes.size() + 128, 0);
  BitReader r(bytes);
  // The buffer holds whole bytes: 13 written bits fill two, and an end at bit 13 keeps the three
  // padding bits from being read as operations.
  if (!room) r.end = w.bit_count();
  std::vector<FieldPath> paths;
  // Initializers in braces are evaluated from left to right, so r.pos is read after the decode has
  // moved it. Listed before the call, it would record the starting position.
  Decoded d{decode_field_paths(r, paths, DecodeLimits{}), {}, r.pos};
  d.paths = path_lists(paths);
  return d;
}

TEST(unchecked_decode, FieldPathStepsMatchTheCheckedSteps) {
  // The builders return closures that run later, from the loop over the table, so they capture
  // their operands by value.
  auto ops = [](std::vector<Op> list) {
    return [list](BitWriter& w) {
      FieldPathWriter fp(w);
      for (Op o : list) fp.op(o);
    };
  };
  auto op_fp = [](Op o, std::vector<uint32_t> operands) {  // field-path ubitvar operands
    return [o, operands](BitWriter& w) {
      FieldPathWriter(w).op(o);
      for (uint32_t v : operands) w.field_path_ubit_var(v);
    };
  };
  auto op_bits = [](Op o, std::vector<uint32_t> operands, uint32_t width) {
    return [o, operands, width](BitWriter& w) {
      FieldPathWriter(w).op(o);
      for (uint32_t v : operands) w.bits(v, width);
    };
  };
  // The parts append to one BitWriter in order, and the finish operation after them ends the path
  // list.
  auto seq = [](std::vector<std::function<void(BitWriter&)>> parts, bool finish = true) {
    return [parts, finish](BitWriter& w) {
      for (const auto& p : parts) p(w);
      if (finish) FieldPathWriter(w).op(Op::FieldPathEncodeFinish);
    };
  };
  // The root starts at -1, so a single PlusOne gives {0}, the base that many cases build on.
  const auto one = ops({Op::PlusOne});
  // Some operations add a constant to their operand, and the expected paths include it. PlusN adds
  // 5 more: 8 + 7 + 5 = 20. The PopAllButOne forms with an operand add 1 more: 2 + 3 + 1 = 6. The
  // packed left-n pushes add 2 on the left and 1 on the right, so operands {2, 3} turn {0} into
  // {4, 4}. PlusN of 2043 takes the root from -1 to 2047, its last allowed value, and the next
  // step fails on 2048.
  const std::vector<PathCase> cases = {
      {"plus run", seq({ops({Op::PlusOne, Op::PlusOne, Op::PlusOne})}), {{0}, {1}, {2}}},
      {"finish only", seq({}), {}},
      {"plus steps",
       seq({ops({Op::PlusTwo, Op::PlusThree, Op::PlusFour}), op_fp(Op::PlusN, {7})}),
       {{1}, {4}, {8}, {20}}},
      {"push zero", seq({one, ops({Op::PushOneLeftDeltaZeroRightZero})}), {{0}, {0, 0}}},
      {"push value", seq({one, op_fp(Op::PushOneLeftDeltaZeroRightNonZero, {5})}), {{0}, {0, 5}}},
      {"left one, right zero", seq({one, ops({Op::PushOneLeftDeltaOneRightZero})}), {{0}, {1, 0}}},
      {"left one, right value", seq({one, op_fp(Op::PushOneLeftDeltaOneRightNonZero, {3})}), {{0}, {1, 3}}},
      {"left n, right zero", seq({one, op_fp(Op::PushOneLeftDeltaNRightZero, {2})}), {{0}, {2, 0}}},
      {"left n, right value", seq({one, op_fp(Op::PushOneLeftDeltaNRightNonZero, {1, 4})}), {{0}, {3, 5}}},
      {"pack 6", seq({one, op_bits(Op::PushOneLeftDeltaNRightNonZeroPack6Bits, {2, 3}, 3)}), {{0}, {4, 4}}},
      {"pack 8", seq({one, op_bits(Op::PushOneLeftDeltaNRightNonZeroPack8Bits, {5, 6}, 4)}), {{0}, {7, 7}}},
      {"pop to root",
       seq({one, ops({Op::PushOneLeftDeltaOneRightZero, Op::PopAllButOnePlusOne}),
            op_fp(Op::PopAllButOnePlusN, {3}), op_bits(Op::PopAllButOnePlusNPack3Bits, {2}, 3),
            op_bits(Op::PopAllButOnePlusNPack6Bits, {9}, 6)}),
       {{0}, {1, 0}, {2}, {6}, {9}, {19}}},
      {"penultimate", seq({one, op_fp(Op::PushOneLeftDeltaZeroRightNonZero, {5}), ops({Op::NonTopoPenultimatePlusOne})}),
       {{0}, {0, 5}, {1, 5}}},
      {"mixed with checked-only steps",
       seq({one, op_fp(Op::PushTwoLeftDeltaZero, {1, 2}), ops({Op::PopOnePlusOne}), op_fp(Op::PopNPlusOne, {1}),
            ops({Op::PlusOne})}),
       {{0}, {0, 1, 2}, {0, 2}, {1}, {2}}},
      {"root past its bound", seq({op_fp(Op::PlusN, {2043}), one}), {}, "parse error: field path component 2048 exceeds depth 0 bounds"},
      {"push before a root", seq({ops({Op::PushOneLeftDeltaZeroRightZero})}), {}, "parse error: field path has no root component"},
      {"left zero before a root", seq({op_fp(Op::PushOneLeftDeltaNRightZero, {0})}), {},
       "parse error: field path component -1 exceeds depth 0 bounds"},
      {"no parent", seq({one, ops({Op::NonTopoPenultimatePlusOne})}), {}, "parse error: field path has no parent component to increment"},
      {"too deep",
       seq({one, ops({Op::PushOneLeftDeltaZeroRightZero, Op::PushOneLeftDeltaZeroRightZero,
                      Op::PushOneLeftDeltaZeroRightZero, Op::PushOneLeftDeltaZeroRightZero,
                      Op::PushOneLeftDeltaZeroRightZero, Op::PushOneLeftDeltaZeroRightZero,
                      Op::PushOneLeftDeltaZeroRightZero})}),
       {}, "parse error: field path exceeds maximum depth of 7"},
      {"pushed value past its bound", seq({one, op_fp(Op::PushOneLeftDeltaZeroRightNonZero, {4096})}), {},
       "parse error: field path component 4096 exceeds depth 1 bounds"},
      {"push n", seq({one, [](BitWriter& w) {
                        FieldPathWriter(w).op(Op::PushN);
                        // The operands are the number of pushes (2), the amount added to the
                        // current last component (0 + 3 = 3), and then one value for each push,
                        // which gives {3, 4, 5}.
                        w.ubit_var(2);
                        w.ubit_var(3);
                        w.field_path_ubit_var(4);
                        w.field_path_ubit_var(5);
                      }}),
       {{0}, {3, 4, 5}}},
      {"push two and three, packed and not",
       seq({one, op_bits(Op::PushTwoPack5LeftDeltaOne, {1, 2}, 5), ops({Op::PopAllButOnePlusOne}),
            op_fp(Op::PushThreeLeftDeltaOne, {3, 4, 5}), ops({Op::PopAllButOnePlusOne}),
            [](BitWriter& w) {
              FieldPathWriter(w).op(Op::PushThreePack5LeftDeltaN);
              // This operand has 2 added to it, so the root goes from 4 to 4 + 1 + 2 = 7. The
              // three 5-bit values are pushed unchanged.
              w.ubit_var(1);
              for (uint32_t v : {6, 7, 8}) w.bits(v, 5);
            }}),
       {{0}, {1, 1, 2}, {2}, {3, 3, 4, 5}, {4}, {7, 6, 7, 8}}},
      {"pop n plus n",
       seq({one, op_fp(Op::PushTwoLeftDeltaZero, {1, 2}), [](BitWriter& w) {
              FieldPathWriter(w).op(Op::PopNPlusN);
              // Popping 2 levels takes {0, 1, 2} back to {0}; the signed step of 3 then gives {3}.
              w.field_path_ubit_var(2);
              w.varint_u32(6);  // zigzag 3
            }}),
       {{0}, {0, 1, 2}, {3}}},
      {"pop one plus n", seq({one, op_fp(Op::PushOneLeftDeltaZeroRightNonZero, {5}), op_fp(Op::PopOnePlusN, {2})}),
       {{0}, {0, 5}, {3}}},
      {"non-topological steps", [](BitWriter& w) {
         // path() takes whole target paths, so the expected list repeats them as written. The last
         // one is shallower than the path before it, which makes the step pop levels as well as
         // change values.
         FieldPathWriter fp(w);
         fp.path(std::vector<int32_t>{5, 2, 7, 1}).path(std::vector<int32_t>{5, 2, 7, 2});
         fp.path(std::vector<int32_t>{4, 3, 6, 9}).path(std::vector<int32_t>{6, 1}).finish();
       },
       {{5, 2, 7, 1}, {5, 2, 7, 2}, {4, 3, 6, 9}, {6, 1}}},
      {"non-topological step below zero", [](BitWriter& w) {
         FieldPathWriter fp(w);
         fp.path(std::vector<int32_t>{2, 1}).op(Op::NonTopoComplex);
         // One bit for each component says whether a change follows it. The first leaves 2 alone;
         // the second brings a step of -2, so 1 becomes -1 and is out of bounds at depth 1.
         w.bit(false);
         w.bit(true);
         w.varint_u32(3);  // zigzag -2
         fp.finish();
       },
       {}, "parse error: field path component -1 exceeds depth 1 bounds"},
      {"pop past the root", seq({one, op_fp(Op::PopNAndNonTopological, {1})}), {},
       "parse error: cannot pop 1 levels from field path at depth 1"},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.name);
    BitWriter w;
    c.write(w);
    const Decoded fast = decode(w, true), checked = decode(w, false);
    EXPECT_EQ(fast.result.has_value(), checked.result.has_value());
    EXPECT_EQ(fast.pos, checked.pos);
    EXPECT_EQ(fast.paths, checked.paths);
    if (c.error) {
      ASSERT_FALSE(fast.result);
      EXPECT_EQ(fast.result.error().display(), c.error);
      ASSERT_FALSE(checked.result);
      EXPECT_EQ(checked.result.error().display(), c.error);
    } else {
      // The streamed message is built only when the check fails, so error() is not called on a
      // successful result.
      EXPECT_TRUE(fast.result) << fast.result.error().display();
      EXPECT_EQ(fast.paths, c.paths);
      // The reader must stop right after the finish operation and take nothing from the zero bytes
      // behind it.
      EXPECT_EQ(fast.pos, w.bit_count());
    }
  }
}

TEST(unchecked_decode, RandomPathListsDecodeAlike) {
  std::mt19937_64 rng(11);
  for (int trial = 0; trial < 200; ++trial) {
    std::vector<std::vector<int32_t>> list;
    std::vector<int32_t> cur = {static_cast<int32_t>(rng() % 4)};
    for (size_t n = 1 + rng() % 12; n > 0; --n) {
      // The path is stored before it is changed, so the last change of a trial goes unused.
      list.push_back(cur);
      // Depths up to 4, whose bounds (2047, 4095, 2047, 255) the values stay far below.
      switch (rng() % 6) {
        case 0: cur.back() += 1 + int32_t(rng() % 3); break;
        // At four components nothing is pushed, so the next entry repeats the path, and the
        // decoders must return the duplicate.
        case 1:
          if (cur.size() < 4) cur.push_back(int32_t(rng() % 20));
          break;
        // {3, 8} becomes {4}. A single component is kept and only goes up by one, so cur is never
        // empty and back() stays valid.
        case 2:
          if (cur.size() > 1) cur.pop_back();
          cur.back() += 1;
          break;
        case 3: cur.back() += 5 + int32_t(rng() % 40); break;
        case 4:  // several components at once (a non-topological step)
          // Each component has an even chance of moving by -3 to +5, and the floor of 0 keeps it a
          // legal value.
          for (int32_t& c : cur)
            if (rng() % 2) c = std::max(0, c + int32_t(rng() % 9) - 3);
          break;
        default:  // anywhere, at any depth
          cur.resize(1 + rng() % 4);
          for (int32_t& c : cur) c = int32_t(rng() % 30);
          break;
      }
    }
    BitWriter w;
    FieldPathWriter(w).paths(list);
    const Decoded fast = decode(w, true), checked = decode(w, false);
    ASSERT_TRUE(fast.result) << fast.result.error().display();
    ASSERT_TRUE(checked.result) << checked.result.error().display();
    // Comparing with the source list as well as between the two decodes catches a mistake that
    // both might share.
    EXPECT_EQ(fast.paths, list);
    EXPECT_EQ(checked.paths, list);
    EXPECT_EQ(fast.pos, checked.pos);
  }
}

// Random bits, with room behind them, through the fast and the checked-only decoding: the
// same paths, error text and bits consumed, whichever operations the bits happen to spell.
TEST(unchecked_decode, RandomBitsDecodeAlikeOnBothPaths) {
  std::mt19937_64 rng(29);
  size_t succeeded = 0;
  for (int trial = 0; trial < 4000; ++trial) {
    // Odd trials then keep each set bit with a chance of three in four, which leaves about three
    // bits in eight set instead of half.
    std::vector<uint8_t> bytes = random_bytes(rng, 32 + rng() % 160);
    // Sparse ones give long operation runs that keep their paths within bounds.
    if (trial % 2)
      for (auto& b : bytes) b &= static_cast<uint8_t>(rng() | rng());
    std::vector<FieldPath> fast_paths, checked_paths;
    BitReader fast(bytes), checked(bytes);
    const DemoResult a = decode_field_paths(fast, fast_paths, DecodeLimits{});
    // The last argument selects the checked steps throughout. Both readers cover the same buffer,
    // so a difference comes from the kind of step and not from where the data ends.
    const DemoResult b = decode_field_paths(checked, checked_paths, DecodeLimits{}, true);
    ASSERT_EQ(a.has_value(), b.has_value()) << trial;
    if (!a) {
      EXPECT_EQ(a.error().display(), b.error().display()) << trial;
    }
    succeeded += a.has_value();
    EXPECT_EQ(fast.pos, checked.pos) << trial;
    // This also runs after a failure, so the paths gathered before the error have to match too.
    EXPECT_EQ(path_lists(fast_paths), path_lists(checked_paths)) << trial;
  }
  // Guards against a run in which every stream fails and no complete path list is ever compared.
  EXPECT_GT(succeeded, 0u);
}

// Lists whose bits repeat (the updates of one class) and lists that share only their first
// bits decode as their own bits say, and a repeated list still meets the path limit.
TEST(unchecked_decode, RepeatedPathListsDecodeAsTheirBits) {
  const std::vector<std::vector<int32_t>> a = {{5, 2, 7, 1}, {5, 2, 7, 2}}, b = {{5, 2, 7, 1}, {5, 2, 7, 9}},
                                          c = {{5, 2, 7, 1}}, d = {{5, 2, 8, 1}, {5, 2, 8, 2}};
  // The order is deliberate: a comes twice in a row, b shares a's first path but ends in 9 instead
  // of 2, c stops after that first path, and d differs from the first path on. Reusing an earlier
  // result because only the leading bits agree would fail here.
  for (const auto* list : {&a, &a, &b, &a, &c, &b, &d, &a, &d}) {
    BitWriter w;
    FieldPathWriter(w).paths(*list);
    const Decoded fast = decode(w, true);
    ASSERT_TRUE(fast.result) << fast.result.error().display();
    EXPECT_EQ(fast.paths, *list);
    EXPECT_EQ(fast.pos, w.bit_count());
  }
  BitWriter w;
  FieldPathWriter(w).paths(a);
  std::vector<uint8_t> bytes = w.bytes();
  bytes.resize(bytes.size() + 16, 0);
  DecodeLimits limits;
  // List a holds two paths, so a limit of 1 must make both decodes fail.
  limits.max_entity_field_paths = 1;
  std::vector<FieldPath> paths;
  BitReader fast(bytes), checked(bytes);
  const DemoResult x = decode_field_paths(fast, paths, limits), y = decode_field_paths(checked, paths, limits, true);
  ASSERT_FALSE(x);
  ASSERT_FALSE(y);
  EXPECT_EQ(x.error().display(), y.error().display());
}

}  // namespace
}  // namespace vv::demo
