// Field-path decoding over a long stream of entity updates whose operations are drawn with the
// Huffman table's weights (the codes the encoder emits most get the shortest bit strings).
#include <benchmark/benchmark.h>

#include <array>
#include <random>
#include <vector>

#include "demo/entity/field_path.h"
#include "tests/support/demo_testkit/bit_writer.h"
#include "tests/support/demo_testkit/field_path_writer.h"

using namespace vv::demo;
using testkit::BitWriter;

namespace {

using Op = FieldPathOp;

// One operand as written to the stream.
struct Operand {
  enum Kind : uint8_t { Bits, FpUbitVar, UbitVar, ZigZag } kind;
  uint64_t value;
  // Read only for Bits; the other kinds are variable-length codes that settle their own width.
  uint32_t bits = 0;
};

// A path model that mirrors the decoder; `apply` picks operands and reports whether the result
// stays valid, leaving the model unchanged when it does not.
struct Model {
  // The root starts at -1, so a first PlusOne gives path 0.
  std::array<int32_t, 7> c{-1, 0, 0, 0, 0, 0, 0};
  // Index of the deepest component in use; pop and keep_root zero the ones they drop.
  uint32_t last = 0;

  // Adds in 64 bits so the sum cannot wrap before the range test. From -1, a delta of 1 gives 0,
  // while a delta of 0 is refused.
  bool add(uint32_t k, int64_t d) {
    const int64_t r = c[k] + d;
    if (r < 0 || r > kFieldPathBounds[k]) return false;
    c[k] = static_cast<int32_t>(r);
    return true;
  }
  // The depth is tested first because the bound is looked up at last + 1.
  bool push(int64_t v) {
    if (last + 1 >= kFieldPathMaxDepth || v < 0 || v > kFieldPathBounds[last + 1]) return false;
    c[++last] = static_cast<int32_t>(v);
    return true;
  }
  // The root cannot be popped: n may be at most last. With last = 3, pop(2) zeroes components 3
  // and 2 and leaves last = 1.
  bool pop(uint64_t n) {
    if (n > last) return false;
    for (uint64_t i = 0; i < n; ++i) c[last - i] = 0;
    last -= static_cast<uint32_t>(n);
    return true;
  }
  void keep_root() {
    for (size_t i = 1; i < 7; ++i) c[i] = 0;
    last = 0;
  }
};

// Draws random operands and applies them to a model. Each drawing helper also appends to ops, so
// the order of calls in apply is the order on the wire and must match what the decoder reads.
struct Generator {
  std::mt19937_64 rng{42};
  std::vector<Operand> ops;

  uint32_t small(uint32_t hi) { return static_cast<uint32_t>(rng() % (hi + 1)); }
  uint32_t fp(uint32_t hi) {
    const uint32_t v = small(hi);
    ops.push_back({Operand::FpUbitVar, v});
    return v;
  }
  uint32_t ubv(uint32_t hi) {
    const uint32_t v = small(hi);
    ops.push_back({Operand::UbitVar, v});
    return v;
  }
  // n must stay below 64 for the shift to be defined; the widest request here is 6.
  uint64_t bits(uint32_t n) {
    const uint64_t v = rng() & ((uint64_t(1) << n) - 1);
    ops.push_back({Operand::Bits, v, n});
    return v;
  }
  bool flag() { return bits(1) != 0; }
  // Draws from lo to hi inclusive and records the value with its sign folded into the lowest bit:
  // -1 is written as 1, 2 as 4 and -2 as 3. The signed value is returned for the model.
  int32_t zigzag(int32_t lo, int32_t hi) {
    const int32_t v = lo + static_cast<int32_t>(small(static_cast<uint32_t>(hi - lo)));
    ops.push_back({Operand::ZigZag, (static_cast<uint32_t>(v) << 1) ^ static_cast<uint32_t>(v >> 31)});
    return v;
  }
  // Each pushed component is 0 to 6 here and 0 to 31 in push_b. A refused push stops the run with
  // its operand already in ops, so the caller must discard the list.
  bool push_f(Model& m, int n) {
    for (int i = 0; i < n; ++i)
      if (!m.push(fp(6))) return false;
    return true;
  }
  bool push_b(Model& m, int n) {
    for (int i = 0; i < n; ++i)
      if (!m.push(int64_t(bits(5)))) return false;
    return true;
  }
  template <class Delta>
  bool non_topo(Model& m, Delta delta) {
    // One flag bit per component, root first. The delta is drawn only after a set flag, since &&
    // skips the call otherwise, so an unchanged component costs a single bit.
    const uint32_t n = m.last + 1;
    for (uint32_t k = 0; k < n; ++k)
      if (flag() && !m.add(k, delta())) return false;
    return true;
  }

  // Operands for `op` into `ops`; false when the result would be invalid.
  bool apply(Op op, Model& m) {
    // The depth before the operation. Cases that pop must use m.last afterwards, because L is then
    // out of date.
    const uint32_t L = m.last;
    switch (op) {
      case Op::PlusOne: return m.add(L, 1);
      case Op::PlusTwo: return m.add(L, 2);
      case Op::PlusThree: return m.add(L, 3);
      case Op::PlusFour: return m.add(L, 4);
      // Deltas 1 to 4 have operations of their own, so the operand counts from 5: 0 to 8 stands
      // for 5 to 13.
      case Op::PlusN: return m.add(L, int64_t(fp(8)) + 5);
      case Op::PushOneLeftDeltaZeroRightZero: return m.push(0);
      case Op::PushOneLeftDeltaZeroRightNonZero: return push_f(m, 1);
      case Op::PushOneLeftDeltaOneRightZero: return m.add(L, 1) && m.push(0);
      case Op::PushOneLeftDeltaOneRightNonZero: return m.add(L, 1) && push_f(m, 1);
      case Op::PushOneLeftDeltaNRightZero: return m.add(L, fp(3)) && m.push(0);
      // Operands 0 to 3 stand for a left delta of 2 to 5 and a pushed value of 1 to 4; the smaller
      // cases have their own operations.
      case Op::PushOneLeftDeltaNRightNonZero: return m.add(L, int64_t(fp(3)) + 2) && m.push(int64_t(fp(3)) + 1);
      case Op::PushOneLeftDeltaNRightNonZeroPack6Bits:
        return m.add(L, int64_t(bits(3)) + 2) && m.push(int64_t(bits(3)) + 1);
      case Op::PushOneLeftDeltaNRightNonZeroPack8Bits:
        return m.add(L, int64_t(bits(4)) + 2) && m.push(int64_t(bits(4)) + 1);
      case Op::PushTwoLeftDeltaZero: return push_f(m, 2);
      case Op::PushTwoPack5LeftDeltaZero: return push_b(m, 2);
      case Op::PushThreeLeftDeltaZero: return push_f(m, 3);
      case Op::PushThreePack5LeftDeltaZero: return push_b(m, 3);
      case Op::PushTwoLeftDeltaOne: return m.add(L, 1) && push_f(m, 2);
      case Op::PushTwoPack5LeftDeltaOne: return m.add(L, 1) && push_b(m, 2);
      case Op::PushThreeLeftDeltaOne: return m.add(L, 1) && push_f(m, 3);
      case Op::PushThreePack5LeftDeltaOne: return m.add(L, 1) && push_b(m, 3);
      case Op::PushTwoLeftDeltaN: return m.add(L, int64_t(ubv(3)) + 2) && push_f(m, 2);
      case Op::PushTwoPack5LeftDeltaN: return m.add(L, int64_t(ubv(3)) + 2) && push_b(m, 2);
      case Op::PushThreeLeftDeltaN: return m.add(L, int64_t(ubv(3)) + 2) && push_f(m, 3);
      case Op::PushThreePack5LeftDeltaN: return m.add(L, int64_t(ubv(3)) + 2) && push_b(m, 3);
      case Op::PushN: {
        // The count is drawn before the left delta and the pushed values, and so comes first in
        // the stream.
        const uint32_t n = ubv(2);
        return m.add(L, ubv(3)) && push_f(m, int(n));
      }
      case Op::PushNAndNonTopological:
        // The operand is one less than the delta: -1 to 2 on the wire moves a component by 0 to 3.
        return non_topo(m, [&] { return int64_t(zigzag(-1, 2)) + 1; }) && push_f(m, int(ubv(2)));
      case Op::PopOnePlusOne: return m.pop(1) && m.add(m.last, 1);
      case Op::PopOnePlusN: return m.pop(1) && m.add(m.last, int64_t(fp(3)) + 1);
      case Op::PopAllButOnePlusOne: m.keep_root(); return m.add(0, 1);
      case Op::PopAllButOnePlusN: m.keep_root(); return m.add(0, int64_t(fp(3)) + 1);
      case Op::PopAllButOnePlusNPack3Bits: m.keep_root(); return m.add(0, int64_t(bits(3)) + 1);
      case Op::PopAllButOnePlusNPack6Bits: m.keep_root(); return m.add(0, int64_t(bits(6)) + 1);
      case Op::PopNPlusOne: return m.pop(fp(3)) && m.add(m.last, 1);
      case Op::PopNPlusN: return m.pop(fp(3)) && m.add(m.last, zigzag(-2, 4));
      case Op::PopNAndNonTopological: return m.pop(fp(3)) && non_topo(m, [&] { return zigzag(-2, 4); });
      case Op::NonTopoComplex: return non_topo(m, [&] { return zigzag(-2, 4); });
      case Op::NonTopoPenultimatePlusOne: return L > 0 && m.add(L - 1, 1);
      // The four bits hold the delta plus 7, so 0 to 15 means -7 to 8.
      case Op::NonTopoComplexPack4Bits: return non_topo(m, [&] { return int64_t(bits(4)) - 7; });
      case Op::FieldPathEncodeFinish: return true;
    }
    return false;
  }
};

struct Stream {
  std::vector<uint8_t> bytes;
  uint64_t updates = 0;
  uint64_t paths = 0;
};

// `updates` entity updates, each a run of weighted operations up to the finish code.
Stream make_stream(uint64_t updates) {
  Generator g;
  std::vector<double> weights;
  for (const auto& e : field_path_op_table) weights.push_back(static_cast<double>(e.weight));
  std::discrete_distribution<size_t> pick(weights.begin(), weights.end());
  std::array<std::vector<bool>, kFieldPathOpCount> codes;
  // Indexed by the operation's value, whereas pick returns a row of the table; the row's op links
  // the two, whatever order the rows are in.
  for (size_t i = 0; i < kFieldPathOpCount; ++i) codes[i] = testkit::field_path_op_code(static_cast<Op>(i));

  BitWriter w;
  Stream s;
  Model m;
  while (s.updates < updates) {
    const Op op = field_path_op_table[pick(g.rng)].op;
    // Work on a copy: apply can fail halfway, for instance when the add succeeds and the push is
    // refused, and m must then stay as it was.
    Model next = m;
    g.ops.clear();
    // A refused operation is drawn again, and nothing has been written for it yet. The second test
    // refuses paths whose root is still -1, such as a push at the start of an update. The mix
    // written therefore departs somewhat from the table's weights.
    if (!g.apply(op, next) || (op != Op::FieldPathEncodeFinish && next.c[0] < 0)) continue;
    for (bool b : codes[static_cast<size_t>(op)]) w.bit(b);
    for (const Operand& o : g.ops) {
      switch (o.kind) {
        case Operand::Bits: w.bits(o.value, o.bits); break;
        case Operand::FpUbitVar: w.field_path_ubit_var(static_cast<uint32_t>(o.value)); break;
        case Operand::UbitVar: w.ubit_var(static_cast<uint32_t>(o.value)); break;
        case Operand::ZigZag: w.varint_u32(static_cast<uint32_t>(o.value)); break;
      }
    }
    if (op == Op::FieldPathEncodeFinish) {
      // The next update starts again from the root at -1, and its first operation is checked
      // against that.
      m = Model{};
      ++s.updates;
    } else {
      m = next;
      ++s.paths;
    }
  }
  s.bytes = w.bytes();
  return s;
}

void BM_decode_field_paths(benchmark::State& state) {
  // Static, because the library may enter this function several times while it settles the number
  // of iterations.
  static const Stream stream = make_stream(200000);
  const DecodeLimits limits;
  std::vector<FieldPath> paths;
  paths.reserve(256);
  uint64_t decoded = 0;
  for (auto _ : state) {
    BitReader r(stream.bytes);
    uint64_t n = 0;
    // The number of updates ends the loop rather than the end of the bytes, as the last byte may
    // be only partly used.
    for (uint64_t u = 0; u < stream.updates; ++u) {
      if (!decode_field_paths(r, paths, limits)) {
        state.SkipWithError("decode failed");
        return;
      }
      n += paths.size();
    }
    benchmark::DoNotOptimize(paths.data());
    decoded += n;
  }
  // Each pass must yield exactly the paths the generator counted; this catches a decoder that
  // succeeds yet drops or adds paths.
  if (decoded != stream.paths * state.iterations()) state.SkipWithError("path count differs from the generator");
  state.SetItemsProcessed(static_cast<int64_t>(decoded));
  state.counters["paths_per_update"] = double(stream.paths) / double(stream.updates);
  state.counters["time_per_path"] =
      benchmark::Counter(static_cast<double>(decoded), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_decode_field_paths)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
