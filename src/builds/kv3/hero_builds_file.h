#pragma once
// The hero-build file held in memory: the last-used lines and the three arrays of builds.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "src/builds/proto/hero_build_proto.h"

namespace vv {

// One line of the LastUsedBuilds block.
struct LastUsedBuild {
  std::string hero_key;   // the hero's class name, without surrounding quotes
  uint64_t build_id = 0;  // the hero_build_id of that hero's last-used build
  bool operator==(const LastUsedBuild&) const = default;
};

struct HeroBuildsFile {
  std::vector<LastUsedBuild> last_used_builds;  // file order, duplicates kept
  std::vector<HeroBuildEntry> favorites;
  std::vector<HeroBuildEntry> unpublished;  // the user's local builds
  std::vector<HeroBuildEntry> saved_last_used;
  // The file that was read (the binary file itself when it went through the tool); none for a
  // store that was not read from a file.
  std::optional<std::filesystem::path> source_path;
  bool operator==(const HeroBuildsFile&) const = default;
};

}  // namespace vv
