#pragma once
// The studio's extracted hero with its rig, a stage scene, and the stage preset to extract.
// Their fields come with the studio.
#include <cstdint>

namespace vv {

struct SkinnedHeroModel {};
struct StageScene {};

enum class StagePreset : uint8_t { HideoutMainLounge = 0 };

}  // namespace vv
