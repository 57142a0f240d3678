// The lighting block at the settings' edges: a key light straight up, the rim clamp, and what
// map lights do to fog and exposure.
#include <gtest/gtest.h>

#include <array>

#include "src/studio/studio_lighting.h"

namespace vv {
namespace {

namespace studio_lighting_test {

void expect_near3(const LightVec3& got, const LightVec3& want) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 1e-5f) << i;
}

StudioLighting lit(StudioLightParams p, bool lights) {
  return build_studio_lighting(p, 0.8f, 3.0f, {0.0f, 1.0f, 0.0f}, lights);
}

}  // namespace studio_lighting_test

using studio_lighting_test::expect_near3;
using studio_lighting_test::lit;

TEST(StudioLighting, AKeyStraightUpLightsFillFromAboveToo) {
  const StudioLighting l = lit({0.0f, 90.0f, 1.0f, 0}, false);
  expect_near3(l.key_dir, {0.0f, 1.0f, 0.0f});
  expect_near3(l.fill_dir, {0.0f, 1.0f, 0.0f});
  EXPECT_TRUE(l.contact_ao);
  // The room light sits 2.35 m from a point 1.45 m above the target, towards the eye.
  const float dx = l.point_pos[0], dy = l.point_pos[1] - 2.45f, dz = l.point_pos[2];
  EXPECT_NEAR(dx * dx + dy * dy + dz * dz, 2.35f * 2.35f, 1e-4f);
  EXPECT_GT(l.point_pos[2], 0.0f);
}

TEST(StudioLighting, RimIsClampedAndMapLightsLiftExposureAndThinTheFog) {
  expect_near3(lit({40, 32, -1.0f, 0}, false).rim_color, {0.0f, 0.0f, 0.0f});
  expect_near3(lit({40, 32, 10.0f, 0}, false).rim_color, {0.48f * 2.5f, 0.96f * 2.5f, 1.18f * 2.5f});

  struct Case {
    uint8_t preset;
    bool lights;
    float fog, exposure;
  } cases[] = {
      {1, false, 0.007f, 0.82f},   {1, true, 0.0028f, 1.05f}, {2, false, 0.0075f, 0.76f},
      {2, true, 0.0028f, 1.05f},   {0, true, 0.0022f, 1.12f}, {0, false, 0.0022f, 1.12f},
      {200, false, 0.0072f, 0.78f},  // past the table: the last preset
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.preset) << (c.lights ? " with lights" : ""));
    const StudioLighting l = lit({40, 32, 1.3f, c.preset}, c.lights);
    EXPECT_FLOAT_EQ(l.fog_density, c.fog);
    EXPECT_FLOAT_EQ(l.bg_exposure, c.exposure);
  }
  EXPECT_FLOAT_EQ(lit(kHideoutLightParams, true).sky_exposure, 0.72f);
}

}  // namespace
}  // namespace vv
