/*
 * Compiles and links GLSL pairs and gathers uniform locations into one record per kind of program.
 * Errors travel back as text in a Result, with the driver's log attached when compiling or linking
 * fails. The lookups need a program that has linked, and each call needs a current GL context.
 */
#include "src/render/shader_program.h"

#include <epoxy/gl.h>
#include <fmt/format.h>

#include <algorithm>
#include <string>

namespace vv {
namespace {

std::string shader_log(GLuint shader) {
  GLint length = 0;
  glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
  std::string log(static_cast<size_t>(std::max(length, 0)), '\0');
  GLsizei written = 0;
  if (length > 0) glGetShaderInfoLog(shader, length, &written, log.data());
  // The reported length counts the terminating zero while written does not, so the buffer is cut
  // back: a log of 20 characters reports 21 and ends at 20. A length of 0 gives an empty string.
  log.resize(static_cast<size_t>(std::max(written, 0)));
  return log;
}

std::string program_log(GLuint program) {
  GLint length = 0;
  glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
  std::string log(static_cast<size_t>(std::max(length, 0)), '\0');
  GLsizei written = 0;
  if (length > 0) glGetProgramInfoLog(program, length, &written, log.data());
  log.resize(static_cast<size_t>(std::max(written, 0)));
  return log;
}

Result<GLuint> compile(GLenum kind, std::string_view source, const char* label) {
  const GLuint shader = glCreateShader(kind);
  if (shader == 0) return fail("Unable to create Shader object");
  const GLchar* text = source.data();
  // A string_view need not end in a zero, so GL gets the length and does not search for a
  // terminator.
  const GLint length = static_cast<GLint>(source.size());
  glShaderSource(shader, 1, &text, &length);
  glCompileShader(shader);
  GLint status = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
  if (status != GL_TRUE) return fail(fmt::format("{} compile error: {}", label, shader_log(shader)));
  return shader;
}

}  // namespace

Result<uint32_t> build_shader_program(std::string_view vertex_source, std::string_view fragment_source) {
  const GLuint program = glCreateProgram();
  if (program == 0) return fail("Unable to create Program object");
  // The vertex stage is compiled first and its failure ends the build, so when both sources are
  // broken only the vertex error is reported.
  auto vs = compile(GL_VERTEX_SHADER, vertex_source, "VS");
  if (!vs) return fail(vs.error());
  auto fs = compile(GL_FRAGMENT_SHADER, fragment_source, "FS");
  if (!fs) return fail(fs.error());
  glAttachShader(program, *vs);
  glAttachShader(program, *fs);
  glLinkProgram(program);
  // Deleting an attached shader only marks it; GL frees it once no program holds it. The log read
  // below comes from the program, so it is unaffected.
  glDeleteShader(*vs);
  glDeleteShader(*fs);
  GLint linked = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (linked != GL_TRUE) return fail(fmt::format("Program link error: {}", program_log(program)));
  return program;
}

UniformLocation uniform_location(uint32_t program, const char* name) {
  const GLint at = glGetUniformLocation(program, name);
  // Location 0 is valid, so absence needs its own state and callers must test the optional, not
  // the number.
  if (at == -1) return std::nullopt;
  return at;
}

LitUniforms lookup_lit_uniforms(uint32_t p) {
  // The values are matched to the fields by position. They all have one type, so two swapped
  // entries would still compile and send data to the wrong uniform.
  return {uniform_location(p, "uVP"),           uniform_location(p, "uModel"),
          uniform_location(p, "uLightVP"),      uniform_location(p, "uCamPos"),
          uniform_location(p, "uBaseColor"),    uniform_location(p, "uTeamRim"),
          uniform_location(p, "uIsGrid"),       uniform_location(p, "uShadowEnabled"),
          uniform_location(p, "uHasVertexColor"), uniform_location(p, "uAlphaMode"),
          uniform_location(p, "uAlphaCutoff"),  uniform_location(p, "uTex"),
          uniform_location(p, "uShadowMap")};
}

SkinnedLitUniforms lookup_skinned_lit_uniforms(uint32_t p) {
  // The lit block comes first, then offset, fallback row and texture. The skinned depth record
  // below puts the texture before the offset, so the two lists cannot be copied from each other.
  return {lookup_lit_uniforms(p), uniform_location(p, "uBoneOffset"), uniform_location(p, "uRigidFallbackIdx"),
          uniform_location(p, "uBoneTex")};
}

SkinnedDepthUniforms lookup_skinned_uniforms(uint32_t p) {
  return {uniform_location(p, "uLightVP"), uniform_location(p, "uModel"), uniform_location(p, "uBoneTex"),
          uniform_location(p, "uBoneOffset"), uniform_location(p, "uRigidFallbackIdx")};
}

DepthUniforms lookup_depth_uniforms(uint32_t p) {
  return {uniform_location(p, "uLightVP"), uniform_location(p, "uModel")};
}

SkyUniforms lookup_sky_uniforms(uint32_t p) {
  return {uniform_location(p, "uHasSky"),    uniform_location(p, "uCamFwd"),     uniform_location(p, "uCamRight"),
          uniform_location(p, "uCamUp"),     uniform_location(p, "uTanHalfFov"), uniform_location(p, "uAspect"),
          uniform_location(p, "uSkyTex")};
}

EffectsUniforms lookup_effects_uniforms(uint32_t p) {
  return {uniform_location(p, "uVP"), uniform_location(p, "uGlowTex"), uniform_location(p, "uHasGlowTex")};
}

}  // namespace vv
