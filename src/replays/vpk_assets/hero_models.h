#pragma once
// Where a hero's model lives in the game archive, from the game's own files (the community
// data publishes no model address for most heroes):
//   1. "m_strModelName" of the hero's block in the decompiled scripts/heroes.vdata;
//   2. else an entry under models/heroes* ending ".vmdl_c" named after the class ("hero_inferno"
//      looks for ".../inferno.vmdl_c", then for a file starting "inferno" in a folder "inferno"
//      or "inferno_*").
// The decompiled hero data is kept in {data}/cache/hero_models/scripts/heroes.vdata, a folder of
// its own (the Info tab and the asset index read this copy), and made again when it is missing,
// damaged or of another game build; one extraction runs at a time. An extraction that fails is
// kept as failed for the run, the tool and that game build: the next callers get none without
// running the tool, until forget_hero_vdata_failure (Try again, Rebuild 3D data).
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "src/core/result.h"

namespace vv {

inline constexpr std::string_view kHeroVdataEntry = "scripts/heroes.vdata_c";

// {data}/cache/hero_models.
std::filesystem::path hero_models_cache_dir(const std::filesystem::path& data_dir);

// The model of `class_name`'s block: the value with a "resource_name:" prefix and its quotes
// dropped, "\" as "/", ".vmdl" completed to ".vmdl_c"; none without one.
std::optional<std::string> hero_vdata_model_path(std::string_view heroes_vdata, std::string_view class_name);

// Rule 2 above over the archive's entries (ASCII case ignored); the entry as stored.
std::optional<std::string> hero_model_entry_by_class(std::span<const std::string> entries, std::string_view class_name);

// The decompiled hero data of the game's pak01_dir.vpk (blocking; the tool runs when the copy is
// missing, damaged or of another game build, game_build.h, and no failed extraction is kept for
// the same data folder, tool, game folder and build); none when it cannot be had. The copy is
// read once a call and checked against its stamp from those bytes.
std::optional<std::string> game_hero_vdata(const std::filesystem::path& data_dir, const std::filesystem::path& s2v_cli,
                                           const std::filesystem::path& deadlock_dir);
// The same with why there is none: "No game files at {pak}", the extraction's error (the one kept
// when no run was made), "Failed reading {copy}: {}", "The hero data at {copy} is not UTF-8 text".
Result<std::string> game_hero_vdata_or_error(const std::filesystem::path& data_dir,
                                             const std::filesystem::path& s2v_cli,
                                             const std::filesystem::path& deadlock_dir);

// The kept failure goes: the next call runs the tool again. Never waits for a running extraction.
void forget_hero_vdata_failure();

}  // namespace vv
