#pragma once
// The Info tab's tables from the game itself, once per run: text copies of the game's hero and
// ability definitions kept current in the shared asset cache, the boon levels from the hero
// template's level info, every built-in row recomputed, and a row (with its alternate weapon)
// for each playable catalog hero the built-in table lacks.
//
// The hero definitions come from the copy another reader shares when it gives them, so that
// they are extracted once per game build; the ability definitions, and the hero ones when no
// copy is shared, are extracted here.
//
// The task runs as one blocking job and returns its tables, or why a step stopped it (no game
// folder or tool, no archive, a failed tool run, a cached file that is unreadable, over 64 MiB
// or not UTF-8). The cache folder is shared with the game asset index: the caller holds the
// index's extraction lock around the whole task.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/result.h"
#include "src/info/hero_info_data.h"
#include "src/records/asset_failure.h"
#include "src/records/assets.h"

namespace vv {

inline constexpr const char* kHeroInfoArchiveEntries[] = {"scripts/heroes.vdata_c", "scripts/abilities.vdata_c"};
inline constexpr size_t kMinBoonLevels = 10;
inline constexpr uint32_t kHeroInfoMaxBoonLevel = 50;

// One level of the hero template's level info.
struct LevelInfoEntry {
  uint32_t level = 0;
  uint32_t required_gold = 0;
  bool standard_upgrade = false;
  bool ability_unlock = false;
  bool ability_point = false;
};

struct HeroInfoRequest {
  std::optional<std::filesystem::path> deadlock_dir;
  std::optional<std::filesystem::path> s2v_cli_path;
  std::map<uint32_t, HeroAsset> heroes;  // the asset catalog's heroes by id
  std::filesystem::path data_dir;
};

// What the task needs of the game asset index, which this module cannot include: the archive
// of a Deadlock folder, the asset cache of a data folder, and one tool run that extracts
// archive entries into a folder as text.
struct GameAssetAccess {
  std::function<std::filesystem::path(const std::filesystem::path& deadlock_dir)> game_archive;
  std::function<std::filesystem::path(const std::filesystem::path& data_dir)> cache_dir;
  std::function<ResultOf<void, AssetFailure>(const std::filesystem::path& tool, const std::filesystem::path& archive,
                                             const std::filesystem::path& out_dir,
                                             const std::vector<std::string>& entries)>
      extract;
  // Whether a cached copy was made from the game build the Deadlock folder has now, and the
  // mark that it was.
  std::function<bool(const std::filesystem::path& deadlock_dir, const std::filesystem::path& cached)> cached_current;
  std::function<void(const std::filesystem::path& deadlock_dir, const std::filesystem::path& cached)> mark_current;
  // The hero definitions as another reader of the game's hero data keeps them for the game build
  // now (blocking; it may run the tool itself), so that one copy serves both; none when it
  // cannot give them, and then, as when this is unset, the task extracts its own.
  std::function<std::optional<std::string>(const std::filesystem::path& tool, const std::filesystem::path& deadlock_dir,
                                           const std::filesystem::path& data_dir)>
      shared_hero_definitions;
};

struct HeroInfoTables {
  std::vector<HeroInfoEntry> heroes;
  std::vector<BoonLevelRow> boon_levels;
  bool game_data_loaded = true;
};

// The boon table of `heroes_vdata` ("hero_base" → "m_mapLevelInfo" → levels "1" to "50"), or
// the default table when the template, its level info or a level's gold is missing, or fewer
// than 10 levels are found.
std::vector<BoonLevelRow> build_boon_levels(std::string_view heroes_vdata);

// The catalog heroes that are selectable, not disabled and whose class is not in `known`, in
// byte order of their names (equal names in map order).
std::vector<const HeroAsset*> collect_new_catalog_heroes(const std::map<uint32_t, HeroAsset>& heroes,
                                                         const std::set<std::string, std::less<>>& known);

// The tables from the two definition texts: the boon levels, the built-in rows recomputed (a
// "_transformed" row, or one whose hero, weapon name or weapon block is missing, keeps its
// values) and the new catalog heroes appended.
HeroInfoTables build_hero_info_tables(std::string_view heroes_vdata, std::string_view abilities_vdata,
                                      const std::map<uint32_t, HeroAsset>& catalog);

// The tables, or the first stop: NoGameFolder ("No Deadlock folder is set", "No game files at
// {archive}"), ToolNotInstalled ("No Source2Viewer-CLI is set or installed"), ToolMissing
// ("Source2Viewer-CLI is not at {path}"), the extraction's failure as it is, DamagedFile
// ("Unreadable hero definitions: {path}", "Unreadable ability definitions: {path}").
using HeroInfoResult = ResultOf<HeroInfoTables, AssetFailure>;
HeroInfoResult extract_hero_info_task(const HeroInfoRequest& request, const GameAssetAccess& access);

}  // namespace vv
