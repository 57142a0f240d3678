#pragma once
// Small operations on the hero-build store the builds workbench edits: unique local build ids,
// a free id for a new build, a hero's last-used build and one hero's builds across the three
// lists.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "src/builds/builds_records.h"
#include "src/builds/kv3/build_categories.h"

namespace vv {

enum class BuildSection : uint8_t { Unpublished = 0, Favorites = 1, SavedLastUsed = 2 };

struct HeroBuildRow {
  size_t index = 0;  // position in its own list
  BuildSection section = BuildSection::Unpublished;
  std::reference_wrapper<const HeroBuildEntry> build;
};

// An id above every local id (and every favourite or saved id up to 999) that no build or
// last-used entry holds; once the search passes 4294967295 the smallest unused id from 1.
uint32_t next_free_build_id(const HeroBuildsFile& store);

// Gives every local build whose id is 0, repeated, or held by a favourite or saved build a
// free id, moving the hero's last-used entry along when it named the old id (the hero's class
// name comes from the catalog). Either argument may be absent.
void assign_unique_build_ids(HeroBuildsFile* store, const BuildsCatalog* catalog);

// Points the hero's first last-used entry at `build_id`, or appends one. A key that would not
// read back as itself (not [A-Za-z_][A-Za-z0-9_]*, or a section name) changes nothing.
void set_last_used_build(HeroBuildsFile& store, std::string_view hero_key, uint32_t build_id);

// Unpublished, then favourites, then saved builds of the hero, in list order.
std::vector<HeroBuildRow> builds_for_hero(const HeroBuildsFile& store, uint32_t hero_id);

}  // namespace vv
