// The static hero model: idle pose choice, grounding, texture sizes, the VTMD0003 file, and the
// bake over a fake poser.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "src/backend/model_tasks_studio.h"
#include "src/replays/models_cache/model_cache_file.h"
#include "tests/support/files.h"

namespace vv::studio_hero_cache_test {
namespace {

namespace fs = std::filesystem;
using testkit::TempDir;

// An image with every byte set to 200. A nonzero `bytes` replaces the computed buffer size, which
// makes an image whose pixels do not match its width and height.
SharedTexture image(uint32_t w, uint32_t h, size_t bytes = 0) {
  auto img = std::make_shared<platform::RgbaImage>();
  img->width = w;
  img->height = h;
  img->rgba.assign(bytes ? bytes : size_t{w} * h * 4, 200);
  return img;
}

// A triangle from y = low to y = high.
StudioMesh triangle(float low, float high, SharedTexture texture = nullptr) {
  StudioMesh m;
  // Eight floats per vertex: position, normal, texture coordinates. The heights are therefore at
  // indexes 1, 9 and 17, and the tests below address single values this way.
  m.vertices = {1, low, 2, 0, 1, 0, 0.25f, 0.5f, 0, high, 0, 0, 1, 0, 1, 1, 3, low, 4, 0, 1, 0, 0, 0};
  m.indices = {0, 1, 2};
  m.base_color_texture = std::move(texture);
  return m;
}

std::vector<HeroClip> clips(std::initializer_list<std::pair<const char*, float>> named) {
  std::vector<HeroClip> out;
  for (auto [name, duration] : named) out.push_back({.name = name, .duration = duration});
  return out;
}

// The exact name "Idle" wins over an earlier "reload_idle" whatever its case, and
// "primary_stand_idle" wins over "idle" even when listed last. With no idle clip "run" is taken.
TEST(StudioHeroCache, IdlePoseTakesThePreferredClipEarlyInIt) {
  struct Case {
    std::vector<HeroClip> clips;
    std::optional<std::string> clip;
    float time;
  };
  // The time does not simply grow with the clip: the 1 s clips are posed at 0.15 s, the 4 s clip
  // at 0.25 s. A model without clips gets no name and time 0, but the same flags and hand poses.
  const Case cases[] = {
      {clips({{"reload_idle", 2}, {"Idle", 1}}), "Idle", 0.15f},
      {clips({{"run", 4}, {"walk", 1}}), "run", 0.25f},
      {clips({{"UI_Pose", 1}, {"idle", 4}, {"primary_stand_idle", 1}}), "primary_stand_idle", 0.15f},
      {{}, std::nullopt, 0.0f},
  };
  for (const Case& c : cases) {
    LoadedHeroModel model;
    model.clips = c.clips;
    const HeroPose pose = idle_pose(model);
    EXPECT_EQ(pose.clip_name, c.clip);
    EXPECT_FLOAT_EQ(pose.time, c.time);
    EXPECT_TRUE(pose.animate && pose.aim_eyes);
    EXPECT_EQ(pose.left_hand_pose, kNoHandPose);
    EXPECT_EQ(pose.right_hand_pose, kNoHandPose);
  }
}

TEST(StudioHeroCache, GroundingStandsTheModelOnZeroAndTurnsInchesIntoMetres) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float low, high, scale;
  };
  // The first model is 180 units tall and is taken as inches: 180 * 0.0254 = 4.572 m. The second
  // is 1.8 units tall, is taken as metres already, and is only lifted by 0.3.
  for (const Case& c : {Case{10, 190, 0.0254f}, Case{-0.3f, 1.5f, 1.0f}}) {
    // The second mesh has NaN heights, which must not spoil the lowest point found for the whole
    // model. Its one real height lies above `c.low`, so the expected ground level stays that of
    // the first mesh.
    std::vector<StudioMesh> meshes{triangle(c.low, c.high), triangle(nan, c.low + 1)};
    ground_in_metres(meshes);
    const std::vector<float>& v = meshes[0].vertices;
    EXPECT_FLOAT_EQ(v[1], 0.0f);
    EXPECT_NEAR(v[9], (c.high - c.low) * c.scale, 1e-5);
    // Sideways positions are scaled but not shifted: x = 1 and z = 4 keep their place relative to
    // the origin.
    EXPECT_FLOAT_EQ(v[0], 1 * c.scale);
    EXPECT_FLOAT_EQ(v[18], 4 * c.scale);
    EXPECT_FLOAT_EQ(v[6], 0.25f);  // texture coordinates and normals stay
    EXPECT_FLOAT_EQ(v[4], 1.0f);
    EXPECT_TRUE(std::isnan(meshes[1].vertices[1]));
  }
}

TEST(StudioHeroCache, LargeTexturesShrinkOnceAndStayShared) {
  struct Case {
    SharedTexture in;
    uint32_t w, h;
    bool same;
  };
  // The longer side comes down to 256 and the other follows: 512 becomes 128, and 10 * 256 / 300 =
  // 8.53 is rounded to 9. An image already at 256 is kept as the same object, and so is one whose
  // 16 bytes do not fit its stated size.
  const Case cases[] = {{image(1024, 512), 256, 128, false}, {image(300, 10), 256, 9, false},
                        {image(256, 256), 256, 256, true}, {image(1024, 512, 16), 1024, 512, true}};
  for (const Case& c : cases) {
    std::vector<StudioMesh> meshes{triangle(0, 1, c.in), triangle(0, 1, c.in), triangle(0, 1)};
    shrink_hero_textures(meshes);
    ASSERT_TRUE(meshes[0].base_color_texture);
    EXPECT_EQ(meshes[0].base_color_texture->width, c.w);
    EXPECT_EQ(meshes[0].base_color_texture->height, c.h);
    EXPECT_EQ(meshes[0].base_color_texture == c.in, c.same);
    // Both meshes began with one image and must end with one. Two separate shrunk copies would
    // have equal sizes but fail this pointer comparison.
    EXPECT_EQ(meshes[0].base_color_texture, meshes[1].base_color_texture);
    EXPECT_EQ(meshes[2].base_color_texture, nullptr);
  }
}

TEST(StudioHeroCache, TheCacheFileReadsBackWithOneEntryPerSharedImage) {
  TempDir dir{"vv_vtmd1_"};
  // The cast drops the const of the shared type so that one pixel can be changed. That is allowed
  // because image() creates the object itself as non-const.
  auto texture = std::const_pointer_cast<platform::RgbaImage>(image(4, 2));
  texture->rgba[3] = 10;  // kept as PNG: exact pixels
  HeroStaticModel model;
  for (int i = 0; i < 3; ++i) {
    ModelMeshV1 m;
    // 8 * 3 + 5 = 29 floats, that is three whole vertices and a rest of five. The 24 floats of the
    // whole ones come back below.
    m.vertices.assign(8 * 3 + 5, float(i));  // a partial vertex is not written
    m.indices = {0, 1, 2};
    m.base_color = {0.1f, 0.2f, 0.3f, 0.4f};
    m.metallic = 0.5f;
    m.roughness = 0.25f;
    if (i < 2) m.texture = texture;
    model.meshes.push_back(std::move(m));
  }
  // The folders below the temporary one do not exist yet, so the write succeeds only if it creates
  // them.
  const fs::path path = dir / "replays" / "models" / "hero_7_v1.vtm";
  ASSERT_TRUE(write_model_cache_v1(path, model));
  EXPECT_EQ(testkit::read_file(path).substr(0, 8), "VTMD0003");
  Result<HeroStaticModel> back = read_model_cache_v1(path);
  ASSERT_TRUE(back) << back.error();
  ASSERT_EQ(back->meshes.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    const ModelMeshV1& m = back->meshes[i];
    EXPECT_EQ(m.vertices, std::vector<float>(24, float(i)));
    EXPECT_EQ(m.indices, (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(m.base_color, (std::array<float, 4>{0.1f, 0.2f, 0.3f, 0.4f}));
    EXPECT_EQ(m.metallic, 0.5f);
    EXPECT_EQ(m.roughness, 0.25f);
  }
  ASSERT_TRUE(back->meshes[0].texture);
  EXPECT_EQ(back->meshes[0].texture, back->meshes[1].texture);  // one table entry
  EXPECT_EQ(back->meshes[0].texture->rgba, texture->rgba);
  EXPECT_EQ(back->meshes[2].texture, nullptr);

  // A plain file stands where the cache folder would have to be, so creating the folder fails.
  // Only the start of the message is compared.
  testkit::write_file(dir / "file", "x");
  Status blocked = write_model_cache_v1(dir / "file" / "hero_7_v1.vtm", model);
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().starts_with("Failed creating model cache dir: ")) << blocked.error();
}

// A poser that answers what the test gives and records what it was asked.
class FakePoser : public HeroPoser {
 public:
  // Both loads fail unless a test sets them, so a bake that reaches a source the test did not
  // prepare ends in an error instead of an empty model.
  Result<LoadedHeroModel> skinned = fail("no skinned model");
  std::vector<StudioMesh> posed;
  Result<StageChunk> stage = fail("stage broke");
  // Mutable because the overrides that record into them are const. An empty `pose_asked` means the
  // rig was never asked for.
  mutable std::optional<HeroPose> pose_asked;
  mutable int stage_loads = 0;

  Result<LoadedHeroModel> load_skinned_hero_gltf(const fs::path&, const std::string&) const override { return skinned; }
  std::vector<StudioMesh> build_hero_rig(const LoadedHeroModel&, const HeroPose& pose,
                                         std::array<float, 3> eye) const override {
    pose_asked = pose;
    EXPECT_EQ(eye, kIdleEyeTarget);
    return posed;
  }
  Result<StageChunk> load_stage_chunk(const fs::path&, const std::optional<fs::path>& sky) const override {
    EXPECT_FALSE(sky);
    ++stage_loads;
    if (!stage) return fail(stage.error());
    return StageChunk{.meshes = stage->meshes, .sky = stage->sky};  // a chunk is move-only: a new one
  }
};

// One mesh, with a skin index only on request, and "idle" placed second so that taking the first
// clip would be noticed.
LoadedHeroModel skinned_model(bool skinned) {
  LoadedHeroModel m;
  m.meshes.resize(1);
  if (skinned) m.meshes[0].skin = 0;
  m.clips = clips({{"walk", 1}, {"idle", 1}});
  return m;
}

// The rows cover the ways into the stage loader: a failed skinned load, a model without a skinned
// part, and a rig that yields no mesh. `posed_asked` separates the last two, as only a skinned
// part leads to a pose request.
TEST(StudioHeroCache, BakePosesTheSkinnedModelOrFallsBackToTheStageLoader) {
  struct Case {
    const char* name;
    Result<LoadedHeroModel> skinned;
    size_t posed, stage;  // mesh counts
    bool stage_fails;
    std::string error;  // empty: the model
    size_t meshes;
    bool posed_asked;
  };
  const Case cases[] = {
      {"posed meshes", skinned_model(true), 2, 1, false, "", 2, true},
      {"no posed mesh: the stage loader", skinned_model(true), 0, 1, false, "", 1, true},
      {"no skinned part: the stage loader", skinned_model(false), 2, 1, false, "", 1, false},
      {"a failed skinned load and a failed stage load", fail("x"), 0, 0, true, "stage broke", 0, false},
      {"no mesh at all", fail("x"), 0, 0, false, "No renderable geometry in ", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir{"vv_studio_bake_"};
    FakePoser poser;
    poser.skinned = c.skinned;
    auto big = image(1024, 512);
    StudioMesh tall = triangle(10, 190, big);
    tall.normal_texture = image(2, 2);
    poser.posed.assign(c.posed, tall);
    // If the stage is to fail, the poser keeps its preset "stage broke" error. Otherwise the chunk
    // gets `c.stage` meshes, and with 0 of them the load succeeds but gives nothing to bake.
    if (!c.stage_fails) poser.stage = StageChunk{.meshes = std::vector<StudioMesh>(c.stage, triangle(0, 1))};
    const fs::path source = dir / "model.glb";
    const fs::path cache = dir / "models" / "hero_7_v1.vtm";
    Result<HeroStaticModel> baked = bake_studio_model_cache_task(poser, source, "Sample", cache);
    EXPECT_EQ(poser.pose_asked.has_value(), c.posed_asked);
    if (poser.pose_asked) {
      EXPECT_EQ(poser.pose_asked->clip_name, "idle");
    }
    if (!c.error.empty()) {
      ASSERT_FALSE(baked);
      // The stage loader's error comes through unchanged, while the message about missing geometry
      // ends with the source path.
      EXPECT_EQ(baked.error(), c.error + (c.stage_fails ? "" : source.string()));
      EXPECT_FALSE(fs::exists(cache));
      continue;
    }
    ASSERT_TRUE(baked) << baked.error();
    ASSERT_EQ(baked->meshes.size(), c.meshes);
    // True only for the first row, where the two posed meshes are the result. In the third row 2
    // meshes are prepared but the result has 1, from the stage loader.
    if (c.posed > 0 && c.meshes == c.posed) {
      const ModelMeshV1& m = baked->meshes[0];
      // The posed triangle reaches from 10 to 190, so its top ends at 180 * 0.0254 = 4.572 m. This
      // shows that the bake grounds the meshes, and the width of 256 below that it shrinks their
      // textures.
      EXPECT_NEAR(m.vertices[9], 180 * 0.0254f, 1e-4);
      ASSERT_TRUE(m.texture);
      EXPECT_EQ(m.texture->width, 256u);
      EXPECT_EQ(m.second_texture, nullptr);
    }
    Result<HeroStaticModel> back = read_model_cache_v1(cache);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->meshes.size(), c.meshes);
  }
}

}  // namespace
}  // namespace vv::studio_hero_cache_test
