#pragma once
// The one place where a stored stat becomes its shown value at a boon level and bonus spirit
// power, with its texts: the value to 4 significant digits, a spirit-scaling note and a
// per-boon gain note. The table cells and the row order both use it, so they always agree.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "src/info/hero_info_data.h"

namespace vv {

struct InfoValueText {
  std::string text;                       // "" for Missing, "true"/"false" for a Flag
  std::optional<std::string> scale_text;  // "x0.5"
  std::optional<std::string> gain_text;   // "+2.5", "-3"; the spirit power stat: "+1.1"
  double value = 0;                       // the sort key: NaN for Missing, 1 or 0 for a Flag
  bool changed = false;                   // differs from the base by more than 0.001
  bool missing = false;
  bool operator==(const InfoValueText&) const = default;
};

// `value` to `digits` significant digits as plain decimal text: never an exponent, at most 6
// decimals, no trailing zeros or point, halves rounded away from zero; "0" for 0, NaN,
// infinities, values that round to nothing and minus zero.
std::string format_significant(double value, int32_t digits);

// The shown value of `stat` (stat index `index`) at boon level `boon_level` (at most 35) with
// `bonus_spirit_power` (0 to 500; below 0 or NaN counts as 0).
InfoValueText format_info_value(const HeroStatValue& stat, size_t index, uint32_t boon_level, double bonus_spirit_power);

}  // namespace vv
