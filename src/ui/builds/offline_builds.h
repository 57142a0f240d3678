#pragma once
// The Builds tab before its catalog has come: what is missing and why, and the player's own
// builds from the game's file, listed by hero (names from the hero list the window has, the
// program's own names standing in), without prices, stats or item pictures. The workbench
// replaces it once the catalog arrives. No GUI code.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "src/ui/builds/builds_state.h"

namespace vv {

struct OfflineBuildRow {
  std::string name;
  std::string detail;  // "12 items in 4 categories · updated 3d ago"
  bool operator==(const OfflineBuildRow&) const = default;
};
struct OfflineHeroGroup {
  uint32_t hero_id = 0;
  std::string hero;
  std::vector<OfflineBuildRow> builds;  // newest first
  bool operator==(const OfflineHeroGroup&) const = default;
};
struct OfflineBuildsView {
  std::string title;    // "Loading the builds catalog…" or "The builds catalog is missing"
  std::string reason;   // why, in a player's words; empty while it loads
  std::string detail;   // the technical text beneath, muted
  std::string missing;  // what the player meets without it
  bool loading = false;
  std::string builds_title;  // "Your local builds"
  std::vector<OfflineHeroGroup> groups;  // heroes by name
  std::string empty_text;  // when there is no group to list: why
  bool operator==(const OfflineBuildsView&) const = default;
};

OfflineBuildsView offline_builds_view(const BuildsState& vm, const std::map<uint32_t, std::string>& hero_names,
                                      int64_t now_unix);

}  // namespace vv
