#pragma once
// The "hero" fixture of gltf_fixture: a small skinned, animated GLB.
//   nodes 0-4: root, pelvis, spine_0, neck_0, head, a chain one unit apart;
//   root carries the mesh "body", skinned by skin 0 (all five joints, the chain's inverse binds),
//     8 corners of a box (0.5 wide, 0 to 4 high), 36 u16 indices, each corner weighted
//     between two joints; its material has a 4 x 4 base-colour PNG stored in the GLB;
//   animations "anims/Weapon_Run_N" (spine_0 rotation keys at 0 and 0.5 s) and "idle"
//     (pelvis rotation keys at 0 and 1 s).
#include <filesystem>

namespace vv::testkit {

void write_hero_fixture(const std::filesystem::path& glb_path);

}  // namespace vv::testkit
