// The preset table as the stages use it, and the checks a preset from a command must pass.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "src/studio/stage_export.h"
#include "src/studio/stage_presets.h"

namespace vv {
namespace {

// Pins rows by position, so reordering the table breaks this test even when no row has changed.
TEST(StagePresets, FourteenRowsWithTheHideoutLoungeAsDefault) {
  const auto& table = stage_presets();
  ASSERT_EQ(table.size(), 14u);
  const StagePreset& d = default_stage_preset();
  // Compares addresses: the default is the table's own row, not a copy.
  EXPECT_EQ(&d, &table[8]);
  // The key joins id, centre with one decimal, yaw after y and radius after r, so a change to any
  // of them gives another key.
  EXPECT_EQ(stage_key(d.id, d.center, d.yaw_deg, d.radius), "hideout_main_lounge_-156.1_-8.9_294.6_y0_r28");
  EXPECT_EQ(d.skybox, "materials/skybox/sky_dl_hideout_sunset_clouds_01_exr_6e1e34e1.vtex_c");
  EXPECT_TRUE(d.auto_floor);
  // U+2014 and U+00B0 as UTF-8.
  EXPECT_EQ(table[8].title, "Hideout \xE2\x80\x94 Grand Main Lounge");
  EXPECT_EQ(table[12].title, "Sky Only \xE2\x80\x94 Midtown Dusk (360\xC2\xB0 HDRI)");
  EXPECT_EQ(table[12].map, "");
  EXPECT_EQ(stage_key(table[6].id, table[6].center, table[6].yaw_deg, table[6].radius),
            "midtown_north_bridge_67.7_24.2_-91.3_y-45_r48");
  // The built-in rows must pass the same checks as a preset from a command.
  for (const StagePreset& p : table) EXPECT_TRUE(validate_stage_preset(p)) << p.id;
  EXPECT_EQ(find_stage_preset("sky_sunset"), &table[13]);
  EXPECT_EQ(find_stage_preset("nope"), nullptr);
}

// Each case spoils one field of a valid preset, so the refusal can come from that field alone.
TEST(StagePresets, APresetThatWouldEscapeItsFoldersOrBreakTheCropIsRefused) {
  // NaN compares false with everything, so a plain range test such as radius > limit would let it
  // through.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* field;
    std::function<void(StagePreset&)> change;
  } cases[] = {
      {"id", [](StagePreset& p) { p.id = "../x"; }},
      {"id", [](StagePreset& p) { p.id = ""; }},
      {"id", [](StagePreset& p) { p.id = std::string(65, 'a'); }},
      {"map", [](StagePreset& p) { p.map = "dl/hideout"; }},
      {"map", [](StagePreset& p) { p.map = "DL_HIDEOUT"; }},
      {"skybox", [](StagePreset& p) { p.skybox = "materials/../../x.vtex_c"; }},
      {"skybox", [](StagePreset& p) { p.skybox = "materials/skybox/sky.png"; }},
      {"skybox", [](StagePreset& p) { p.skybox = "-o/x.vtex_c"; }},
      {"center", [nan](StagePreset& p) { p.center[1] = nan; }},
      {"yaw_deg", [](StagePreset& p) { p.yaw_deg = std::numeric_limits<float>::infinity(); }},
      {"radius", [](StagePreset& p) { p.radius = 0.0f; }},
      {"radius", [](StagePreset& p) { p.radius = 10000.5f; }},
      {"radius", [nan](StagePreset& p) { p.radius = nan; }},
  };
  for (const Case& c : cases) {
    // A fresh copy each round keeps one case's damage out of the next.
    StagePreset p = default_stage_preset();
    c.change(p);
    auto v = validate_stage_preset(p);
    ASSERT_FALSE(v) << c.field;
    EXPECT_EQ(v.error(), std::string("Invalid stage preset: ") + c.field);
  }
  StagePreset p = default_stage_preset();
  p.map.clear();
  p.skybox.reset();
  // The limit itself is allowed: 10000 passes here, while 10000.5 is refused above.
  p.radius = 10000.0f;
  EXPECT_TRUE(validate_stage_preset(p)) << "an empty map, no sky and the largest radius pass";
}

}  // namespace
}  // namespace vv
