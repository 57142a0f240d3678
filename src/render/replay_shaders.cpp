/*
 * Holds the replay viewport's GLSL as string literals and hands each out through an accessor as a
 * view that stays valid for the whole run. Two macros splice shared text into the vertex stages:
 * one gives the lit stages the same inputs and varyings, the other gives the skinned stages the
 * same bone blending. That is how one lit fragment stage can follow either lit vertex stage, and
 * how a skinned shadow keeps the pose of its mesh. Uniform names and attribute locations form a
 * contract with the C++ side, which finds uniforms by name and feeds attributes by number.
 */
#include "src/render/replay_shaders.h"

namespace vv::replay_shaders {
namespace {

// The static vertex inputs and the varyings the lit fragment shader reads.
#define VV_LIT_INPUTS                        \
  "layout(location = 0) in vec3 aPos;\n"     \
  "layout(location = 1) in vec3 aNorm;\n"    \
  "layout(location = 2) in vec2 aUV;\n"      \
  "layout(location = 3) in vec4 aColor;\n"   \
  "uniform mat4 uVP;\n"                      \
  "uniform mat4 uModel;\n"                   \
  "uniform mat4 uLightVP;\n"                 \
  "out vec3 vWorldPos;\n"                    \
  "out vec3 vNormal;\n"                      \
  "out vec2 vUV;\n"                          \
  "out vec4 vLightPos;\n"                    \
  "out vec4 vColor;\n"

// Bone matrix r is row r of the bone texture, its column c the texel at column c.
#define VV_SKINNING                                                                              \
  "layout(location = 4) in uvec4 aJoints;\n"                                                     \
  "layout(location = 5) in vec4 aWeights;\n"                                                     \
  "uniform sampler2D uBoneTex;\n"                                                                \
  "uniform int uBoneOffset;\n"                                                                   \
  "uniform int uRigidFallbackIdx;\n"                                                             \
  "mat4 fetchBone(int row) {\n"                                                                  \
  "  return mat4(texelFetch(uBoneTex, ivec2(0, row), 0), texelFetch(uBoneTex, ivec2(1, row), 0),\n" \
  "              texelFetch(uBoneTex, ivec2(2, row), 0), texelFetch(uBoneTex, ivec2(3, row), 0));\n" \
  "}\n"                                                                                          \
  "mat4 skinMatrix() {\n"                                                                        \
  "  float wsum = aWeights.x + aWeights.y + aWeights.z + aWeights.w;\n"                          \
  "  if (uBoneOffset >= 0 && wsum > 1e-5) {\n"                                                   \
  "    vec4 w = aWeights / wsum;\n"                                                              \
  "    mat4 skin = mat4(0.0);\n"                                                                 \
  "    for (int i = 0; i < 4; ++i)\n"                                                            \
  "      if (w[i] > 0.0) skin += fetchBone(uBoneOffset + int(aJoints[i])) * w[i];\n"            \
  "    return skin;\n"                                                                           \
  "  }\n"                                                                                        \
  "  return fetchBone(uRigidFallbackIdx);\n"                                                     \
  "}\n"

// The world position is computed once and then projected twice, for the camera and for the light.
// The light product uses the same order of matrices as the depth vertex stage, so the depth
// compared in calcShadow matches the depth stored in the map. Normals pass through the upper 3x3
// of uModel, which keeps their direction for rotation and uniform scale; their length does not
// matter because the fragment stage normalizes them.
constexpr std::string_view kLitVertex =
    "#version 330 core\n" VV_LIT_INPUTS
    "void main() {\n"
    "  vec4 world = uModel * vec4(aPos, 1.0);\n"
    "  vWorldPos = world.xyz;\n"
    "  vNormal = mat3(uModel) * aNorm;\n"
    "  vUV = aUV;\n"
    "  vLightPos = uLightVP * world;\n"
    "  vColor = aColor;\n"
    "  gl_Position = uVP * world;\n"
    "}\n";

// Skinning acts in model space, before uModel places the figure. skinMatrix divides the four
// weights by their sum, so weights 2, 2, 0, 0 blend like 0.5, 0.5, 0, 0, and slots of weight zero
// are not fetched. A joint index counts from uBoneOffset: offset 40 and joint 3 read row 43 of the
// bone texture. With a negative offset, or weights that sum to 1e-5 or less, the whole vertex
// takes the single matrix at row uRigidFallbackIdx, so that row must hold a usable matrix too.
constexpr std::string_view kSkinnedVertex =
    "#version 330 core\n" VV_LIT_INPUTS VV_SKINNING
    "void main() {\n"
    "  mat4 skin = skinMatrix();\n"
    "  vec4 world = uModel * (skin * vec4(aPos, 1.0));\n"
    "  vWorldPos = world.xyz;\n"
    "  vNormal = mat3(uModel) * (mat3(skin) * aNorm);\n"
    "  vUV = aUV;\n"
    "  vLightPos = uLightVP * world;\n"
    "  vColor = aColor;\n"
    "  gl_Position = uVP * world;\n"
    "}\n";

// The grid branch returns before any texture is read and draws lines every 20 world units, since
// 20 * 0.05 is 1. For meshes, uAlphaMode 0 is opaque, 1 discards below uAlphaCutoff, and other
// values blend, dropping alpha under 0.02. calcShadow averages nine comparisons worth 1.0 or 0.24:
// three blocked taps give (6 + 0.72) / 9, about 0.75, and full shadow still passes 0.24 of the key
// light. Points outside the map or in its outer hundredth count as lit. Texture colour is made
// linear first; the tone curve and the 1/2.2 power come last.
constexpr std::string_view kLitFragment =
    "#version 330 core\n"
    "in vec3 vWorldPos;\n"
    "in vec3 vNormal;\n"
    "in vec2 vUV;\n"
    "in vec4 vLightPos;\n"
    "in vec4 vColor;\n"
    "uniform vec3 uCamPos;\n"
    "uniform vec4 uBaseColor;\n"
    "uniform vec3 uTeamRim;\n"
    "uniform int uIsGrid;\n"
    "uniform int uShadowEnabled;\n"
    "uniform int uHasVertexColor;\n"
    "uniform int uAlphaMode;\n"
    "uniform float uAlphaCutoff;\n"
    "uniform sampler2D uTex;\n"
    "uniform sampler2D uShadowMap;\n"
    "out vec4 FragColor;\n"
    "float calcShadow(vec4 lp, vec3 N, vec3 L) {\n"
    "  if (uShadowEnabled == 0) return 1.0;\n"
    "  vec3 p = lp.xyz / max(lp.w, 1e-5) * 0.5 + 0.5;\n"
    "  if (p.z >= 1.0 || p.x <= 0.01 || p.x >= 0.99 || p.y <= 0.01 || p.y >= 0.99) return 1.0;\n"
    "  float bias = max(0.0022 * (1.0 - max(dot(N, L), 0.0)), 0.0005);\n"
    "  vec2 texel = 1.0 / vec2(textureSize(uShadowMap, 0));\n"
    "  float sum = 0.0;\n"
    "  for (int i = -1; i <= 1; ++i)\n"
    "    for (int j = -1; j <= 1; ++j)\n"
    "      sum += (p.z - bias <= texture(uShadowMap, p.xy + vec2(i, j) * texel).r) ? 1.0 : 0.24;\n"
    "  return sum / 9.0;\n"
    "}\n"
    "void main() {\n"
    "  if (uIsGrid == 1) {\n"
    "    vec2 s = vWorldPos.xz * 0.05;\n"
    "    vec2 g = abs(fract(s - 0.5) - 0.5) / max(fwidth(s), vec2(0.001));\n"
    "    float line = 1.0 - min(min(g.x, g.y), 1.0);\n"
    "    float fade = clamp(1.0 - length(vWorldPos.xz) / 340.0, 0.0, 1.0);\n"
    "    FragColor = vec4(mix(vec3(0.08, 0.09, 0.12), vec3(0.24, 0.22, 0.20), line * 0.65) * fade, 1.0);\n"
    "    return;\n"
    "  }\n"
    "  vec4 texel = texture(uTex, vUV);\n"
    "  vec3 tint = uHasVertexColor == 1 ? vColor.rgb : vec3(1.0);\n"
    "  float vertexAlpha = uHasVertexColor == 1 ? vColor.a : 1.0;\n"
    "  float alpha = texel.a * uBaseColor.a * vertexAlpha;\n"
    "  if (uAlphaMode == 0) {\n"
    "    alpha = 1.0;\n"
    "  } else if (uAlphaMode == 1) {\n"
    "    if (alpha < uAlphaCutoff) discard;\n"
    "    alpha = 1.0;\n"
    "  } else if (alpha < 0.02) {\n"
    "    discard;\n"
    "  }\n"
    "  vec3 albedo = pow(max(clamp(texel.rgb, 0.0, 1.0), vec3(1e-5)), vec3(2.2)) * uBaseColor.rgb * tint;\n"
    "  vec3 N = normalize(vNormal);\n"
    "  if (!gl_FrontFacing) N = -N;\n"
    "  vec3 V = normalize(uCamPos - vWorldPos);\n"
    "  vec3 L = normalize(vec3(0.45, 0.78, 0.43));\n"
    "  vec3 F = normalize(vec3(-0.45, 0.25, -0.43));\n"
    "  float ndl = max(dot(N, L), 0.0);\n"
    "  float fillTerm = max((dot(N, F) + 0.35) / 1.35, 0.0);\n"
    "  float shadow = calcShadow(vLightPos, N, L);\n"
    "  vec3 ambient = mix(vec3(0.09, 0.11, 0.16), vec3(0.20, 0.25, 0.36), N.y * 0.5 + 0.5);\n"
    "  float rim = pow(max(1.0 - max(dot(N, V), 0.0), 1e-5), 2.8);\n"
    "  vec3 rimColor = length(uTeamRim) >= 0.01 ? uTeamRim * 0.72 : vec3(0.14, 0.18, 0.26) * 0.22;\n"
    "  vec3 color = albedo * (ambient + vec3(1.38, 1.28, 1.38) * ndl * shadow + vec3(0.24, 0.34, 0.52) * fillTerm)\n"
    "               + rimColor * rim;\n"
    "  float fog = smoothstep(105.0, 360.0, distance(uCamPos, vWorldPos)) * 0.52;\n"
    "  color = mix(color, vec3(0.028, 0.036, 0.062), fog);\n"
    "  color = color * (2.51 * color + 0.03) / (color * (2.43 * color + 0.59) + 0.14);\n"
    "  color = pow(max(clamp(color, 0.0, 1.0), vec3(1e-5)), vec3(1.0 / 2.2));\n"
    "  FragColor = vec4(color, uAlphaMode == 2 ? alpha : 1.0);\n"
    "}\n";

// Reads only the position at location 0, so a vertex array laid out for the lit program can be
// drawn here unchanged. The multiplication order must stay equal to the lit stage's, or surfaces
// would start to shadow themselves.
constexpr std::string_view kDepthVertex =
    "#version 330 core\n"
    "layout(location = 0) in vec3 aPos;\n"
    "uniform mat4 uLightVP;\n"
    "uniform mat4 uModel;\n"
    "void main() { gl_Position = uLightVP * (uModel * vec4(aPos, 1.0)); }\n";

// Uses the same skinMatrix as the lit skinned stage, so a shadow follows the pose. The bone
// texture, offset and fallback row must therefore be set for this program as well; uniforms belong
// to one program and do not carry over.
constexpr std::string_view kSkinnedDepthVertex =
    "#version 330 core\n"
    "layout(location = 0) in vec3 aPos;\n"
    "uniform mat4 uLightVP;\n"
    "uniform mat4 uModel;\n" VV_SKINNING
    "void main() { gl_Position = uLightVP * (uModel * (skinMatrix() * vec4(aPos, 1.0))); }\n";

// The fixed pipeline writes the depth, so the body can be empty. Nothing is discarded here, so
// every triangle drawn casts its full shape whatever its texture's alpha.
constexpr std::string_view kDepthFragment =
    "#version 330 core\n"
    "void main() {}\n";

// Positions are already clip coordinates, so no matrix is needed. With z at 0 the quad lies in the
// middle of the depth range and not behind the scene; depth state and draw order have to keep it
// in the background. The fragment stage turns vUV back into -1..1 to build a view ray for each
// pixel.
constexpr std::string_view kSkyVertex =
    "#version 330 core\n"
    "layout(location = 0) in vec2 aPos;\n"
    "layout(location = 1) in vec2 aUV;\n"
    "out vec2 vUV;\n"
    "void main() {\n"
    "  vUV = aUV;\n"
    "  gl_Position = vec4(aPos, 0.0, 1.0);\n"
    "}\n";

// smoothstep with its edges reversed (0.02 down to -0.18) is written out: GLSL leaves that
// order undefined.
constexpr std::string_view kSkyFragment =
    "#version 330 core\n"
    "in vec2 vUV;\n"
    "uniform int uHasSky;\n"
    "uniform vec3 uCamFwd;\n"
    "uniform vec3 uCamRight;\n"
    "uniform vec3 uCamUp;\n"
    "uniform float uTanHalfFov;\n"
    "uniform float uAspect;\n"
    "uniform sampler2D uSkyTex;\n"
    "out vec4 FragColor;\n"
    "void main() {\n"
    "  if (uHasSky == 1) {\n"
    "    vec2 ndc = vUV * 2.0 - 1.0;\n"
    "    vec3 dir = normalize(uCamFwd + ndc.x * uAspect * uTanHalfFov * uCamRight + ndc.y * uTanHalfFov * uCamUp);\n"
    "    float lon = atan(dir.z, dir.x);\n"
    "    float lat = asin(clamp(max(dir.y, 0.005), -1.0, 1.0));\n"
    "    vec2 uv = vec2(lon / 6.2831853 + 0.5, clamp(0.5 - lat / 3.14159265, 0.01, 0.495));\n"
    "    vec3 sky = texture(uSkyTex, uv).rgb;\n"
    "    float t = clamp((dir.y - 0.02) / -0.2, 0.0, 1.0);\n"
    "    float below = t * t * (3.0 - 2.0 * t);\n"
    "    FragColor = vec4(mix(sky, vec3(0.16, 0.155, 0.165), below), 1.0);\n"
    "  } else {\n"
    "    FragColor = vec4(mix(vec3(0.12, 0.12, 0.15), vec3(0.18, 0.21, 0.29), smoothstep(0.0, 1.0, vUV.y)), 1.0);\n"
    "  }\n"
    "}\n";

// There is no model matrix: effect vertices must arrive in world space. The texture coordinate
// passes through unclamped because its range also tells the fragment stage which shape to draw.
constexpr std::string_view kEffectsVertex =
    "#version 330 core\n"
    "layout(location = 0) in vec3 aPos;\n"
    "layout(location = 1) in vec2 aUV;\n"
    "layout(location = 2) in vec4 aColor;\n"
    "uniform mat4 uVP;\n"
    "out vec2 vUV;\n"
    "out vec4 vColor;\n"
    "void main() {\n"
    "  vUV = aUV;\n"
    "  vColor = aColor;\n"
    "  gl_Position = uVP * vec4(aPos, 1.0);\n"
    "}\n";

// The u coordinate selects the shape: sprites use 2 to 3 and ribbons 0 to 1, split at 1.5, so one
// primitive must not mix the ranges. A sprite samples the glow texture at u - 2, or falls back to
// a round Gaussian: u 2.25 and v 0.5 give p = (-0.5, 0), r2 = 0.25 and a strength of exp(-0.8),
// about 0.45. A ribbon is brightest at u 0.5 and fades to nothing at its sides, with its ends at
// 0.65 of the middle. In each case the core is pulled towards white.
constexpr std::string_view kEffectsFragment =
    "#version 330 core\n"
    "in vec2 vUV;\n"
    "in vec4 vColor;\n"
    "uniform sampler2D uGlowTex;\n"
    "uniform int uHasGlowTex;\n"
    "out vec4 FragColor;\n"
    "void main() {\n"
    "  if (vUV.x >= 1.5) {\n"
    "    if (uHasGlowTex > 0) {\n"
    "      vec2 sp = clamp(vec2(vUV.x - 2.0, vUV.y), 0.0, 1.0);\n"
    "      float g = dot(texture(uGlowTex, sp).rgb, vec3(0.299, 0.587, 0.114));\n"
    "      if (g < 0.01) discard;\n"
    "      float core = pow(g, 2.2);\n"
    "      FragColor = vec4(mix(vColor.rgb, vec3(1.0), core * 0.65), vColor.a * g);\n"
    "    } else {\n"
    "      vec2 p = vec2(vUV.x - 2.5, vUV.y - 0.5) * 2.0;\n"
    "      float r2 = dot(p, p);\n"
    "      if (r2 > 1.0) discard;\n"
    "      float g = exp(-3.2 * r2);\n"
    "      float core = exp(-11.0 * r2);\n"
    "      FragColor = vec4(mix(vColor.rgb, vec3(1.0), core * 0.65), vColor.a * g);\n"
    "    }\n"
    "  } else {\n"
    "    float across = sin(clamp(vUV.x, 0.0, 1.0) * 3.14159265);\n"
    "    float along = mix(0.65, 1.0, sin(clamp(vUV.y, 0.0, 1.0) * 3.14159265));\n"
    "    float soft = pow(max(across, 0.0), 0.75) * along;\n"
    "    float core = pow(max(across, 0.0), 3.2);\n"
    "    FragColor = vec4(mix(vColor.rgb, vec3(1.0), core * 0.38), vColor.a * soft);\n"
    "  }\n"
    "}\n";

#undef VV_LIT_INPUTS
#undef VV_SKINNING

}  // namespace

std::string_view lit_vertex() { return kLitVertex; }
std::string_view skinned_vertex() { return kSkinnedVertex; }
// Linked against both lit vertex stages, so each varying read here must be written by both, with
// the same name and type, or one of the programs fails to link.
std::string_view lit_fragment() { return kLitFragment; }
std::string_view depth_vertex() { return kDepthVertex; }
std::string_view skinned_depth_vertex() { return kSkinnedDepthVertex; }
std::string_view depth_fragment() { return kDepthFragment; }
std::string_view sky_vertex() { return kSkyVertex; }
std::string_view sky_fragment() { return kSkyFragment; }
std::string_view effects_vertex() { return kEffectsVertex; }
std::string_view effects_fragment() { return kEffectsFragment; }

}  // namespace vv::replay_shaders
