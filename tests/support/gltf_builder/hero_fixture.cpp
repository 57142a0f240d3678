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
  for (int c = 0; c < 8; ++c) {
    const double x = c & 1 ? 0.25 : -0.25, y = c & 2 ? 4.0 : 0.0, z = c & 4 ? 0.25 : -0.25;
    positions.insert(positions.end(), {x, y, z});
    const double len = std::sqrt(x * x + y * y + z * z);
    normals.insert(normals.end(), {x / len, y / len, z / len});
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
    joints.push_back(b.add_node({.name = names[j],
                                 .mesh = j == 0 ? mesh : -1,
                                 .skin = j == 0 ? 0 : -1,
                                 .translation = {{0, j == 0 ? 0.0 : 1.0, 0}}}));
    if (j > 0) b.add_child(joints[j - 1], joints[j]);
    const float ibm[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -static_cast<float>(j), 0, 1};
    inverse_bind.insert(inverse_bind.end(), ibm, ibm + 16);
  }
  b.add_skin(joints, inverse_bind);
  const float s = std::sin(0.2f), c = std::cos(0.2f);
  b.add_animation("anims/Weapon_Run_N",
                  {{.node = joints[2], .path = "rotation", .times = {0, 0.5f}, .values = {0, 0, 0, 1, s, 0, 0, c}}});
  b.add_animation("idle", {{.node = joints[1], .path = "rotation", .times = {0, 1}, .values = {0, 0, 0, 1, 0, s, 0, c}}});
  b.add_scene({joints[0]});
  b.write_glb(glb_path);
}

}  // namespace vv::testkit
