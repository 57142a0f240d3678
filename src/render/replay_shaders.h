#pragma once
// The GLSL 330 core sources of the replay renderer's six programs: lit (static meshes), skinned
// lit, depth, skinned depth, sky and effects. The lit and skinned programs share the fragment
// shader; both depth programs share the empty depth fragment shader.
#include <string_view>

namespace vv::replay_shaders {

std::string_view lit_vertex();
std::string_view skinned_vertex();
std::string_view lit_fragment();
std::string_view depth_vertex();
std::string_view skinned_depth_vertex();
std::string_view depth_fragment();
std::string_view sky_vertex();
std::string_view sky_fragment();
std::string_view effects_vertex();
std::string_view effects_fragment();

}  // namespace vv::replay_shaders
