#pragma once
// Rows of the Info tab read from the game's archives. Their fields come with the info pages.
namespace vv {

struct HeroInfoRow {};
struct AbilityInfoRow {};
struct HeroLevelRow {};

}  // namespace vv
