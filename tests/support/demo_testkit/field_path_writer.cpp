/*
 * Encodes a list of field paths as Huffman-coded operations with operands, each path expressed as
 * a change from the one before. The codes are found by walking the decoder's own operation tree,
 * then packed once and reused by op(). path() picks an operation by comparing the next path with
 * cur_ and depth_, then stores it as the new base. finish() ends the list and resets that base.
 */
#include "tests/support/demo_testkit/field_path_writer.h"

#include <algorithm>
#include <functional>

namespace vv::demo::testkit {

std::vector<bool> field_path_op_code(FieldPathOp op) {
  const auto& t = build_field_path_op_tree();
  std::vector<bool> code;
  // Depth-first search: a bit is pushed on the way down and popped when its branch lacks the
  // operation, so on success `code` holds exactly the route from root to leaf.
  std::function<bool(uint32_t)> walk = [&](uint32_t n) -> bool {
    const auto& node = t.nodes[n];
    if (node.is_leaf()) return node.value == static_cast<uint32_t>(op);
    for (int b = 0; b < 2; ++b) {
      code.push_back(b == 1);
      if (walk(static_cast<uint32_t>(node.child[b]))) return true;
      code.pop_back();
    }
    return false;
  };
  walk(t.root);
  return code;
}

namespace {

// Each code packed first bit lowest, with its length.
struct PackedCode {
  uint64_t bits = 0;
  uint32_t length = 0;
};

const std::array<PackedCode, kFieldPathOpCount>& packed_codes() {
  static const auto table = [] {
    std::array<PackedCode, kFieldPathOpCount> t{};
    for (size_t i = 0; i < t.size(); ++i) {
      const auto code = field_path_op_code(static_cast<FieldPathOp>(i));
      // The first bit goes lowest: the code 1, 1, 0 packs to 3 with length 3. The length is needed
      // because trailing zeros vanish in the number.
      for (size_t k = 0; k < code.size(); ++k) t[i].bits |= uint64_t(code[k]) << k;
      t[i].length = static_cast<uint32_t>(code.size());
    }
    return t;
  }();
  return table;
}

}  // namespace

FieldPathWriter& FieldPathWriter::op(FieldPathOp op) {
  const PackedCode& c = packed_codes()[static_cast<size_t>(op)];
  w_.bits(c.bits, c.length);
  return *this;
}

namespace {
uint32_t zigzag(int32_t v) { return (static_cast<uint32_t>(v) << 1) ^ static_cast<uint32_t>(v >> 31); }
}  // namespace

FieldPathWriter& FieldPathWriter::path(std::span<const int32_t> next) {
  // `next` needs at least one component, since nd - 1 is used as an index below.
  const size_t pd = depth_, nd = std::min(next.size(), cur_.size());
  if (pd == nd) {
    bool prefix_same = true;
    for (size_t i = 0; i + 1 < nd; ++i) prefix_same &= cur_[i] == next[i];
    const int32_t d = next[nd - 1] - cur_[nd - 1];
    if (prefix_same && d >= 1) {
      // Steps of 1 to 4 on the last component map to operations 0 to 3. Larger steps write the
      // excess over 5, so a step of 7 writes 2.
      if (d <= 4) {
        op(static_cast<FieldPathOp>(d - 1));
      } else {
        op(FieldPathOp::PlusN);
        w_.field_path_ubit_var(static_cast<uint32_t>(d - 5));
      }
    } else {
      op(FieldPathOp::NonTopoComplex);
      for (size_t k = 0; k < nd; ++k) {
        const int32_t delta = next[k] - cur_[k];
        w_.bit(delta != 0);
        if (delta != 0) w_.varint_u32(zigzag(delta));
      }
    }
  } else if (nd > pd) {
    op(FieldPathOp::PushNAndNonTopological);
    for (size_t k = 0; k < pd; ++k) {
      const int32_t delta = next[k] - cur_[k];
      w_.bit(delta != 0);
      // When pushing, the difference is stored less one, unlike in the other two branches: a delta
      // of 1 is written as 0.
      if (delta != 0) w_.varint_u32(zigzag(delta - 1));
    }
    w_.ubit_var(static_cast<uint32_t>(nd - pd));
    for (size_t k = pd; k < nd; ++k) w_.field_path_ubit_var(static_cast<uint32_t>(next[k]));
  } else {
    op(FieldPathOp::PopNAndNonTopological);
    w_.field_path_ubit_var(static_cast<uint32_t>(pd - nd));
    for (size_t k = 0; k < nd; ++k) {
      const int32_t delta = next[k] - cur_[k];
      w_.bit(delta != 0);
      if (delta != 0) w_.varint_u32(zigzag(delta));
    }
  }
  // Old components beyond nd may remain in cur_, but no branch reads past depth_.
  std::copy_n(next.begin(), nd, cur_.begin());
  depth_ = nd;
  return *this;
}

FieldPathWriter& FieldPathWriter::paths(const std::vector<std::vector<int32_t>>& list) {
  for (const auto& p : list) path(p);
  return finish();
}

FieldPathWriter& FieldPathWriter::finish() {
  op(FieldPathOp::FieldPathEncodeFinish);
  cur_[0] = -1;
  depth_ = 1;
  return *this;
}

}  // namespace vv::demo::testkit
