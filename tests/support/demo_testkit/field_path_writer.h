#pragma once
// Writes field-path lists with the decoder's Huffman codes.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "demo/entity/field_path.h"
#include "tests/support/demo_testkit/bit_writer.h"

namespace vv::demo::testkit {

// The Huffman code of an operation, first bit first.
std::vector<bool> field_path_op_code(FieldPathOp op);

class FieldPathWriter {
 public:
  explicit FieldPathWriter(BitWriter& w) : w_(w) {}

  // One operation code; its operands are written by the caller on the same writer.
  FieldPathWriter& op(FieldPathOp op);
  // The paths in order (each a list of components), then FieldPathEncodeFinish.
  FieldPathWriter& paths(const std::vector<std::vector<int32_t>>& list);
  // One path (1 to 7 components) after the current one, without the finish code.
  FieldPathWriter& path(std::span<const int32_t> next);
  FieldPathWriter& finish();

 private:
  BitWriter& w_;
  std::array<int32_t, kFieldPathMaxDepth> cur_{-1};
  size_t depth_ = 1;
};

}  // namespace vv::demo::testkit
