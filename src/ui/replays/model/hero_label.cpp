#include "src/ui/replays/model/hero_label.h"

#include <fmt/format.h>

#include "src/core/text.h"

namespace vv {

namespace {

const std::string* listed_name(uint32_t hero_id, const std::map<uint32_t, HeroAsset>& heroes,
                               const BuildsCatalog* catalog) {
  if (const auto it = heroes.find(hero_id); it != heroes.end() && !it->second.name.empty()) return &it->second.name;
  if (const HeroCatalogEntry* h = catalog_hero(catalog, hero_id); h && !h->name.empty()) return &h->name;
  return nullptr;
}

}  // namespace

std::string replay_hero_name(uint32_t hero_id, const std::map<uint32_t, HeroAsset>& heroes, const BuildsCatalog* catalog) {
  if (const std::string* name = listed_name(hero_id, heroes, catalog)) return *name;
  return hero_id == 0 ? std::string("Hero") : fmt::format("Hero {}", hero_id);
}

bool hero_listed(uint32_t hero_id, const std::map<uint32_t, HeroAsset>& heroes, const BuildsCatalog* catalog) {
  return listed_name(hero_id, heroes, catalog) != nullptr;
}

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

const HeroCatalogEntry* catalog_hero(const BuildsCatalog* catalog, uint32_t hero_id) {
  if (!catalog) return nullptr;
  const auto it = catalog->heroes_by_id.find(hero_id);
  if (it == catalog->heroes_by_id.end() || it->second >= catalog->heroes.size()) return nullptr;
  return &catalog->heroes[it->second];
}

}  // namespace vv
