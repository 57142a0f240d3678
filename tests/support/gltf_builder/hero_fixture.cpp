/*
 * Two skinned, animated GLB files are assembled in memory through a GltfBuilder and written out in
 * one go at the end. Each builder call hands back an index that later calls refer to, so values
 * come before meshes, materials before the primitives that use them, and nodes before skins,
 * animations and the scene. The second fixture also edits the builder's JSON directly to add morph
 * targets, a line primitive and an animation over integer data. The order in which nodes are added
 * matters to readers of the files, because it fixes the node numbers.
 */
#include "tests/support/gltf_builder/hero_fixture.h"

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/gltf_builder/gltf_builder.h"

namespace vv::testkit {

void write_hero_fixture(const std::filesystem::path& glb_path) {
  GltfBuilder b;
  const char* names[] = {"root", "pelvis", "spine_0", "neck_0", "head"};

  std::vector<double> positions, normals, joint_ids, weights;
  // The bits of c pick the corner: bit 0 is x, bit 1 is y and bit 2 is z. Corner 3 is (0.25, 4,
  // -0.25) and corner 6 is (-0.25, 4, 0.25); the index list below depends on this numbering.
  for (int c = 0; c < 8; ++c) {
    const double x = c & 1 ? 0.25 : -0.25, y = c & 2 ? 4.0 : 0.0, z = c & 4 ? 0.25 : -0.25;
    positions.insert(positions.end(), {x, y, z});
    // Normals point from the origin to the corner. The length cannot be zero, since x and z are
    // both 0.25 in size.
    const double len = std::sqrt(x * x + y * y + z * z);
    normals.insert(normals.end(), {x / len, y / len, z / len});
    // Bottom corners follow joints 1 and 2, top corners joints 3 and 4. The weights 0.75 and 0.25
    // add up to 1, as glTF asks.
    const double lower = c & 2 ? 3 : 1;
    joint_ids.insert(joint_ids.end(), {lower, lower + 1, 0, 0});
    weights.insert(weights.end(), {0.75, 0.25, 0, 0});
  }
  // Two triangles per face, counter-clockwise seen from outside.
  const std::vector<double> indices = {0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4,
                                       2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5};
  const int tex = b.add_texture(b.add_embedded_png(4, 4, {90, 140, 200, 255}));
  const int mat = b.add_material({.name = "hero_body", .base_color_texture = tex});
  const int mesh = b.add_mesh("body", {{.attributes = {{"POSITION", b.add_values(kFloat, "VEC3", positions)},
                                                       {"NORMAL", b.add_values(kFloat, "VEC3", normals)},
                                                       {"JOINTS_0", b.add_values(kUnsignedByte, "VEC4", joint_ids)},
                                                       {"WEIGHTS_0", b.add_values(kFloat, "VEC4", weights)}},
                                        .indices = b.add_values(kUnsignedShort, "SCALAR", indices),
                                        .material = mat}});
  // The root carries the mesh and skin 0, so that the rig has exactly the five joints.
  std::vector<int> joints;
  std::vector<float> inverse_bind;
  for (int j = 0; j < 5; ++j) {
    // Skin 0 is named here before add_skin has run, so the skin added below must stay the first
    // one. Each joint is also added before it is hung under the previous one, which keeps parents
    // ahead of children.
    joints.push_back(b.add_node({.name = names[j],
                                 .mesh = j == 0 ? mesh : -1,
                                 .skin = j == 0 ? 0 : -1,
                                 .translation = {{0, j == 0 ? 0.0 : 1.0, 0}}}));
    if (j > 0) b.add_child(joints[j - 1], joints[j]);
    // The matrix is column-major, so the translation sits in elements 12 to 14. Joint j rests at
    // height j, one unit per link, and its inverse moves down by j: the head, j = 4, gets -4.
    const float ibm[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -static_cast<float>(j), 0, 1};
    inverse_bind.insert(inverse_bind.end(), ibm, ibm + 16);
  }
  b.add_skin(joints, inverse_bind);
  // These are the parts of a quaternion in x, y, z, w order, which holds half the angle, so both
  // clips turn by 0.4 radians. The run clip puts the sine in x, the idle clip in y.
  const float s = std::sin(0.2f), c = std::cos(0.2f);
  b.add_animation("anims/Weapon_Run_N",
                  {{.node = joints[2], .path = "rotation", .times = {0, 0.5f}, .values = {0, 0, 0, 1, s, 0, 0, c}}});
  b.add_animation("idle", {{.node = joints[1], .path = "rotation", .times = {0, 1}, .values = {0, 0, 0, 1, 0, s, 0, c}}});
  b.add_scene({joints[0]});
  b.write_glb(glb_path);
}

void write_studio_hero_fixture(const std::filesystem::path& glb_path) {
  GltfBuilder b;
  const int root = b.add_node({.name = "root"});
  const int pelvis = b.add_node({.name = "pelvis", .translation = {{0, 1, 0}}});
  const int spine = b.add_node({.name = "spine_1", .translation = {{0, 0.25, 0}}});
  // This joint has no name, yet it keeps its place in the skin and is animated by one of the clips
  // below.
  const int unnamed = b.add_node({});
  const int head = b.add_node({.name = "head", .translation = {{0, 0.5, 0}}});
  const int eye_l = b.add_node({.name = "eye_0_L", .translation = {{0.032, 0.06, 0.09}}});
  const int eye_r = b.add_node({.name = "eye_0_r", .translation = {{-0.032, 0.06, 0.09}}});
  const int jaw_end = b.add_node({.name = "jaw_end"});
  const int finger = b.add_node({.name = "finger_index_0_R"});
  const int twist = b.add_node({.name = "upperarm_twist_l"});
  b.add_child(root, pelvis);
  b.add_child(pelvis, spine);
  b.add_child(spine, unnamed);
  b.add_child(spine, head);
  for (int n : {eye_l, eye_r, jaw_end}) b.add_child(head, n);
  b.add_child(pelvis, finger);
  b.add_child(pelvis, twist);
  // The joints are listed in the order the nodes were added, so a joint number in JOINTS_0 equals
  // the node number.
  b.add_skin({root, pelvis, spine, unnamed, head, eye_l, eye_r, jaw_end, finger, twist});

  const int tex = b.add_texture(b.add_embedded_png(4, 4, {255, 0, 0, 255}));
  const int mat = b.add_material({.name = "body", .base_color_texture = tex, .metallic = 0.0, .roughness = 0.6});
  const int body = add_box_mesh(b, "Body", {-0.25, -1, -0.15}, {0.25, 0.8, 0.15}, mat);
  auto& mesh = b.json()["meshes"][static_cast<size_t>(body)];
  auto& tri = mesh["primitives"][0];
  std::vector<double> joints, weights, smile, blink, third;
  // The count of 24 has to match the vertices of the box mesh, because glTF wants the same count
  // in each attribute and morph target of a primitive.
  for (int v = 0; v < 24; ++v) {
    joints.insert(joints.end(), {1, 0, 0, 0});
    weights.insert(weights.end(), {1, 0, 0, 0});
    // Morph targets hold offsets, not positions: the first lifts the whole box by 0.01, the second
    // lowers it and the third shifts it along x.
    smile.insert(smile.end(), {0, 0.01, 0});
    blink.insert(blink.end(), {0, -0.01, 0});
    third.insert(third.end(), {0.01, 0, 0});
  }
  tri["attributes"]["JOINTS_0"] = b.add_values(kUnsignedByte, "VEC4", joints);
  tri["attributes"]["WEIGHTS_0"] = b.add_values(kFloat, "VEC4", weights);
  tri["targets"] = nlohmann::ordered_json::array();
  for (const auto* deltas : {&smile, &blink, &third})
    tri["targets"].push_back({{"POSITION", b.add_values(kFloat, "VEC3", *deltas)}});
  // Mode 1 is LINES. The primitive reuses the box's position accessor and draws one segment
  // between its vertices 0 and 1.
  nlohmann::ordered_json lines{{"attributes", {{"POSITION", tri["attributes"]["POSITION"]}}},
                               {"indices", b.add_values(kUnsignedShort, "SCALAR", {0, 1})},
                               {"mode", 1}};
  // Growing the array can move its elements, so tri must not be used after this line.
  mesh["primitives"].push_back(std::move(lines));
  // The middle entry is a number on purpose of the data: a reader that expects strings meets a
  // non-string while the list still has three entries for three targets.
  mesh["extras"] = {{"targetNames", {"smile", 3, "blink"}}};
  const int body_node = b.add_node({.name = "Body", .mesh = body, .skin = 0});

  auto triangle_mesh = [&](std::string name) {
    const int pos = b.add_values(kFloat, "VEC3", {0, 0, 0, 0.1, 0, 0, 0, 0.1, 0});
    return b.add_mesh(std::move(name), {{.attributes = {{"POSITION", pos}}}});
  };
  const int picker = b.add_node({.name = "picker", .mesh = triangle_mesh("body_hero_picker")});
  const int flask = b.add_node({.name = "flask", .mesh = triangle_mesh("Hero_Flask_01")});

  const float s = std::sin(0.2f), c = std::cos(0.2f);
  const std::vector<float> turn{0, 0, 0, 1, 0, s, 0, c};
  b.add_animation("Idle", {{.node = spine, .path = "rotation", .times = {0, 1}, .values = turn},
                           {.node = head, .path = "rotation", .times = {0, 1}, .values = turn}});
  // The name differs from the previous clip only in case; this clip runs 2 s instead of 1 and also
  // turns the unnamed joint.
  b.add_animation("idle", {{.node = spine, .path = "rotation", .times = {0, 2}, .values = turn},
                           {.node = unnamed, .path = "rotation", .times = {0, 2}, .values = turn},
                           {.node = head, .path = "rotation", .times = {0, 2}, .values = turn}});
  const int select = b.add_animation("UI_Hero_Select_Idle", {});
  auto& anim = b.json()["animations"][static_cast<size_t>(select)];
  const int short_times = b.add_values(kFloat, "SCALAR", {0, 0.5});
  // As normalised shorts these are divided by 32767: the first key is the identity, the second
  // about (0, 0.183, 0, 0.977), whose length is about 0.994.
  const int shorts = b.add_values(kShort, "VEC4", {0, 0, 0, 32767, 0, 6000, 0, 32000});
  b.json()["accessors"][static_cast<size_t>(shorts)]["normalized"] = true;
  const int weight_times = b.add_values(kFloat, "SCALAR", {0, 3});
  // Weights are stored key by key, one per morph target: 2 keys of 3 targets make 6 values. At 3 s
  // the first target reaches 1 and the others stay at 0.
  const int weight_values = b.add_values(kFloat, "SCALAR", {0, 0, 0, 1, 0, 0});
  anim["samplers"].push_back({{"input", short_times}, {"output", shorts}, {"interpolation", "LINEAR"}});
  anim["samplers"].push_back({{"input", weight_times}, {"output", weight_values}, {"interpolation", "LINEAR"}});
  // Channels name their samplers by position, so the sampler pushes above must keep their order.
  anim["channels"].push_back({{"sampler", 0}, {"target", {{"node", head}, {"path", "rotation"}}}});
  anim["channels"].push_back({{"sampler", 1}, {"target", {{"node", body_node}, {"path", "weights"}}}});
  b.add_scene({root, body_node, picker, flask});
  b.write_glb(glb_path);
}

}  // namespace vv::testkit
