/*
 * Generates face morph targets from the skeleton alone. face_anchors places brow, lid and mouth
 * points around the eyes in rest world space, and add_face_expressions moves nearby skinned
 * vertices by smoothly fading amounts, then converts each offset back into the space of its mesh
 * node. rest_world must be indexed like the model's nodes, and the meshes, skins and nodes must be
 * filled in before the expressions are added.
 */
#include "src/studio/rig/face_expressions.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "src/core/text.h"

namespace vv {
namespace {

Vec3f add(const Vec3f& a, const Vec3f& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3f sub(const Vec3f& a, const Vec3f& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3f mul(const Vec3f& a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }
float dot(const Vec3f& a, const Vec3f& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float length(const Vec3f& a) { return std::sqrt(dot(a, a)); }
Vec3f translation_of(const Mat4& m) { return {m[12], m[13], m[14]}; }

// (v.x, 0, v.z) normalised, or `fallback` when shorter than 0.0001.
Vec3f flat_direction(const Vec3f& v, const Vec3f& fallback) {
  const Vec3f flat{v[0], 0.0f, v[2]};
  const float len = length(flat);
  return len < 0.0001f ? fallback : mul(flat, 1.0f / len);
}

// The map is searched with the name as given, so it must already be lower case. An index beyond
// the node list counts as not found.
std::optional<uint32_t> node_named(const LoadedHeroModel& model, const char* lower_name) {
  const auto it = model.node_by_name.find(lower_name);
  if (it == model.node_by_name.end() || it->second >= model.nodes.size()) return std::nullopt;
  return it->second;
}

// The upper-left 3 x 3 of the inverse of m (identity when m is singular).
Mat3 inverse3(const Mat4& m) {
  const float det = determinant3(m);
  if (!(std::fabs(det) > 0.0f) || !std::isfinite(det)) return kIdentityMat3;
  // inverse = transpose of the inverse transpose
  const Mat3 it = inverse_transpose3(m);
  return {it[0], it[3], it[6], it[1], it[4], it[7], it[2], it[5], it[8]};
}

}  // namespace

std::optional<FaceAnchors> face_anchors(const LoadedHeroModel& model, std::span<const Mat4> rest_world) {
  const auto head = node_named(model, "head");
  const auto eye_l = node_named(model, "eye_0_l");
  const auto eye_r = node_named(model, "eye_0_r");
  // rest_world is checked as well as the node list, since the two sizes come from the caller
  // separately.
  if (!head || !eye_l || !eye_r || std::max({*head, *eye_l, *eye_r}) >= rest_world.size()) return std::nullopt;
  const auto jaw = node_named(model, "jaw_0");

  FaceAnchors a;
  a.head = translation_of(rest_world[*head]);
  const Vec3f L = translation_of(rest_world[*eye_l]);
  const Vec3f R = translation_of(rest_world[*eye_r]);
  // The floor keeps every radius and offset below above zero when the eye nodes coincide.
  const float d = std::max(length(sub(L, R)), 0.03f);
  a.d = d;
  const Vec3f M = mul(add(L, R), 0.5f);
  a.eye_y = (L[1] + R[1]) * 0.5f;
  // Forward runs from the head joint to the midpoint of the eyes, flattened to the horizontal
  // plane; +z stands in when the eyes sit straight above the joint.
  a.forward = flat_direction(sub(M, a.head), {0, 0, 1});
  // Side points from eye_0_r to eye_0_l, which is why corner_l adds it to the mouth and corner_r
  // subtracts it.
  a.side = flat_direction(sub(L, R), {1, 0, 0});
  const Vec3f f = a.forward;
  // Offsets are fractions of the eye distance: with d = 0.06 the brow point lies 0.0168 above the
  // eye and 0.0048 in front of it.
  a.brow_l = add(add(L, {0, 0.28f * d, 0}), mul(f, 0.08f * d));
  a.brow_r = add(add(R, {0, 0.28f * d, 0}), mul(f, 0.08f * d));
  a.lid_l = add(add(L, {0, 0.1f * d, 0}), mul(f, 0.08f * d));
  a.lid_r = add(add(R, {0, 0.1f * d, 0}), mul(f, 0.08f * d));
  // The jaw node gives the mouth height when there is one; otherwise the mouth is estimated at
  // 0.72 d below the eyes.
  if (jaw && *jaw < rest_world.size())
    a.mouth = add(add(translation_of(rest_world[*jaw]), {0, 0.1f * d, 0}), mul(f, 0.45f * d));
  else
    a.mouth = add(Vec3f{M[0], a.eye_y - 0.72f * d, M[2]}, mul(f, 0.05f * d));
  a.corner_l = add(a.mouth, mul(a.side, 0.42f * d));
  a.corner_r = sub(a.mouth, mul(a.side, 0.42f * d));
  return a;
}

void add_face_expressions(LoadedHeroModel& model, std::span<const Mat4> rest_world) {
  const auto anchors = face_anchors(model, rest_world);
  if (!anchors) return;
  const FaceAnchors& a = *anchors;
  const float d = a.d;
  const Vec3f up{0, 1, 0}, f = a.forward, s = a.side;
  constexpr size_t kCount = kFaceExpressionNames.size();

  for (HeroMeshPart& part : model.meshes) {
    if (!part.skin || *part.skin >= model.skins.size() || part.positions.empty() || part.node >= rest_world.size())
      continue;
    const RigSkin& skin = model.skins[*part.skin];
    // Vertex joints index the skin's joint list, not the node list, so the flags are kept per skin
    // slot.
    std::vector<bool> face_slot(skin.joints.size(), false);
    bool any_slot = false;
    for (size_t k = 0; k < skin.joints.size(); ++k) {
      if (skin.joints[k] >= model.nodes.size()) continue;
      const std::string name = ascii_lower(model.nodes[skin.joints[k]].name);
      face_slot[k] = name == "head" || name == "jaw_0" || name == "neck_0";
      any_slot = any_slot || face_slot[k];
    }
    if (!any_slot) continue;

    const Mat4& node_world = rest_world[part.node];
    const Mat3 inv = inverse3(node_world);
    const size_t n = part.positions.size();
    std::array<std::vector<Vec3f>, kCount> deltas;
    std::array<bool, kCount> touched{};
    for (auto& list : deltas) list.assign(n, Vec3f{0, 0, 0});

    for (size_t i = 0; i < n; ++i) {
      // w adds up the vertex's weight on face joints: 0.5 on head, 0.2 on jaw_0 and 0.3 on a spine
      // joint give 0.7. It later scales every offset, so the effect fades where the skin passes
      // over to the body.
      float w = 0.0f;
      if (i < part.joints.size() && i < part.weights.size())
        for (int j = 0; j < 4; ++j) {
          const uint16_t joint = part.joints[i][j];
          if (joint < face_slot.size() && face_slot[joint]) w += part.weights[i][j];
        }
      w = std::min(w, 1.0f);
      // Written as a negated test so that a NaN weight is skipped too.
      if (!(w >= 0.15f)) continue;
      const Vec3f P = transform_point(node_world, part.positions[i]);
      // Keeps the front of the face only: with d = 0.06, from 0.033 below the head joint to 0.057
      // above the eyes, and at least 0.003 ahead of the joint. The back of the head and the lower
      // neck stay still.
      if (P[1] < a.head[1] - 0.55f * d || P[1] > a.eye_y + 0.95f * d || dot(sub(P, a.head), f) < 0.05f * d) continue;

      // Smoothstep falloff scaled by w: the full w at the anchor, half of it at half the radius,
      // and 0 from the radius outwards, with no visible edge at the border.
      auto falloff = [&](const Vec3f& anchor, float r) {
        const float dist = length(sub(P, anchor));
        if (dist >= r) return 0.0f;
        const float t = std::clamp(1.0f - dist / r, 0.0f, 1.0f);
        return w * t * t * (3.0f - 2.0f * t);
      };
      const float bl = falloff(a.brow_l, 0.42f * d), br = falloff(a.brow_r, 0.42f * d);
      const float ll = falloff(a.lid_l, 0.28f * d), lr = falloff(a.lid_r, 0.28f * d);
      const float cl = falloff(a.corner_l, 0.36f * d), cr = falloff(a.corner_r, 0.36f * d);
      const float m = falloff(a.mouth, 0.42f * d);

      auto combo = [&](float ks, float kf, float ku) { return add(add(mul(s, ks), mul(f, kf)), mul(up, ku)); };
      // The entries must stay in the order of kFaceExpressionNames, because the same index e picks
      // the delta and its name. In the first one, side is scaled by br - bl, so both brows move
      // towards the middle while they go down.
      const std::array<Vec3f, kCount> delta{
          mul(sub(mul(s, 0.45f * (br - bl)), mul(up, 0.9f * (bl + br))), 0.14f * d),
          mul(up, 0.14f * d * (bl + br)),
          mul(up, -0.09f * d * (ll + lr)),
          mul(up, 0.108f * d * (ll + lr)),
          mul(up, -0.162f * d * ll),
          mul(up, -0.162f * d * lr),
          mul(add(add(mul(combo(0.35f, -0.25f, 0.85f), cl), mul(combo(-0.35f, -0.25f, 0.85f), cr)), mul(up, 0.2f * m)),
              0.16f * d),
          mul(combo(0.35f, -0.25f, 0.95f), 0.176f * d * cl),
          mul(combo(-0.35f, -0.25f, 0.95f), 0.176f * d * cr),
          mul(combo(0.0f, -0.15f, -0.95f), 0.144f * d * (cl + cr)),
      };
      for (size_t e = 0; e < kCount; ++e) {
        // Offsets no longer than about 0.000001 stay zero, and an expression that moves no vertex
        // of the part gets no target there.
        if (!(dot(delta[e], delta[e]) > 1e-12f)) continue;
        // The offset was built in world space but is stored in the part's local space, so that the
        // node's transform turns it back into the intended world movement.
        deltas[e][i] = transform_vector(inv, delta[e]);
        touched[e] = true;
      }
    }
    for (size_t e = 0; e < kCount; ++e) {
      if (!touched[e]) continue;
      const std::string name(kFaceExpressionNames[e]);
      const bool present = std::any_of(part.morph_targets.begin(), part.morph_targets.end(),
                                       [&](const HeroMorphTarget& t) { return t.name == name; });
      if (present) continue;
      // Normal deltas are all zero: the expressions move positions and leave the shading normals
      // as they are.
      part.morph_targets.push_back({name, std::move(deltas[e]), std::vector<Vec3f>(n, Vec3f{0, 0, 0})});
    }
  }
  // The names are registered even when no part was touched, and a name the file already supplied
  // is not added twice.
  for (std::string_view name : kFaceExpressionNames)
    if (std::find(model.morph_names.begin(), model.morph_names.end(), name) == model.morph_names.end())
      model.morph_names.emplace_back(name);
  model.has_face_expressions = true;
}

}  // namespace vv
