#pragma once
// Writes field-path lists with the decoder's Huffman codes.
#include <cstdint>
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
  // One path after the current one, without the finish code.
  FieldPathWriter& path(const std::vector<int32_t>& next);
  FieldPathWriter& finish();

 private:
  BitWriter& w_;
  std::vector<int32_t> cur_{-1};
};

}  // namespace vv::demo::testkit
