// The HUD's text functions.
#include "src/ui/replays/hud/hud_text.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "src/core/text.h"

namespace vv::ui::hud {
namespace {

std::u32string code_points(std::string_view text) {
  std::u32string out;
  for (size_t pos = 0; pos < text.size();) out.push_back(next_code_point(text, pos));
  return out;
}

std::string upper_full(const std::u32string& chars) {
  std::string utf8;
  for (char32_t c : chars) append_utf8(utf8, c);
  return vv::upper_full(utf8);
}

}  // namespace

std::string name_initials(std::string_view name) {
  const std::u32string chars = code_points(name);
  std::u32string firsts;
  bool in_word = false;
  for (char32_t c : chars) {
    if (is_unicode_white_space(c)) {
      in_word = false;
      continue;
    }
    if (!in_word) {
      in_word = true;
      firsts.push_back(c);
      if (firsts.size() == 2) break;
    }
  }
  if (firsts.empty()) firsts = chars.substr(0, 2);
  return upper_full(firsts);
}

std::string clip_with_ellipsis(std::string_view text, size_t max_chars) {
  const std::u32string chars = code_points(text);
  std::string out;
  if (chars.size() <= max_chars) {
    for (char32_t c : chars) append_utf8(out, c);
    return out;
  }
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
  const double whole = negative ? std::ceil(-static_cast<double>(seconds)) : std::floor(static_cast<double>(seconds));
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

const HeroCatalogEntry* catalog_hero(const BuildsCatalog* catalog, uint32_t hero_id) {
  if (!catalog) return nullptr;
  const auto it = catalog->heroes_by_id.find(hero_id);
  if (it == catalog->heroes_by_id.end() || it->second >= catalog->heroes.size()) return nullptr;
  return &catalog->heroes[it->second];
}

const ShopItem* catalog_item(const BuildsCatalog* catalog, uint32_t item_id) {
  if (!catalog) return nullptr;
  const auto it = catalog->items_by_id.find(item_id);
  if (it == catalog->items_by_id.end() || it->second >= catalog->items.size()) return nullptr;
  return &catalog->items[it->second];
}

std::string hero_display_name(int32_t hero_id, std::string_view fallback, const std::map<uint32_t, HeroAsset>& hero_names,
                              const BuildsCatalog* catalog) {
  if (hero_id >= 0) {
    const uint32_t id = static_cast<uint32_t>(hero_id);
    if (const auto it = hero_names.find(id); it != hero_names.end() && !it->second.name.empty()) return it->second.name;
    if (const HeroCatalogEntry* h = catalog_hero(catalog, id); h && !h->name.empty()) return h->name;
  }
  if (!fallback.empty()) return std::string(fallback);
  return fmt::format("Hero #{}", hero_id);
}

uint32_t round_to_u32(double x) {
  if (!(x > 0.0)) return 0;
  return static_cast<uint32_t>(std::min(std::round(x), 4294967295.0));
}

size_t char_count(std::string_view text) {
  size_t n = 0;
  for (size_t pos = 0; pos < text.size(); ++n) next_code_point(text, pos);
  return n;
}

}  // namespace vv::ui::hud
