// The shadow map's light matrix and the per-frame choice of stage lights.
#include "src/studio/map_lights.h"

#include <gtest/gtest.h>

#include "src/core/mat4.h"

#include <cmath>

namespace lighting_test {

using namespace vv;
using studio::ExtractedMapLight;

std::array<float, 4> apply(const Mat4& m, const Vec3f& p) {
  std::array<float, 4> out{};
  for (int r = 0; r < 4; ++r) out[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
  return out;
}

TEST(Lighting, ShadowMatrixFrustumUpVectorAndTexelGrid) {
  const float h = 13.5f, L = 32.0f;
  // Straight down from above: the (0, 0, 1) up vector, so +Z maps to +y.
  const Mat4 top = shadow_light_matrix({0, 0, 0}, {0, 1, 0}, h, L);
  const auto z_step = apply(top, {0, 0, 1});
  EXPECT_NEAR(z_step[1], 1.0f / h, 1e-5f);
  EXPECT_NEAR(z_step[0], 0.0f, 1e-5f);
  // Depth: the near plane 0.5 m from the light, the far plane at 2L + 4 = 68 m.
  EXPECT_NEAR(apply(top, {0, L - 0.5f, 0})[2], -1.0f, 1e-4f);
  EXPECT_NEAR(apply(top, {0, L - 68.0f, 0})[2], 1.0f, 1e-4f);
  // A zero key direction falls back to the default one instead of giving NaN.
  for (float v : shadow_light_matrix({0, 0, 0}, {0, 0, 0}, h, L)) EXPECT_TRUE(std::isfinite(v));

  // Moving the centre by a fraction of a texel keeps the world origin on the texel grid.
  const float texel_ndc = 2.0f / 2048.0f, texel = 2.0f * h / 2048.0f;
  const Vec3f key{0.45f, 0.65f, 0.6f};
  for (float shift : {0.0f, 0.3f, 0.7f, 12.3f}) {
    const Vec3f centre{1.0f + shift * texel, 0.96f, -2.0f + 0.5f * shift * texel};
    const Mat4 m = shadow_light_matrix(centre, key, h, L);
    const auto origin = apply(m, {0, 0, 0});
    for (int k = 0; k < 2; ++k) {
      const float cells = origin[k] / texel_ndc;
      EXPECT_NEAR(cells, std::round(cells), 2e-3f) << shift;
    }
    const auto c = apply(m, centre);  // the centre stays within a texel of the middle
    EXPECT_LT(std::fabs(c[0]), texel_ndc) << shift;
    EXPECT_LT(std::fabs(c[1]), texel_ndc) << shift;
  }
}

ExtractedMapLight omni(Vec3f pos, float intensity = 1.0f, float range = 6.0f) {
  ExtractedMapLight l;
  l.kind = "omni";
  l.pos = pos;
  l.color = {1, 1, 1};
  l.intensity = intensity;
  l.range = range;
  return l;
}

TEST(Lighting, MapLightChoiceSpreadsOverTheRoom) {
  const Vec3f eye{0, 1, 0}, forward{0, 0, 1};
  std::vector<ExtractedMapLight> lights;
  lights.push_back(omni({0, 1, 10}, 3.0f));    // the best
  lights.push_back(omni({0.5f, 1, 10}, 2.9f));  // within 0.75 m of it
  for (int i = 0; i < 27; ++i) lights.push_back(omni({-2.0f + (i % 5), 1, 9.0f + i / 5}, 1.0f + 0.01f * i));
  lights.push_back(omni({8, 1, 11}, 0.6f));  // the only one 6.5 m away
  ASSERT_EQ(lights.size(), 30u);
  const auto chosen = choose_map_lights(lights, eye, forward);
  ASSERT_EQ(chosen.size(), kMaxMapLights);
  EXPECT_EQ(chosen[0], lights[0]);
  EXPECT_EQ(chosen[1], lights.back());  // distance wins over a higher score close by
  for (const auto& l : chosen) EXPECT_NE(l.pos, lights[1].pos);
  // The close one is still taken when nothing better is left.
  const auto two = choose_map_lights(std::vector<ExtractedMapLight>{lights[1], lights[0]}, eye, forward);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0], lights[0]);
  EXPECT_EQ(two[1], lights[1]);
}

TEST(Lighting, LightsThatNeverReachTheShader) {
  const Vec3f eye{0, 0, 0}, forward{0, 0, 1};
  ExtractedMapLight behind = omni({0, 0, -10}, 5.0f, 2.0f);  // its sphere lies behind the camera
  ExtractedMapLight spot_away = omni({0, 0, -1}, 5.0f, 5.0f);
  spot_away.dir = {0, 0, -1};
  spot_away.cos_outer = 0.5f;
  ExtractedMapLight spot_forward = spot_away;
  spot_forward.dir = {0, 0, 1};
  ExtractedMapLight point_behind = spot_away;  // a cos_outer of -1 or less is never a spot here
  point_behind.cos_outer = -1.5f;
  ExtractedMapLight broken = omni({0, 0, 5}, NAN);
  EXPECT_FALSE(map_light_score(behind, eye, forward).has_value());
  EXPECT_FALSE(map_light_score(spot_away, eye, forward).has_value());
  EXPECT_GT(map_light_score(spot_forward, eye, forward).value_or(0), 0.0f);
  EXPECT_GT(map_light_score(point_behind, eye, forward).value_or(0), 0.0f);
  const auto chosen =
      choose_map_lights(std::vector<ExtractedMapLight>{behind, spot_away, broken, spot_forward}, eye, forward);
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_EQ(chosen[0], spot_forward);

  // A light in view, at 5 m, with range 6: view 1, reach 6 / 5.75, the colour's luminance 1.
  EXPECT_NEAR(*map_light_score(omni({0, 0, 5}), eye, forward), 6.0f / 5.75f, 1e-5f);
  // Near and behind: the behind factor (r + a) / r x 0.45.
  EXPECT_NEAR(*map_light_score(omni({0, 0, -1}), eye, forward),
              (6.0f / 4.75f) * (0.53f * std::pow(0.0f, 3.0f) + 0.02f) * (5.0f / 6.0f) * 0.45f, 1e-6f);
}

}  // namespace lighting_test
