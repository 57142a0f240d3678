// Sections:
//   The operation table
//   Checked operations
//   The fast step
//   Tables and components
//   Decoding path lists
//   The path memo
//   Field keys

#include "demo/entity/field_path.h"

#include "demo/entity/decode_try.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <mutex>
#include <queue>

namespace vv::demo {

using Op = FieldPathOp;

// ---- The operation table ----

const std::array<FieldPathOpEntry, kFieldPathOpCount> field_path_op_table = {{
    {Op::PlusOne, 36271}, {Op::PlusTwo, 10334}, {Op::PlusThree, 1375}, {Op::PlusFour, 646},
    {Op::PlusN, 4128}, {Op::PushOneLeftDeltaZeroRightZero, 35}, {Op::PushOneLeftDeltaZeroRightNonZero, 3},
    {Op::PushOneLeftDeltaOneRightZero, 521}, {Op::PushOneLeftDeltaOneRightNonZero, 2942},
    {Op::PushOneLeftDeltaNRightZero, 560}, {Op::PushOneLeftDeltaNRightNonZero, 471},
    {Op::PushOneLeftDeltaNRightNonZeroPack6Bits, 10530}, {Op::PushOneLeftDeltaNRightNonZeroPack8Bits, 251},
    {Op::PushTwoLeftDeltaZero, 1}, {Op::PushTwoPack5LeftDeltaZero, 1}, {Op::PushThreeLeftDeltaZero, 1},
    {Op::PushThreePack5LeftDeltaZero, 1}, {Op::PushTwoLeftDeltaOne, 1}, {Op::PushTwoPack5LeftDeltaOne, 1},
    {Op::PushThreeLeftDeltaOne, 1}, {Op::PushThreePack5LeftDeltaOne, 1}, {Op::PushTwoLeftDeltaN, 1},
    {Op::PushTwoPack5LeftDeltaN, 1}, {Op::PushThreeLeftDeltaN, 1}, {Op::PushThreePack5LeftDeltaN, 1},
    {Op::PushN, 1}, {Op::PushNAndNonTopological, 310}, {Op::PopOnePlusOne, 2}, {Op::PopOnePlusN, 1},
    {Op::PopAllButOnePlusOne, 1837}, {Op::PopAllButOnePlusN, 149}, {Op::PopAllButOnePlusNPack3Bits, 300},
    {Op::PopAllButOnePlusNPack6Bits, 634}, {Op::PopNPlusOne, 1}, {Op::PopNPlusN, 1},
    {Op::PopNAndNonTopological, 1}, {Op::NonTopoComplex, 76}, {Op::NonTopoPenultimatePlusOne, 271},
    {Op::NonTopoComplexPack4Bits, 99}, {Op::FieldPathEncodeFinish, 25474},
}};

// ---- Checked operations ----

namespace {

// Builds a Huffman tree. Nodes below kFieldPathOpCount are the leaves, where a node's index is
// also its operation's number; merged nodes follow in the order they are made. The codes come
// entirely from the weights and the tie rule, so changing either changes how streams are read.
FieldPathOpTree make_tree() {
  FieldPathOpTree t;
  struct Item {
    uint64_t weight;
    uint32_t value;
    int16_t node;
  };
  // Top of the queue: smallest weight, then largest value.
  auto later = [](const Item& a, const Item& b) {
    if (a.weight != b.weight) return a.weight > b.weight;
    return a.value < b.value;
  };
  std::priority_queue<Item, std::vector<Item>, decltype(later)> q(later);
  for (size_t i = 0; i < kFieldPathOpCount; ++i) {
    t.nodes[i].weight = field_path_op_table[i].weight;
    t.nodes[i].value = static_cast<uint32_t>(i);
    q.push({t.nodes[i].weight, t.nodes[i].value, static_cast<int16_t>(i)});
  }
  uint32_t next = kFieldPathOpCount;
  while (q.size() > 1) {
    Item a = q.top();
    q.pop();
    Item b = q.top();
    q.pop();
    FieldPathOpNode& n = t.nodes[next];
    n.weight = a.weight + b.weight;
    n.value = next;
    // The lighter node becomes child 0. In the last merge PlusOne (36271) meets everything else
    // (60965), which gives it the one-bit code 0. The merge before pairs the finish operation
    // (25474) with the rest (35491), which gives it the code 1, 0.
    n.child = {a.node, b.node};
    q.push({n.weight, n.value, static_cast<int16_t>(next)});
    ++next;
  }
  t.root = q.top().node;
  return t;
}

// The two flags are separate because building the lookup table calls build_field_path_op_tree from
// inside its own call_once. The table and the tree are read-only once built.
std::once_flag g_tree_once, g_lookup_once;
FieldPathOpTree g_tree;
std::array<FieldPathLookupEntry, 256> g_lookup;

DemoError component_error(int64_t value, size_t index) {
  return DemoError::parse(fmt::format("field path component {} exceeds depth {} bounds", value, index));
}

// The sum is made in 64 bits, so a large delta from the stream cannot wrap before the range test.
// On failure the component keeps its old value.
inline DemoResult add_to(FieldPath& p, size_t k, int64_t d) {
  int64_t r = int64_t(p.components[k]) + d;
  if (r < 0 || r > kFieldPathBounds[k]) return demo_fail(component_error(r, k));
  p.components[k] = static_cast<int16_t>(r);
  return {};
}

// The root cannot be popped: n may equal last, which leaves depth one, but not exceed it. Popped
// components are set to 0 because pack_field_key looks at all seven, not just those up to last.
inline DemoResult pop_n(FieldPath& p, uint64_t n) {
  if (n > p.last)
    return demo_fail(DemoError::parse(
        fmt::format("cannot pop {} levels from field path at depth {}", n, uint64_t(p.last) + 1)));
  for (uint64_t i = 0; i < n; ++i) p.components[p.last - i] = 0;
  p.last = static_cast<uint16_t>(p.last - n);
  return {};
}

// Drops to depth one and clears the rest for the same reason as pop_n; the root itself is kept for
// the caller to add to.
inline void keep_root(FieldPath& p) {
  for (size_t i = 1; i < 7; ++i) p.components[i] = 0;
  p.last = 0;
}

// Undoes zigzag coding, where the low bit holds the sign: 0, 1, 2, 3 give 0, -1, 1, -2.
inline DemoExpected<int64_t> read_z(BitReader& r) {
  auto v = r.read_varint_u32_bits();
  if (!v) return demo_fail(std::move(v.error()));
  uint32_t u = *v;
  return int64_t(int32_t((u >> 1) ^ (0u - (u & 1))));
}

// The count may come straight from the stream and needs no limit of its own, as
// push_field_path_component fails once the depth limit is reached, however large times is.
DemoResult push_f(BitReader& r, FieldPath& p, uint64_t times) {
  for (uint64_t i = 0; i < times; ++i) {
    VV_DEMO_READ(f, r.read_field_path_ubit_var());
    VV_DEMO_TRY(push_field_path_component(p, f));
  }
  return {};
}

// Like push_f, but with components of a fixed width.
DemoResult push_b(BitReader& r, FieldPath& p, uint64_t times, uint32_t bits) {
  for (uint64_t i = 0; i < times; ++i) {
    VV_DEMO_READ(b, r.read_bits(bits));
    VV_DEMO_TRY(push_field_path_component(p, int64_t(b)));
  }
  return {};
}

// For k = 0..last (fixed on entry): if flag, add delta(k).
template <class Delta>
DemoResult non_topo(BitReader& r, FieldPath& p, Delta delta) {
  const size_t n = size_t(p.last) + 1;
  for (size_t k = 0; k < n; ++k) {
    // A component's delta follows its flag directly, before the next flag, so delta() may be
    // called only when the flag is set.
    VV_DEMO_READ(flag, r.read_bit());
    if (!flag) continue;
    VV_DEMO_READ(d, delta());
    VV_DEMO_TRY(add_to(p, k, d));
  }
  return {};
}

// Changes the path in place, so a failure can leave it half changed; decode_paths returns the
// error and drops it. Reads and checks alternate in stream order, which also decides which error
// is reported first.
DemoResult apply_op(Op op, BitReader& r, FieldPath& p) {
  // The index of the last component before the operation. Pushes move p.last, so the left delta
  // uses L, while operations that pop first must use the new p.last.
  const size_t L = p.last;
  switch (op) {
    case Op::PlusOne: return add_to(p, L, 1);
    case Op::PlusTwo: return add_to(p, L, 2);
    case Op::PlusThree: return add_to(p, L, 3);
    case Op::PlusFour: return add_to(p, L, 4);
    case Op::PlusN: {
      VV_DEMO_READ(f, r.read_field_path_ubit_var());
      // Steps of 1 to 4 have codes of their own, so the stored number starts at 5.
      return add_to(p, L, int64_t(f) + 5);
    }
    case Op::PushOneLeftDeltaZeroRightZero: return push_field_path_component(p, 0);
    case Op::PushOneLeftDeltaZeroRightNonZero: return push_f(r, p, 1);
    case Op::PushOneLeftDeltaOneRightZero:
      VV_DEMO_TRY(add_to(p, L, 1));
      return push_field_path_component(p, 0);
    case Op::PushOneLeftDeltaOneRightNonZero:
      VV_DEMO_TRY(add_to(p, L, 1));
      return push_f(r, p, 1);
    case Op::PushOneLeftDeltaNRightZero: {
      VV_DEMO_READ(f, r.read_field_path_ubit_var());
      // No offset here, unlike the next case: a stored 0 leaves the left component as it is.
      VV_DEMO_TRY(add_to(p, L, f));
      return push_field_path_component(p, 0);
    }
    case Op::PushOneLeftDeltaNRightNonZero: {
      VV_DEMO_READ(f, r.read_field_path_ubit_var());
      // The offsets skip what other operations express, a left step of 0 or 1 and a right value of
      // 0.
      VV_DEMO_TRY(add_to(p, L, int64_t(f) + 2));
      VV_DEMO_READ(g, r.read_field_path_ubit_var());
      return push_field_path_component(p, int64_t(g) + 1);
    }
    case Op::PushOneLeftDeltaNRightNonZeroPack6Bits:
    case Op::PushOneLeftDeltaNRightNonZeroPack8Bits: {
      // The width is per operand, so the two names stand for 3 + 3 and 4 + 4 bits. From path [3],
      // the 6-bit form with a = 1 and b = 4 gives [6, 5].
      const uint32_t w = op == Op::PushOneLeftDeltaNRightNonZeroPack6Bits ? 3 : 4;
      VV_DEMO_READ(a, r.read_bits(w));
      VV_DEMO_TRY(add_to(p, L, int64_t(a) + 2));
      VV_DEMO_READ(b, r.read_bits(w));
      return push_field_path_component(p, int64_t(b) + 1);
    }
    case Op::PushTwoLeftDeltaZero: return push_f(r, p, 2);
    case Op::PushTwoPack5LeftDeltaZero: return push_b(r, p, 2, 5);
    case Op::PushThreeLeftDeltaZero: return push_f(r, p, 3);
    case Op::PushThreePack5LeftDeltaZero: return push_b(r, p, 3, 5);
    case Op::PushTwoLeftDeltaOne: VV_DEMO_TRY(add_to(p, L, 1)); return push_f(r, p, 2);
    case Op::PushTwoPack5LeftDeltaOne: VV_DEMO_TRY(add_to(p, L, 1)); return push_b(r, p, 2, 5);
    case Op::PushThreeLeftDeltaOne: VV_DEMO_TRY(add_to(p, L, 1)); return push_f(r, p, 3);
    case Op::PushThreePack5LeftDeltaOne: VV_DEMO_TRY(add_to(p, L, 1)); return push_b(r, p, 3, 5);
    case Op::PushTwoLeftDeltaN:
    case Op::PushTwoPack5LeftDeltaN:
    case Op::PushThreeLeftDeltaN:
    case Op::PushThreePack5LeftDeltaN: {
      // This delta uses the plain ubit_var coding, not the field path one used for the pushed
      // components.
      VV_DEMO_READ(u, r.read_ubit_var());
      VV_DEMO_TRY(add_to(p, L, int64_t(u) + 2));
      const uint64_t n = (op == Op::PushTwoLeftDeltaN || op == Op::PushTwoPack5LeftDeltaN) ? 2 : 3;
      if (op == Op::PushTwoLeftDeltaN || op == Op::PushThreeLeftDeltaN) return push_f(r, p, n);
      return push_b(r, p, n, 5);
    }
    case Op::PushN: {
      // The count comes before the left delta, though it is used last. A count of 0 pushes
      // nothing.
      VV_DEMO_READ(n, r.read_ubit_var());
      VV_DEMO_READ(u, r.read_ubit_var());
      VV_DEMO_TRY(add_to(p, L, int64_t(u)));
      return push_f(r, p, n);
    }
    case Op::PushNAndNonTopological: {
      // Existing components are adjusted first, then the count and the new components are read.
      // The extra 1 means a stored zigzag value of 0 still moves the component by 1.
      VV_DEMO_TRY(non_topo(r, p, [&]() -> DemoExpected<int64_t> {
        auto z = read_z(r);
        if (!z) return z;
        return *z + 1;
      }));
      VV_DEMO_READ(n, r.read_ubit_var());
      return push_f(r, p, n);
    }
    case Op::PopOnePlusOne: VV_DEMO_TRY(pop_n(p, 1)); return add_to(p, p.last, 1);
    case Op::PopOnePlusN: {
      VV_DEMO_TRY(pop_n(p, 1));
      VV_DEMO_READ(f, r.read_field_path_ubit_var());
      return add_to(p, p.last, int64_t(f) + 1);
    }
    case Op::PopAllButOnePlusOne: keep_root(p); return add_to(p, 0, 1);
    case Op::PopAllButOnePlusN: {
      keep_root(p);
      VV_DEMO_READ(f, r.read_field_path_ubit_var());
      return add_to(p, 0, int64_t(f) + 1);
    }
    case Op::PopAllButOnePlusNPack3Bits:
    case Op::PopAllButOnePlusNPack6Bits: {
      keep_root(p);
      VV_DEMO_READ(b, r.read_bits(op == Op::PopAllButOnePlusNPack3Bits ? 3 : 6));
      return add_to(p, 0, int64_t(b) + 1);
    }
    case Op::PopNPlusOne: {
      VV_DEMO_READ(n, r.read_field_path_ubit_var());
      VV_DEMO_TRY(pop_n(p, n));
      return add_to(p, p.last, 1);
    }
    case Op::PopNPlusN: {
      VV_DEMO_READ(n, r.read_field_path_ubit_var());
      VV_DEMO_TRY(pop_n(p, n));
      VV_DEMO_READ(z, read_z(r));
      // The delta is signed and has no offset, so the component may go down or stay the same.
      return add_to(p, p.last, z);
    }
    case Op::PopNAndNonTopological: {
      VV_DEMO_READ(n, r.read_field_path_ubit_var());
      VV_DEMO_TRY(pop_n(p, n));
      return non_topo(r, p, [&] { return read_z(r); });
    }
    case Op::NonTopoComplex: return non_topo(r, p, [&] { return read_z(r); });
    case Op::NonTopoPenultimatePlusOne:
      // Without this test L - 1 would wrap round to a huge index.
      if (L == 0) return demo_fail(DemoError::parse("field path has no parent component to increment"));
      return add_to(p, L - 1, 1);
    case Op::NonTopoComplexPack4Bits:
      return non_topo(r, p, [&]() -> DemoExpected<int64_t> {
        auto b = r.read_bits(4);
        if (!b) return demo_fail(std::move(b.error()));
        // Four bits cover steps from -7 to 8.
        return int64_t(*b) - 7;
      });
    case Op::FieldPathEncodeFinish: return {};
  }
  return {};
}

// ---- The fast step ----

// Bits that one fast step may consume: an 8-bit code and two 35-bit operands, each read from a
// window that needs 64 bits behind it.
constexpr uint64_t kFastStepBits = 8 + 35 + 35 + 64;

// A prefix of up to four flag bits chooses the width. The first set flag at position 0, 1, 2 or 3
// means 2, 4, 10 or 17 value bits; four clear flags mean 31, the longest form at 35 bits. Or-ing
// in 16 stops the count at 4. For example, w ending in binary 100110 gives z = 1, two flags, width
// 4 and the value 9, and moves the reader by 6 bits.
inline uint32_t fast_field_path_ubit_var(BitReader& r) {
  static constexpr uint8_t kWidth[5] = {2, 4, 10, 17, 31};
  const uint64_t w = r.window_unchecked();
  const uint32_t z = static_cast<uint32_t>(std::countr_zero(w | 16));
  const uint32_t flags = z < 4 ? z + 1 : 4;
  const uint32_t width = kWidth[z];
  r.pos += flags + width;
  return static_cast<uint32_t>((w >> flags) & ((uint64_t(1) << width) - 1));
}

// Component k plus d, when it stays within its bound (d >= 0, so only the top can be passed).
inline bool fits(const FieldPath& p, size_t k, int64_t d, int64_t& out) {
  out = int64_t(p.components[k]) + d;
  return out <= kFieldPathBounds[k];
}

// Path means the path is ready to be stored, Finish that the list has ended, and Slow that nothing
// was consumed and the checked step must take the operation.
enum class FastStep { Path, Finish, Slow };

// Bits the rarer operations may consume after their code: at most seven flags with 40-bit
// varints, a 34-bit count and seven 35-bit components (PushNAndNonTopological), each read
// from a window that needs 64 bits behind it.
constexpr uint64_t kRareStepBits = 7 * 41 + 34 + 7 * 35 + 64;

// The checked helpers' rules as tests: false where they would fail.
inline bool add_fast(FieldPath& p, size_t k, int64_t d) {
  const int64_t v = int64_t(p.components[k]) + d;
  if (v < 0 || v > kFieldPathBounds[k]) return false;
  p.components[k] = static_cast<int16_t>(v);
  return true;
}

// The depth test has to come first, since it keeps i within the bounds table.
inline bool push_fast(FieldPath& p, int64_t v) {
  const size_t i = p.last + 1u;
  if (i >= kFieldPathMaxDepth || v < 0 || v > kFieldPathBounds[i]) return false;
  p.components[i] = static_cast<int16_t>(v);
  p.last = static_cast<uint16_t>(i);
  return true;
}

inline bool pop_fast(FieldPath& p, uint64_t n) {
  if (n > p.last) return false;
  for (uint64_t i = 0; i < n; ++i) p.components[p.last - i] = 0;
  p.last = static_cast<uint16_t>(p.last - n);
  return true;
}

inline int64_t z_fast(BitReader& r) {
  const uint32_t u = r.varint_u32_unchecked();
  return int64_t(int32_t((u >> 1) ^ (0u - (u & 1))));
}

// The number is read before push_fast tests the depth, so even a push that is refused uses up its
// bits. A huge count still ends there, which keeps the reads within kRareStepBits.
inline bool push_f_fast(BitReader& r, FieldPath& p, uint64_t times) {
  for (uint64_t i = 0; i < times; ++i)
    if (!push_fast(p, fast_field_path_ubit_var(r))) return false;
  return true;
}

inline bool push_b_fast(BitReader& r, FieldPath& p, uint64_t times, uint32_t bits) {
  for (uint64_t i = 0; i < times; ++i)
    if (!push_fast(p, int64_t(r.take_unchecked(bits)))) return false;
  return true;
}

// The && keeps the bit order of non_topo: delta() reads only when the flag was 1.
template <class Delta>
inline bool non_topo_fast(BitReader& r, FieldPath& p, Delta delta) {
  const size_t n = size_t(p.last) + 1;
  for (size_t k = 0; k < n; ++k)
    if (r.take_unchecked(1) && !add_fast(p, k, delta())) return false;
  return true;
}

// The operations fast_step leaves out, as apply_op has them but with unchecked reads, on
// copies: true with reader and path moved on when the operation succeeds, false with both
// unchanged when it would fail (the checked step then takes it again).
[[gnu::noinline]] bool rare_step(BitReader& reader, FieldPath& path, Op op) {
  // Here the reader already stands after the code. Near the end of the data this test sends the
  // operation to the checked step, where each read tests the length.
  if (!reader.has(kRareStepBits)) return false;
  BitReader r = reader;
  FieldPath p = path;
  const size_t L = p.last;
  auto z = [&] { return z_fast(r); };
  bool ok;
  switch (op) {
    case Op::PushOneLeftDeltaZeroRightZero: ok = push_fast(p, 0); break;
    case Op::PushOneLeftDeltaZeroRightNonZero: ok = push_f_fast(r, p, 1); break;
    case Op::PushOneLeftDeltaNRightNonZeroPack8Bits: {
      const int64_t a = int64_t(r.take_unchecked(4)) + 2;
      ok = add_fast(p, L, a) && push_fast(p, int64_t(r.take_unchecked(4)) + 1);
      break;
    }
    case Op::PushTwoLeftDeltaZero: ok = push_f_fast(r, p, 2); break;
    case Op::PushTwoPack5LeftDeltaZero: ok = push_b_fast(r, p, 2, 5); break;
    case Op::PushThreeLeftDeltaZero: ok = push_f_fast(r, p, 3); break;
    case Op::PushThreePack5LeftDeltaZero: ok = push_b_fast(r, p, 3, 5); break;
    case Op::PushTwoLeftDeltaOne: ok = add_fast(p, L, 1) && push_f_fast(r, p, 2); break;
    case Op::PushTwoPack5LeftDeltaOne: ok = add_fast(p, L, 1) && push_b_fast(r, p, 2, 5); break;
    case Op::PushThreeLeftDeltaOne: ok = add_fast(p, L, 1) && push_f_fast(r, p, 3); break;
    case Op::PushThreePack5LeftDeltaOne: ok = add_fast(p, L, 1) && push_b_fast(r, p, 3, 5); break;
    case Op::PushTwoLeftDeltaN:
    case Op::PushTwoPack5LeftDeltaN:
    case Op::PushThreeLeftDeltaN:
    case Op::PushThreePack5LeftDeltaN: {
      const int64_t u = int64_t(r.ubit_var_unchecked()) + 2;
      const uint64_t n = (op == Op::PushTwoLeftDeltaN || op == Op::PushTwoPack5LeftDeltaN) ? 2 : 3;
      ok = add_fast(p, L, u) && (op == Op::PushTwoLeftDeltaN || op == Op::PushThreeLeftDeltaN
                                     ? push_f_fast(r, p, n)
                                     : push_b_fast(r, p, n, 5));
      break;
    }
    case Op::PushN: {
      // Two separate statements fix the read order, count first and then delta.
      const uint64_t n = r.ubit_var_unchecked();
      const int64_t u = r.ubit_var_unchecked();
      ok = add_fast(p, L, u) && push_f_fast(r, p, n);
      break;
    }
    case Op::PushNAndNonTopological:
      // The && makes the flags and deltas come off the reader before the count, as the stream has
      // them.
      ok = non_topo_fast(r, p, [&] { return z() + 1; }) && push_f_fast(r, p, r.ubit_var_unchecked());
      break;
    case Op::PopOnePlusOne: ok = pop_fast(p, 1) && add_fast(p, p.last, 1); break;
    case Op::PopOnePlusN: ok = pop_fast(p, 1) && add_fast(p, p.last, int64_t(fast_field_path_ubit_var(r)) + 1); break;
    case Op::PopAllButOnePlusN:
      keep_root(p);
      ok = add_fast(p, 0, int64_t(fast_field_path_ubit_var(r)) + 1);
      break;
    case Op::PopAllButOnePlusNPack3Bits:
      keep_root(p);
      ok = add_fast(p, 0, int64_t(r.take_unchecked(3)) + 1);
      break;
    case Op::PopNPlusOne: ok = pop_fast(p, fast_field_path_ubit_var(r)) && add_fast(p, p.last, 1); break;
    // The pop is complete before p.last is read for the addition, so the delta goes to the new
    // last component.
    case Op::PopNPlusN: ok = pop_fast(p, fast_field_path_ubit_var(r)) && add_fast(p, p.last, z()); break;
    case Op::PopNAndNonTopological: ok = pop_fast(p, fast_field_path_ubit_var(r)) && non_topo_fast(r, p, z); break;
    case Op::NonTopoComplex: ok = non_topo_fast(r, p, z); break;
    case Op::NonTopoPenultimatePlusOne: ok = L != 0 && add_fast(p, L - 1, 1); break;
    case Op::NonTopoComplexPack4Bits:
      ok = non_topo_fast(r, p, [&] { return int64_t(r.take_unchecked(4)) - 7; });
      break;
    // The remaining operations are handled in fast_step before it calls here.
    default: ok = false; break;
  }
  // A push as the very first operation can succeed while the root is still -1. Refusing it here
  // lets the checked step report the missing root.
  if (!ok || p.components[0] < 0) return false;
  reader = r;
  path = p;
  return true;
}

// One operation of the frequent kinds with unchecked reads. Every check runs before the path
// changes, so a step that cannot finish leaves path and reader as they were and the checked
// step takes the same operation again, reporting exactly what it finds. Needs kFastStepBits.
inline FastStep fast_step(BitReader& reader, FieldPath& p, const std::array<FieldPathLookupEntry, 256>& lookup) {
  BitReader r = reader;
  const uint64_t code = r.window_unchecked();
  // The low 8 bits of the window pick the entry. A length of 0 marks a code longer than 8 bits,
  // and e.node is then the tree node reached after those 8.
  const FieldPathLookupEntry e = lookup[code & 0xFF];
  Op op = e.op;
  if (e.length != 0) {
    r.pos += e.length;
  } else {
    // A longer code: the rest of its bits (at most 17 in all) through the tree.
    const FieldPathOpTree& tree = g_tree;
    uint32_t n = e.node;
    uint32_t bit = 8;
    while (!tree.nodes[n].is_leaf()) n = static_cast<uint32_t>(tree.nodes[n].child[(code >> bit++) & 1]);
    op = static_cast<Op>(tree.nodes[n].value);
    // bit started at 8 and went up once per branch, so it now equals the length of the whole code.
    r.pos += bit;
  }
  const size_t L = p.last;
  int64_t a;
  if (op <= Op::PlusFour) {
    // c[L] >= -1 and the step is at least 1, so the result is never negative.
    if (!fits(p, L, int64_t(op) + 1, a)) return FastStep::Slow;
    p.components[L] = static_cast<int16_t>(a);
    reader.pos = r.pos;
    return FastStep::Path;
  }
  // The other operations whose codes fit the lookup table (at most 8 bits).
  switch (op) {
    case Op::FieldPathEncodeFinish: reader.pos = r.pos; return FastStep::Finish;
    case Op::PlusN:
      if (!fits(p, L, int64_t(fast_field_path_ubit_var(r)) + 5, a)) return FastStep::Slow;
      p.components[L] = static_cast<int16_t>(a);
      break;
    case Op::PushOneLeftDeltaOneRightZero:
    case Op::PushOneLeftDeltaOneRightNonZero:
    case Op::PushOneLeftDeltaNRightZero:
    case Op::PushOneLeftDeltaNRightNonZero:
    case Op::PushOneLeftDeltaNRightNonZeroPack6Bits: {
      // Comes first because components and bounds are indexed with L + 1 below.
      if (L + 1 >= kFieldPathMaxDepth) return FastStep::Slow;
      // These defaults are the values for PushOneLeftDeltaOneRightZero; the other cases replace
      // one or both.
      int64_t left = 1, right = 0;
      switch (op) {
        case Op::PushOneLeftDeltaOneRightNonZero: right = fast_field_path_ubit_var(r); break;
        case Op::PushOneLeftDeltaNRightZero: left = fast_field_path_ubit_var(r); break;
        case Op::PushOneLeftDeltaNRightNonZero:
          left = int64_t(fast_field_path_ubit_var(r)) + 2;
          right = int64_t(fast_field_path_ubit_var(r)) + 1;
          break;
        case Op::PushOneLeftDeltaNRightNonZeroPack6Bits:
          left = int64_t(r.take_unchecked(3)) + 2;
          right = int64_t(r.take_unchecked(3)) + 1;
          break;
        default: break;
      }
      // A left step of 0 keeps a negative root negative.
      if (!fits(p, L, left, a) || a < 0 || (L > 0 && p.components[0] < 0) || right > kFieldPathBounds[L + 1])
        return FastStep::Slow;
      p.components[L] = static_cast<int16_t>(a);
      p.components[L + 1] = static_cast<int16_t>(right);
      p.last = static_cast<uint16_t>(L + 1);
      break;
    }
    case Op::PopAllButOnePlusOne:
    case Op::PopAllButOnePlusNPack6Bits: {
      const int64_t d = op == Op::PopAllButOnePlusOne ? 1 : int64_t(r.take_unchecked(6)) + 1;
      // Tested against the old root before the deeper components are cleared, so a Slow result
      // leaves the path whole.
      if (!fits(p, 0, d, a)) return FastStep::Slow;
      for (size_t i = 1; i < 7; ++i) p.components[i] = 0;
      p.components[0] = static_cast<int16_t>(a);
      p.last = 0;
      break;
    }
    default:
      // rare_step works on its own copies, so p is still unchanged when it refuses.
      if (!rare_step(r, p, op)) return FastStep::Slow;
      break;
  }
  reader.pos = r.pos;
  return FastStep::Path;
}

}  // namespace

// ---- Tables and components ----

const FieldPathOpTree& build_field_path_op_tree() {
  std::call_once(g_tree_once, [] { g_tree = make_tree(); });
  return g_tree;
}

const std::array<FieldPathLookupEntry, 256>& build_field_path_op_lookup() {
  std::call_once(g_lookup_once, [] {
    const FieldPathOpTree& t = build_field_path_op_tree();
    // Each byte value is walked from its lowest bit, the order in which the stream delivers bits.
    // A code shorter than 8 bits fills all entries that begin with it: PlusOne, the single bit 0,
    // takes the 128 even values with length 1, and the finish code takes the 64 values whose low
    // two bits are 01.
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t n = t.root;
      FieldPathLookupEntry e;
      for (uint32_t j = 0; j < 8; ++j) {
        n = static_cast<uint32_t>(t.nodes[n].child[(i >> j) & 1]);
        if (t.nodes[n].is_leaf()) {
          e.length = static_cast<uint8_t>(j + 1);
          e.op = static_cast<Op>(t.nodes[n].value);
          break;
        }
      }
      // No leaf within 8 bits: the walk is saved so that fast_step can go on from this node.
      if (e.length == 0) e.node = static_cast<uint8_t>(n);
      g_lookup[i] = e;
    }
  });
  return g_lookup;
}

// The depth is tested before the bound is looked up, and a failure leaves the path as it was.
DemoResult push_field_path_component(FieldPath& path, int64_t value) {
  if (path.last + 1u >= kFieldPathMaxDepth)
    return demo_fail(DemoError::parse(fmt::format("field path exceeds maximum depth of {}", kFieldPathMaxDepth)));
  const size_t i = path.last + 1u;
  if (value < 0 || value > kFieldPathBounds[i]) return demo_fail(component_error(value, i));
  path.components[i] = static_cast<int16_t>(value);
  path.last = static_cast<uint16_t>(i);
  return {};
}

// ---- Decoding path lists ----

namespace {

// Alternates between a fast loop and one checked step. The fast loop runs until the data gets
// short, the path limit is reached or an operation is refused; the checked step then takes one
// operation or reports the error. With checked_only set, only checked steps run and codes are
// walked bit by bit. After a failure, paths holds what was decoded before it.
DemoResult decode_paths(BitReader& reader, std::vector<FieldPath>& paths, const DecodeLimits& limits,
                        bool checked_only) {
  paths.clear();
  // Built once; the guard of a local static costs one load per call where call_once costs a call.
  static const std::array<FieldPathLookupEntry, 256>& lookup = build_field_path_op_lookup();
  // Read directly, without call_once: building the lookup table above has already built the tree.
  const FieldPathOpTree& tree = g_tree;
  const uint64_t max_paths = limits.max_entity_field_paths;
  if (!checked_only && reader.has(64)) {
    // The usual update: PlusOne codes (single 0 bits) for the fields 0, 1, 2, ... and the
    // finish code (1 then 0), all in one window.
    const uint64_t w = reader.window_unchecked();
    // The marker at bit 40 caps the run. For fields 0, 1 and 2 the low bits are 01000: run is 3,
    // the next two bits are the finish code, and the reader moves by 5. A run of 0 is an empty
    // list. A longer run fails the next test and goes to the general loop.
    const uint32_t run = static_cast<uint32_t>(std::countr_zero(w | (uint64_t(1) << 40)));
    if (((w >> run) & 3) == 1 && run <= max_paths) {
      for (uint32_t i = 0; i < run; ++i) {
        FieldPath path;
        path.components[0] = static_cast<int16_t>(i);
        paths.push_back(path);
      }
      reader.pos += run + 2;
      return {};
    }
  }
  FieldPath p;
  // The root starts one below the first field, so that an initial PlusOne gives field 0.
  p.components[0] = -1;
  for (;;) {
    if (!checked_only) {
      // The frequent operations on a local copy of the reader, until one needs the checked step.
      BitReader r = reader;
      FieldPath q = p;
      size_t n = paths.size();
      // At the path limit the loop stops rather than fails, because the next code may still be the
      // finish code.
      while (r.has(kFastStepBits) && n < max_paths) {
        const uint64_t w = r.window_unchecked();
        if (!(w & 1)) {
          // A run of PlusOne (the one-bit code 0): each zero bit adds one path.
          const size_t L = q.last;
          // The marker caps one batch at 56; longer runs continue on the next turn. The run is
          // then cut to the paths still allowed and to the room below the component's bound. With
          // the last component at 4 and a run of 3, the stored paths end in 5, 6 and 7.
          uint64_t run = static_cast<uint64_t>(std::countr_zero(w | (uint64_t(1) << 56)));
          run = std::min<uint64_t>(run, max_paths - n);
          const int64_t room = kFieldPathBounds[L] - q.components[L];
          // The component is at its bound, so the checked step takes this PlusOne and reports the
          // error.
          if (room <= 0) break;
          run = std::min<uint64_t>(run, static_cast<uint64_t>(room));
          for (uint64_t k = 0; k < run; ++k) {
            ++q.components[L];
            paths.push_back(q);
          }
          n += run;
          r.pos += run;
          continue;
        }
        if ((w & 3) == 1) {
          // FieldPathEncodeFinish: the bits 1, 0.
          reader.pos = r.pos + 2;
          return {};
        }
        const FastStep step = fast_step(r, q, lookup);
        if (step == FastStep::Slow) break;
        if (step == FastStep::Finish) {
          reader.pos = r.pos;
          return {};
        }
        paths.push_back(q);
        ++n;
      }
      // The operation that stopped the loop has not been consumed, so the checked step below
      // starts at its code.
      reader.pos = r.pos;
      p = q;
    }
    Op op;
    bool walk = true;
    if (!checked_only && reader.has(8)) {
      // A code longer than 8 bits leaves the reader where it was, and the walk below starts again
      // from the root.
      const FieldPathLookupEntry& e = lookup[reader.peek(8) & 0xFF];
      if (e.length != 0) {
        reader.pos += e.length;
        op = e.op;
        walk = false;
      }
    }
    if (walk) {
      uint32_t n = tree.root;
      while (!tree.nodes[n].is_leaf()) {
        // Tested for each bit, so a code cut off by the end of the data gives an error instead of
        // a read past it.
        if (reader.pos >= reader.end) return demo_fail(DemoError::unexpected_end(1, 0));
        bool b = (reader.data[reader.pos >> 3] >> (reader.pos & 7)) & 1;
        ++reader.pos;
        n = static_cast<uint32_t>(tree.nodes[n].child[b]);
      }
      op = static_cast<Op>(tree.nodes[n].value);
    }
    // Comes before the limit test, so a list of exactly the allowed number of paths is accepted.
    if (op == Op::FieldPathEncodeFinish) return {};
    if (auto r = apply_op(op, reader, p); !r) return r;
    // Catches a first operation that never moved the root off -1.
    if (p.components[0] < 0) return demo_fail(DemoError::parse("field path has no root component"));
    if (paths.size() >= limits.max_entity_field_paths)
      return demo_fail(DemoError::limit_exceeded(limits.max_entity_field_paths, uint64_t(paths.size()) + 1,
                                                 "entity field paths"));
    paths.push_back(p);
  }
}

// ---- The path memo ----

// Path lists decoded lately, by their bits: the updates of one class mostly change the same
// fields, so the same codes come again. A list is kept when it and its finish code took at
// most kMemoBits bits from a full window; the same bits then decode to the same list.
constexpr uint32_t kMemoBits = 56;
// Longer lists are decoded anew each time, which keeps an entry at a fixed size.
constexpr size_t kMemoPaths = 8;
constexpr size_t kMemoEntries = 64;

struct PathMemo {
  uint64_t bits = 0;
  uint8_t length = 0;  // 0: empty
  uint8_t count = 0;
  std::array<FieldPath, kMemoPaths> paths;
};

// One memo per thread, so no locking is needed. Entries start with length 0, which means empty.
thread_local std::array<PathMemo, kMemoEntries> t_memo;

// The entry for a window, chosen by its first 12 bits.
inline PathMemo& memo_for(uint64_t window) {
  // The shift by 58 keeps the top 6 bits of the product, an index from 0 to 63, so it has to
  // change together with kMemoEntries. For a list shorter than 12 bits the bits after it also
  // affect the choice, so the same list may sit in several entries.
  return t_memo[static_cast<size_t>(((window & 0xFFF) * 0x9E3779B97F4A7C15ull) >> 58)];
}

}  // namespace

// Looks in the memo first and falls back to decode_paths, storing the outcome if it fits. This
// works because a list depends only on its own bits: decoding starts from the same path on each
// call. With fewer than 64 bits left there is no full window to compare, so the memo is skipped.
DemoResult decode_field_paths(BitReader& reader, std::vector<FieldPath>& paths, const DecodeLimits& limits,
                              bool checked_only) {
  if (checked_only || !reader.has(64)) return decode_paths(reader, paths, limits, checked_only);
  const uint64_t w = reader.window_unchecked();
  PathMemo& m = memo_for(w);
  // Only the first m.length bits have to match; what follows belongs to later data. The count is
  // tested again because the entry may have been stored under a higher limit.
  if (m.length != 0 && ((w ^ m.bits) & ((uint64_t(1) << m.length) - 1)) == 0 &&
      m.count <= limits.max_entity_field_paths) {
    paths.assign(m.paths.begin(), m.paths.begin() + m.count);
    reader.pos += m.length;
    return {};
  }
  const uint64_t start = reader.pos;
  DemoResult r = decode_paths(reader, paths, limits, false);
  const uint64_t used = reader.pos - start;
  // Failures are not stored. The finish code alone takes 2 bits, so a stored length is never 0,
  // and an empty list is kept as length 2 with count 0.
  if (r && used <= kMemoBits && paths.size() <= kMemoPaths) {
    m.bits = w & ((uint64_t(1) << used) - 1);
    m.length = static_cast<uint8_t>(used);
    m.count = static_cast<uint8_t>(paths.size());
    std::copy(paths.begin(), paths.end(), m.paths.begin());
  }
  return r;
}

// ---- Field keys ----

std::optional<FieldKey> pack_field_key(const FieldPath& path) {
  if (path.last > 6) return std::nullopt;
  for (size_t k = 0; k < 7; ++k)
    if (uint16_t(path.components[k]) > kFieldPathBounds[k]) return std::nullopt;
  return pack_field_key_unchecked(path);
}

std::optional<FieldPath> unpack_field_key(FieldKey key) {
  // The top three bits hold last. The value 7 is refused, and with it the all-ones key that
  // FieldMap uses for an empty slot.
  const uint64_t d = key >> 61;
  if (d > 6) return std::nullopt;
  FieldPath p;
  p.last = static_cast<uint16_t>(d);
  // Each bound also serves as the bit mask of its component, so a bound has to be one less than a
  // power of two.
  for (size_t k = 0; k < 7; ++k)
    p.components[k] = static_cast<int16_t>((key >> kFieldKeyShift[k]) & uint64_t(kFieldPathBounds[k]));
  return p;
}

}  // namespace vv::demo
