#pragma once
// The Builds tab's state: the loaded hero-build file and the flags that guard loads and saves.
// The tab's other members join as its panels are built.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "src/builds/kv3/hero_builds_file.h"

namespace vv {

inline constexpr uint8_t kNoBuildSection = 255;

struct BuildsViewModel {
  // The hero-build file as last loaded (its source_path is the file), with local changes.
  std::optional<HeroBuildsFile> store;
  // The file's last-write time when the store was loaded or saved.
  std::optional<std::filesystem::file_time_type> file_stamp;
  bool editing = false;
  bool saving = false;
  bool loading = false;
  uint8_t selected_section = kNoBuildSection;
  size_t selected_index = 0;
  std::vector<uint32_t> inventory;
  uint32_t boon_level = 1;
  std::optional<std::string> builds_notice;
};

}  // namespace vv
