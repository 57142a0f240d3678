#pragma once
// Small Builds tab fixtures: a catalog with hero 7 "Tester", builds, and a view-model with a
// scripted game check and a fake clock.
#include <string>

#include "src/builds/catalog/catalog_builder.h"
#include "src/ui/builds/builds_workbench.h"

namespace vv::test {

inline BuildsCatalog tester_catalog() {
  BuildsCatalog c;
  HeroCatalogEntry h;
  h.id = 7;
  h.name = "Tester";
  h.class_name = "hero_test";
  c.heroes.push_back(h);
  rebuild_catalog_indexes(c);
  return c;
}

inline HeroBuildEntry build_entry(uint32_t id, std::string name, uint64_t updated = 0, uint32_t hero = 7,
                                  size_t items = 0) {
  HeroBuildEntry e;
  e.build.hero_build_id = id;
  e.build.hero_id = hero;
  e.build.name = std::move(name);
  e.build.last_updated_timestamp = updated;
  HeroBuildCategory c;
  c.name = "Early Game";
  for (size_t i = 0; i < items; ++i) c.items.push_back(HeroBuildItem{static_cast<uint32_t>(100 + i)});
  e.build.details.categories.push_back(c);
  return e;
}

struct BuildsVmKit {
  BuildsVmKit() {
    vm.game_probe = [this] {
      ++probes;
      return game;
    };
    vm.clock = &clock;
    vm.catalog = tester_catalog();
    vm.store = HeroBuildsFile{};
  }
  BuildsState vm;
  platform::FakeClock clock;
  bool game = false;
  int probes = 0;
};

}  // namespace vv::test
