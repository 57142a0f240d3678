/*
 * Edits and queries a HeroBuildsFile in memory. used_ids collects the ids taken,
 * next_free_build_id picks one outside them, and assign_unique_build_ids uses that to renumber
 * clashing local builds, passing the new id to set_last_used_build when the hero's last-used line
 * held the old one. builds_for_hero only reads.
 */
#include "src/builds/mod/store_ops.h"

#include <array>
#include <unordered_set>
#include <utility>

#include "src/builds/kv3/kv3_builds_writer.h"

namespace vv {

namespace {

constexpr uint32_t kMaxId = 4294967295u;

std::unordered_set<uint32_t> used_ids(const HeroBuildsFile& store, uint64_t& ceiling) {
  std::unordered_set<uint32_t> used;
  ceiling = 0;
  for (const HeroBuildEntry& b : store.unpublished) {
    const uint32_t id = b.build.hero_build_id;
    if (id == 0) continue;
    used.insert(id);
    ceiling = std::max<uint64_t>(ceiling, id);
  }
  for (const auto* list : {&store.favorites, &store.saved_last_used}) {
    for (const HeroBuildEntry& b : *list) {
      const uint32_t id = b.build.hero_build_id;
      if (id == 0) continue;
      used.insert(id);
      // Ids above 999 in these lists are reserved but do not raise the ceiling. With local id 5,
      // favorites 7 and 120000 and last-used 8, the ceiling is 7 and the next free id is 9.
      if (id <= 999) ceiling = std::max<uint64_t>(ceiling, id);
    }
  }
  for (const LastUsedBuild& l : store.last_used_builds)
    if (l.build_id >= 1 && l.build_id <= kMaxId) used.insert(static_cast<uint32_t>(l.build_id));
  return used;
}

}  // namespace

uint32_t next_free_build_id(const HeroBuildsFile& store) {
  uint64_t ceiling = 0;
  const std::unordered_set<uint32_t> used = used_ids(store, ceiling);
  // The 64-bit candidate can pass kMaxId and end the loop; a 32-bit one would wrap to 0.
  for (uint64_t candidate = ceiling == kMaxId ? kMaxId : ceiling + 1; candidate <= kMaxId; ++candidate)
    if (!used.contains(static_cast<uint32_t>(candidate))) return static_cast<uint32_t>(candidate);
  // Past the top: the smallest id from 1 that nothing holds, so no two local builds share one.
  for (uint64_t candidate = 1; candidate <= kMaxId; ++candidate)
    if (!used.contains(static_cast<uint32_t>(candidate))) return static_cast<uint32_t>(candidate);
  return kMaxId;  // every id is taken (cannot happen with lists that fit in memory)
}

void assign_unique_build_ids(HeroBuildsFile* store, const BuildsCatalog* catalog) {
  if (!store) return;
  std::unordered_set<uint32_t> shared;
  for (const auto* list : {&store->favorites, &store->saved_last_used})
    for (const HeroBuildEntry& b : *list)
      if (b.build.hero_build_id != 0) shared.insert(b.build.hero_build_id);
  // Positions are collected first and renumbered afterwards. The first local holder of an id keeps
  // it unless a favorite or saved build has it too: local ids 4, 4, 0 alone become 4, 5, 6.
  std::vector<size_t> marked;
  std::unordered_set<uint32_t> seen;
  for (size_t i = 0; i < store->unpublished.size(); ++i) {
    const uint32_t id = store->unpublished[i].build.hero_build_id;
    if (id == 0 || shared.contains(id) || !seen.insert(id).second) marked.push_back(i);
  }
  for (size_t i : marked) {
    HeroBuild& build = store->unpublished[i].build;
    const uint32_t old_id = build.hero_build_id;
    const uint32_t hero = build.hero_id;
    // Asked anew for each build, since ids given in earlier rounds are in the store by now and
    // must count as taken.
    const uint32_t fresh = next_free_build_id(*store);
    build.hero_build_id = fresh;
    if (old_id == 0) continue;
    bool kept_by_other = false;
    for (const auto* list : {&store->favorites, &store->saved_last_used})
      for (const HeroBuildEntry& b : *list)
        if (b.build.hero_id == hero && b.build.hero_build_id == old_id) kept_by_other = true;
    // Last-used lines are keyed by class name, which takes the catalog to find from a hero id;
    // without it the line stays as it is.
    if (kept_by_other || !catalog) continue;
    auto at = catalog->heroes_by_id.find(hero);
    if (at == catalog->heroes_by_id.end() || at->second >= catalog->heroes.size()) continue;
    const std::string& key = catalog->heroes[at->second].class_name;
    for (const LastUsedBuild& l : store->last_used_builds) {
      if (l.hero_key != key) continue;
      if (static_cast<uint32_t>(l.build_id) != 0 && static_cast<uint32_t>(l.build_id) == old_id)
        set_last_used_build(*store, key, fresh);
      break;
    }
  }
}

void set_last_used_build(HeroBuildsFile& store, std::string_view hero_key, uint32_t build_id) {
  // A key the writer would leave out is not stored.
  if (hero_key.empty() || !is_writable_hero_key(hero_key)) return;
  for (LastUsedBuild& l : store.last_used_builds) {
    if (l.hero_key == hero_key) {
      l.build_id = build_id;
      return;
    }
  }
  store.last_used_builds.push_back(LastUsedBuild{std::string(hero_key), build_id});
}

std::vector<HeroBuildRow> builds_for_hero(const HeroBuildsFile& store, uint32_t hero_id) {
  std::vector<HeroBuildRow> rows;
  const std::array<std::pair<const std::vector<HeroBuildEntry>*, BuildSection>, 3> lists = {{
      {&store.unpublished, BuildSection::Unpublished},
      {&store.favorites, BuildSection::Favorites},
      {&store.saved_last_used, BuildSection::SavedLastUsed},
  }};
  // Rows come as local, favorites, saved; the index is the position in the section's own list, not
  // among the rows.
  for (const auto& [list, section] : lists)
    for (size_t i = 0; i < list->size(); ++i)
      if ((*list)[i].build.hero_id == hero_id) rows.push_back(HeroBuildRow{i, section, std::cref((*list)[i])});
  return rows;
}

}  // namespace vv
