#pragma once
// Rows of the Info tab read from the game's archives. Their other fields come with the info pages.
#include <cstdint>

namespace vv {

struct HeroInfoRow {
  uint32_t hero_id = 0;
};
struct AbilityInfoRow {};
struct HeroLevelRow {};

}  // namespace vv
