/*
 * Supplies the fixed set of stages and the check for presets that come from elsewhere. The table
 * is built on first use and never changed, and the default and the lookup by id both hand out
 * references into it, so callers own nothing and must not free it. Validation stands apart: the
 * lookups do not run it, so code that fills a preset itself has to call it before using the
 * fields.
 */
#include "src/studio/stage_presets.h"

#include <string_view>

namespace vv {
namespace {

// Each path ends in ".vtex_c", which validate_stage_preset and prepare_stage_sky both require.
constexpr const char* kDusk = "materials/skybox/dl_midtown_dusk_03_exr_903c7234.vtex_c";
constexpr const char* kSunset = "materials/skybox/new_york_sunset_exr_539e4f04.vtex_c";
constexpr const char* kHalloween = "materials/skybox/dl_midtown_halloween_01_exr_527321cd.vtex_c";
constexpr const char* kHideoutSky = "materials/skybox/sky_dl_hideout_sunset_clouds_01_exr_6e1e34e1.vtex_c";

// The fields are filled by position, so the order here must follow StagePreset; yaw and radius are
// neighbouring floats and would swap without a compile error.
StagePreset row(const char* id, const char* title, const char* map, const char* sky, std::array<float, 3> center,
                float yaw, float radius, bool auto_floor) {
  return StagePreset{id, title, map, std::string(sky), center, yaw, radius, auto_floor};
}

std::vector<StagePreset> build_table() {
  // Row order matters because default_stage_preset picks by index. The sky-only rows have an empty
  // map but still a radius of 20, since validation refuses 0.
  return {
      row("midtown_crossroads", "Midtown \u2014 Central Crossroads", "dl_midtown", kDusk, {10.4f, 10.3f, 73.6f}, 0, 45, true),
      row("midtown_amber_shrine", "Midtown \u2014 Amber Shrine Avenue", "dl_midtown", kDusk, {-211.7f, 22.5f, -24.1f}, 15,
          45, true),
      row("midtown_yellow_arch", "Midtown \u2014 Yellow Lane Archway", "dl_midtown", kSunset, {12.7f, 15.0f, -187.6f}, 90,
          45, true),
      row("midtown_blue_overpass", "Midtown \u2014 Blue Lane Overpass", "dl_midtown", kDusk, {-74.5f, 19.5f, -66.9f}, 45,
          45, true),
      row("midtown_west_blvd", "Midtown \u2014 West Boulevard", "dl_midtown", kSunset, {-37.0f, 8.9f, -213.5f}, 180, 45,
          true),
      row("midtown_east_park", "Midtown \u2014 East Park Promenade", "dl_midtown", kDusk, {46.3f, 9.2f, 216.3f}, 0, 45,
          true),
      row("midtown_north_bridge", "Midtown \u2014 North Bridge Vista", "dl_midtown", kDusk, {67.7f, 24.2f, -91.3f}, -45,
          48, true),
      row("midtown_midboss_tunnel", "Midtown \u2014 Mid Boss Tunnel", "dl_midtown", kHalloween, {0.0f, -8.1f, 34.5f}, 0,
          36, true),
      row("hideout_main_lounge", "Hideout \u2014 Grand Main Lounge", "dl_hideout", kHideoutSky, {-156.1f, -8.9f, 294.6f},
          0, 28, true),
      row("hideout_intro_vista", "Hideout \u2014 Entry Hall Vista", "dl_hideout", kHideoutSky, {-154.5f, -4.3f, 275.6f},
          180, 28, true),
      row("hideout_curiosity_shop", "Hideout \u2014 Curiosity Shop Corner", "dl_hideout", kHideoutSky,
          {-180.3f, -7.3f, 287.6f}, 90, 26, true),
      row("hideout_training_yard", "Hideout \u2014 Sinner's Courtyard", "dl_hideout", kHideoutSky,
          {-195.0f, -8.9f, 304.9f}, -45, 30, true),
      row("sky_dusk", "Sky Only \u2014 Midtown Dusk (360\u00b0 HDRI)", "", kDusk, {0, 0, 0}, 0, 20, false),
      row("sky_sunset", "Sky Only \u2014 NYC Sunset (360\u00b0 HDRI)", "", kSunset, {0, 0, 0}, 0, 20, false),
  };
}

}  // namespace

const std::vector<StagePreset>& stage_presets() {
  static const std::vector<StagePreset> table = build_table();
  return table;
}

// The index counts from zero: eight Midtown rows come first, so 8 is the first hideout row. A row
// inserted above it changes the default.
const StagePreset& default_stage_preset() { return stage_presets()[8]; }

const StagePreset* find_stage_preset(std::string_view id) {
  for (const StagePreset& p : stage_presets())
    if (p.id == id) return &p;
  return nullptr;
}

}  // namespace vv

#include <algorithm>
#include <cmath>

#include "src/replays/vpk_assets/asset_cache.h"

namespace vv {
namespace {

// Admitting no dot, slash or hyphen keeps the text a single path component that cannot begin a
// tool option.
bool is_key_text(std::string_view s, bool may_be_empty) {
  if (s.empty()) return may_be_empty;
  if (s.size() > 64) return false;
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
}

}  // namespace

// Stops at the first bad field, so the error names one field even when several are wrong.
Status validate_stage_preset(const StagePreset& p) {
  auto invalid = [](std::string_view field) { return fail("Invalid stage preset: " + std::string(field)); };
  if (!is_key_text(p.id, false)) return invalid("id");
  if (!is_key_text(p.map, true)) return invalid("map");
  // An absent skybox passes, while one that is present but empty fails the suffix test.
  if (p.skybox && (!p.skybox->ends_with(".vtex_c") || !vpk_entry_path_allowed(*p.skybox))) return invalid("skybox");
  if (!std::all_of(p.center.begin(), p.center.end(), [](float v) { return std::isfinite(v); })) return invalid("center");
  if (!std::isfinite(p.yaw_deg)) return invalid("yaw_deg");
  // The finite test is needed for NaN, which would slip past both comparisons.
  if (!std::isfinite(p.radius) || p.radius <= 0.0f || p.radius > 10000.0f) return invalid("radius");
  return {};
}

}  // namespace vv
