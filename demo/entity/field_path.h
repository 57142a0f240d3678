#pragma once
// Field paths of entity updates: fixed-size index paths into a serializer tree, their
// Huffman-coded delta operations, and the packed 64-bit keys fields are stored under.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "demo/errors/demo_error.h"
#include "demo/io/bitreader.h"

namespace vv::demo {

inline constexpr uint32_t kFieldPathMaxDepth = 7;
inline constexpr std::array<int64_t, 7> kFieldPathBounds = {2047, 4095, 2047, 255, 127, 15, 15};

struct FieldPath {
  std::array<int16_t, 7> components{};
  uint16_t last = 0;

  int16_t operator[](size_t i) const { return components[i]; }
  bool operator==(const FieldPath&) const = default;
};
static_assert(sizeof(FieldPath) == 16);

enum class FieldPathOp : uint8_t {
  PlusOne, PlusTwo, PlusThree, PlusFour, PlusN,
  PushOneLeftDeltaZeroRightZero, PushOneLeftDeltaZeroRightNonZero, PushOneLeftDeltaOneRightZero,
  PushOneLeftDeltaOneRightNonZero, PushOneLeftDeltaNRightZero, PushOneLeftDeltaNRightNonZero,
  PushOneLeftDeltaNRightNonZeroPack6Bits, PushOneLeftDeltaNRightNonZeroPack8Bits,
  PushTwoLeftDeltaZero, PushTwoPack5LeftDeltaZero, PushThreeLeftDeltaZero, PushThreePack5LeftDeltaZero,
  PushTwoLeftDeltaOne, PushTwoPack5LeftDeltaOne, PushThreeLeftDeltaOne, PushThreePack5LeftDeltaOne,
  PushTwoLeftDeltaN, PushTwoPack5LeftDeltaN, PushThreeLeftDeltaN, PushThreePack5LeftDeltaN,
  PushN, PushNAndNonTopological, PopOnePlusOne, PopOnePlusN, PopAllButOnePlusOne, PopAllButOnePlusN,
  PopAllButOnePlusNPack3Bits, PopAllButOnePlusNPack6Bits, PopNPlusOne, PopNPlusN, PopNAndNonTopological,
  NonTopoComplex, NonTopoPenultimatePlusOne, NonTopoComplexPack4Bits, FieldPathEncodeFinish,
};
inline constexpr size_t kFieldPathOpCount = 40;

struct FieldPathOpEntry {
  FieldPathOp op;
  uint64_t weight;
};
extern const std::array<FieldPathOpEntry, kFieldPathOpCount> field_path_op_table;

struct FieldPathOpNode {
  uint64_t weight = 0;
  uint32_t value = 0;                // op for a leaf, creation number for an inner node
  std::array<int16_t, 2> child{-1, -1};  // node indices; -1 for a leaf
  bool is_leaf() const { return child[0] < 0; }
};

struct FieldPathOpTree {
  std::array<FieldPathOpNode, 2 * kFieldPathOpCount - 1> nodes{};
  uint32_t root = 0;
};

struct FieldPathLookupEntry {
  uint8_t length = 0;  // 0: the code is longer than 8 bits
  FieldPathOp op = FieldPathOp::PlusOne;
  uint8_t node = 0;    // with length 0: the tree node the 8 bits lead to
};

// Process-wide, built once on first use.
const FieldPathOpTree& build_field_path_op_tree();
const std::array<FieldPathLookupEntry, 256>& build_field_path_op_lookup();

DemoResult push_field_path_component(FieldPath& path, int64_t value);

// Empties `paths` (keeping its storage) and fills it with the paths of one entity update.
DemoResult decode_field_paths(BitReader& reader, std::vector<FieldPath>& paths, const DecodeLimits& limits,
                              bool checked_only = false);

using FieldKey = uint64_t;
inline constexpr std::array<uint32_t, 7> kFieldKeyShift = {0, 11, 23, 34, 42, 49, 53};
// End bit of components 0..d, for d = 0..6.
inline constexpr std::array<uint32_t, 7> kFieldKeyEnd = {11, 23, 34, 42, 49, 53, 57};

std::optional<FieldKey> pack_field_key(const FieldPath& path);
// The path of a key; none when its depth is 7.
std::optional<FieldPath> unpack_field_key(FieldKey key);

// Packs a path that decode_field_paths produced (always within bounds).
inline FieldKey pack_field_key_unchecked(const FieldPath& p) {
  uint64_t k = uint64_t(p.last) << 61;
  for (size_t i = 0; i < 7; ++i) k |= uint64_t(uint16_t(p.components[i])) << kFieldKeyShift[i];
  return k;
}

}  // namespace vv::demo
