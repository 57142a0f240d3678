#pragma once
// The cell of one map tile.
#include <cstdint>

namespace vv {

// A map tile cell: column, row.
struct TileCell {
  uint8_t col = 0;
  uint8_t row = 0;
  auto operator<=>(const TileCell&) const = default;
};

}  // namespace vv
