#pragma once
// GLSL program building and uniform lookup, shared by the replay renderer and the studio viewport.
// A uniform that GL reports at -1 (absent or optimised away) is an absent location; setting an
// absent uniform does nothing.
#include <cstdint>
#include <string_view>

#include "src/core/result.h"
#include "src/replays/viewport/gpu_records.h"

namespace vv {

// Compiles both sources (passed with their lengths) and links them. Texts: "Unable to create
// Program object", "Unable to create Shader object", "VS compile error: {log}", "FS compile
// error: {log}", "Program link error: {log}". Objects made before a failure are not deleted.
Result<uint32_t> build_shader_program(std::string_view vertex_source, std::string_view fragment_source);

UniformLocation uniform_location(uint32_t program, const char* name);

LitUniforms lookup_lit_uniforms(uint32_t program);
SkinnedLitUniforms lookup_skinned_lit_uniforms(uint32_t program);
SkinnedDepthUniforms lookup_skinned_uniforms(uint32_t program);
DepthUniforms lookup_depth_uniforms(uint32_t program);
SkyUniforms lookup_sky_uniforms(uint32_t program);
EffectsUniforms lookup_effects_uniforms(uint32_t program);

}  // namespace vv
