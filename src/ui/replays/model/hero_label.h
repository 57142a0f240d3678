#pragma once
// How the replay view names a hero, the same on the minimap's marker, the HUD's cards and the 3D
// view's cards: one name, and its initials where no picture stands. A unit of an NPC class the
// lists do not name is named by its class, the same on the minimap and in 3D.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "src/builds/catalog/catalog_records.h"
#include "src/records/assets.h"

namespace vv {

// The first non-empty name of the hero assets and the builds catalog, else "Hero {id}" ("Hero"
// for id 0, none picked): a hero the lists do not name (hero_listed false).
std::string replay_hero_name(uint32_t hero_id, const std::map<uint32_t, HeroAsset>& heroes, const BuildsCatalog* catalog);
bool hero_listed(uint32_t hero_id, const std::map<uint32_t, HeroAsset>& heroes, const BuildsCatalog* catalog);

// The first character of each of the first two words (Unicode white space between words),
// upper-cased with full case mapping; when there is none, the first two characters upper-cased.
// A hero's label without its picture ("Hero 55" reads "H5").
std::string name_initials(std::string_view name);

// A unit class's label: the game's class name without its "CNPC_", "CCitadel_" or "C" head and
// with its words apart, at most 40 characters (whole words where they fit) ("CNPC_BaseDefenseSentry" reads "Base Defense
// Sentry", "CNPC_Neutral_Flying_Pigeon" "Neutral Flying Pigeon"); characters other than ASCII
// letters, digits and "_" are left out; "Unit" when nothing is left.
std::string unit_class_label(std::string_view class_name);

// The catalog's hero by id through its index; an index entry outside the list counts as absent.
const HeroCatalogEntry* catalog_hero(const BuildsCatalog* catalog, uint32_t hero_id);

}  // namespace vv
