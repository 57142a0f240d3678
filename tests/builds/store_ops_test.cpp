/*
 * Checks the operations that edit or query a HeroBuildsFile in memory: choosing a free id, making
 * local build ids unique, recording the last-used build, listing one hero's builds and labelling
 * categories. Build ids link the lists, since a last-used entry refers to a build by number, so
 * renumbering a local build may have to move that entry too. The tables of cases fix what happens
 * when ids collide, overflow or cannot be resolved.
 */
#include <gtest/gtest.h>

#include "src/builds/mod/store_ops.h"

namespace vv {
namespace {

HeroBuildEntry build(uint32_t id, uint32_t hero = 1) {
  HeroBuildEntry e;
  e.build.hero_build_id = id;
  e.build.hero_id = hero;
  return e;
}

std::vector<uint32_t> ids(const std::vector<HeroBuildEntry>& list) {
  std::vector<uint32_t> out;
  for (const auto& e : list) out.push_back(e.build.hero_build_id);
  return out;
}

// The next id is normally one above the highest local or favourite id, then moves past ids already
// taken: locals 5 and 7 give 8, and a last-used 8 pushes that to 9. A very large favourite id
// doesn't raise the start. 4294967297 would become 1 if cut to 32 bits and wrongly block that id.
// After 4294967295 the next number would wrap to 0, so the search starts from 1 instead.
TEST(StoreOps, NextFreeBuildId) {
  struct Case {
    const char* label;
    HeroBuildsFile store;
    uint32_t id;
  } cases[] = {
      {"empty store", {}, 1},
      {"local 5 and 7", {.unpublished = {build(5), build(7)}}, 8},
      {"and a last-used 8", {.last_used_builds = {{"hero_a", 8}}, .unpublished = {build(5), build(7)}}, 9},
      {"favourite 500", {.favorites = {build(500)}}, 501},
      {"favourite 123456789 alone", {.favorites = {build(123456789)}}, 1},
      {"last-used ids never raise the ceiling", {.last_used_builds = {{"h", 1}, {"h", 2}}}, 3},
      {"a last-used id past 32 bits is ignored", {.last_used_builds = {{"h", 4294967297ull}}}, 1},
      {"local 4294967295 alone", {.unpublished = {build(4294967295u)}}, 1},
      {"local 4294967295 and 1", {.unpublished = {build(4294967295u), build(1)}}, 2},
  };
  for (const Case& c : cases) EXPECT_EQ(next_free_build_id(c.store), c.id) << c.label;
}

TEST(StoreOps, UniqueBuildIds) {
  // The first 3 keeps its id. The second takes 8, one above the favourite's 7, and the build with
  // id 0 counts as having none and takes 9.
  HeroBuildsFile store{.favorites = {build(7)}, .unpublished = {build(3), build(3), build(0)}};
  assign_unique_build_ids(&store, nullptr);
  EXPECT_EQ(ids(store.unpublished), (std::vector<uint32_t>{3, 8, 9}));

  HeroBuildsFile unique{.favorites = {build(70)}, .unpublished = {build(3), build(5)}};
  const HeroBuildsFile before = unique;
  assign_unique_build_ids(&unique, nullptr);
  EXPECT_EQ(unique, before);
  // A null store must be accepted as nothing to do.
  assign_unique_build_ids(nullptr, nullptr);

  // Last-used entries name a hero by class name while builds carry a numeric id. The catalog joins
  // the two: id 1 leads to position 0, which is hero_a.
  BuildsCatalog catalog;
  catalog.heroes.push_back(HeroCatalogEntry{.id = 1, .class_name = "hero_a"});
  catalog.heroes_by_id[1] = 0;
  struct Case {
    const char* label;
    uint32_t favourite_hero;
    const BuildsCatalog* catalog;
    uint64_t last_used_after;
  } cases[] = {
      {"favourite of the same hero keeps the entry", 1, &catalog, 7},
      {"favourite of another hero: the entry moves", 2, &catalog, 8},
      {"without a catalog the entry stays", 2, nullptr, 7},
  };
  for (const Case& c : cases) {
    // The local build 7 gives way to the favourite and becomes 8. The hero_a entry follows it only
    // if the favourite belongs to another hero, as it could then mean only the local build. With
    // the same hero, or no catalog to tell, it stays at 7.
    HeroBuildsFile s{.last_used_builds = {{"hero_a", 7}}, .favorites = {build(7, c.favourite_hero)},
                     .unpublished = {build(7, 1)}};
    assign_unique_build_ids(&s, c.catalog);
    EXPECT_EQ(s.unpublished[0].build.hero_build_id, 8u) << c.label;
    EXPECT_EQ(s.last_used_builds[0].build_id, c.last_used_after) << c.label;
  }
}

TEST(StoreOps, LastUsedBuild) {
  // With a duplicate key only the first entry is updated, and an unknown key is appended at the
  // end.
  HeroBuildsFile store{.last_used_builds = {{"hero_a", 1}, {"hero_a", 2}}};
  set_last_used_build(store, "hero_a", 9);
  EXPECT_EQ(store.last_used_builds, (std::vector<LastUsedBuild>{{"hero_a", 9}, {"hero_a", 2}}));
  set_last_used_build(store, "hero_b", 4);
  EXPECT_EQ(store.last_used_builds.back(), (LastUsedBuild{"hero_b", 4}));
  const auto kept = store.last_used_builds;
  // Keys that could not stand bare in the file are refused here, leaving the list unchanged.
  for (const char* refused : {"", "Unpublished", "a b", "9lives", "x\"y"}) {
    set_last_used_build(store, refused, 5);
    EXPECT_EQ(store.last_used_builds, kept) << refused;
  }
}

TEST(StoreOps, BuildsOfOneHeroAndCategoryLabels) {
  HeroBuildsFile store{.favorites = {build(4, 2), build(5, 1)},
                       .unpublished = {build(1, 1), build(2, 2), build(3, 1)},
                       .saved_last_used = {build(6, 1)}};
  std::vector<std::tuple<size_t, BuildSection, uint32_t>> rows;
  for (const HeroBuildRow& r : builds_for_hero(store, 1)) rows.emplace_back(r.index, r.section, r.build.get().build.hero_build_id);
  // Rows come as unpublished, favourites, then saved last-used. The index is the position in the
  // full section, not among the matches, so build 3 has index 2.
  EXPECT_EQ(rows, (std::vector<std::tuple<size_t, BuildSection, uint32_t>>{{0, BuildSection::Unpublished, 1},
                                                                           {2, BuildSection::Unpublished, 3},
                                                                           {1, BuildSection::Favorites, 5},
                                                                           {0, BuildSection::SavedLastUsed, 6}}));
  EXPECT_TRUE(builds_for_hero(store, 9).empty());

  // Surrounding blanks are trimmed, and the prefix is recognised only in this exact case; other
  // text is kept as it is.
  EXPECT_EQ(build_category_label("  #Citadel_HeroBuilds_LateGame "), "Late Game");
  EXPECT_EQ(build_category_label("#citadel_herobuilds_lategame"), "#citadel_herobuilds_lategame");
  EXPECT_EQ(build_category_label("\tMy picks"), "My picks");
  EXPECT_EQ(build_category_label("#Citadel_HeroBuilds_EarlyGame"), "Early Game");
  EXPECT_EQ(build_category_label(""), "");
}

}  // namespace
}  // namespace vv
