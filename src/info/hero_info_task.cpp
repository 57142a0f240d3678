/*
 * Turns the game's hero and ability definition texts into the Info tab's tables.
 * extract_hero_info_task checks the request, obtains both texts through the cache and passes them
 * to build_hero_info_tables, which works on text alone. Built-in rows are recomputed first, with
 * their stored values as fallbacks; catalog heroes the table lacks follow, with no earlier row
 * behind them. A missing setting, tool, archive or text ends the task with a cause. A hero or
 * weapon block that is not found leaves a built-in row as it was and a catalog hero out.
 */
#include "src/info/hero_info_task.h"

#include <algorithm>
#include <limits>
#include <system_error>

#include "src/core/atomic_file.h"
#include "src/core/text.h"
#include "src/info/hero_stats.h"
#include "src/info/kv3_scan.h"

namespace vv {
namespace fs = std::filesystem;
namespace {

// The error_code overload makes a missing or unreachable path answer false instead of throwing.
bool is_regular(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);  // follows links
}

// The different read failures collapse into nullopt; the caller turns that into DamagedFile with
// the path.
std::optional<std::string> read_definitions(const fs::path& p) {
  Result<std::string> text = read_file_bytes(p, kMaxStoredFileBytes);
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  return std::move(*text);
}

// An empty result has two meanings. Without a block for the level, `abandon` stays as it was and
// the caller skips that level; a block without a gold value sets `abandon`, and the caller gives
// up the whole table.
std::optional<LevelInfoEntry> level_entry(std::string_view level_info, uint32_t level, bool& abandon) {
  // The quotes belong to the needle, so that level 1 does not match inside "10".
  const std::string needle = "\"" + std::to_string(level) + "\"";
  std::optional<std::string_view> block = kv3_block_after(level_info, needle);
  if (!block) return std::nullopt;
  std::optional<double> gold = kv3_find_number(*block, "m_unRequiredGold");
  if (!gold) {
    abandon = true;
    return std::nullopt;
  }
  LevelInfoEntry e;
  e.level = level;
  const double clamped = std::clamp(*gold, 0.0, double(std::numeric_limits<uint32_t>::max()));
  // std::clamp passes NaN through, and casting NaN to an integer is undefined, so the
  // self-comparison catches it before the cast.
  e.required_gold = clamped == clamped ? static_cast<uint32_t>(clamped) : 0;  // NaN: 0
  e.standard_upgrade = kv3_find_bool(*block, "m_bUseStandardUpgrade").value_or(false);
  e.ability_unlock = kv3_find_number(*block, "EAbilityUnlocks").value_or(0) > 0;
  e.ability_point = kv3_find_number(*block, "EAbilityPoints").value_or(0) > 0;
  return e;
}

// The block of the hero's weapon in `slot`, when its name and block are there.
std::optional<std::string_view> weapon_block(std::string_view hero, std::string_view abilities, std::string_view slot) {
  // Two lookups: the hero's block names the weapon in the slot, and that name finds the weapon's
  // own block in the ability definitions.
  std::optional<std::string> weapon = kv3_find_string(hero, slot);
  if (!weapon) return std::nullopt;
  return kv3_subsection(abilities, *weapon);
}

constexpr std::string_view kPrimarySlot = "ESlot_Weapon_Primary";
constexpr std::string_view kSecondarySlot = "ESlot_Weapon_Secondary";

}  // namespace

// Collects the levels first and builds rows after, so that a fallback to the defaults never mixes
// with rows already made from game data.
std::vector<BoonLevelRow> build_boon_levels(std::string_view heroes_vdata) {
  std::optional<std::string_view> base = kv3_subsection(heroes_vdata, "hero_base");
  std::optional<std::string_view> level_info = base ? kv3_block_after(*base, "m_mapLevelInfo") : std::nullopt;
  if (!level_info) return default_boon_levels();
  std::vector<LevelInfoEntry> levels;
  for (uint32_t level = 1; level <= kHeroInfoMaxBoonLevel; ++level) {
    bool abandon = false;
    std::optional<LevelInfoEntry> e = level_entry(*level_info, level, abandon);
    if (abandon) return default_boon_levels();
    if (e) levels.push_back(*e);
  }
  if (levels.size() < kMinBoonLevels) return default_boon_levels();
  std::vector<BoonLevelRow> rows;
  rows.reserve(levels.size());
  BoonLevelRow totals;
  for (const LevelInfoEntry& e : levels) {
    BoonLevelRow r;
    // The sum is made in 64 bits because required_gold can already be the 32-bit maximum, where
    // adding 600 would wrap. A required gold of 900 gives a total of 1500.
    r.souls_total = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{e.required_gold} + 600, UINT32_MAX));
    // The first row and a row whose total falls get 0, since the unsigned subtraction would wrap
    // to a huge number. Totals of 600 and then 1500 give deltas of 0 and 900.
    r.souls_delta = rows.empty() || r.souls_total < rows.back().souls_total ? 0 : r.souls_total - rows.back().souls_total;
    r.grants_boon = e.standard_upgrade;
    r.unlocks_ability = e.ability_unlock;
    r.grants_ability_point = e.ability_point;
    // A true flag adds 1. The running totals are raised before they are copied, so a row's totals
    // include what that level itself grants.
    totals.boons_total += r.grants_boon;
    totals.unlocks_total += r.unlocks_ability;
    totals.points_total += r.grants_ability_point;
    r.boons_total = totals.boons_total;
    r.unlocks_total = totals.unlocks_total;
    r.points_total = totals.points_total;
    rows.push_back(r);
  }
  return rows;
}

// The result points into `heroes`, so the map must outlive it and keep those entries.
std::vector<const HeroAsset*> collect_new_catalog_heroes(const std::map<uint32_t, HeroAsset>& heroes,
                                                         const std::set<std::string, std::less<>>& known) {
  std::vector<const HeroAsset*> out;
  for (const auto& [id, h] : heroes)
    if (h.player_selectable && !h.disabled && !known.contains(h.class_name)) out.push_back(&h);
  // std::string compares its bytes as unsigned values.
  std::stable_sort(out.begin(), out.end(), [](const HeroAsset* a, const HeroAsset* b) { return a->name < b->name; });
  return out;
}

HeroInfoTables build_hero_info_tables(std::string_view heroes, std::string_view abilities,
                                      const std::map<uint32_t, HeroAsset>& catalog) {
  HeroInfoTables out;
  out.boon_levels = build_boon_levels(heroes);
  out.heroes = new_hero_info_table();
  for (HeroInfoEntry& row : out.heroes) {
    if (row.key.ends_with("_transformed")) continue;
    std::optional<std::string_view> hero = kv3_subsection(heroes, row.class_name);
    if (!hero) continue;
    std::optional<std::string_view> weapon = weapon_block(*hero, abilities, row.is_alt ? kSecondarySlot : kPrimarySlot);
    if (!weapon) continue;
    // The old stats serve as fallbacks while the new set is built separately; they are overwritten
    // only when the call has returned.
    row.stats = parse_hero_stats(*hero, *weapon, row.is_alt, &row.stats);
    row.from_game = true;
  }

  // Built-in rows that kept their old values count as known too, so their heroes are not added a
  // second time from the catalog.
  std::set<std::string, std::less<>> known;
  for (const HeroInfoEntry& row : out.heroes) known.insert(row.class_name);
  for (const HeroAsset* h : collect_new_catalog_heroes(catalog, known)) {
    std::optional<std::string_view> hero = kv3_subsection(heroes, h->class_name);
    if (!hero) continue;
    std::optional<std::string_view> primary = weapon_block(*hero, abilities, kPrimarySlot);
    // The primary weapon is required for a new hero. The secondary is optional, and its presence
    // decides both has_alt and whether a second row is made.
    if (!primary) continue;
    std::optional<std::string_view> secondary = weapon_block(*hero, abilities, kSecondarySlot);
    HeroInfoEntry row;
    row.key = h->class_name;
    row.class_name = h->class_name;
    row.name = h->name;
    row.hero_id = h->id;
    row.has_alt = secondary.has_value();
    // With no earlier row to consult, absent weapon keys take the parser's constants and the fire
    // rate is Missing.
    row.stats = parse_hero_stats(*hero, *primary, false, nullptr);
    row.from_game = true;
    // The primary row goes in before its alternate, so the two stay adjacent, and the alternate's
    // base_key repeats this row's key.
    out.heroes.push_back(std::move(row));
    if (!secondary) continue;
    HeroInfoEntry alt;
    alt.key = h->class_name + "_alt";
    alt.class_name = h->class_name;
    alt.name = h->name + " (Alt-fire)";
    alt.base_key = h->class_name;
    alt.hero_id = h->id;
    alt.is_alt = true;
    alt.stats = parse_hero_stats(*hero, *secondary, true, nullptr);
    alt.from_game = true;
    out.heroes.push_back(std::move(alt));
  }
  return out;
}

// The settings, the tool and the archive are checked before the steps that may block on a tool
// run, so a wrong path is reported by name instead of as a failed extraction.
HeroInfoResult extract_hero_info_task(const HeroInfoRequest& request, const GameAssetAccess& access) {
  auto stop = [](AssetFailureCause cause, std::string text) {
    return std::unexpected(AssetFailure{cause, std::move(text)});
  };
  if (!request.deadlock_dir) return stop(AssetFailureCause::NoGameFolder, "No Deadlock folder is set");
  if (!request.s2v_cli_path) return stop(AssetFailureCause::ToolNotInstalled, "No Source2Viewer-CLI is set or installed");
  if (!is_regular(*request.s2v_cli_path))
    return stop(AssetFailureCause::ToolMissing, "Source2Viewer-CLI is not at " + request.s2v_cli_path->string());
  const fs::path archive = access.game_archive(*request.deadlock_dir);
  if (!is_regular(archive)) return stop(AssetFailureCause::NoGameFolder, "No game files at " + archive.string());
  const fs::path cache = access.cache_dir(request.data_dir);
  const fs::path heroes_file = cache / "scripts" / "heroes.vdata";
  const fs::path abilities_file = cache / "scripts" / "abilities.vdata";
  std::optional<std::string> heroes;
  if (access.shared_hero_definitions)
    heroes = access.shared_hero_definitions(*request.s2v_cli_path, *request.deadlock_dir, request.data_dir);

  // What is still to be had, with its archive entry: the copies missing or of another build.
  struct Wanted {
    const char* entry;
    // Points at one of the two path locals above, which outlive the list.
    const fs::path* file;
  };
  std::vector<Wanted> wanted;
  if (!heroes) wanted.push_back({kHeroInfoArchiveEntries[0], &heroes_file});
  wanted.push_back({kHeroInfoArchiveEntries[1], &abilities_file});
  // With shared hero definitions and a current ability copy the list ends up empty, and no
  // extraction is run here.
  std::erase_if(wanted, [&](const Wanted& w) {
    return is_regular(*w.file) && access.cached_current(*request.deadlock_dir, *w.file);
  });
  if (!wanted.empty()) {
    std::vector<std::string> entries;
    for (const Wanted& w : wanted) entries.emplace_back(w.entry);
    // One run extracts whatever is left in the list. A failure returns before the marking below,
    // so files from a failed run are not recorded as belonging to the current build.
    if (auto done = access.extract(*request.s2v_cli_path, archive, cache, entries); !done)
      return std::unexpected(std::move(done.error()));
    for (const Wanted& w : wanted) access.mark_current(*request.deadlock_dir, *w.file);
  }
  // Shared definitions take precedence; the cached hero file is read only when none were given.
  if (!heroes) heroes = read_definitions(heroes_file);
  if (!heroes) return stop(AssetFailureCause::DamagedFile, "Unreadable hero definitions: " + heroes_file.string());
  std::optional<std::string> abilities = read_definitions(abilities_file);
  if (!abilities)
    return stop(AssetFailureCause::DamagedFile, "Unreadable ability definitions: " + abilities_file.string());
  return build_hero_info_tables(*heroes, *abilities, request.heroes);
}

}  // namespace vv
