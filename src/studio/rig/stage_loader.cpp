/*
 * Loads a stage's glTF into world-space meshes, with an optional sky image and lights beside them.
 * Node transforms are worked out first, then the size limit of each image, then the textures, and
 * only then the meshes that refer to them. Material data that StudioMesh has no field for goes
 * into a parallel extras list, which is registered under the finished mesh list as the last step.
 * Sky and lights are optional and fail silently, while a failed import, texture step or budget
 * fails the whole load.
 */
#include "src/studio/rig/stage_loader.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <span>

#include "src/core/atomic_file.h"
#include "src/core/image_decode.h"
#include "src/core/text.h"
#include "src/gltf/gltf_nodes.h"
#include "src/studio/rig/clip_sampling.h"
#include "src/studio/rig/stage_extras.h"
#include "src/studio/rig/studio_gltf.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t kMaxLightsBytes = uint64_t{16} << 20;
constexpr int kTriangles = TINYGLTF_MODE_TRIANGLES;

// An index that is negative or out of range gets a shared white default. The result refers either
// to that static or into `model`, so it must not outlive the model.
const tinygltf::Material& material_or_default(const tinygltf::Model& model, int material) {
  static const tinygltf::Material kDefault = [] {
    tinygltf::Material m;
    m.pbrMetallicRoughness.baseColorFactor = {1.0, 1.0, 1.0, 1.0};
    return m;
  }();
  if (material < 0 || static_cast<size_t>(material) >= model.materials.size()) return kDefault;
  return model.materials[static_cast<size_t>(material)];
}

bool unlit_extras(const tinygltf::Value& extras) {
  if (!extras.IsObject() || !extras.Has("unlit")) return false;
  const tinygltf::Value& v = extras.Get("unlit");
  // Only a boolean true counts; a number 1 or a string does not.
  return v.IsBool() && v.Get<bool>();
}

// The comparison is case-sensitive, and unrecognized text counts as opaque.
uint8_t alpha_mode(const std::string& mode) { return mode == "MASK" ? 1 : mode == "BLEND" ? 2 : 0; }

// Every image's size limit: base colour and emissive 1024, normal 512, 0 when no kept
// primitive uses it.
std::vector<uint32_t> texture_limits(const tinygltf::Model& model) {
  std::vector<uint32_t> limits(model.images.size(), 0);
  auto raise = [&](int texture, uint32_t limit) {
    // An image used in several roles keeps the largest limit, so one serving as both colour and
    // normal map gets the colour limit.
    if (const auto image = gltf_texture_image(model, texture)) limits[*image] = std::max(limits[*image], limit);
  };
  for (const auto& node : model.nodes) {
    if (node.mesh < 0) continue;
    for (const auto& p : model.meshes[static_cast<size_t>(node.mesh)].primitives) {
      // This filter has to match the one in load_stage_chunk; a primitive kept only there would
      // refer to an image whose limit is still 0.
      if (p.mode != kTriangles) continue;
      const tinygltf::Material& m = material_or_default(model, p.material);
      raise(m.pbrMetallicRoughness.baseColorTexture.index, kStageColorTextureLimit);
      raise(m.emissiveTexture.index, kStageColorTextureLimit);
      raise(m.normalTexture.index, kStageNormalTextureLimit);
    }
  }
  return limits;
}

SharedTexture texture_of(const tinygltf::Model& model, const std::vector<SharedTexture>& textures, int texture) {
  const auto image = gltf_texture_image(model, texture);
  return image && *image < textures.size() ? textures[*image] : nullptr;
}

// The dark-colour rule: a base colour whose largest channel is below 0.05 (NaN passed over)
// becomes 1.0 with a texture and 0.18 without; alpha stays.
std::array<float, 4> lifted_base_color(std::array<float, 4> c, bool textured) {
  // Starting at minus infinity makes a colour of three NaN channels count as dark. Untextured
  // (0.04, 0.02, 0) becomes 0.18 grey, while (0, 0, 0.2) stays because one channel is bright
  // enough.
  float m = -INFINITY;
  for (int k = 0; k < 3; ++k)
    if (!std::isnan(c[k])) m = std::max(m, c[k]);
  if (m < 0.05f) c[0] = c[1] = c[2] = textured ? 1.0f : 0.18f;
  return c;
}

}  // namespace

std::optional<platform::RgbaImage> read_stage_sky(const fs::path& path) {
  const std::string ext = ascii_lower(path.extension().string());
  ImageFormat wanted = ImageFormat::Unknown;
  if (ext == ".png") wanted = ImageFormat::Png;
  else if (ext == ".jpg" || ext == ".jpeg") wanted = ImageFormat::Jpeg;
  else if (ext == ".webp") wanted = ImageFormat::WebP;
  if (wanted == ImageFormat::Unknown) return std::nullopt;
  auto bytes = read_file_bytes(path, kMaxModelImageBytes);
  if (!bytes) return std::nullopt;
  const std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size());
  // The content has to agree with the extension, so a PNG named sky.jpg gives no sky.
  if (sniff_image_format(data) != wanted) return std::nullopt;
  auto decoded = decode_image_bytes(data);
  if (!decoded) return std::nullopt;
  return platform::RgbaImage{decoded->width, decoded->height, std::move(decoded->rgba)};
}

// Unreadable, oversized, non-UTF-8 or unparsable input gives an empty list, so the caller cannot
// tell a failure from a stage without lights.
std::vector<studio::ExtractedMapLight> read_stage_lights(const fs::path& path) {
  auto text = read_file_bytes(path, kMaxLightsBytes);
  if (!text || !is_valid_utf8(*text)) return {};
  auto lights = studio::read_extracted_lights(*text);
  return lights ? std::move(*lights) : std::vector<studio::ExtractedMapLight>{};
}

Result<StageChunk> load_stage_chunk(const fs::path& glb_path, const std::optional<fs::path>& sky_image_path,
                                    const gltf::GltfBudget& budget) {
  StageChunk chunk;
  if (sky_image_path) chunk.sky = read_stage_sky(*sky_image_path);
  std::error_code ec;
  (void)fs::status(glb_path, ec);  // no entry (or an empty path): an empty stage
  // The sky has been read by now, so a stage without a model file still succeeds and can carry a
  // sky.
  if (ec) return chunk;

  auto load_failed = [&](const std::string& reason) {
    return fail(fmt::format("Failed loading map chunk {}: {}", utf8_lossy(glb_path.native()), reason));
  };
  auto file = import_studio_gltf(glb_path, budget);
  if (!file) return load_failed(file.error());
  const tinygltf::Model& model = file->doc.model;

  const auto parents = gltf::gltf_node_parents(model);
  std::vector<RigNode> nodes;
  nodes.reserve(model.nodes.size());
  // Nodes keep the order of the glTF list, so parent indices stay valid and `world` can be indexed
  // by glTF node number.
  for (size_t i = 0; i < model.nodes.size(); ++i) {
    nodes.push_back(rig_node_from_gltf(model.nodes[i]));
    nodes.back().parent = parents[i];
  }
  const std::vector<Mat4> world = rig_rest_transforms(nodes);
  const std::vector<uint32_t> limits = texture_limits(model);
  const auto prepared = prepare_studio_textures(*file, limits, kStageChunkImageBudget);
  if (!prepared) return load_failed(prepared.error());
  const std::vector<SharedTexture>& textures = *prepared;

  auto extras = std::make_shared<StageExtras>();
  for (size_t node_index = 0; node_index < model.nodes.size(); ++node_index) {
    const tinygltf::Node& node = model.nodes[node_index];
    if (node.mesh < 0) continue;
    const Mat4& w = world[node_index];
    const Mat3 normal_matrix = inverse_transpose3(w);
    // A mesh used by two nodes is emitted twice, because each copy has its node's transform baked
    // into the vertices.
    for (const tinygltf::Primitive& p : model.meshes[static_cast<size_t>(node.mesh)].primitives) {
      if (p.mode != kTriangles) continue;
      auto attrs = read_primitive_attributes(*file, p, false);
      // Skipping happens before anything is appended, which keeps the mesh and extras lists the
      // same length.
      if (!attrs) continue;
      const size_t n = attrs->positions.size();
      const tinygltf::Material& material = material_or_default(model, p.material);
      const auto& pbr = material.pbrMetallicRoughness;

      StudioMesh mesh;
      StageMeshExtras mesh_extras;
      mesh.base_color_texture = texture_of(model, textures, pbr.baseColorTexture.index);
      mesh.normal_texture = texture_of(model, textures, material.normalTexture.index);
      mesh_extras.emissive_texture = texture_of(model, textures, material.emissiveTexture.index);
      std::array<float, 4> base{1, 1, 1, 1};
      if (pbr.baseColorFactor.size() == 4)
        for (size_t k = 0; k < 4; ++k) base[k] = static_cast<float>(pbr.baseColorFactor[k]);
      // What counts is whether a texture was actually resolved; a reference that gave null is
      // treated as untextured.
      mesh.base_color = lifted_base_color(base, mesh.base_color_texture != nullptr);
      mesh.metallic = static_cast<float>(pbr.metallicFactor);
      mesh.roughness = static_cast<float>(pbr.roughnessFactor);
      if (material.emissiveFactor.size() == 3)
        for (size_t k = 0; k < 3; ++k) mesh_extras.emissive[k] = static_cast<float>(material.emissiveFactor[k]);
      mesh_extras.alpha_cutoff = static_cast<float>(material.alphaCutoff);
      mesh_extras.double_sided = material.doubleSided;
      mesh_extras.alpha_mode = alpha_mode(material.alphaMode);
      mesh_extras.unlit = unlit_extras(material.extras);
      if (attrs->colors_read > 0) {
        std::vector<Vec4f> colors = std::move(attrs->colors);  // n entries, (0, 0, 0, 0)-like ones white
        // Opaque materials ignore alpha, so the vertex alpha is set to 1 and cannot make the
        // surface see-through later.
        if (mesh_extras.alpha_mode == 0)
          for (Vec4f& c : colors) c[3] = 1.0f;
        mesh_extras.vertex_colors = std::move(colors);
      }

      mesh.vertices.reserve(n * 8);
      for (size_t i = 0; i < n; ++i) {
        const Vec3f pos = transform_point(w, attrs->positions[i]);
        // The inverse transpose can change a normal's length, hence the normalizing after it.
        const Vec3f nrm = normalize_or_zero(transform_vector(normal_matrix, attrs->normals[i]));
        const Vec2f uv = attrs->texcoords[i];
        mesh.vertices.insert(mesh.vertices.end(), {pos[0], pos[1], pos[2], nrm[0], nrm[1], nrm[2], uv[0], uv[1]});
      }
      mesh.indices = std::move(attrs->indices);
      chunk.meshes.push_back(std::move(mesh));
      // Index i here describes chunk.meshes[i], so the two appends belong together.
      extras->mesh_extras.push_back(std::move(mesh_extras));
    }
  }

  // Checked again after the attribute reads, so that an overrun recorded during them fails the
  // load instead of returning a stage with primitives missing.
  if (auto ok = file->files.budget.status(); !ok) return load_failed(ok.error());
  if (!chunk.meshes.empty()) {
    extras->lights = read_stage_lights(glb_path.parent_path() / "lights.json");
    // The fingerprint covers the mesh count and buffer addresses, so this has to follow the last
    // change to chunk.meshes. The lights are filled in before it because `extras` is given away
    // here. A stage without meshes has no fingerprint, so its lights are not read at all.
    register_stage_extras(chunk.meshes, std::move(extras));
  }
  return chunk;
}

}  // namespace vv
