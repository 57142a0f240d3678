#pragma once
// The selected profile's heroes: one row per playable hero of the catalogue.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "src/records/assets.h"
#include "src/records/profile_records.h"

namespace vv {

struct ProfileHeroRow {
  std::string name;
  std::string texture_key;  // "hero_{id}"
  uint32_t hero_id = 0;
  uint32_t games = 0;
  float winrate = 0.0f;  // as stored
  bool is_top3 = false;
  bool operator==(const ProfileHeroRow&) const = default;
};

// An iterator step over the catalogue in its own order: the next selectable, enabled hero's
// row from `position` on, or none at the end. `position` moves past the hero returned.
std::optional<ProfileHeroRow> collect_profile_hero_rows(const std::map<uint32_t, HeroAsset>& heroes,
                                                        const LocalProfileSummary& profile,
                                                        std::map<uint32_t, HeroAsset>::const_iterator& position);

}  // namespace vv
