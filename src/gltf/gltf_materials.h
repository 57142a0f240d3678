#pragma once
// Materials as flat records that name their texture files. A texture whose image lies in a
// buffer view, or whose file does not exist inside the glTF's folder, is simply absent.
#include <array>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "src/gltf/gltf_document.h"

namespace vv::gltf {

struct GltfImageFile {
  std::string uri;              // exactly as the document stores it
  std::filesystem::path path;   // resolve_gltf_uri of it; the file existed when read
};

struct GltfMaterialBase {
  std::string name;  // "mat" when the material has none
  std::optional<GltfImageFile> base_color_image;
  std::optional<GltfImageFile> normal_image;
  std::string alpha_mode;                              // "OPAQUE", "MASK" or "BLEND"
  std::array<float, 4> base_color_factor{1, 1, 1, 1};  // RGBA as stored
  float metallic = 1.0f;
  float roughness = 1.0f;
  float alpha_cutoff = 0.5f;
  bool double_sided = false;
};

struct WorldMaterial : GltfMaterialBase {
  std::optional<GltfImageFile> emissive_image;
  std::array<float, 3> emissive{0, 0, 0};  // emissiveFactor x the emissive strength
  bool unlit = false;
};

// What the caller read from the raw JSON for one material (KHR_materials_emissive_strength,
// KHR_materials_unlit); a material past the end of the list takes these defaults.
struct GltfMaterialExtras {
  float emissive_strength = 1.0f;
  bool unlit = false;
};

// The image file of a texture (by texture index); none for an image in a buffer view or a URI
// that names no existing file inside `dir`.
std::optional<GltfImageFile> resolve_gltf_image_file(const std::filesystem::path& dir, const GltfDocument& doc,
                                                     int texture);

GltfMaterialBase read_gltf_material_base(const GltfDocument& doc, const tinygltf::Material& material,
                                         const std::filesystem::path& dir);

// One WorldMaterial per material of the document, in document order.
std::vector<WorldMaterial> read_gltf_material(const GltfDocument& doc, const std::filesystem::path& dir,
                                              std::span<const GltfMaterialExtras> extras);

}  // namespace vv::gltf
