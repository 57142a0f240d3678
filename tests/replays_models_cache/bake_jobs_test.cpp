// The bake jobs: placeholders when the source is missing or unusable, best-effort cache
// writes, and the orb and ability adjustments.
#include "src/replays/models_cache/model_bake_jobs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "src/replays/models_cache/model_cache_file.h"
#include "src/replays/models_cache/placeholders.h"
#include "tests/support/model_export_kit.h"

namespace vv::bake_jobs_test {

namespace fs = std::filesystem;
using testkit::GltfBuilder;

// Compares vertices, indices and base colour pair by pair in mesh order. Textures, alpha mode and
// the other material fields are not looked at, so two models that differ just there count as the
// same, and so do two models without meshes.
bool same_meshes(const CachedModel& a, const CachedModel& b) {
  if (a.meshes.size() != b.meshes.size()) return false;
  for (size_t i = 0; i < a.meshes.size(); ++i)
    if (a.meshes[i].vertices != b.meshes[i].vertices || a.meshes[i].indices != b.meshes[i].indices ||
        a.meshes[i].base_color != b.meshes[i].base_color)
      return false;
  return true;
}

// One kind of bake job behind a common signature, so that a single test body can run against all
// of them.
struct Family {
  const char* name;
  // The kind is already bound inside the callable, which leaves just the source and the cache path
  // open.
  std::function<CachedModel(const fs::path& source, const fs::path& cache)> bake;
  CachedModel placeholder;
};

// Each row names its kind twice, once in the job call and once in the placeholder builder; the two
// must agree or the placeholder comparison fails. The neutral job takes no kind, and its
// placeholder comes from the NPC builder.
std::vector<Family> families() {
  return {
      {"npc", [](auto& s, auto& c) { return npc_bake_job(s, c, NpcModelKind::Walker); },
       build_npc_placeholder_model(NpcModelKind::Walker)},
      {"neutral", [](auto& s, auto& c) { return neutral_bake_job(s, c); },
       build_npc_placeholder_model(NpcModelKind::Neutral)},
      {"prop", [](auto& s, auto& c) { return world_prop_bake_job(s, c, WorldPropModelKind::HeavyBox); },
       build_world_prop_placeholder_model(WorldPropModelKind::HeavyBox)},
      {"orb", [](auto& s, auto& c) { return orb_bake_job(s, c, OrbModelKind::UnsecuredSoul, nullptr); },
       build_orb_placeholder_model(OrbModelKind::UnsecuredSoul)},
      {"ability", [](auto& s, auto& c) { return ability_bake_job(s, c, AbilityModelKind::ViscousSphere); },
       build_ability_placeholder_model(AbilityModelKind::ViscousSphere)},
  };
}

TEST(BakeJobs, SourceOrPlaceholder) {
  testkit::TempDir dir;
  const fs::path box = model_export_kit::box_glb(dir.path());
  testkit::write_file(dir / "junk.glb", "glTF? no");
  // No folder can be made beneath a regular file, so every cache write under this path fails.
  testkit::write_file(dir / "blocker", "a file where the cache folder should be");
  for (const Family& f : families()) {
    SCOPED_TRACE(f.name);
    // A folder per family keeps the existence check below from seeing a cache that another family
    // wrote.
    const fs::path cache = dir / f.name / "model_v2.vtm";
    // Three unusable sources: no file, a file that is no glTF, and a folder.
    for (const fs::path& source : {dir / "missing.glb", dir / "junk.glb", dir.path()}) {
      EXPECT_TRUE(same_meshes(f.bake(source, cache), f.placeholder)) << source;
      // A placeholder must not reach the cache, where it could later pass for the converted model.
      // The path also has to stay free for the real bake below.
      EXPECT_FALSE(fs::exists(cache));
    }
    // A cache folder that cannot be written: the converted model is still the answer.
    const CachedModel unwritten = f.bake(box, dir / "blocker" / "model_v2.vtm");
    ASSERT_EQ(unwritten.meshes.size(), 1u);
    // Four corners for each of the box's six faces.
    EXPECT_EQ(unwritten.meshes[0].vertex_count(), 24u);
    // Without this, a placeholder that happened to have one mesh of 24 vertices would pass for the
    // converted box.
    EXPECT_FALSE(same_meshes(unwritten, f.placeholder));

    const CachedModel baked = f.bake(box, cache);
    // Reads the file back from disk to show that the returned model and the stored one agree.
    auto read = read_model_cache_v2(cache);
    ASSERT_TRUE(read) << read.error();
    EXPECT_TRUE(same_meshes(*read, baked));
  }
}

// Three meshes: with a 4 x 4 texture, with a 4 x 64 texture, without.
fs::path three_textures(const fs::path& dir) {
  // The first two textures differ just in height, which lets the orb test tell a texture that gets
  // swapped from one that is kept. The third box is the longest and settles the model's largest
  // side.
  GltfBuilder b;
  const int small = b.add_material({.name = "a", .base_color_texture = b.add_texture(b.add_embedded_png(4, 4, {9, 9, 9, 255}))});
  const int tall = b.add_material({.name = "b", .base_color_texture = b.add_texture(b.add_embedded_png(4, 64, {9, 9, 9, 255}))});
  const int plain = b.add_material({.name = "c", .base_color_factor = {{0.5, 0.5, 0.5, 1}}});
  b.add_node({.mesh = testkit::add_box_mesh(b, "a", {0, 0, 0}, {1, 1, 1}, small)});
  b.add_node({.mesh = testkit::add_box_mesh(b, "b", {0, 0, 0}, {1, 2, 1}, tall)});
  b.add_node({.mesh = testkit::add_box_mesh(b, "c", {0, 0, 0}, {1, 1, 4}, plain)});
  b.write_glb(dir / "three.glb");
  return dir / "three.glb";
}

// Takes one bounding box around all meshes together and returns its longest edge. A vertex is 12
// floats with the position in the first three, hence the step of 12. A model without vertices
// gives minus infinity, which fails the size checks.
float largest_side(const CachedModel& m) {
  float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
  for (const ModelMesh& mesh : m.meshes)
    for (size_t i = 0; i < mesh.vertices.size(); i += 12)
      for (int a = 0; a < 3; ++a) {
        lo[a] = std::min(lo[a], mesh.vertices[i + a]);
        hi[a] = std::max(hi[a], mesh.vertices[i + a]);
      }
  return std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
}

TEST(BakeJobs, OrbAdjustments) {
  testkit::TempDir dir;
  const fs::path source = three_textures(dir.path());
  // 8 x 8 pixels of 4 bytes make the 256 bytes. The checks below compare pointers, so the job has
  // to pass on this very image and not an equal copy.
  const ModelTexture orb = std::make_shared<platform::RgbaImage>(platform::RgbaImage{8, 8, std::vector<uint8_t>(256, 200)});

  const CachedModel unsecured = orb_bake_job(source, dir / "orb1.vtm", OrbModelKind::UnsecuredSoul, orb);
  ASSERT_EQ(unsecured.meshes.size(), 3u);
  // The 4 x 4 texture gives way to the orb texture, the 64 high one stays, and the mesh without a
  // texture gets the orb's.
  EXPECT_EQ(unsecured.meshes[0].texture, orb);
  ASSERT_TRUE(unsecured.meshes[1].texture);
  EXPECT_EQ(unsecured.meshes[1].texture->height, 64u);
  EXPECT_EQ(unsecured.meshes[2].texture, orb);
  // The tint replaces the material's own colour on every mesh, including the one that kept its
  // texture. Components above 1 are allowed.
  for (const ModelMesh& m : unsecured.meshes) EXPECT_EQ(m.base_color, (std::array<float, 4>{1.25f, 0.95f, 0.34f, 1.0f}));
  EXPECT_NEAR(largest_side(unsecured), 1.25f, 1e-5f);

  // With no orb texture to put in, the small texture stays and the plain mesh remains untextured,
  // yet the tint is still applied.
  const CachedModel crate = orb_bake_job(source, dir / "orb2.vtm", OrbModelKind::CrateSoul, nullptr);
  ASSERT_TRUE(crate.meshes[0].texture);
  EXPECT_EQ(crate.meshes[0].texture->width, 4u);
  EXPECT_EQ(crate.meshes[2].texture, nullptr);
  EXPECT_EQ(crate.meshes[2].base_color, (std::array<float, 4>{0.32f, 1.05f, 0.85f, 1.0f}));

  // The urn ignores the orb texture it is handed and keeps the source's 0.5 grey; its size is
  // still adjusted.
  const CachedModel urn = orb_bake_job(source, dir / "orb3.vtm", OrbModelKind::SoulUrn, orb);
  EXPECT_EQ(urn.meshes[2].base_color, (std::array<float, 4>{0.5f, 0.5f, 0.5f, 1.0f}));
  EXPECT_EQ(urn.meshes[2].texture, nullptr);
  EXPECT_NEAR(largest_side(urn), 1.38f, 1e-5f);
}

TEST(BakeJobs, IceDomeIsSeeThrough) {
  testkit::TempDir dir;
  GltfBuilder b;
  // One alpha above and one below the expected range: 1 comes down to 0.55 and 0.1 goes up to
  // 0.32.
  const int solid = b.add_material({.name = "ice", .base_color_factor = {{0.6, 0.8, 1, 1}}});
  const int faint = b.add_material({.name = "frost", .base_color_factor = {{0.6, 0.8, 1, 0.1}}});
  b.add_node({.mesh = testkit::add_box_mesh(b, "dome", {-1, 0, -1}, {1, 1, 1}, solid)});
  b.add_node({.mesh = testkit::add_box_mesh(b, "rim", {-1, 0, -1}, {1, 0.2, 1}, faint)});
  b.write_glb(dir / "dome.glb");
  const CachedModel dome = ability_bake_job(dir / "dome.glb", dir / "dome.vtm", AbilityModelKind::KelvinIceDome);
  ASSERT_EQ(dome.meshes.size(), 2u);
  EXPECT_FLOAT_EQ(dome.meshes[0].base_color[3], 0.55f);
  EXPECT_FLOAT_EQ(dome.meshes[1].base_color[3], 0.32f);
  for (const ModelMesh& m : dome.meshes) {
    // Neither source material sets an alpha mode or double sides, so both settings come from the
    // job.
    EXPECT_EQ(m.alpha_mode, kAlphaBlend);
    EXPECT_TRUE(m.double_sided);
  }
  EXPECT_NEAR(largest_side(dome), 9.2f, 1e-4f);
  // Other kinds keep their materials.
  const CachedModel wall = ability_bake_job(dir / "dome.glb", dir / "wall.vtm", AbilityModelKind::EngineerWall);
  // The same source file with another kind and its own cache path: still opaque and single-sided,
  // but scaled to that kind's size.
  EXPECT_EQ(wall.meshes[0].alpha_mode, kAlphaOpaque);
  EXPECT_FALSE(wall.meshes[0].double_sided);
  EXPECT_NEAR(largest_side(wall), 5.6f, 1e-4f);
}

}  // namespace vv::bake_jobs_test
