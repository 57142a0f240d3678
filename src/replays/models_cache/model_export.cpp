/*
 * Picks the archive model for a kind and drives the external tool that turns it into a glTF
 * binary. A job creates the source folder, settles on one or more archive paths and hands them to
 * export_model_gltf, which builds the arguments for run_s2v_export. That function lets the tool
 * write to a temporary name and renames the result over the old model after a good run, so a
 * failed run leaves the old model in place. The jobs answer an error when the folder cannot be
 * made and false when nothing was exported.
 */
#include "src/replays/models_cache/model_export.h"

#include <fmt/format.h>

#include <array>
#include <system_error>

#include "src/core/atomic_file.h"
#include "src/core/io_error.h"
#include "src/core/text.h"
#include "src/platform/spawn.h"
#include "src/replays/models_cache/game_pak.h"
#include "src/replays/vpk_assets/game_build.h"
#include "src/replays/vpk_assets/asset_cache.h"
#include "src/replays/vpk_assets/s2v_version.h"

namespace vv {
namespace fs = std::filesystem;

namespace {

using Paths = std::span<const std::string_view>;

// One kind's search data. The counts mark the used slots, because an unused slot is an empty
// string and an empty keyword would match the first entry that passes the other tests.
struct NpcExportRow {
  std::array<std::string_view, 2> candidates;
  size_t candidate_count;
  std::array<std::string_view, 2> keywords;
  size_t keyword_count;
};

// Indexed by the value of NpcModelKind, so the rows must keep the enumeration's order. Too many
// rows do not compile, but a missing last row would be filled with zeros and its kind would have
// no candidates. Keywords must be lower case, since npc_keyword_entry lowers the archive entry and
// not the keyword.
constexpr std::array<NpcExportRow, kNpcModelKindCount> kNpcExports{{
    {{"models/npc_units/troopers/amber_trooper_01/amber_trooper_01.vmdl_c", "models/npc/trooper/trooper.vmdl_c"}, 2,
     {"amber_trooper", "trooper_amber"}, 2},
    {{"models/npc_units/troopers/sapphire_trooper_01/sapphire_trooper_01.vmdl_c", "models/npc/trooper/trooper.vmdl_c"},
     2, {"sapphire_trooper", "trooper_sapphire"}, 2},
    {{"models/npc_units/troopers/amber_medic_01/amber_medic_01.vmdl_c",
      "models/npc_units/troopers/amber_trooper_01/amber_trooper_01.vmdl_c"},
     2, {"amber_medic", "medic_amber"}, 2},
    {{"models/npc_units/troopers/sapphire_medic_01/sapphire_medic_01.vmdl_c",
      "models/npc_units/troopers/sapphire_trooper_01/sapphire_trooper_01.vmdl_c"},
     2, {"sapphire_medic", "medic_sapphire"}, 2},
    {{"models/npc/boss_tier_01_brazier_guardian/boss_tier_01_brazier_guardian.vmdl_c"}, 1,
     {"brazier_guardian", "boss_tier_01"}, 2},
    {{"models/npc/boss_tier_02_sun_walker_v2/boss_tier_02_sun_walker.vmdl_c",
      "models/npc/boss_tier_02_sun_walker/boss_tier_02_sun_walker.vmdl_c"},
     2, {"sun_walker", "boss_tier_02"}, 2},
    {{"models/npc/neutral_drain_creature/neutral_drain_creature.vmdl_c"}, 1, {"neutral_drain", "neutral_"}, 2},
    {{"models/npc/midboss/midboss.vmdl_c"}, 1, {"midboss.vmdl_c", "mid_boss"}, 2},
    {{"models/npc/shrine_amber/shrine_amber.vmdl_c", "models/npc/shrine/shrine.vmdl_c"}, 2,
     {"shrine_amber", "shrine"}, 2},
    {{"models/npc/shrine_sapphire/shrine_sapphire.vmdl_c", "models/npc/shrine/shrine.vmdl_c"}, 2,
     {"shrine_sapphire", "shrine"}, 2},
    {{"models/npc/patron/effigy_amber/effigy_amber_model.vmdl_c"}, 1, {"effigy_amber_model", "effigy_amber"}, 2},
    {{"models/npc/patron/effigy_sapphire/effigy_sapphire_model.vmdl_c"}, 1,
     {"effigy_sapphire_model", "effigy_sapphire"}, 2},
    {{"models/props_endgame/t3_watcher/t3_watcher_amber.vmdl_c",
      "models/npc/boss_tier_01_brazier_guardian/boss_tier_01_brazier_guardian.vmdl_c"},
     2, {"t3_watcher_amber", "brazier_guardian"}, 2},
    {{"models/props_endgame/t3_watcher/t3_watcher_sapphire.vmdl_c",
      "models/npc/boss_tier_01_brazier_guardian/boss_tier_01_brazier_guardian.vmdl_c"},
     2, {"t3_watcher_sapphire", "brazier_guardian"}, 2},
    {{"models/props_gameplay/sinners_sacrifice_vault/sinners_sacrifice.vmdl_c"}, 1, {"sinners_sacrifice"}, 1},
    {{"models/npc/patron/core_amber/core_amber.vmdl_c"}, 1, {"core_amber"}, 1},
    {{"models/npc/patron/core_sapphire/core_sapphire.vmdl_c"}, 1, {"core_sapphire"}, 1},
}};

// Indexed by NeutralModelKind; kind 0 has none.
constexpr std::array<std::string_view, kNeutralModelKindCount> kNeutralExports{
    "",
    "models/npc_units/neutral_underhand_01/neutral_underhand_01.vmdl_c",
    "models/npc_units/neutral_library_bookmoth/neutral_library_bookmoth.vmdl_c",
    "models/npc_units/neutral_library_watcher_01/neutral_library_watcher_01.vmdl_c",
    "models/npc_units/neutral_ct_lanterns/neutral_ct_lantern.vmdl_c",
    "models/npc_units/neutral_ct_lanterns/neutral_ct_lantern_elite.vmdl_c",
    "models/npc_units/neutral_theatre_puppeteer_01/neutral_theatre_puppeteer_01.vmdl_c",
    "models/npc_units/neutral_theatre_puppeteer_02/neutral_theatre_puppeteer_02.vmdl_c",
    "models/npc_units/neutral_theatre_puppeteer_03/neutral_theatre_puppeteer_03.vmdl_c",
    "models/npc_units/neutral_mushroom_small_01/neutral_mushroom_small_01.vmdl_c",
    "models/npc_units/neutral_mushroom_large_01/neutral_mushroom_large_01.vmdl_c",
    "models/npc_units/neutral_plant_small_01/neutral_plant_small_01.vmdl_c",
    "models/npc_units/neutral_plant_large_01/neutral_plant_large_01.vmdl_c",
    "models/npc_units/neutral_specimens/neutral_specimen_01.vmdl_c",
    "models/npc_units/neutral_barrel_mimic_01/neutral_barrel_mimic_01.vmdl_c",
    "models/npc_units/neutral_barrel_mimic_02/neutral_barrel_mimic_02.vmdl_c",
    "models/npc_units/neutral_street_trash_01/neutral_street_trash_01.vmdl_c",
    "models/npc/neutral_drain_creature/neutral_drain_creature.vmdl_c",
    "models/npc/neutral_drain_creature/neutral_drain_creature_large.vmdl_c",
    "models/npc_units/neutral_dock_creature_01/neutral_dock_creature_01.vmdl_c",
    "models/npc_units/neutral_park_watcher_01/neutral_park_watcher_01.vmdl_c",
    "models/npc_units/neutral_pigeon_cerberus/neutral_pigeon_cerberus.vmdl_c",
    "models/props_gameplay/cockroach/cockroach.vmdl_c",
    "models/heroes_wip/ratking/ratking_minion.vmdl_c",
    "models/heroes_staging/grey_talon/grey_talon_owl.vmdl_c",
    "models/abilities/nano_catform_model.vmdl_c",
    "models/abilities/rabbit/rabbit.vmdl_c",
};

// The candidates of all world prop kinds in one flat list, cut up by kWorldPropRows. Its starts
// and lengths must follow an insertion here: a new path at index 1 makes the first length 3 and
// moves the later starts from 2, 4 and 5 to 3, 5 and 6.
constexpr std::string_view kWorldPropExports[] = {
    "models/items/item_crate.vmdl_c",
    "models/props_gameplay/wooden_crate_01.vmdl_c",
    "models/items/item_crate_tough_2.vmdl_c",
    "models/items/item_crate_tough.vmdl_c",
    "models/props_gameplay/item_container_breakable/item_container.vmdl_c",
    "models/props_gameplay/powerup_cursed_apple/powerup_cursed_apple_rigged.vmdl_c",
    "models/props_gameplay/powerup_cursed_apple/powerup_cursed_apple.vmdl_c",
    "models/abilities/bat.vmdl_c",
};
// First row and row length of each WorldPropModelKind in kWorldPropExports.
constexpr std::array<std::pair<size_t, size_t>, kWorldPropModelKindCount> kWorldPropRows{{{0, 2}, {2, 2}, {4, 1}, {5, 3}}};

// A folder that already exists is no error, so a repeated export passes. The family serves the
// error text alone.
Status create_src_dir(const fs::path& dir, std::string_view family) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(fmt::format("Failed creating {} src dir: {}", family, io_error_to_string(ec)));
  return {};
}

// The paths to try: each candidate as the archive spells it when the archive has it; all
// candidates as written when it has none of them (or there is no entry list).
std::vector<std::string> present_or_all(const GamePak* pak, std::span<const std::string_view> candidates) {
  // Holds copies, so the result stays valid after the archive's entry list is released.
  std::vector<std::string> out;
  // Keeps the order of preference and drops absent paths, which saves a run of the tool for each.
  // With three candidates of which the archive has the third, the result is that one path.
  if (pak)
    for (std::string_view c : candidates)
      if (auto entry = find_pak_entry(*pak, c)) out.emplace_back(*entry);
  // Also reached without an archive. The tool then decides whether a path exists. An empty
  // candidate list stays empty.
  if (out.empty()) out.assign(candidates.begin(), candidates.end());
  return out;
}

// Each path is a full run of the tool with its own time limit of 600 seconds, so three failing
// paths can take about half an hour. They share one output, and a failed try does not touch it, so
// the next one starts from the same state.
bool export_first(const ModelExportPaths& p, const std::vector<std::string>& paths) {
  for (const std::string& model : paths)
    if (export_model_gltf(p.game_dir, p.s2v_exe, p.src_dir, p.source_model, model)) return true;
  return false;
}

// The first entry under models/npc ending ".vmdl_c" (ASCII case ignored) that holds `keyword`.
std::optional<std::string_view> npc_keyword_entry(const GamePak& pak, std::string_view keyword) {
  // The returned view points into pak.entries, so the caller must copy it before letting go of the
  // archive.
  for (const std::string& entry : pak.entries) {
    // 10 is the length of "models/npc". The prefix has no closing slash, so entries under
    // "models/npc_units/" pass as well. The path check is repeated here because the result is
    // later handed to the tool.
    if (entry.size() < 10 || !starts_with_ignore_ascii_case(entry, "models/npc") ||
        !ends_with_ignore_ascii_case(entry, ".vmdl_c") || !vpk_entry_path_allowed(entry))
      continue;
    if (ascii_lower(entry).find(keyword) != std::string::npos) return entry;
  }
  return std::nullopt;
}

}  // namespace

// Prepares one export without animations and stamps the result. A false answer covers both a
// refused start and a failed run.
bool export_model_gltf(const fs::path& game_dir, const fs::path& s2v_exe, const fs::path& working_dir,
                       const fs::path& output, std::string_view model_path) {
  // Paths are made absolute because the tool runs in working_dir, where a relative path would
  // point somewhere else.
  std::error_code ec;
  const fs::path citadel = fs::absolute(game_dir, ec) / "game" / "citadel";
  const fs::path pak = citadel / "pak01_dir.vpk";
  (void)fs::status(pak, ec);
  // The error code now holds the outcome of the status call, which has overwritten that of the
  // earlier one.
  if (ec || !vpk_entry_path_allowed(model_path)) return false;
  const fs::path out = fs::absolute(output, ec);
  if (ec) return false;
  // Both the arguments and run_s2v_export derive the temporary name from the same absolute path.
  // If they differed, the finished file would not be found and the run would count as failed.
  const bool exported = run_s2v_export(s2v_exe, working_dir,
                                       s2v_export_args(citadel, model_path, std::nullopt, export_temp_path(out)), out,
                                       kModelExportTimeLimit, kModelExportMaxOutputBytes)
                            .exported;
  // The model keeps the game build it was exported from.
  if (exported) (void)stamp_cache_file(out, game_archive_build(game_dir));
  // A stamp that could not be written does not change the answer, since the model itself is in
  // place.
  return exported;
}

// Turns "model.glb" into "model.exporting.glb". Staying in the same folder keeps the later rename
// within one directory, and the fixed name lets the next run find and remove what an interrupted
// one left.
fs::path export_temp_path(const fs::path& output) {
  fs::path temp = output;
  temp.replace_filename(output.stem().string() + ".exporting" + output.extension().string());
  return temp;
}

S2vExportRun run_s2v_export(const fs::path& s2v_exe, const fs::path& working_dir, const std::vector<std::string>& args,
                            const fs::path& output, std::chrono::milliseconds time_limit, size_t max_output_bytes) {
  // Comes before the cleanup, so a refused tool leaves the files as they are.
  if (auto usable = s2v_tool_usable(s2v_exe); !usable) return {fail(std::move(usable.error())), false, true};
  // The tool writes beside the model; the model is replaced only by a finished export.
  const fs::path temp = export_temp_path(output);
  // A leftover file would pass the check after the run and be taken for a new model, even if the
  // tool had written nothing.
  remove_export_output(temp);
  platform::SpawnOptions options;
  options.search_path = false;
  options.working_dir = working_dir;
  options.time_limit = time_limit;
  options.max_output_bytes = max_output_bytes;
  // The refused flag keeps its default of false, because the tool has passed the check by now.
  S2vExportRun out{platform::run_process(s2v_exe, args, options), false};
  // The result must be tested before its fields are read. An exit code of 0 does not suffice: a
  // run that leaves no file counts as failed.
  out.exported = out.run && !out.run->timed_out && out.run->exit_code == 0 && is_plain_regular_file(temp);
  if (out.exported) {
    std::error_code ec;
    fs::rename(temp, output, ec);
    // After a failed rename the run still reads as a success while exported is false, so callers
    // must look at exported to know whether the model was replaced.
    out.exported = !ec;
  }
  // Reached after a failed run and after a failed rename, so neither leaves a temporary file for
  // later.
  if (!out.exported) remove_export_output(temp);
  return out;
}

void remove_export_output(const fs::path& path) {
  std::error_code ec;
  // Asks about the link itself and not its target, so a link to a folder is removed as a link and
  // the folder stays.
  const auto type = fs::symlink_status(path, ec).type();
  // Folders need this test because fs::remove would delete an empty one.
  if (ec || type == fs::file_type::not_found || type == fs::file_type::directory) return;
  fs::remove(path, ec);
}

// Each element reaches the tool as one argument, so paths with spaces need no quoting.
std::vector<std::string> s2v_export_args(const fs::path& citadel, std::string_view model_path,
                                         std::optional<std::string_view> animation_list, const fs::path& output) {
  std::vector<std::string> args = {"-i",
                                   (citadel / "pak01_dir.vpk").string(),
                                   "--game",
                                   (citadel / "gameinfo.gi").string(),
                                   "-f",
                                   std::string(model_path),
                                   "-d",
                                   "--gltf_export_format",
                                   "glb",
                                   "--gltf_export_materials",
                                   "--gltf_textures_adapt"};
  if (animation_list) {
    // Without it the export carries no skeleton animation, and the list alone is refused.
    args.emplace_back("--gltf_export_animations");
    args.emplace_back("--gltf_animation_list");
    args.emplace_back(*animation_list);
  }
  // The caller passes the temporary name here and not the final one, as run_s2v_export looks for
  // the file there.
  args.insert(args.end(), {"-o", output.string()});
  return args;
}

// The span points into the constant table and stays valid for the whole run of the program. A
// value past the table gives an empty span, which npc_extract_job answers with false.
std::span<const std::string_view> npc_export_candidates(NpcModelKind kind) {
  const auto k = static_cast<size_t>(kind);
  if (k >= kNpcExports.size()) return {};
  return Paths(kNpcExports[k].candidates).first(kNpcExports[k].candidate_count);
}

std::span<const std::string_view> npc_export_keywords(NpcModelKind kind) {
  const auto k = static_cast<size_t>(kind);
  if (k >= kNpcExports.size()) return {};
  return Paths(kNpcExports[k].keywords).first(kNpcExports[k].keyword_count);
}

std::string_view neutral_export_path(NeutralModelKind kind) {
  const auto k = static_cast<size_t>(kind);
  return k < kNeutralExports.size() ? kNeutralExports[k] : std::string_view{};
}

// Kind 3 has the row {5, 3} and so gets the two cursed apple models followed by the bat.
std::span<const std::string_view> world_prop_export_candidates(WorldPropModelKind kind) {
  const auto k = static_cast<size_t>(kind);
  if (k >= kWorldPropRows.size()) return {};
  return Paths(kWorldPropExports).subspan(kWorldPropRows[k].first, kWorldPropRows[k].second);
}

// Settles on one path before starting the tool. If that export fails, no other candidate is tried.
Result<bool> npc_extract_job(ModelExportPaths p, NpcModelKind kind) {
  // Must come first, because the folder is the tool's working directory.
  if (auto ok = create_src_dir(p.src_dir, "npc"); !ok) return fail(ok.error());
  const auto candidates = npc_export_candidates(kind);
  if (candidates.empty()) return false;
  std::string chosen(candidates.front());
  // The archive pointer lives until the end of this block, and chosen takes its copy inside it, so
  // the view in found does not outlive the entries.
  if (const auto pak = shared_game_pak(p.game_dir); pak && !pak->entries.empty()) {
    std::optional<std::string_view> found;
    for (std::string_view c : candidates)
      if ((found = find_pak_entry(*pak, c))) break;
    // A candidate hit skips the keywords. For the row with "sun_walker" and "boss_tier_02", an
    // entry holding the first wins over an earlier entry that holds just the second.
    for (std::string_view keyword : npc_export_keywords(kind)) {
      if (found) break;
      found = npc_keyword_entry(*pak, keyword);
    }
    if (found) chosen = *found;
  }
  return export_model_gltf(p.game_dir, p.s2v_exe, p.src_dir, p.source_model, chosen);
}

// Without an archive, or with the path absent from it, the table's spelling is still tried.
Result<bool> neutral_extract_job(ModelExportPaths p, NeutralModelKind kind) {
  if (auto ok = create_src_dir(p.src_dir, "neutral"); !ok) return fail(ok.error());
  const std::string_view path = neutral_export_path(kind);
  if (path.empty()) return false;
  std::string chosen(path);
  if (const auto pak = shared_game_pak(p.game_dir))
    if (auto entry = find_pak_entry(*pak, path)) chosen = *entry;
  return export_model_gltf(p.game_dir, p.s2v_exe, p.src_dir, p.source_model, chosen);
}

Result<bool> world_prop_extract_job(ModelExportPaths p, WorldPropModelKind kind) {
  if (auto ok = create_src_dir(p.src_dir, "world prop"); !ok) return fail(ok.error());
  const auto pak = shared_game_pak(p.game_dir);
  // A kind outside the table has no candidates, so the loop does not run and the answer is false.
  return export_first(p, present_or_all(pak.get(), world_prop_export_candidates(kind)));
}

Result<bool> model_export_job(ModelExportPaths p, std::vector<std::string> candidates) {
  if (auto ok = create_src_dir(p.src_dir, "model"); !ok) return fail(ok.error());
  if (candidates.empty()) return false;
  const auto pak = shared_game_pak(p.game_dir);
  // The views point into candidates, which therefore must stay unchanged until the exports are
  // done.
  const std::vector<std::string_view> views(candidates.begin(), candidates.end());
  // Returning here keeps an earlier marker together with the earlier model, as neither is replaced
  // after a failure.
  if (!export_first(p, present_or_all(pak.get(), views))) return false;
  (void)write_file_atomic(p.src_dir / kSourceMarkerFile, std::string_view(candidates.front()));
  return true;
}

}  // namespace vv
