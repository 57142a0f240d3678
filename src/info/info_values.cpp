/*
 * Evaluates a stat at a boon level with extra spirit power and renders the result as short text.
 * format_info_value handles missing values and flags first, then computes the number, rounds it
 * and adds the growth labels. The rounding is shared with format_significant, so the numeric value
 * and its text agree on significant digits.
 */
#include "src/info/info_values.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vv {
namespace {

constexpr int kMaxDecimals = 6;

// A float to a 32-bit integer, saturating; NaN gives 0.
int32_t saturate_i32(double v) {
  if (std::isnan(v)) return 0;
  if (v <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (v >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(v);
}

// x rounded to `digits` significant digits, halves away from zero; not finite when the scale
// itself overflows (subnormal or near-overflow inputs).
double round_significant(double x, int32_t digits) {
  // `m` is the decimal exponent rounded up. For 1234.5 at 3 digits it is 4, the scale is 0.1, and
  // the result is 1230.
  const int32_t m = saturate_i32(std::ceil(std::log10(std::fabs(x))));
  const double s = std::pow(10.0, double(int64_t{digits} - m));
  return std::round(x * s) / s;
}

}  // namespace

std::string format_significant(double x, int32_t digits) {
  if (!std::isfinite(x) || x == 0) return "0";
  const double r = round_significant(x, digits);
  // A scale that overflows gives NaN or infinity here; such inputs show as 0 like the
  // non-finite ones.
  if (r == 0 || !std::isfinite(r)) return "0";
  // Measured on the rounded value, since rounding can add a digit: 9.996 at 3 digits becomes 10,
  // which needs one decimal fewer.
  const int32_t e = saturate_i32(std::floor(std::log10(std::fabs(r))));
  const int64_t decimals = int64_t{digits} - 1 - e;
  const int precision = static_cast<int>(std::clamp<int64_t>(decimals, 0, kMaxDecimals));
  std::string text = fmt::format("{:.{}f}", r, precision);
  // Whole numbers leave before the trimming, which would otherwise turn 1230 into 123.
  if (decimals <= 0) return text;
  while (text.ends_with('0')) text.pop_back();
  if (text.ends_with('.')) text.pop_back();
  // A tiny negative number can lose its digits to the decimal limit and be trimmed down to "-0".
  if (text == "-0") return "0";
  return text;
}

InfoValueText format_info_value(const HeroStatValue& stat, size_t index, uint32_t boon_level, double bonus) {
  InfoValueText out;
  if (stat.kind == HeroStatKind::Missing) {
    out.value = std::numeric_limits<double>::quiet_NaN();
    out.missing = true;
    return out;
  }
  if (stat.kind == HeroStatKind::Flag) {
    out.text = stat.flag ? "true" : "false";
    out.value = stat.flag ? 1.0 : 0.0;
    return out;
  }
  const double level = boon_level;
  double v = stat.base;
  if (boon_level != 0 && stat.per_boon != 0) v = stat.base + stat.per_boon * level;
  // A NaN or negative bonus counts as 0, while the spirit power from boons is still added.
  const double spirit = (std::isnan(bonus) ? 0.0 : std::max(bonus, 0.0)) + level * stat.spirit_per_boon;
  const double value = stat.spirit_scale != 0 && spirit > 0 ? v + stat.spirit_scale * spirit : v;
  double r = 0;
  if (std::isfinite(value) && value != 0) {
    r = round_significant(value, 4);
    if (!std::isfinite(r) || r == 0) r = 0;  // also turns minus zero into 0
  }
  // Differences up to 0.001 count as unchanged and keep the exact base. A base of 750 with 40 per
  // boon at level 3 gives 870, marked changed.
  out.changed = std::fabs(value - stat.base) > 0.001;
  out.value = out.changed ? r : stat.base;
  out.text = format_significant(out.value, 4);

  // Spirit power's growth is held in spirit_per_boon, so its gain label comes from there and its
  // scale of 1 is not shown.
  if (index == stat_index(HeroStat::TechPower)) {
    if (stat.spirit_per_boon != 0) out.gain_text = "+" + format_significant(stat.spirit_per_boon, 3);
    return out;
  }
  if (stat.spirit_scale != 0) out.scale_text = "x" + format_significant(stat.spirit_scale, 3);
  // A negative gain brings its own minus sign, so only a positive one gets a prefix.
  if (stat.per_boon != 0) out.gain_text = (stat.per_boon > 0 ? "+" : "") + format_significant(stat.per_boon, 3);
  return out;
}

}  // namespace vv
