// The HUD's text functions.
#include "src/ui/replays/hud/hud_text.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "src/core/text.h"

namespace vv::ui::hud {
namespace {

// Shortens numbers, times and texts for the HUD and resolves item kinds and catalog ids. Text
// length is measured in decoded code points, not bytes: code_points and char_count both loop on
// next_code_point, which moves the position they pass in. The functions share no state, and
// floating-point input is checked for NaN and range before it becomes an integer.
std::u32string code_points(std::string_view text) {
  std::u32string out;
  for (size_t pos = 0; pos < text.size();) out.push_back(next_code_point(text, pos));
  return out;
}

}  // namespace

std::string clip_with_ellipsis(std::string_view text, size_t max_chars) {
  const std::u32string chars = code_points(text);
  std::string out;
  if (chars.size() <= max_chars) {
    for (char32_t c : chars) append_utf8(out, c);
    return out;
  }
  // Comparing i + 1 avoids the unsigned wrap that max_chars - 1 would have at 0. "abcdef" with a
  // limit of 4 gives "abc" and the ellipsis.
  for (size_t i = 0; i + 1 < max_chars; ++i) append_utf8(out, chars[i]);
  out += "\u2026";
  return out;
}

std::string format_cooldown(float seconds, bool short_form) {
  if (!std::isfinite(seconds) || seconds <= 0.0f) return "0s";
  if (seconds < 10.0f) return short_form ? fmt::format("{:.1f}", seconds) : fmt::format("{:.1f}s", seconds);
  return fmt::format("{:.0f}s", std::ceil(seconds));
}

std::string format_souls_short(uint32_t n) {
  if (n < 1000) return fmt::format("{}", n);
  if (n < 10000) return fmt::format("{:.1f}k", n / 1000.0);
  return fmt::format("{}k", n / 1000);
}

std::string format_compact_count(uint32_t n) {
  if (n < 1000) return fmt::format("{}", n);
  if (n < 100000) {
    // The integer division cuts to whole hundreds first, so 99,999 gives 99.9k and does not round
    // up to 100.0k. From 10,000 a zero decimal is dropped: 12,049 gives "12k", while 1,049 gives
    // "1.0k".
    const double b = (n / 100) / 10.0;
    if (n >= 10000 && std::fabs(b - std::round(b)) < 0.05) return fmt::format("{:.0f}k", b);
    return fmt::format("{:.1f}k", b);
  }
  if (n < 1000000) return fmt::format("{}k", n / 1000);
  return fmt::format("{:.1f}M", n / 1000000.0);
}

std::string format_match_clock(float seconds) {
  if (!std::isfinite(seconds)) return "0:00";
  const bool negative = seconds < 0.0f;
  // Rounding the magnitude up before zero makes -0.4 read "-0:01", while 0.4 reads "0:00".
  const double whole = negative ? std::ceil(-static_cast<double>(seconds)) : std::floor(static_cast<double>(seconds));
  // The cap comes before the cast because converting a double outside the u32 range is undefined.
  const uint32_t s = static_cast<uint32_t>(std::min(whole, 4294967295.0));
  return fmt::format("{}{}:{:02}", negative ? "-" : "", s / 60, s % 60);
}

std::string_view normalize_item_slot(std::string_view kind) {
  const std::string k = ascii_lower(kind);
  if (k == "weapon") return "weapon";
  if (k == "spirit" || k == "tech") return "spirit";
  if (k == "vitality" || k == "armor") return "vitality";
  return "other";
}

const ShopItem* catalog_item(const BuildsCatalog* catalog, uint32_t item_id) {
  if (!catalog) return nullptr;
  const auto it = catalog->items_by_id.find(item_id);
  if (it == catalog->items_by_id.end() || it->second >= catalog->items.size()) return nullptr;
  // The pointer refers into the catalog's own list, so it is valid only while that list is
  // unchanged.
  return &catalog->items[it->second];
}

uint32_t round_to_u32(double x) {
  // Written as a negation so that NaN also ends here and never reaches the cast.
  if (!(x > 0.0)) return 0;
  return static_cast<uint32_t>(std::min(std::round(x), 4294967295.0));
}

size_t char_count(std::string_view text) {
  size_t n = 0;
  for (size_t pos = 0; pos < text.size(); ++n) next_code_point(text, pos);
  return n;
}

}  // namespace vv::ui::hud
