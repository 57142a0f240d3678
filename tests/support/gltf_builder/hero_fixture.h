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

// The "studio_hero" fixture of gltf_fixture: a skinned hero GLB for the studio loader.
//   nodes 0 root; 1 pelvis (under 0, at (0, 1, 0)); 2 spine_1 (under 1, (0, 0.25, 0)); 3 unnamed
//     (under 2); 4 head (under 2, (0, 0.5, 0)); 5 eye_0_L and 6 eye_0_r (under 4, (+-0.032,
//     0.06, 0.09)); 7 jaw_end (under 4); 8 finger_index_0_R and 9 upperarm_twist_l (under 1);
//   10 mesh "Body", skin 0 (joints 0-9, no inverse binds): a TRIANGLES box (-0.25, -1, -0.15)
//     to (0.25, 0.8, 0.15) bound to joint 1, a 4 x 4 red base-colour PNG, metallic 0, roughness
//     0.6, three morph targets named by extras {"targetNames":["smile",3,"blink"]}; and a LINES
//     primitive;
//   11 mesh "body_hero_picker" and 12 mesh "Hero_Flask_01": one triangle each, no skin;
//   animations "Idle" (rotations of 2 and 4, last key 1 s), "idle" (rotations of 2, 3 and 4,
//     last key 2 s), "UI_Hero_Select_Idle" (a rotation of 4 as normalised shorts, last key
//     0.5 s; weights of 10, last key 3 s).
void write_studio_hero_fixture(const std::filesystem::path& glb_path);

}  // namespace vv::testkit
