// The skinned hero loader over small kit-built GLBs: nodes, filters, attribute defaults and
// padding, materials, morph targets, clips, heights and import failures; and the bone regions.
#include "src/studio/rig/hero_loader.h"

#include <gtest/gtest.h>

#include <cmath>

#include "src/core/mat4.h"
#include "src/studio/hero_poser.h"
#include "tests/support/files.h"
#include "tests/support/gltf_builder/gltf_builder.h"
#include "tests/support/gltf_builder/hero_fixture.h"

namespace hero_loader_test {

using namespace vv;
using testkit::GltfBuilder;
using testkit::kFloat;
using testkit::kUnsignedShort;

// Writes the builder's scene into the test's temporary folder and imports it under the fixed key
// "hero_test". The file name matters where one test writes several models into the same folder, as
// ImportFailures does.
Result<LoadedHeroModel> load(const GltfBuilder& b, const testkit::TempDir& dir, const char* name = "m.glb") {
  b.write_glb(dir / name);
  return load_skinned_hero_gltf(dir / name, "hero_test");
}

// A one-triangle mesh; `attrs` adds attributes by name.
int triangle(GltfBuilder& b, std::string name, std::map<std::string, int> attrs = {}, int indices = -1, int mode = 4) {
  // emplace leaves a POSITION passed in by the caller alone; otherwise the three corners of a unit
  // right triangle in the z = 0 plane are used.
  attrs.emplace("POSITION", b.add_values(kFloat, "VEC3", {0, 0, 0, 1, 0, 0, 0, 1, 0}));
  return b.add_mesh(std::move(name), {{.attributes = attrs, .indices = indices, .mode = mode}});
}

// Gives the name of the node that carries each part, in part order, so the tests check both which
// meshes survive and the order they come in.
std::vector<std::string> part_nodes(const LoadedHeroModel& m) {
  std::vector<std::string> out;
  for (const auto& p : m.meshes) out.push_back(m.nodes[p.node].name);
  return out;
}

TEST(HeroLoader, StudioHeroFixture) {
  testkit::TempDir dir;
  testkit::write_studio_hero_fixture(dir / "h.glb");
  auto m = load_skinned_hero_gltf(dir / "h.glb", "hero_key_1");
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->hero_key, "hero_key_1");
  ASSERT_EQ(m->nodes.size(), 13u);
  EXPECT_EQ(m->nodes[3].name, "node_3");
  EXPECT_EQ(m->nodes[5].parent, 4u);
  EXPECT_EQ(m->node_by_name.at("eye_0_l"), 5u);
  ASSERT_EQ(m->skins.size(), 1u);
  // Ten joints, each with an identity inverse bind, so skinning with this fixture uses the joints'
  // own matrices unchanged.
  EXPECT_EQ(m->skins[0].inverse_binds, (std::vector<std::array<float, 16>>(10, kIdentityMat4)));

  // Body's TRIANGLES primitive and the flask; LINES and the picker mesh give nothing.
  ASSERT_EQ(part_nodes(*m), (std::vector<std::string>{"Body", "flask"}));
  const HeroMeshPart& body = m->meshes[0];
  EXPECT_EQ(body.skin, 0u);
  // A box with its own four vertices per face: 6 x 4 = 24 positions and 6 x 2 x 3 = 36 indices.
  EXPECT_EQ(body.positions.size(), 24u);
  EXPECT_EQ(body.indices.size(), 36u);
  EXPECT_EQ(body.weights[5], (Vec4f{1, 0, 0, 0}));
  EXPECT_FLOAT_EQ(body.metallic, 0.0f);
  EXPECT_FLOAT_EQ(body.roughness, 0.6f);
  ASSERT_TRUE(body.base_color_texture);
  EXPECT_EQ(body.base_color_texture->width, 4u);
  EXPECT_EQ(std::vector<uint8_t>(body.base_color_texture->rgba.begin(), body.base_color_texture->rgba.begin() + 4),
            (std::vector<uint8_t>{255, 0, 0, 255}));
  ASSERT_EQ(body.morph_targets.size(), 3u);  // no generated target: Body is bound to the pelvis
  EXPECT_EQ(body.morph_targets[2].name, "morph_2");
  EXPECT_EQ(body.morph_targets[1].position_deltas[0], (Vec3f{0, -0.01f, 0}));
  // The normal deltas run parallel to the positions, one zero vector for each of the 24 vertices.
  EXPECT_EQ(body.morph_targets[1].normal_deltas, std::vector<Vec3f>(24));
  const HeroMeshPart& flask = m->meshes[1];
  EXPECT_EQ(flask.prop_kind, "flask");
  // A rigid part has no skin, yet its joints and weights are still filled per vertex with joint 0
  // at full weight, so every vertex array has the same length as positions.
  EXPECT_FALSE(flask.skin);
  EXPECT_EQ(flask.normals, std::vector<Vec3f>(3, Vec3f{0, 1, 0}));
  EXPECT_EQ(flask.uvs, std::vector<Vec2f>(3, Vec2f{0, 0}));
  EXPECT_EQ(flask.joints, (std::vector<std::array<uint16_t, 4>>(3, {0, 0, 0, 0})));
  EXPECT_EQ(flask.weights, std::vector<Vec4f>(3, Vec4f{1, 0, 0, 0}));
  EXPECT_EQ(flask.indices, (std::vector<uint32_t>{0, 1, 2}));
  // White and a metallic of 1 are also glTF's own defaults for a material that sets neither.
  EXPECT_EQ(flask.base_color, (Vec4f{1, 1, 1, 1}));
  EXPECT_FLOAT_EQ(flask.metallic, 1.0f);

  EXPECT_TRUE(m->has_face_expressions);
  // Body has three targets while the model lists 13 names, so a position in morph_names is not an
  // index into a part's targets.
  ASSERT_EQ(m->morph_names.size(), 13u);
  EXPECT_EQ(m->morph_names[3], "expr_brow_angry");
  EXPECT_FLOAT_EQ(m->head_height, 1.75f);
  EXPECT_FLOAT_EQ(m->chest_height, 1.25f);

  // Idle (2 nodes) and idle (3 nodes) merge into idle at the first one's place; the weights
  // channel is dropped but its 3 s count; the shorts give unit quaternions.
  ASSERT_EQ(m->clips.size(), 2u);
  EXPECT_EQ(m->clips[0].name, "idle");
  // channels is keyed by node index, so its size counts animated nodes, not tracks; each entry
  // holds the list of tracks for that node.
  EXPECT_EQ(m->clips[0].channels.size(), 3u);
  EXPECT_FLOAT_EQ(m->clips[0].duration, 2.0f);
  const HeroClip& select = m->clips[1];
  EXPECT_FLOAT_EQ(select.duration, 3.0f);
  ASSERT_EQ(select.channels.size(), 1u);
  for (const Vec4f& q : select.channels.at(4)[0].values)
    EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 1.0f, 1e-6f);
  EXPECT_EQ(m->preferred_clip_name, "UI_Hero_Select_Idle");
  EXPECT_FLOAT_EQ(m->preferred_clip_duration, 3.0f);

  // The studio's blocking job gives the same model.
  auto job = run_hero_model_load_job(dir / "h.glb", "hero_key_1");
  ASSERT_TRUE(job) << job.error();
  EXPECT_EQ(job->morph_names, m->morph_names);
  EXPECT_EQ(job->hero_key, "hero_key_1");
}

TEST(HeroLoader, MeshFilters) {
  struct Case {
    std::vector<std::string> meshes;
    std::vector<std::string> kept;
  };
  // A picker mesh is dropped beside another mesh but kept when it is the only one. A static head
  // gives way to the facedef head. The with_knees mesh stays next to a weapon alone and goes once
  // hero_body is there too.
  const Case cases[] = {
      {{"body", "body_hero_picker"}, {"body"}},
      {{"x_hero_picker"}, {"x_hero_picker"}},
      {{"hero_head_static", "hero_head_facedef"}, {"hero_head_facedef"}},
      {{"hero_with_knees", "hero_weapon"}, {"hero_with_knees", "hero_weapon"}},
      {{"hero_with_knees", "hero_weapon", "hero_body"}, {"hero_weapon", "hero_body"}},
  };
  for (const Case& c : cases) {
    testkit::TempDir dir;
    GltfBuilder b;
    // Node and mesh share one name, so part_nodes, which reads node names, can be compared
    // directly with the mesh names in kept.
    for (const auto& name : c.meshes) b.add_node({.name = name, .mesh = triangle(b, name)});
    auto m = load(b, dir);
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(part_nodes(*m), c.kept) << c.meshes[0];
    // No node is called exactly "head" in these cases, so 1.55 is the fallback; names that merely
    // contain the word, such as hero_head_static, do not count.
    EXPECT_FLOAT_EQ(m->head_height, 1.55f);
  }
  // Matching ignores case, and several words can share a kind: vial counts as flask. The bare name
  // "weapon" gives no kind, so the word alone is not enough.
  const std::pair<const char*, std::optional<std::string>> kinds[] = {
      {"Hero_Flask_01", "flask"},     {"x_weapon_grenade", "weapon"}, {"a_LEECH_JAR", "leech_jar"},
      {"b_vial", "flask"},            {"c_projectile_2", "ability_prop"}, {"weapon", std::nullopt}};
  for (const auto& [name, kind] : kinds) EXPECT_EQ(prop_mesh_kind(name), kind) << name;
}

TEST(HeroLoader, NodesPrimitivesAndMends) {
  testkit::TempDir dir;
  GltfBuilder b;
  // Sine and cosine of 45 degrees, half the 90 degree turn below, which makes the expected
  // quaternion (0, h, 0, h).
  const float h = std::sqrt(0.5f);
  // A zero quaternion has no direction and cannot be normalised, so the loader must put the
  // identity (0, 0, 0, 1) in its place.
  b.add_node({.name = "Head", .rotation = {{0, 0, 0, 0}}});              // zero quaternion
  // Lookup keys are lower-cased, so both nodes compete for "head". The later one, index 1, wins
  // the entry, while node 0 keeps its own spelling in name.
  b.add_node({.name = "head", .translation = {{0, 2, 0}}});               // same name in another case
  // glTF matrices are column-major. The columns (0, 0, -2), (0, 3, 0) and (2, 0, 0) have lengths
  // 2, 3 and 2, which are the scale; divided by them, x goes to -z and z to +x. The last column is
  // the translation (1, 2, 3).
  b.add_node({.name = "m", .matrix = {{0, 0, -2, 0, 0, 3, 0, 0, 2, 0, 0, 0, 1, 2, 3, 1}}});  // 90 degrees about y, scaled
  // A short NORMAL (one value for three positions), a short morph target, an index past the end.
  const int normal = b.add_values(kFloat, "VEC3", {1, 0, 0});
  // With three vertices, index 9 is out of range. Its whole triangle 0, 2, 9 is dropped, not just
  // the one index, which leaves 0, 1, 2.
  const int indices = b.add_values(kUnsignedShort, "SCALAR", {0, 1, 2, 0, 2, 9});
  const int mesh = triangle(b, "body", {{"NORMAL", normal}}, indices);
  // The target has one delta for three vertices and no name: the other two are padded with zeros
  // and the name becomes morph_0 from its place in the list.
  b.json()["meshes"][mesh]["primitives"][0]["targets"] = {{{"POSITION", b.add_values(kFloat, "VEC3", {0, 1, 0})}}};
  // LINES, POINTS and a TRIANGLES primitive without POSITION give no part.
  b.json()["meshes"][mesh]["primitives"].push_back(b.json()["meshes"][mesh]["primitives"][0]);
  // The copies keep POSITION and the indices of the first primitive, so the mode is all that can
  // rule them out.
  b.json()["meshes"][mesh]["primitives"][1]["mode"] = 1;
  b.json()["meshes"][mesh]["primitives"].push_back(b.json()["meshes"][mesh]["primitives"][1]);
  b.json()["meshes"][mesh]["primitives"][2]["mode"] = 0;
  // Without a mode, glTF takes a primitive as TRIANGLES, so here the absent POSITION is the reason
  // for skipping it.
  b.json()["meshes"][mesh]["primitives"].push_back({{"attributes", {{"NORMAL", normal}}}});
  // This node has no name, so it is called node_3 after its index.
  b.add_node({.mesh = mesh});
  auto m = load(b, dir);
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->nodes[0].rotation, (Vec4f{0, 0, 0, 1}));
  EXPECT_EQ(m->nodes[0].name, "Head");
  EXPECT_EQ(m->node_by_name.at("head"), 1u);
  const RigNode& mat = m->nodes[2];
  EXPECT_EQ(mat.translation, (Vec3f{1, 2, 3}));
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(mat.scale[k], (Vec3f{2, 3, 2})[k], 1e-6f);
  const Vec4f want{0, h, 0, h};
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(mat.rotation[k], want[k], 1e-6f);
  EXPECT_EQ(m->nodes[3].name, "node_3");
  EXPECT_FLOAT_EQ(m->head_height, 2.0f);  // the later "head"
  EXPECT_FLOAT_EQ(m->chest_height, 1.22f);

  ASSERT_EQ(m->meshes.size(), 1u);
  const HeroMeshPart& p = m->meshes[0];
  // The one supplied normal stays with vertex 0, and vertices 1 and 2 are padded with +Y.
  EXPECT_EQ(p.normals, (std::vector<Vec3f>{{1, 0, 0}, {0, 1, 0}, {0, 1, 0}}));
  EXPECT_EQ(p.indices, (std::vector<uint32_t>{0, 1, 2}));
  ASSERT_EQ(p.morph_targets.size(), 1u);
  EXPECT_EQ(p.morph_targets[0].name, "morph_0");
  EXPECT_EQ(p.morph_targets[0].position_deltas, (std::vector<Vec3f>{{0, 1, 0}, {0, 0, 0}, {0, 0, 0}}));
  EXPECT_EQ(p.morph_targets[0].normal_deltas, std::vector<Vec3f>(3));
  // A model without animations still loads; it just has no clips and an empty preferred name.
  EXPECT_TRUE(m->clips.empty());
  EXPECT_TRUE(m->preferred_clip_name.empty());
  EXPECT_FALSE(m->has_face_expressions);
}

TEST(HeroLoader, Clips) {
  struct Case {
    std::vector<std::pair<std::string, int>> animations;  // name, animated nodes (0: weights only)
    std::vector<std::string> names;
    std::vector<size_t> nodes;
    std::string preferred;
  };
  // Names that differ only in case merge, and the animation with more nodes gives the name and
  // channels. UI_Hero_Select_Idle is preferred wherever it stands, otherwise the first clip left.
  // A nameless animation becomes "clip", and one with only weights channels disappears.
  const Case cases[] = {
      {{{"Idle", 3}, {"idle", 2}}, {"Idle"}, {3}, "Idle"},
      {{{"walk", 1}, {"UI_Hero_Select_Idle", 1}}, {"walk", "UI_Hero_Select_Idle"}, {1, 1}, "UI_Hero_Select_Idle"},
      {{{"walk", 1}, {"run", 2}, {"", 1}}, {"walk", "run", "clip"}, {1, 2, 1}, "walk"},
      {{{"blend", 0}, {"run", 1}}, {"run"}, {1}, "run"},
  };
  for (const Case& c : cases) {
    testkit::TempDir dir;
    GltfBuilder b;
    // Nodes 0 to 2 take the translation channels. The shape node added next is index 3, the target
    // of the weights channel below.
    for (int i = 0; i < 3; ++i) b.add_node({.name = "n" + std::to_string(i)});
    b.add_node({.name = "shape", .mesh = triangle(b, "shape")});
    for (const auto& [name, count] : c.animations) {
      std::vector<GltfBuilder::Channel> channels;
      for (int n = 0; n < count; ++n)
        channels.push_back({.node = n, .path = "translation", .times = {0, 1}, .values = {0, 0, 0, 1, 1, 1}});
      const int a = b.add_animation(name, channels);
      if (count == 0) {
        auto& anim = b.json()["animations"][a];
        // A count of 0 added no channels above, so this sampler is the animation's first and the
        // channel can refer to it as 0.
        anim["samplers"].push_back({{"input", b.add_values(kFloat, "SCALAR", {0, 2})},
                                    {"output", b.add_values(kFloat, "SCALAR", {0, 1})}});
        anim["channels"].push_back({{"sampler", 0}, {"target", {{"node", 3}, {"path", "weights"}}}});
      }
      // Removing the key tests an animation with no name property at all, not one whose name is an
      // empty string.
      if (name.empty()) b.json()["animations"][a].erase("name");
    }
    auto m = load(b, dir);
    ASSERT_TRUE(m) << m.error();
    std::vector<std::string> names;
    std::vector<size_t> nodes;
    for (const auto& clip : m->clips) names.push_back(clip.name), nodes.push_back(clip.channels.size());
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(nodes, c.nodes);
    EXPECT_EQ(m->preferred_clip_name, c.preferred);
  }
}

TEST(HeroLoader, CubicSplineKeysKeepTheirValues) {
  testkit::TempDir dir;
  GltfBuilder b;
  b.add_node({.name = "n", .mesh = triangle(b, "n")});
  // In-tangent, value, out-tangent per key: only the values are kept.
  b.add_animation("spline", {{.node = 0, .path = "translation", .interpolation = "CUBICSPLINE", .times = {0, 1},
                              .values = {9, 9, 9, 1, 2, 3, 9, 9, 9, 9, 9, 9, 4, 5, 6, 9, 9, 9}}});
  auto m = load(b, dir);
  ASSERT_TRUE(m) << m.error();
  ASSERT_EQ(m->clips.size(), 1u);
  // The 18 floats are two keys of three triples, and the middle triple of each survives.
  // Translations are stored in four components with the last set to 0.
  EXPECT_EQ(m->clips[0].channels.at(0)[0].values, (std::vector<Vec4f>{{1, 2, 3, 0}, {4, 5, 6, 0}}));
}

TEST(HeroLoader, ImportFailures) {
  testkit::TempDir dir;
  const auto missing = load_skinned_hero_gltf(dir / "none.glb", "k");
  ASSERT_FALSE(missing);
  // Only the prefix with the path is fixed; the reason after the colon is left open.
  EXPECT_TRUE(missing.error().starts_with("Failed importing glTF " + (dir / "none.glb").string() + ": ")) << missing.error();

  // A node that is its own ancestor, an image outside the folder, a missing image file.
  GltfBuilder cycle;
  // Nodes 0 and 1 are each other's child, so a walk up the parents would never reach a root.
  cycle.add_node({.name = "a", .children = {1}});
  cycle.add_node({.name = "b", .children = {0}});
  // The image is listed but no texture or material uses it, so the import must fail on the images
  // list itself.
  auto escaping = [](std::string uri) {
    GltfBuilder b;
    b.add_node({.name = "a", .mesh = triangle(b, "a")});
    b.json()["images"] = {{{"uri", uri}}};
    return b;
  };
  // A valid PNG really exists one folder up, so escape.glb must fail for where the image lies and
  // not because it is absent; gone.png covers absence.
  testkit::write_file(dir.path().parent_path() / "outside.png", testkit::png_bytes(1, 1, {1, 2, 3, 255}));
  std::pair<GltfBuilder, const char*> bad[] = {
      {cycle, "cycle.glb"}, {escaping("../outside.png"), "escape.glb"}, {escaping("gone.png"), "gone.glb"},
      {escaping("file:///etc/passwd"), "scheme.glb"}};
  for (const auto& [b, name] : bad) {
    const auto m = load(b, dir, name);
    ASSERT_FALSE(m) << name;
    EXPECT_TRUE(m.error().starts_with("Failed importing glTF ")) << m.error();
  }
  // The image lies outside the temporary folder, so it is removed separately.
  std::filesystem::remove(dir.path().parent_path() / "outside.png");
}

TEST(BoneClasses, NamesToRegions) {
  // The side suffix matters and its case does not: thumb_1_L is a left finger, while thumb_0
  // without a side falls to other. An "_end" name is normally dropped, yet eye_end_l still goes to
  // face.
  const std::pair<const char*, const char*> cases[] = {
      {"eye_end_l", "face"},          {"jaw_end", "dropped"},       {"upperarm_twist_l", "dropped"},
      {"finger_index_0_R", "right_fingers"}, {"thumb_0", "other"}, {"neck_1", "core"},
      {"spine_2", "core"},            {"forearm_l", "left_arm"},    {"ball_r", "right_leg"},
      {"thigh_l", "other"},           {"weapon_bag_01", "face"},    {"Pelvis", "core"},
      {"hand_R", "right_arm"},        {"leg_upper_l", "left_leg"},  {"x_hlp_y", "dropped"},
      {"thumb_1_L", "left_fingers"},  {"_end", "dropped"},          {"_l", "other"},
  };
  std::vector<RigNode> nodes;
  RigSkin skin;
  for (const auto& [name, region] : cases) {
    // The size is read before the node is added, so each joint refers to the node of its own row.
    skin.joints.push_back(static_cast<uint32_t>(nodes.size()));
    nodes.push_back({.name = name});
  }
  skin.joints.push_back(0);  // a repeated joint counts once
  // The second skin repeats joints 1 and 2, jaw_end and upperarm_twist_l, which must stay out of
  // the lists here as well.
  const std::vector<RigSkin> skins{skin, RigSkin{{1, 2}, {}}};
  const BoneClassLists got = classify_bone_names(nodes, skins);
  const std::pair<const char*, const std::vector<std::string>*> lists[] = {
      {"core", &got.core},         {"left_arm", &got.left_arm},         {"right_arm", &got.right_arm},
      {"left_fingers", &got.left_fingers}, {"right_fingers", &got.right_fingers}, {"left_leg", &got.left_leg},
      {"right_leg", &got.right_leg}, {"face", &got.face},               {"other", &got.other}};
  // No list stands for "dropped", but each list must match exactly, so a dropped bone that turned
  // up in one would fail. The expected names follow table order, which is the joint order of the
  // first skin.
  for (const auto& [region, list] : lists) {
    std::vector<std::string> want;
    for (const auto& [name, r] : cases)
      if (std::string_view(r) == region) want.emplace_back(name);
    EXPECT_EQ(*list, want) << region;
  }

  // Without skins every node name is classified, duplicates included.
  const std::vector<RigNode> plain{{.name = "root"}, {.name = "Body"}, {.name = "head"}, {.name = "root"}};
  const BoneClassLists all = classify_bone_names(plain, {});
  // The two root nodes are separate nodes with one name, so both are listed, in node order and
  // with their spelling kept.
  EXPECT_EQ(all.other, (std::vector<std::string>{"root", "Body", "root"}));
  EXPECT_EQ(all.core, (std::vector<std::string>{"head"}));
}

}  // namespace hero_loader_test
