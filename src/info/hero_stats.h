#pragma once
// A hero's 37 info stats from the game's description of the hero (its block in heroes.vdata)
// and of one of its weapons (the weapon ability's block in abilities.vdata): weapon values with
// their fallbacks, the derived rates, unit conversions (game units × 0.0254 = metres, the
// bullet radius × 2.54 = centimetres) and how each stat grows per boon and with spirit power.
// Pure; never fails: every absent key has a fallback.
#include <string_view>

#include "src/info/hero_info_data.h"

namespace vv {

// `previous` (may be null) is the row's stats before this parse: a weapon key the blocks lack
// takes its stored value when that stat is a Number (but the reload-single flag and its delay,
// which the game omits when they are no and 0), and the fire rate and gravity change are
// copied from it. An alternate weapon (`alt`) gets stats 0 to 21 only, without spirit scaling.
HeroStats parse_hero_stats(std::string_view hero_block, std::string_view weapon_block, bool alt,
                           const HeroStats* previous);

// Growth of `stat_name` per point of spirit power: the "flScale" of the block after the first
// occurrence of `stat_name` in `scaling_block` when its "eScalingStat" is "ETechPower", else 0.
double ability_spirit_scale(std::string_view scaling_block, std::string_view stat_name);

}  // namespace vv
