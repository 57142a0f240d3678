/*
 * Turns hero ids and unit class names into text for display. Hero lookups try the caller's hero
 * map first and the catalog second, and an id named in neither gets a numbered fallback. Unit
 * labels come from the class name alone, by cutting prefixes and splitting words. Nothing is kept
 * between calls.
 */
#include "src/ui/replays/model/hero_label.h"

#include <fmt/format.h>

#include "src/core/text.h"

namespace vv {

namespace {

// The pointer returned points into `heroes` or `catalog`, so it must not outlive them. An entry
// with an empty name counts as absent, so the catalog can still supply the name.
const std::string* listed_name(uint32_t hero_id, const std::map<uint32_t, HeroAsset>& heroes,
                               const BuildsCatalog* catalog) {
  if (const auto it = heroes.find(hero_id); it != heroes.end() && !it->second.name.empty()) return &it->second.name;
  if (const HeroCatalogEntry* h = catalog_hero(catalog, hero_id); h && !h->name.empty()) return &h->name;
  return nullptr;
}

bool is_ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_ascii_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_alnum(char c) { return is_ascii_upper(c) || is_ascii_lower(c) || is_ascii_digit(c); }

}  // namespace

std::string replay_hero_name(uint32_t hero_id, const std::map<uint32_t, HeroAsset>& heroes, const BuildsCatalog* catalog) {
  if (const std::string* name = listed_name(hero_id, heroes, catalog)) return *name;
  return hero_id == 0 ? std::string("Hero") : fmt::format("Hero {}", hero_id);
}

bool hero_listed(uint32_t hero_id, const std::map<uint32_t, HeroAsset>& heroes, const BuildsCatalog* catalog) {
  return listed_name(hero_id, heroes, catalog) != nullptr;
}

// Works on code points, so a multi-byte letter is never split: "Grey Talon" gives "GT", "Bebop"
// gives "B".
std::string name_initials(std::string_view name) {
  std::u32string chars;
  for (size_t pos = 0; pos < name.size();) chars.push_back(next_code_point(name, pos));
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
  std::string utf8;
  for (char32_t c : firsts) append_utf8(utf8, c);
  return upper_full(utf8);
}

std::string unit_class_label(std::string_view name) {
  for (std::string_view head : {"CNPC_", "CCitadel_", "CCitadel"})
    if (name.starts_with(head) && name.size() > head.size()) {
      name.remove_prefix(head.size());
      break;
    }
  // The capital after it marks the C as a class prefix: "CTrooper" becomes "Trooper", while
  // "Crate" stays whole.
  if (name.size() > 1 && name[0] == 'C' && is_ascii_upper(name[1])) name.remove_prefix(1);
  std::string kept;
  for (char c : name.substr(0, 128))
    if (is_ascii_alnum(c) || c == '_') kept.push_back(c);
  // A word begins after "_", at a capital after a small letter or digit, and at the last capital
  // of a run of them that a small letter follows ("NPCAbility" reads "NPC Ability").
  std::string out;
  for (size_t i = 0; i < kept.size(); ++i) {
    const char c = kept[i];
    if (c == '_') {
      if (!out.empty() && out.back() != ' ') out.push_back(' ');
      continue;
    }
    if (i > 0 && !out.empty() && out.back() != ' ' && is_ascii_upper(c)) {
      // No space is pending here, so `before` is a letter or digit, never "_".
      const char before = kept[i - 1];
      const bool next_small = i + 1 < kept.size() && is_ascii_lower(kept[i + 1]);
      if (is_ascii_lower(before) || is_ascii_digit(before) || (is_ascii_upper(before) && next_small)) out.push_back(' ');
    }
    out.push_back(c);
  }
  // A longer one ends at the last whole word that fits.
  if (out.size() > 40) {
    // Searching from index 40 lets a word that ends exactly at 40 characters stay; a single longer
    // word is cut at 40.
    const size_t cut = out.rfind(' ', 40);
    out.resize(cut != std::string::npos && cut > 0 ? cut : 40);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out.empty() ? std::string("Unit") : out;
}

const HeroCatalogEntry* catalog_hero(const BuildsCatalog* catalog, uint32_t hero_id) {
  if (!catalog) return nullptr;
  const auto it = catalog->heroes_by_id.find(hero_id);
  // The map holds positions in `heroes`, so one past its end is treated as an unknown hero.
  if (it == catalog->heroes_by_id.end() || it->second >= catalog->heroes.size()) return nullptr;
  return &catalog->heroes[it->second];
}

}  // namespace vv
