/*
 * Turns a category token into display text by comparing the trimmed name with a small constant
 * table.
 */
#include "src/builds/kv3/build_categories.h"

#include <array>
#include <utility>

#include "src/core/text.h"

namespace vv {

std::string build_category_label(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kLabels = {{
      {"#Citadel_HeroBuilds_EarlyGame", "Early Game"},
      {"#Citadel_HeroBuilds_MidGame", "Mid Game"},
      {"#Citadel_HeroBuilds_LateGame", "Late Game"},
      {"#Citadel_HeroBuilds_Optional", "Optional"},
      {"#Citadel_HeroBuilds_Situational", "Situational"},
  }};
  const std::string_view trimmed = trim_white_space(name);
  // The match is exact and case-sensitive, so text that is already a label, such as "Mid Game",
  // falls through unchanged.
  for (const auto& [token, label] : kLabels)
    if (trimmed == token) return std::string(label);
  return std::string(trimmed);
}

}  // namespace vv
