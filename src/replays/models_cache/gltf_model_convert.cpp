/*
 * Turns a glTF file into posed, flattened and grounded meshes. convert_gltf_model drives the rest:
 * rest transforms fill a pose array, read_idle_tracks and apply_track overwrite parts of it, and
 * the world matrices built from it feed skin_matrices and then bake_skinned or bake_static. The
 * pose has to be final before the world matrices are computed, and all meshes must be baked before
 * ground runs, because it moves them by one common lowest y.
 */
#include "src/replays/models_cache/gltf_model_convert.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "src/core/text.h"
#include "src/gltf/gltf_accessors.h"
#include "src/gltf/gltf_nodes.h"
#include "src/replays/models_cache/gltf_model_import.h"
#include "src/replays/models_cache/model_filters.h"
#include "src/replays/models_cache/model_materials.h"

namespace vv {
namespace {

// Element i of a float list read `width` floats an element, CUBICSPLINE keys holding
// in-tangent, value and out-tangent: the value is the middle one.
std::vector<float> key_values(std::vector<float> raw, size_t width, bool cubic) {
  if (!cubic) return raw;
  std::vector<float> out;
  // A cubic key of width 3 takes 9 floats, and the value of key k starts at (3k + 1) × 3, so key 1
  // is read from floats 12 to 14. Floats that do not fill a whole key are dropped. Without the
  // tangents, such a clip is later blended like a linear one.
  const size_t keys = raw.size() / (3 * width);
  out.reserve(keys * width);
  for (size_t k = 0; k < keys; ++k)
    for (size_t c = 0; c < width; ++c) out.push_back(raw[(3 * k + 1) * width + c]);
  return out;
}

// A negative index means the accessor is absent. With float_only false, which only rotation keys
// use, every component type but unsigned int passes, so quaternions stored as normalised integers
// are accepted.
bool accessor_is(const tinygltf::Model& model, int a, int type, bool float_only) {
  if (a < 0) return false;
  const auto& acc = model.accessors[static_cast<size_t>(a)];
  if (acc.type != type) return false;
  if (float_only) return acc.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT;
  return acc.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
}

// The idle clip's usable channels, in channel order, and the clip's duration.
std::vector<PoseTrack> read_idle_tracks(GltfModelFile& m, const tinygltf::Animation& clip, float& duration) {
  const tinygltf::Model& model = m.doc.model;
  std::vector<PoseTrack> tracks;
  duration = 0;
  for (const auto& channel : clip.channels) {
    const auto& sampler = clip.samplers[static_cast<size_t>(channel.sampler)];
    if (!accessor_is(model, sampler.input, TINYGLTF_TYPE_SCALAR, true)) continue;
    auto times = gltf::read_float_accessor(m.doc, m.files, static_cast<size_t>(sampler.input));
    if (!times) continue;
    // The duration grows before the channel's target and output are checked, so a channel skipped
    // further down, such as morph-target weights, still lengthens the clip and moves the sample
    // time.
    if (!times->empty() && !std::isnan(times->back())) duration = std::max(duration, times->back());
    PoseTrack track;
    if (channel.target_path == "translation") track.property = PoseProperty::Translation;
    else if (channel.target_path == "rotation") track.property = PoseProperty::Rotation;
    else if (channel.target_path == "scale") track.property = PoseProperty::Scale;
    else continue;  // morph-target weights
    // A channel without a target node has -1 here; cast to uint32_t it would index far outside the
    // pose array.
    if (channel.target_node < 0) continue;
    const bool rotation = track.property == PoseProperty::Rotation;
    if (!accessor_is(model, sampler.output, rotation ? TINYGLTF_TYPE_VEC4 : TINYGLTF_TYPE_VEC3, !rotation)) continue;
    auto values = gltf::read_float_accessor(m.doc, m.files, static_cast<size_t>(sampler.output));
    if (!values) continue;
    track.node = static_cast<uint32_t>(channel.target_node);
    track.times = std::move(*times);
    track.values = key_values(std::move(*values), track.width(), sampler.interpolation == "CUBICSPLINE");
    // slerp_shortest takes the arc cosine of a dot product as the angle, which holds only for unit
    // keys, so rounded or integer-coded quaternions are brought to length 1 first.
    if (rotation)
      for (size_t k = 0; k + 4 <= track.values.size(); k += 4) {
        const Vec4f q = normalize_rotation({track.values[k], track.values[k + 1], track.values[k + 2], track.values[k + 3]});
        std::copy(q.begin(), q.end(), track.values.begin() + static_cast<ptrdiff_t>(k));
      }
    tracks.push_back(std::move(track));
  }
  return tracks;
}

// Replaces one part of the transform and leaves the other two at rest, so a node animated only in
// rotation keeps its own offset. When two tracks drive the same part of a node, the later one
// wins.
void apply_track(NodeTransform& t, const PoseTrack& track, float time) {
  const Vec4f v = sample_pose_track(track, time);
  switch (track.property) {
    case PoseProperty::Translation: t.translation = {v[0], v[1], v[2]}; break;
    case PoseProperty::Rotation: t.rotation = v; break;
    case PoseProperty::Scale: t.scale = {v[0], v[1], v[2]}; break;
  }
}

Mat4 scaled(const Mat4& m, float s) {
  Mat4 out;
  for (size_t i = 0; i < 16; ++i) out[i] = m[i] * s;
  return out;
}

void add_to(Mat4& acc, const Mat4& m) {
  for (size_t i = 0; i < 16; ++i) acc[i] += m[i];
}

// Matrices are stored by columns: this takes the first three floats of the first three columns and
// leaves out the translation in 12 to 14, which must not move a normal.
Mat3 upper3(const Mat4& m) { return {m[0], m[1], m[2], m[4], m[5], m[6], m[8], m[9], m[10]}; }

// Joint matrices per skin: W(joint k) × IBM[k] for k below min(joints, matrices).
std::vector<std::vector<Mat4>> skin_matrices(GltfModelFile& m, const std::vector<Mat4>& world) {
  const tinygltf::Model& model = m.doc.model;
  std::vector<std::vector<Mat4>> out;
  out.reserve(model.skins.size());
  for (const auto& skin : model.skins) {
    // Identity matrices when the skin has none or they cannot be read.
    std::vector<Mat4> ibm(skin.joints.size(), kIdentityMat4);
    if (accessor_is(model, skin.inverseBindMatrices, TINYGLTF_TYPE_MAT4, true))
      if (auto values = gltf::read_float_accessor(m.doc, m.files, static_cast<size_t>(skin.inverseBindMatrices))) {
        // The list takes the file's length, not the skin's. With 20 joints and 18 matrices, count
        // is 18, and a vertex that names joint 19 is bound to joint 17 by the clamp in
        // bake_skinned.
        ibm.resize(values->size() / 16);
        for (size_t k = 0; k < ibm.size(); ++k)
          std::copy_n(values->begin() + static_cast<ptrdiff_t>(16 * k), 16, ibm[k].begin());
      }
    const size_t count = std::min(skin.joints.size(), ibm.size());
    std::vector<Mat4> joints(count);
    for (size_t k = 0; k < count; ++k) joints[k] = multiply(world[static_cast<size_t>(skin.joints[k])], ibm[k]);
    out.push_back(std::move(joints));
  }
  return out;
}

// Appends 12 floats: position, normal, texture coordinate, colour. ground steps through the list
// by kModelVertexFloats and expects y at offset 1, so the count and order here have to agree with
// it.
void put_vertex(std::vector<float>& v, const Vec3f& p, const Vec3f& n, const Vec2f& uv, const Vec4f& c) {
  v.insert(v.end(), {p[0], p[1], p[2], n[0], n[1], n[2], uv[0], uv[1], c[0], c[1], c[2], c[3]});
}

// Needs at least one joint matrix, since count - 1 would wrap for an empty list;
// convert_gltf_model takes the static path in that case.
void bake_skinned(ModelMesh& mesh, const PrimitiveAttributes& a, const std::vector<Mat4>& joints, const Mat4& node) {
  const size_t count = joints.size();
  for (size_t i = 0; i < a.positions.size(); ++i) {
    const Vec4f& w = a.weights[i];
    // Dividing by the sum makes the weights add up to 1: 0.5 and 0.3 become 0.625 and 0.375.
    // Undivided, they would pull the vertex towards the origin.
    const float s = w[0] + w[1] + w[2] + w[3];
    Mat4 m{};
    if (s > 1e-6f) {
      for (size_t k = 0; k < 4; ++k)
        if (w[k] > 0) add_to(m, scaled(joints[std::min<size_t>(a.joints[i][k], count - 1)], w[k] / s));
    } else {
      // Without this fallback m would stay all zero and the vertex would collapse to the origin.
      m = node;
    }
    put_vertex(mesh.vertices, transform_point(m, a.positions[i]), normalize_or_zero(transform_vector(upper3(m), a.normals[i])),
               a.texcoords[i], a.colors[i]);
  }
}

void bake_static(ModelMesh& mesh, const PrimitiveAttributes& a, const Mat4& m) {
  const float det3 = determinant3(m);
  // The inverse transpose keeps normals perpendicular under uneven scale: with scale (2, 1, 1) the
  // normal (0.707, 0.707, 0) becomes (0.354, 0.707, 0), normalised (0.447, 0.894, 0).
  const Mat3 normal_matrix = det3 != 0 && std::isfinite(det3) ? inverse_transpose3(m) : Mat3{};
  for (size_t i = 0; i < a.positions.size(); ++i)
    put_vertex(mesh.vertices, transform_point(m, a.positions[i]),
               normalize_or_zero(transform_vector(normal_matrix, a.normals[i])), a.texcoords[i], a.colors[i]);
  // A mirroring node, such as scale (-1, 1, 1), reverses the winding of its triangles, and
  // exchanging two corners restores it. The mesh's indices must therefore be in place before this
  // function is called.
  if (determinant(m) < 0)
    for (size_t t = 0; t + 3 <= mesh.indices.size(); t += 3) std::swap(mesh.indices[t + 1], mesh.indices[t + 2]);
}

// Hands over the lists of all meshes at once, so that one scale and one shift apply to the whole
// model and its parts keep their places relative to each other.
void ground(CachedModel& model) {
  std::vector<std::vector<float>*> lists;
  for (ModelMesh& mesh : model.meshes) lists.push_back(&mesh.vertices);
  ground_vertex_lists(lists, kModelVertexFloats);
}

}  // namespace

std::optional<size_t> choose_idle_clip(std::span<const std::string> names) {
  if (names.empty()) return std::nullopt;
  // Preferences form the outer loop, so their order beats the order of the clips: for the clips
  // "ui_pose" and "idle" the result is 1.
  for (std::string_view preferred : IDLE_CLIP_PREFERENCE)
    for (size_t i = 0; i < names.size(); ++i)
      if (equals_ignore_ascii_case(names[i], preferred)) return i;
  return 0;
}

void ground_vertex_lists(std::span<std::vector<float>* const> lists, size_t stride) {
  float lo = std::numeric_limits<float>::infinity(), hi = -std::numeric_limits<float>::infinity();
  for (const std::vector<float>* v : lists)
    for (size_t i = 1; i < v->size(); i += stride) {
      const float y = (*v)[i];
      if (std::isnan(y)) continue;
      lo = std::min(lo, y);
      hi = std::max(hi, y);
    }
  // Without vertices, or with only NaN heights, lo and hi keep their infinite start values and the
  // lists stay as they are.
  if (!std::isfinite(lo) || !std::isfinite(hi)) return;
  // The test uses the height, not the top. For y from -10 to 190 the height is 200, so s is 0.0254
  // and the top lands at 4.826 + 0.254 = 5.08.
  const float s = hi - lo > HEIGHT_IN_INCHES_THRESHOLD ? kInchesToMetres : 1.0f;
  for (std::vector<float>* v : lists)
    for (size_t i = 0; i + 3 <= v->size(); i += stride) {
      (*v)[i] *= s;
      (*v)[i + 1] = (*v)[i + 1] * s - lo * s;
      (*v)[i + 2] *= s;
    }
}

// A clip of 1 s is sampled at 0.15 s; from about 1.67 s on, the cap of 0.25 s applies.
float idle_sample_time(float duration) { return duration > 0.001f ? std::min(0.15f * duration, 0.25f) : 0.0f; }

Vec4f normalize_rotation(const Vec4f& q) {
  const float sq = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
  // Written as a negated comparison so that a NaN length also gives the identity.
  if (!(sq > 1e-8f)) return {0, 0, 0, 1};
  const float len = std::sqrt(sq);
  return {q[0] / len, q[1] / len, q[2] / len, q[3] / len};
}

Vec4f slerp_shortest(const Vec4f& a, const Vec4f& b_in, float f) {
  Vec4f b = b_in;
  float dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
  // q and -q are the same rotation, so flipping b changes only the path taken. Afterwards dot is
  // at least 0 and theta at most a quarter turn.
  if (dot < 0) {
    for (float& c : b) c = -c;
    dot = -dot;
  }
  Vec4f out;
  // Here theta is almost 0 and the division by sin_theta below would break down. Further apart it
  // is well defined: for dot 0 and f 0.5 both weights are 0.707.
  if (dot > 1.0f - 1.0f / 8388608.0f) {
    for (size_t k = 0; k < 4; ++k) out[k] = (1 - f) * a[k] + f * b[k];
    return normalize_rotation(out);
  }
  const float theta = std::acos(dot);
  const float sin_theta = std::sin(theta);
  const float wa = std::sin((1 - f) * theta) / sin_theta, wb = std::sin(f * theta) / sin_theta;
  for (size_t k = 0; k < 4; ++k) out[k] = a[k] * wa + b[k] * wb;
  return out;
}

Vec4f sample_pose_track(const PoseTrack& track, float t) {
  const size_t k = track.key_count();
  const size_t w = track.width();
  // Tracks of width 3 leave the fourth component at 0, which lets the blend below run over four
  // components for every property.
  auto value = [&](size_t i) {
    Vec4f v{0, 0, 0, 0};
    for (size_t c = 0; c < w; ++c) v[c] = track.values[i * w + c];
    return v;
  };
  const bool rotation = track.property == PoseProperty::Rotation;
  Vec4f out;
  if (k == 1 || t <= track.times[0]) {
    out = value(0);
  } else if (t >= track.times[k - 1]) {
    out = value(k - 1);
  } else {
    // Cut to k because there can be more times than values; the search must not land on a key
    // without a value.
    const auto times = std::span<const float>(track.times.data(), k);
    // upper_bound finds the first key after t, so the one before it is the last key at or before
    // t. With times 0, 0.5, 1 and t = 0.6, i is 1, j is 2 and f is 0.2. The times must ascend.
    const size_t i = static_cast<size_t>(std::upper_bound(times.begin(), times.end(), t) - times.begin()) - 1;
    const size_t j = std::min(i + 1, k - 1);
    const float f = std::clamp((t - times[i]) / std::max(times[j] - times[i], 1e-6f), 0.0f, 1.0f);
    const Vec4f a = value(i), b = value(j);
    if (rotation) {
      out = slerp_shortest(a, b, f);
    } else {
      for (size_t c = 0; c < 4; ++c) out[c] = a[c] + (b[c] - a[c]) * f;
    }
  }
  return rotation ? normalize_rotation(out) : out;
}

NodeTransform decompose_matrix(const Mat4& m) {
  NodeTransform t;
  t.translation = {m[12], m[13], m[14]};
  Vec3f col[3];
  for (size_t c = 0; c < 3; ++c) {
    col[c] = {m[c * 4], m[c * 4 + 1], m[c * 4 + 2]};
    t.scale[c] = std::sqrt(col[c][0] * col[c][0] + col[c][1] * col[c][1] + col[c][2] * col[c][2]);
  }
  // Column lengths are never negative, so a mirror would be lost. Any mirror is put on x: diag(1,
  // 1, -1) gives scale (-1, 1, 1) and, after the division below, a half turn about y, whose
  // product is the same matrix.
  if (determinant3(m) < 0) t.scale[0] = -t.scale[0];
  for (size_t c = 0; c < 3; ++c)
    if (t.scale[c] != 0)
      for (float& v : col[c]) v /= t.scale[c];
  // Row r, column c of the rotation is col[c][r].
  const float m00 = col[0][0], m10 = col[0][1], m20 = col[0][2];
  const float m01 = col[1][0], m11 = col[1][1], m21 = col[1][2];
  const float m02 = col[2][0], m12 = col[2][1], m22 = col[2][2];
  const float trace = m00 + m11 + m22;
  Vec4f q;
  // Each branch divides by four times a quaternion component that is large enough for its case,
  // which avoids a divisor near zero. A half turn about y has trace -1 and m11 largest, so s is 4
  // and q is (0, 1, 0, 0).
  if (trace > 0) {
    const float s = std::sqrt(trace + 1.0f) * 2;
    q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25f * s};
  } else if (m00 > m11 && m00 > m22) {
    const float s = std::sqrt(1.0f + m00 - m11 - m22) * 2;
    q = {0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
  } else if (m11 > m22) {
    const float s = std::sqrt(1.0f + m11 - m00 - m22) * 2;
    q = {(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s};
  } else {
    const float s = std::sqrt(1.0f + m22 - m00 - m11) * 2;
    q = {(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s};
  }
  t.rotation = normalize_rotation(q);
  return t;
}

NodeTransform gltf_node_rest_transform(const tinygltf::Node& node) {
  // glTF stores the matrix by columns as Mat4 does, so it is copied straight across. In the other
  // case an absent property has an empty vector, and the size tests keep the default.
  if (node.matrix.size() == 16) {
    Mat4 m{};
    for (size_t i = 0; i < 16; ++i) m[i] = static_cast<float>(node.matrix[i]);
    return decompose_matrix(m);
  }
  NodeTransform t;
  if (node.translation.size() == 3)
    for (size_t k = 0; k < 3; ++k) t.translation[k] = static_cast<float>(node.translation[k]);
  if (node.rotation.size() == 4)
    for (size_t k = 0; k < 4; ++k) t.rotation[k] = static_cast<float>(node.rotation[k]);
  if (node.scale.size() == 3)
    for (size_t k = 0; k < 3; ++k) t.scale[k] = static_cast<float>(node.scale[k]);
  t.rotation = normalize_rotation(t.rotation);
  return t;
}

Result<CachedModel> convert_gltf_model(const std::filesystem::path& path, const gltf::GltfBudget& budget) {
  auto import_failed = [&](const std::string& reason) {
    return fail(fmt::format("Failed importing GLB {}: {}", path.string(), reason));
  };
  auto imported = import_gltf_model(path, budget);
  if (!imported) return import_failed(imported.error());
  GltfModelFile& m = *imported;
  const tinygltf::Model& model = m.doc.model;
  const size_t node_count = model.nodes.size();

  std::vector<NodeTransform> pose;
  pose.reserve(node_count);
  for (const auto& node : model.nodes) pose.push_back(gltf_node_rest_transform(node));

  std::vector<std::string> clip_names;
  clip_names.reserve(model.animations.size());
  for (const auto& a : model.animations) clip_names.push_back(a.name);
  if (const auto clip = choose_idle_clip(clip_names)) {
    float duration = 0;
    const std::vector<PoseTrack> tracks = read_idle_tracks(m, model.animations[*clip], duration);
    const float t = idle_sample_time(duration);
    // sample_pose_track reads key 0 unchecked, so tracks without a complete key are left out and
    // the node keeps its rest value.
    for (const PoseTrack& track : tracks)
      if (track.key_count() > 0) apply_track(pose[track.node], track, t);
  }

  std::vector<Mat4> locals;
  locals.reserve(node_count);
  for (const NodeTransform& p : pose) locals.push_back(mat4_from_trs(p.translation, p.rotation, p.scale));
  const auto parents = gltf::gltf_node_parents(model);
  std::vector<Mat4> world(node_count, kIdentityMat4);
  std::vector<bool> done(node_count, false);
  // A node may be listed before its parent, so each one serves as a starting point, with world and
  // done carried over between the calls.
  for (size_t i = 0; i < node_count; ++i) gltf::walk_gltf_nodes(i, parents, locals, world, done);

  const std::vector<std::vector<Mat4>> skins = skin_matrices(m, world);
  const auto textures = prepare_model_textures(m);
  if (!textures) return import_failed(textures.error());

  // The filter gets the names of all meshes placed by a node, so the list has to be complete
  // before the first part is tested.
  std::vector<std::string> mesh_names;
  for (const auto& node : model.nodes)
    if (node.mesh >= 0) mesh_names.push_back(ascii_lower(model.meshes[static_cast<size_t>(node.mesh)].name));

  CachedModel out;
  size_t vertices = 0, indices = 0;
  for (size_t n = 0; n < node_count; ++n) {
    const auto& node = model.nodes[n];
    if (node.mesh < 0) continue;
    const auto& gltf_mesh = model.meshes[static_cast<size_t>(node.mesh)];
    if (is_excluded_model_part(gltf_mesh.name, mesh_names) || is_excluded_model_part(node.name, mesh_names)) continue;
    const std::vector<Mat4>* joints = node.skin >= 0 ? &skins[static_cast<size_t>(node.skin)] : nullptr;
    // A skin without joint matrices counts as no skin. The same flag goes to
    // read_primitive_attributes, so the attributes read and the bake chosen agree.
    const bool skinned = joints && !joints->empty();
    for (const auto& primitive : gltf_mesh.primitives) {
      if (primitive.mode != TINYGLTF_MODE_TRIANGLES) continue;
      const ModelMaterialSource material = model_material_source(model, primitive.material);
      if (is_excluded_primitive_material(material.name)) continue;
      auto attrs = read_primitive_attributes(m, primitive, skinned);
      if (!attrs) continue;
      // The totals run over the whole model, and a mesh placed by two nodes counts twice. They are
      // checked before the vertex list is reserved, so an oversized model stops before that
      // primitive is baked.
      vertices += attrs->positions.size();
      indices += attrs->indices.size();
      if (vertices > kMaxConvertedVertices || indices > kMaxConvertedIndices)
        return fail(fmt::format("Failed importing GLB {}: more than {} vertices or {} indices", path.string(),
                                kMaxConvertedVertices, kMaxConvertedIndices));
      ModelMesh mesh;
      apply_material(mesh, map_model_material(material, *textures, attrs->colors_read, attrs->colors));
      mesh.indices = std::move(attrs->indices);
      mesh.vertices.reserve(attrs->positions.size() * kModelVertexFloats);
      if (skinned) bake_skinned(mesh, *attrs, *joints, world[n]);
      else bake_static(mesh, *attrs, world[n]);
      out.meshes.push_back(std::move(mesh));
    }
  }
  // The steps above skip what they cannot read, so an exhausted file budget could pass as a model
  // with parts left out. Checking it before the empty test also reports the budget as the reason.
  if (auto ok = m.files.budget.status(); !ok) return import_failed(ok.error());
  if (out.meshes.empty()) return fail(fmt::format("No renderable geometry in {}", path.string()));
  ground(out);
  return out;
}

}  // namespace vv
