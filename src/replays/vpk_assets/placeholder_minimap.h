#pragma once
// The schematic 512 × 512 map drawn when the game's own minimap picture cannot be had: a dark
// checkered field with a grid and a centre band, three strips between two bars, a blue disc at
// the top and an amber disc at the bottom. Pure and deterministic.
#include <cstdint>
#include <string>

#include "src/core/image_decode.h"

namespace vv {

inline constexpr uint32_t kPlaceholderMinimapSide = 512;

DecodedImage draw_placeholder_minimap(std::string key);

}  // namespace vv
