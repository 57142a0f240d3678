#pragma once
// GLSL 330 core sources of the studio's four programs: lit (every mesh and the floor plate),
// shadow depth, blur and vignette (blur passes and the copy into the widget), and sky.
#include <string_view>

namespace vv::studio_shaders {

extern const std::string_view kLitVertex;
extern const std::string_view kLitFragment;
extern const std::string_view kShadowVertex;
extern const std::string_view kShadowFragment;
extern const std::string_view kQuadVertex;
extern const std::string_view kBlurFragment;
extern const std::string_view kSkyFragment;

}  // namespace vv::studio_shaders
