#pragma once
// Which studio model a hero gets: its group decides the source tag recorded beside an exported
// model.glb and the animations the export asks for. The first row that matches decides:
//   nurse     id 87, or class_name "hero_nurse"        "local_vmdl_nurse_v4"     34 clips
//   solomon   id 85, or class_name "hero_chessmaster"  "local_vmdl_solomon_v3"   21 clips
//   showcase  every other hero                         "local_vmdl_showcase_v3"  14 clips
// A downloaded model is tagged "cdn_fallback" instead.
#include <string_view>

#include "src/records/assets.h"

namespace vv {

enum class StudioHeroGroup { Nurse, Solomon, Showcase };

struct StudioHeroSource {
  StudioHeroGroup group = StudioHeroGroup::Showcase;
  std::string_view tag;
  std::string_view animation_list;  // one argument: names separated by commas, no blanks
};

inline constexpr std::string_view kDownloadedHeroTag = "cdn_fallback";

StudioHeroSource studio_hero_source(const HeroAsset& hero);

}  // namespace vv
