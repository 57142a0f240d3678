#pragma once
// The Builds tab's whole state: the loaded hero-build file, the builds catalog, the selected hero
// and build, edit mode with its buffer, the flags that guard changes while the game runs or a
// save or load is in flight, and what the tab's panels keep between frames. UI thread only.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "src/builds/builds_records.h"
#include "src/platform/clock.h"
#include "src/ui/builds/builds_edit_state.h"
#include "src/ui/builds/stat_totals.h"

namespace vv {

inline constexpr uint8_t kNoBuildSection = 255;

struct BuildsState {
  // The position in the local builds that a save replaces; none: a save appends.
  std::optional<size_t> edit_target;
  std::string shop_search;
  std::vector<uint32_t> inventory;
  // Builds the backups hold and the game's file lacks.
  std::vector<BackupBuildRow> backups;
  // The hero-build file as last loaded (its source_path is the file), with local changes.
  std::optional<HeroBuildsFile> store;
  std::optional<std::string> load_error;
  // With load_error: the newest of the copies the saves keep, the one to put back.
  std::optional<BackupFileEntry> newest_copy;
  std::optional<BuildsCatalog> catalog;
  std::optional<std::string> catalog_error;
  std::optional<HeroBuild> edit_buffer;
  std::optional<std::string> save_error;
  std::optional<uint32_t> selected_hero;
  // When the game check last ran (monotonic).
  std::optional<std::chrono::steady_clock::time_point> last_game_check;
  uint8_t selected_section = kNoBuildSection;
  size_t selected_index = 0;
  // The build to select again after the next load.
  uint8_t pending_section = kNoBuildSection;
  uint32_t pending_build_id = 0;
  size_t target_category = 0;
  uint64_t save_generation = 0;   // save commands issued
  uint64_t saved_generation = 0;  // highest generation answered
  // The file's last-write time when the store was loaded or saved.
  std::optional<std::filesystem::file_time_type> file_stamp;
  uint32_t boon_level = 1;
  bool editing = false;
  bool ability_order_mode = false;
  bool hero_picker_open = false;
  bool game_running = false;
  bool saving = false;
  bool loading = false;
  // The selected hero was taken by default before the game's file (or the catalog) was there:
  // once both are, the hero the file last used a build of replaces it.
  bool hero_by_default = false;
  bool backups_open = false;
  uint8_t shop_tab = 0;  // 0 Build, 1 Weapon, 2 Spirit, 3 Vitality
  std::optional<std::string> builds_notice;
  // The inventory's figures at the boon level, and what they were computed from (none: stale).
  std::optional<BuildStatTotals> stat_totals;
  std::optional<StatTotalsKey> stat_totals_key;
  CategoryItemDrag item_drag;
  TagPickerState tag_picker;

  // Where the game check and the clocks come from; empty / null: the process list and the
  // system clock. Tests put scripted ones here.
  std::function<bool()> game_probe;
  const platform::Clock* clock = nullptr;
};

}  // namespace vv
