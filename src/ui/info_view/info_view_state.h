#pragma once
#include <vector>

#include "src/info/hero_info_records.h"

namespace vv {

// The Info tab's rows and its one-shot request flags.
struct InfoViewState {
  std::vector<HeroInfoRow> hero_info;
  std::vector<AbilityInfoRow> hero_info_abilities;
  bool hero_info_loaded = false;
  bool hero_info_requested = false;
  bool hero_images_requested = false;
};

}  // namespace vv
