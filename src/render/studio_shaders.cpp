/*
 * GLSL sources for the lit, shadow, blur and sky programs. The blur and sky fragment shaders take
 * the vUv that the quad vertex shader writes, and the other two pairs match by their own inputs
 * and outputs. The renderer finds uniforms by name and skips missing ones, so a renamed uniform
 * fails silently. The lit and sky shaders decode textures to linear light and tone-map their own
 * output; the blur therefore works on display-encoded colour and must not tone-map again.
 */
#include "src/render/studio_shaders.h"

namespace vv::studio_shaders {

#define VV_GLSL_TONE                                                                    \
  "vec3 aces(vec3 x) { return x * (2.51 * x + 0.03) / (x * (2.43 * x + 0.59) + 0.14); }\n" \
  "vec3 display(vec3 c) { return pow(clamp(aces(c), 0.0, 1.0), vec3(1.0 / 2.2)); }\n"

// Attribute locations 0 to 3 must match the meshes' vertex arrays. The normal is multiplied by the
// plain model matrix, which is right for rotation and uniform scale only; the renderer passes the
// identity. vLight is handed on undivided, and the fragment shader divides by w.
const std::string_view kLitVertex = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
layout(location = 3) in vec4 aColor;
uniform mat4 uVP;
uniform mat4 uLightVP;
uniform mat4 uModel;
out vec3 vWorld;
out vec3 vNormal;
out vec2 vUv;
out vec4 vColor;
out vec4 vLight;
void main() {
  vec4 world = uModel * vec4(aPos, 1.0);
  vWorld = world.xyz;
  vNormal = mat3(uModel) * aNormal;
  vLight = uLightVP * world;
  vUv = aUv;
  vColor = aColor;
  gl_Position = uVP * world;
}
)";

// Grid and unlit surfaces return early; the rest sum their light terms, and only the background
// gets exposure and fog. `spec` reads the globals N, V and F0, so they must be set before its
// first call. Alpha mode 0 forces opaque, 1 discards below the cutoff, and 2 keeps alpha for
// blending. Normal mapping derives its tangents from screen derivatives, so meshes need none.
// Shadows average nine depth tests and fade out towards the map's edge. Map lights reach zero at
// their range: with range 10 and distance 5, the window is 0.88 and the attenuation about 0.51.
const std::string_view kLitFragment = "#version 330 core\n" VV_GLSL_TONE R"(
in vec3 vWorld;
in vec3 vNormal;
in vec2 vUv;
in vec4 vColor;
in vec4 vLight;
out vec4 FragColor;
uniform sampler2D uTex;
uniform sampler2D uNormalTex;
uniform sampler2D uShadowMap;
uniform sampler2D uSkyTex;
uniform sampler2D uEmissiveTex;
uniform int uHasNormal, uHasShadow, uHasSky, uHasVertexColor, uHasEmissiveTex, uUnlit, uAlphaMode;
uniform int uIsGrid, uIsBg, uContactAo, uMapLightCount;
uniform float uAlphaCutoff, uMetallic, uRoughness, uPointRadius, uFogDensity, uBgExposure;
uniform vec4 uBaseColor;
uniform vec3 uEmissiveFactor, uSkyTint, uCamPos, uKeyDir, uKeyCol, uFillDir, uFillCol, uRimCol;
uniform vec3 uSkyAmb, uGroundAmb, uPointPos, uPointCol, uFogCol;
uniform vec4 uMapLightPosRange[24];
uniform vec4 uMapLightDirCosIn[24];
uniform vec4 uMapLightColCosOut[24];

vec2 equirect(vec3 d) {
  float u = (d.x * d.x + d.z * d.z <= 1e-8) ? 0.5 : atan(d.z, d.x) / 6.2831853 + 0.5;
  float v = 0.5 - asin(clamp(d.y, -1.0, 1.0)) / 3.14159265;
  return vec2(u, v);
}

vec3 N; vec3 V; vec3 F0;
vec3 spec(vec3 L, float r) {
  vec3 H = normalize(V + L + vec3(1e-5));
  float a = max(r * r, 0.03);
  float a2 = a * a;
  float nh = max(dot(N, H), 0.0);
  float q = nh * nh * (a2 - 1.0) + 1.0;
  float D = a2 / max(3.14159265 * q * q, 1e-4);
  vec3 F = F0 + (1.0 - F0) * pow(1.0 - clamp(dot(V, H), 0.0, 1.0), 5.0);
  float vis = 0.25 / max(max(dot(N, V), 0.12) * max(dot(N, L), 0.12), 0.04);
  return F * D * min(vis, 6.0);
}

float shadow_at(float gnl) {
  if (uHasShadow == 0) return 1.0;
  vec3 p = vLight.xyz / max(vLight.w, 1e-5) * 0.5 + 0.5;
  if (p.z >= 0.999 || p.z <= 0.001 || p.x <= 0.015 || p.x >= 0.985 || p.y <= 0.015 || p.y >= 0.985) return 1.0;
  float bias = max(0.0018 * (1.0 - gnl), 0.00045);
  vec2 texel = 1.0 / vec2(textureSize(uShadowMap, 0));
  float count = 0.0;
  for (int y = -1; y <= 1; ++y)
    for (int x = -1; x <= 1; ++x)
      count += (p.z - bias <= texture(uShadowMap, p.xy + vec2(x, y) * texel).r) ? 1.0 : 0.0;
  float vis = count / 9.0;
  float edge = smoothstep(0.015, 0.07, min(min(p.x, 1.0 - p.x), min(p.y, 1.0 - p.y)));
  return mix(1.0, vis, edge);
}

vec3 fogged(vec3 c, float cap) {
  float f = 1.0 - exp(-distance(uCamPos, vWorld) * uFogDensity);
  return mix(c, uFogCol, clamp(f, 0.0, cap));
}

void main() {
  if (uIsGrid == 1) {
    vec2 a = vWorld.xz;
    vec2 g = abs(fract(a - 0.5) - 0.5) / max(fwidth(a), vec2(0.001));
    float line = 1.0 - min(min(g.x, g.y), 1.0);
    float fade = clamp(1.0 - length(vWorld.xz) / 14.0, 0.0, 1.0);
    vec3 c = mix(vec3(0.025, 0.030, 0.045), vec3(0.24, 0.19, 0.11), line * 0.85) * fade;
    FragColor = vec4(display(c), 1.0);
    return;
  }
  bool bg = uIsBg == 1;
  vec4 texel = texture(uTex, vUv);
  vec3 tint = vec3(1.0);
  float valpha = 1.0;
  if (uHasVertexColor == 1) { tint = vColor.rgb; valpha = vColor.a; }
  float alpha = texel.a * uBaseColor.a * valpha;
  if (uAlphaMode == 0) alpha = 1.0;
  else if (uAlphaMode == 1) { if (alpha < uAlphaCutoff) discard; alpha = 1.0; }
  else if (alpha < 0.01) discard;
  float outAlpha = uAlphaMode == 2 ? alpha : 1.0;
  vec3 albedo = pow(max(clamp(texel.rgb, 0.0, 1.0), vec3(1e-5)), vec3(2.2)) * uBaseColor.rgb * tint;
  vec3 emissive = uEmissiveFactor;
  if (uHasEmissiveTex == 1) emissive *= pow(clamp(texture(uEmissiveTex, vUv).rgb, 0.0, 1.0), vec3(2.2));
  if (uUnlit == 1) {
    vec3 c = albedo + emissive;
    if (bg) c = fogged(c * uBgExposure, 0.50);
    FragColor = vec4(display(c), outAlpha);
    return;
  }
  vec3 G = normalize(vNormal);
  if (!gl_FrontFacing) G = -G;
  N = G;
  if (uHasNormal == 1) {
    vec3 n = texture(uNormalTex, vUv).rgb * 2.0 - 1.0;
    vec3 dp1 = dFdx(vWorld), dp2 = dFdy(vWorld);
    vec2 duv1 = dFdx(vUv), duv2 = dFdy(vUv);
    vec3 a = cross(dp2, G), b = cross(G, dp1);
    vec3 T = a * duv1.x + b * duv2.x;
    vec3 B = a * duv1.y + b * duv2.y;
    float m = max(dot(T, T), dot(B, B));
    if (m >= 1e-10) {
      float s = inversesqrt(m);
      N = normalize(mat3(T * s, B * s, G) * n);
    }
  }
  V = normalize(uCamPos - vWorld);
  float nv = max(dot(N, V), 0.0);
  float metal = clamp(uMetallic, 0.0, 1.0);
  float rough = clamp(uRoughness, 0.12, 1.0);
  vec3 diffuse = albedo * (1.0 - metal * 0.85);
  F0 = mix(vec3(0.04), albedo, metal);
  bool lit_bg = bg && uMapLightCount > 0;

  vec3 L = normalize(uKeyDir);
  float nl = max(dot(N, L), 0.0);
  float s0 = shadow_at(max(dot(G, L), 0.0));
  float floorv = bg ? (uMapLightCount > 0 ? 0.52 : 0.25) : 0.16;
  float shadow = mix(floorv, 1.0, s0);
  vec3 key = (diffuse + spec(L, rough) * (1.0 - rough * 0.45)) * uKeyCol * nl * shadow;

  vec3 Fd = normalize(uFillDir);
  float w = bg ? max((dot(N, Fd) + 0.50) / 1.50, 0.18) : max((dot(N, Fd) + 0.42) / 1.42, 0.06);
  vec3 fill = diffuse * uFillCol * w;

  float cavity = lit_bg ? mix(0.78, 1.0, smoothstep(-0.6, 0.85, N.y)) : mix(0.65, 1.0, smoothstep(-0.6, 0.85, N.y));
  float contact = 1.0;
  if (uContactAo == 1 && abs(vWorld.y) < 0.42 && G.y > 0.55)
    contact = mix(0.45, 1.0, smoothstep(0.16, 1.10, length(vWorld.xz)));
  vec3 ambient = diffuse * mix(uGroundAmb, uSkyAmb, N.y * 0.5 + 0.5) * cavity * contact;
  if (lit_bg) ambient += diffuse * mix(uGroundAmb, uSkyAmb, 0.45) * 1.15;

  vec3 R = reflect(-V, N);
  vec3 skyd, skys;
  if (uHasSky == 1) {
    skyd = pow(clamp(textureLod(uSkyTex, equirect(N), 7.0).rgb, 0.0, 1.0), vec3(2.2)) * uSkyTint;
    skys = pow(clamp(textureLod(uSkyTex, equirect(R), rough * 6.5).rgb, 0.0, 1.0), vec3(2.2)) * uSkyTint;
  } else {
    skyd = mix(uGroundAmb * 0.45, uSkyAmb * 0.55, N.y * 0.5 + 0.5);
    skys = mix(uGroundAmb * 0.35, uSkyAmb * 0.50, R.y * 0.5 + 0.5);
  }
  vec3 skyDiffuse = skyd * diffuse * cavity * (bg ? 2.2 : 1.35);
  vec3 Fr = F0 + (max(vec3(1.0 - rough), F0) - F0) * pow(max(1.0 - nv, 0.0), 5.0);
  vec3 skySpec = skys * Fr * (bg ? 1.85 : 1.45) * (1.0 - rough * 0.55);

  vec3 P = uPointPos - vWorld;
  float d2 = dot(P, P);
  float d = sqrt(max(d2, 1e-5));
  vec3 Ld = P / d;
  float atten = 1.0 / (1.0 + d2 / max(uPointRadius * uPointRadius * 0.45, 0.5));
  vec3 point = (diffuse + spec(Ld, rough) * 0.55) * uPointCol * max(dot(N, Ld), 0.0) * atten;

  vec3 maps = vec3(0.0);
  for (int i = 0; i < uMapLightCount; ++i) {
    vec4 pr = uMapLightPosRange[i];
    float range = max(pr.w, 0.5);
    vec3 Lv = pr.xyz - vWorld;
    float md2 = dot(Lv, Lv);
    float r2 = range * range;
    if (md2 >= r2) continue;
    float md = sqrt(max(md2, 1e-5));
    vec3 ML = Lv / md;
    float q = 1.0 - (md2 / r2) * (md2 / r2);
    float win = clamp(q, 0.0, 1.0);
    win *= win;
    float matt = win / (1.0 + md2 / max(r2 * 0.35, 8.0));
    vec4 dc = uMapLightDirCosIn[i];
    vec4 cc = uMapLightColCosOut[i];
    float spot = 1.0;
    if (cc.w > -1.5) spot = smoothstep(cc.w, max(dc.w, cc.w + 1e-4), dot(-ML, normalize(dc.xyz)));
    float facing = bg ? max((dot(N, ML) + 0.12) / 1.12, 0.0) : max(dot(N, ML), 0.0);
    float scale = bg ? 1.0 : 0.32;
    maps += (diffuse + spec(ML, rough) * 0.45) * cc.rgb * facing * matt * spot * scale;
  }

  float fres = pow(max(clamp(1.0 - nv, 0.0, 1.0), 1e-4), 3.4);
  float gate = clamp(dot(N, -L) * 0.5 + 0.55, 0.15, 1.0);
  vec3 rim = uRimCol * fres * gate * (bg ? 0.12 : 0.36);

  vec3 bounce = vec3(0.0);
  if (!bg) bounce = diffuse * vec3(0.24, 0.23, 0.22) * pow(max(nv, 1e-4), 0.70) + spec(V, max(rough, 0.28)) * 0.28;

  vec3 lit = key + fill + ambient + skyDiffuse + skySpec + point + maps + rim + bounce + emissive;
  if (bg) lit = fogged(lit * uBgExposure, 0.62);
  FragColor = vec4(display(lit), outAlpha);
}
)";

// Must place vertices exactly as the lit vertex shader computes vLight. If the two differ, the lit
// pass looks up the wrong spot in the map and shadows drift away from their casters.
const std::string_view kShadowVertex = R"(#version 330 core
layout(location = 0) in vec3 aPos;
uniform mat4 uLightVP;
uniform mat4 uModel;
void main() { gl_Position = uLightVP * uModel * vec4(aPos, 1.0); }
)";

// Writes no colour; the depth that rasterisation stores is the whole result.
const std::string_view kShadowFragment = R"(#version 330 core
void main() {}
)";

// Positions are already in clip space, so no matrix is involved and the viewport alone decides
// where the quad lands. At w = 1 the depth is constant, and the passes that use it run with the
// depth test off.
const std::string_view kQuadVertex = R"(#version 330 core
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec2 aUv;
out vec2 vUv;
void main() {
  vUv = aUv;
  gl_Position = vec4(aPos, 0.0, 1.0);
}
)";

// One direction of a separable blur: a centre tap and six pairs along uDir, spaced by uRadius. The
// weights add up to about 0.998 with the pairs counted twice, so brightness is nearly unchanged;
// edit them as a set. Taps are clamped just inside the picture to keep them from wrapping round. A
// radius of 0.01 or less copies the texel. The vignette darkens with squared distance from the
// centre, by at most 0.45: at uVignette 0.2 a corner has a squared distance of 0.5 and loses 22
// percent.
const std::string_view kBlurFragment = R"(#version 330 core
in vec2 vUv;
out vec4 FragColor;
uniform sampler2D uTex;
uniform vec2 uDir;
uniform float uRadius;
uniform float uVignette;
void main() {
  vec3 c;
  if (uRadius <= 0.01) {
    c = texture(uTex, vUv).rgb;
  } else {
    float w[7] = float[7](0.196482, 0.174666, 0.120985, 0.065591, 0.027835, 0.009245, 0.002402);
    c = texture(uTex, vUv).rgb * w[0];
    for (int i = 1; i <= 6; ++i) {
      vec2 o = uDir * (float(i) * uRadius);
      c += texture(uTex, clamp(vUv + o, 0.001, 0.999)).rgb * w[i];
      c += texture(uTex, clamp(vUv - o, 0.001, 0.999)).rgb * w[i];
    }
  }
  if (uVignette > 0.001) {
    vec2 d = vUv - vec2(0.5);
    c *= 1.0 - clamp(dot(d, d) * uVignette * 2.2, 0.0, 0.45);
  }
  FragColor = vec4(c, 1.0);
}
)";

// Rebuilds the view ray of each pixel from the camera axes and looks it up in an equirectangular
// sky. The +x direction gives u = 0.5 and +z gives 0.75; straight up gives v = 0 and the horizon
// 0.5. At the poles atan has no defined angle, so u is fixed at 0.5. This mapping must stay equal
// to `equirect` in the lit shader, or reflections won't match the visible sky. Explicit level 0
// avoids a seam where u jumps between 1 and 0. Without a sky texture the gradient follows the
// screen, not the camera.
const std::string_view kSkyFragment = "#version 330 core\n" VV_GLSL_TONE R"(
in vec2 vUv;
out vec4 FragColor;
uniform sampler2D uSkyTex;
uniform int uHasSky;
uniform vec3 uCamFwd, uCamRight, uCamUp, uTop, uBot, uSkyTint;
uniform float uTanHalfFov, uAspect, uSkyExposure;
void main() {
  if (uHasSky == 1) {
    vec2 ndc = vUv * 2.0 - 1.0;
    vec3 d = normalize(uCamFwd + ndc.x * uAspect * uTanHalfFov * uCamRight + ndc.y * uTanHalfFov * uCamUp);
    float u = (d.x * d.x + d.z * d.z <= 1e-8) ? 0.5 : atan(d.z, d.x) / 6.2831853 + 0.5;
    float v = 0.5 - asin(clamp(d.y, -1.0, 1.0)) / 3.14159265;
    vec3 c = pow(clamp(textureLod(uSkyTex, vec2(u, v), 0.0).rgb, 0.0, 1.0), vec3(2.2)) * uSkyTint * uSkyExposure;
    FragColor = vec4(display(c), 1.0);
  } else {
    FragColor = vec4(display(mix(uBot, uTop, smoothstep(0.0, 1.0, vUv.y))), 1.0);
  }
}
)";

}  // namespace vv::studio_shaders
