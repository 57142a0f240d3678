// Clip sampling (loop time, key search, blends) and the node walk behind the world matrices.
#include "src/studio/rig/clip_sampling.h"

#include <gtest/gtest.h>

#include <cmath>

#include "src/gltf/gltf_nodes.h"

namespace clip_sampling_test {

using namespace vv;

HeroClip clip_of(float duration, uint32_t node, HeroChannel channel) {
  HeroClip clip{"c", {}, duration};
  clip.channels[node].push_back(std::move(channel));
  return clip;
}

// Samples `clip` for one node and returns (returned time, x translation, rotation).
struct Sample {
  float t;
  Vec3f translation;
  Vec4f rotation;
};

Sample sample(const HeroClip& clip, float time, size_t nodes = 1) {
  std::vector<Vec3f> t(nodes, Vec3f{-7, -7, -7}), s(nodes, Vec3f{1, 1, 1});
  std::vector<Vec4f> r(nodes, Vec4f{0, 0, 0, 1});
  const float used = sample_clip_pose(clip, time, t, r, s);
  return {used, t[0], r[0]};
}

void expect_quat(const Vec4f& got, const Vec4f& want, const char* what) {
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[k], 1e-5f) << what << " component " << k;
}

TEST(ClipSampling, LoopTimeAndKeys) {
  // x follows the time on a 2 s clip; the inner key at 1 s holds 10.
  const HeroClip ramp = clip_of(2, 0, {HeroChannelPath::Translation, {0, 1, 2}, {{0, 0, 0, 0}, {10, 0, 0, 0}, {12, 0, 0, 0}}});
  struct Case {
    float time, want_t, want_x;
  };
  const Case cases[] = {
      {-0.25f, 1.75f, 11.5f},  // wraps back from the end
      {4.5f, 0.5f, 5.0f},
      {1.0f, 1.0f, 10.0f},     // exactly on the inner key: its value unchanged
      {2.0f, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    const Sample got = sample(ramp, c.time);
    EXPECT_FLOAT_EQ(got.t, c.want_t) << c.time;
    EXPECT_FLOAT_EQ(got.translation[0], c.want_x) << c.time;
  }
  // A clip of no duration samples t = 0 whatever the time.
  EXPECT_EQ(sample(clip_of(0.0005f, 0, ramp.channels.at(0)[0]), 3.7f).t, 0.0f);
  EXPECT_EQ(sample(clip_of(0.0005f, 0, ramp.channels.at(0)[0]), 3.7f).translation[0], 0.0f);
  // A single key holds at every time.
  const HeroClip one = clip_of(2, 0, {HeroChannelPath::Scale, {0.4f}, {{3, 3, 3, 0}}});
  for (float time : {0.0f, 0.3f, 1.9f}) {
    std::vector<Vec3f> t(1), s(1, Vec3f{1, 1, 1});
    std::vector<Vec4f> r(1, Vec4f{0, 0, 0, 1});
    sample_clip_pose(one, time, t, r, s);
    EXPECT_EQ(s[0], (Vec3f{3, 3, 3}));
  }
  // Channels of nodes past the lists, without keys, or with fewer values than keys are passed over.
  HeroClip odd = clip_of(2, 5, {HeroChannelPath::Translation, {0, 1}, {{1, 1, 1, 0}, {2, 2, 2, 0}}});
  odd.channels[0].push_back({HeroChannelPath::Translation, {}, {{1, 1, 1, 0}}});
  odd.channels[0].push_back({HeroChannelPath::Translation, {0, 1, 2}, {{4, 0, 0, 0}}});
  EXPECT_EQ(sample(odd, 0.5f).translation, (Vec3f{4, 0, 0}));  // the one value is used
}

TEST(ClipSampling, RotationBlends) {
  const float h = std::sqrt(0.5f);
  // Keys on opposite hemispheres: the half-way rotation lies on the shorter arc (45 degrees about z).
  const HeroClip flipped = clip_of(1, 0, {HeroChannelPath::Rotation, {0, 1}, {{0, 0, 0, 1}, {0, 0, -h, -h}}});
  expect_quat(sample(flipped, 0.5f).rotation, {0, 0, std::sin(0.3926991f), std::cos(0.3926991f)}, "shorter arc");
  // Nearly equal keys use the normalised linear blend: finite and unit.
  const float tiny = 1e-4f, len = std::sqrt(1 + tiny * tiny);
  const HeroClip close = clip_of(1, 0, {HeroChannelPath::Rotation, {0, 1}, {{0, 0, 0, 1}, {0, 0, tiny / len, 1 / len}}});
  const Vec4f q = sample(close, 0.5f).rotation;
  EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 1.0f, 1e-6f);
  EXPECT_NEAR(q[2], tiny / 2, 1e-6f);
}

RigNode node(std::optional<uint32_t> parent, Vec3f t, Vec4f r = {0, 0, 0, 1}) {
  RigNode n;
  n.parent = parent;
  n.translation = t;
  n.rotation = r;
  return n;
}

Vec3f origin(const Mat4& m) { return {m[12], m[13], m[14]}; }

TEST(ClipSampling, NodeTransforms) {
  const float h = std::sqrt(0.5f);
  // A parent turned 90 degrees about y, a child 1 along its x: the child lands at -z.
  const std::vector<RigNode> parent_first{node(std::nullopt, {0, 2, 0}, {0, h, 0, h}), node(0u, {1, 0, 0})};
  const std::vector<RigNode> child_first{node(1u, {1, 0, 0}), node(std::nullopt, {0, 2, 0}, {0, h, 0, h})};
  const auto a = rig_rest_transforms(parent_first);
  const auto b = rig_rest_transforms(child_first);
  ASSERT_EQ(a.size(), 2u);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(a[1], b[0]);
  EXPECT_EQ(a[0], b[1]);
  const Vec3f child = origin(a[1]);
  EXPECT_NEAR(child[0], 0, 1e-6f);
  EXPECT_NEAR(child[1], 2, 1e-6f);
  EXPECT_NEAR(child[2], -1, 1e-6f);
  // The rest variant's root has its local matrix; a root matrix stands above every root.
  EXPECT_EQ(a[0], mat4_from_trs({0, 2, 0}, {0, h, 0, h}, {1, 1, 1}));
  const Mat4 root = mat4_from_trs({5, 0, 0}, {0, 0, 0, 1}, {1, 1, 1});
  std::vector<Vec3f> t{{0, 2, 0}, {1, 0, 0}}, s(2, Vec3f{1, 1, 1});
  std::vector<Vec4f> r{{0, h, 0, h}, {0, 0, 0, 1}};
  const auto moved = rig_node_transforms(parent_first, t, r, s, root);
  EXPECT_EQ(moved[0], multiply(root, a[0]));
  EXPECT_NEAR(origin(moved[1])[0], 5, 1e-6f);
  EXPECT_TRUE(rig_rest_transforms({}).empty());

  // A loop of parents (a hand-built list) ends: the node whose parent is already on the path is a root.
  const std::vector<RigNode> loop{node(1u, {1, 0, 0}), node(0u, {0, 2, 0})};
  const auto w = rig_node_transforms(loop, std::vector<Vec3f>{{1, 0, 0}, {0, 2, 0}}, std::vector<Vec4f>(2, {0, 0, 0, 1}),
                                     std::vector<Vec3f>(2, {1, 1, 1}), root);
  EXPECT_EQ(origin(w[1]), (Vec3f{5, 2, 0}));
  EXPECT_EQ(origin(w[0]), (Vec3f{6, 2, 0}));
}

TEST(NodeWalk, OrderDoesNotMatterAndLoopsEnd) {
  // 0 <- 1 <- 2, and 3 a root: every walk order gives the same matrices.
  const std::vector<std::optional<uint32_t>> parents{std::nullopt, 0u, 1u, std::nullopt};
  std::vector<Mat4> locals;
  for (int i = 0; i < 4; ++i) locals.push_back(mat4_from_trs({1.0f + i, 0, 0}, {0, 0, 0.6f, 0.8f}, {1, 1, 2}));
  auto walk = [&](std::vector<size_t> order, const std::vector<std::optional<uint32_t>>& p) {
    std::vector<Mat4> world(p.size(), kIdentityMat4);
    std::vector<bool> done(p.size(), false);
    for (size_t i : order) gltf::walk_gltf_nodes(i, p, locals, world, done);
    EXPECT_EQ(done, std::vector<bool>(p.size(), true));
    return world;
  };
  const auto forward = walk({0, 1, 2, 3}, parents);
  EXPECT_EQ(walk({2, 3, 1, 0}, parents), forward);
  EXPECT_EQ(forward[2], multiply(multiply(locals[0], locals[1]), locals[2]));
  EXPECT_EQ(forward[3], locals[3]);

  // 0 -> 1 -> 2 -> 0 with 3 under 0: walking 3 first cuts the loop at 2 (its parent 0 is on the path).
  const std::vector<std::optional<uint32_t>> loop{1u, 2u, 0u, 0u};
  const auto cut = walk({3, 0, 1, 2}, loop);
  EXPECT_EQ(cut[2], locals[2]);
  EXPECT_EQ(cut[1], multiply(locals[2], locals[1]));
  EXPECT_EQ(cut[0], multiply(cut[1], locals[0]));
  EXPECT_EQ(cut[3], multiply(cut[0], locals[3]));
  // A node that is its own parent is a root.
  EXPECT_EQ(walk({0}, {0u})[0], locals[0]);
}

}  // namespace clip_sampling_test
