/*
 * Turns the document's materials into flat records by following each texture index through
 * texture, image and URI to a file on disk. The list reader fills the shared fields through the
 * single-material reader, then adds emission and the unlit flag from the caller's extras, which
 * are paired with materials by index. A texture that fails at some step leaves its optional empty,
 * and the rest of the material is still read.
 */
#include "src/gltf/gltf_materials.h"

#include <system_error>

#include "src/gltf/gltf_uri.h"

namespace vv::gltf {

std::optional<GltfImageFile> resolve_gltf_image_file(const std::filesystem::path& dir, const GltfDocument& doc,
                                                     int texture) {
  // tinygltf marks an unset slot with -1, so the sign is tested before the cast to size_t, which
  // would turn it into a huge index.
  if (texture < 0 || static_cast<size_t>(texture) >= doc.model.textures.size()) return std::nullopt;
  const int source = doc.model.textures[static_cast<size_t>(texture)].source;
  if (source < 0 || static_cast<size_t>(source) >= doc.model.images.size()) return std::nullopt;
  const auto& image = doc.model.images[static_cast<size_t>(source)];
  if (image.bufferView >= 0 || image.uri.empty()) return std::nullopt;
  auto path = resolve_gltf_uri(dir, image.uri);
  if (!path) return std::nullopt;
  // With an error_code a failing query returns false instead of throwing, so the texture then
  // counts as absent.
  std::error_code ec;
  if (!std::filesystem::exists(*path, ec)) return std::nullopt;
  return GltfImageFile{image.uri, std::move(*path)};
}

GltfMaterialBase read_gltf_material_base(const GltfDocument& doc, const tinygltf::Material& m,
                                         const std::filesystem::path& dir) {
  GltfMaterialBase out;
  out.name = m.name.empty() ? "mat" : m.name;
  out.base_color_image = resolve_gltf_image_file(dir, doc, m.pbrMetallicRoughness.baseColorTexture.index);
  out.normal_image = resolve_gltf_image_file(dir, doc, m.normalTexture.index);
  out.alpha_mode = m.alphaMode.empty() ? "OPAQUE" : m.alphaMode;
  const auto& factor = m.pbrMetallicRoughness.baseColorFactor;
  // A factor of another length is not copied in part; the record keeps its default of opaque
  // white.
  if (factor.size() == 4)
    for (size_t i = 0; i < 4; ++i) out.base_color_factor[i] = static_cast<float>(factor[i]);
  out.metallic = static_cast<float>(m.pbrMetallicRoughness.metallicFactor);
  out.roughness = static_cast<float>(m.pbrMetallicRoughness.roughnessFactor);
  out.alpha_cutoff = static_cast<float>(m.alphaCutoff);
  out.double_sided = m.doubleSided;
  return out;
}

std::vector<WorldMaterial> read_gltf_material(const GltfDocument& doc, const std::filesystem::path& dir,
                                              std::span<const GltfMaterialExtras> extras) {
  std::vector<WorldMaterial> out;
  out.reserve(doc.model.materials.size());
  for (size_t k = 0; k < doc.model.materials.size(); ++k) {
    const auto& m = doc.model.materials[k];
    WorldMaterial w;
    static_cast<GltfMaterialBase&>(w) = read_gltf_material_base(doc, m, dir);
    const GltfMaterialExtras x = k < extras.size() ? extras[k] : GltfMaterialExtras{};
    w.emissive_image = resolve_gltf_image_file(dir, doc, m.emissiveTexture.index);
    // The strength is folded in here: a factor of 0.5 with a strength of 4 is stored as 2.0, so
    // values can exceed 1. Without exactly three components the emission stays black, whatever the
    // strength.
    if (m.emissiveFactor.size() == 3)
      for (size_t i = 0; i < 3; ++i) w.emissive[i] = static_cast<float>(m.emissiveFactor[i]) * x.emissive_strength;
    w.unlit = x.unlit;
    out.push_back(std::move(w));
  }
  return out;
}

}  // namespace vv::gltf
