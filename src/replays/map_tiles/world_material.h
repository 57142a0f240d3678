#pragma once
// The map bake's material table: one WorldMaterial per material of the world glTF, in document
// order, with the texture each one uses, its tint and two marks per material.
//
// Building it (build_world_material_table):
//  1. every material through the world glTF layer's material reader (gltf_alpha_mode);
//  2. a name holding "window" or "parallax" (ASCII case ignored) marks ignore_vertex_colors;
//  3. the raw pass over the glTF's own JSON (skipped silently when the file cannot be read or
//     parsed, or has no "materials" array): a base colour texture below 3 x 3 pixels (or one
//     whose header cannot be read) is a placeholder and is dropped; a material then without a
//     texture looks for a PNG beside the glTF named by its extras.vmat.TextureParams; a dropped
//     placeholder allows a tint from extras.vmat.VectorParams unless the JSON gives a
//     baseColorFactor; a vmat ShaderName holding "parallax" marks ignore_vertex_colors.
// Candidate PNGs follow the containment rule of the world glTF layer: one that would leave the
// glTF's folder is skipped. Nothing here fails: bad values only make their key be passed over.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "src/gltf/gltf_document.h"

namespace vv::map_tiles {

struct TextureFileRef {
  std::string uri;
  std::filesystem::path path;
};

struct WorldMaterial {
  std::string name;  // "mat" when the glTF material has none
  std::optional<std::string> base_color_texture_uri;              // as written in the glTF
  std::optional<std::filesystem::path> base_color_texture_path;   // present: the material has a texture
  std::optional<TextureFileRef> second_texture;                   // the normal texture; not baked
  std::string alpha_mode = "OPAQUE";                              // "OPAQUE", "MASK" or "BLEND"
  std::array<float, 4> base_color{1, 1, 1, 1};                    // RGBA, linear
  float metallic = 1.0f;
  float roughness = 1.0f;
  float alpha_cutoff = 0.5f;
  bool double_sided = false;
};

// For every primitive that names no material; it never receives the marks.
inline const WorldMaterial DEFAULT_WORLD_MATERIAL{
    "default", std::nullopt, std::nullopt, std::nullopt, "OPAQUE", {0.68f, 0.68f, 0.70f, 1.0f}, 0.0f, 0.78f, 0.5f,
    false};

// One material as the map bake reads it (the world glTF layer's base record, its normal texture
// as the second texture).
WorldMaterial gltf_alpha_mode(const gltf::GltfDocument& doc, const tinygltf::Material& material,
                              const std::filesystem::path& dir);

struct WorldMaterialTable {
  std::vector<WorldMaterial> materials;
  std::vector<uint8_t> ignore_vertex_colors;  // window and parallax materials: white vertex colours
  std::vector<uint8_t> has_vertex_colors;     // set by the primitive reader: some primitive has COLOR_0

  // The material of a glTF material index; DEFAULT_WORLD_MATERIAL for none (-1) or one outside.
  const WorldMaterial& material(int index) const;
};

// `gltf_path` is the glTF file itself; its folder is where URIs and candidates resolve.
WorldMaterialTable build_world_material_table(const gltf::GltfDocument& doc, const std::filesystem::path& gltf_path);

}  // namespace vv::map_tiles
