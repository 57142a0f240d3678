// Clip sampling: key search, interpolation, shortest-arc rotations and the tracks it skips.
#include <gtest/gtest.h>

#include <limits>

#include "src/replays/viewport/clip_sampler.h"
#include "tests/replays_viewport/hero_rig_fixture.h"

namespace vv::replay_viewport_clip_sampler_test {
namespace {

using namespace hero_rig_fixture;
// Checks sample_clip, which writes the joint values of a clip at a given time into arrays that the
// caller has already filled. Each case builds a small clip, samples it into a fresh Pose and reads
// joint 0. What the sampler skips, such as aim clips, empty or uneven tracks and joints out of
// range, must leave the caller's values as they were.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Two joints, so joint index 2 is the first one out of range. No key in these tests has the value
// -9, so a translation that still reads -9 was not written.
struct Pose {
  std::vector<Vec3f> t{2, Vec3f{-9, -9, -9}};
  std::vector<Vec4f> r{2, Vec4f{0, 0, 0, 1}};
  std::vector<Vec3f> s{2, Vec3f{1, 1, 1}};
  void sample(const RigClip& c, float time) { sample_clip(c, time, t, r, s); }
};

TEST(SampleClip, TranslationKeySearch) {
  struct Case {
    const char* name;
    std::vector<float> times;
    std::vector<float> xs;  // key values along x
    float t;
    float want;  // x of joint 0; -9 when nothing is written
    uint32_t joint = 0;
    bool aim = false;
  };
  // An infinite time does not count as after the last key: it gives the first key's 3, like NaN,
  // while the finite time 9 gives the last key's 5.
  const Case cases[] = {
      {"one key at any time", {0.5f}, {7}, 40.0f, 7},
      {"before the first key", {1, 2}, {3, 5}, 0.0f, 3},
      {"after the last key", {1, 2}, {3, 5}, 9.0f, 5},
      {"a quarter between keys", {0, 1}, {0, 4}, 0.25f, 1},
      {"exactly on a middle key", {0, 1, 2}, {0, 10, 30}, 1.0f, 10},
      {"between later keys", {0, 1, 2}, {0, 10, 30}, 1.5f, 20},
      {"joint index = joint count", {0}, {7}, 0.0f, -9, 2},
      {"aim clip", {0}, {7}, 0.0f, -9, 0, true},
      {"a time that is not a number", {0, 1}, {3, 5}, kNaN, 3},
      {"an infinite time", {0, 1}, {3, 5}, std::numeric_limits<float>::infinity(), 3},
  };
  for (const Case& c : cases) {
    std::vector<std::array<float, 3>> values;
    for (float x : c.xs) values.push_back({x, 0, 0});
    // The clip lasts 2 seconds, yet times beyond that are not wrapped: 9 would wrap to 1 and give
    // 3, but the last key's 5 is expected. Looping is left to the caller.
    RigClip clip = translation_clip("c", c.joint, c.times, values, 2.0f);
    clip.is_aim = c.aim;
    Pose p;
    p.sample(clip, c.t);
    EXPECT_NEAR(p.t[0][0], c.want, 1e-5f) << c.name;
  }
}

TEST(SampleClip, DamagedKeyTimesStayInRange) {
  // Unsorted, repeated and NaN key times: every result is one of the keys or between two of them.
  const std::vector<std::vector<float>> times = {
      {2, 0, 1, 3}, {3, 2, 1, 0}, {kNaN, 1, 2, 3}, {0, kNaN, kNaN, 3}, {1, 1, 1, 1}, {0, 1, 2, kNaN}};
  for (const auto& ts : times)
    for (float t : {-1.0f, 0.0f, 0.5f, 1.5f, 2.5f, 4.0f}) {
      // Key number i has x = i, so a result from 0 to 3 lies within the keys. Equal times such as
      // 1, 1, 1, 1 leave a span of zero, and dividing by it would give a value that is not finite.
      RigClip clip = translation_clip("c", 0, ts, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, 3.0f);
      Pose p;
      p.sample(clip, t);
      EXPECT_TRUE(std::isfinite(p.t[0][0]) && p.t[0][0] >= 0 && p.t[0][0] <= 3) << t;
    }
  // A track whose value count differs from its time count keeps the caller's value.
  RigClip uneven = translation_clip("c", 0, {0, 1}, {{5, 5, 5}}, 1.0f);
  Pose p;
  p.sample(uneven, 0.5f);
  expect_near3(p.t[0], {-9, -9, -9});
}

TEST(SampleClip, RotationsTakeTheShortArc) {
  const float h = std::sqrt(0.5f);
  const Vec4f q90{h, 0, 0, h};  // 90° about X
  // Both signs stand for the same rotation. Blended as they are, the halfway point would be all
  // zeros, which cannot be normalised, so one key must be negated first.
  const Vec4f minus_q90{-h, 0, 0, -h};
  // The angle between this key and identity is so small that a spherical blend would divide by a
  // sine close to zero.
  const Vec4f near{0.0002f, 0, 0, 1};
  struct Case {
    const char* name;
    Vec4f a, b;
    float t;
    Vec4f want;
  };
  const Case cases[] = {
      {"halfway from identity to 90°", {0, 0, 0, 1}, q90, 0.5f, quat_about_axis(Axis::X, 45)},
      {"q and -q do not flip", q90, minus_q90, 0.5f, q90},
      {"nearly equal keys blend linearly", {0, 0, 0, 1}, near, 0.5f, {0.0001f, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    RigClip clip;
    clip.duration = 1.0f;
    RigChannel ch;
    ch.rotation.times = {0, 1};
    ch.rotation.values = {c.a, c.b};
    clip.channels.push_back(ch);
    Pose p;
    p.sample(clip, c.t);
    SCOPED_TRACE(c.name);
    expect_same_rotation(p.r[0], c.want, 1e-6f);
    const Vec4f& q = p.r[0];
    EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 1.0f, 1e-6f);
    EXPECT_EQ(p.t[0][0], -9) << "an empty translation track keeps the caller's value";
  }
}

}  // namespace
}  // namespace vv::replay_viewport_clip_sampler_test
