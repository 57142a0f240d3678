#pragma once
// Models of the 3D replay view.
//
// CachedModel is every non-hero model (NPCs, neutrals, soul orbs, world props, ability objects):
// static meshes already in model space (metres, +Y up, standing on y = 0 unless a builder says
// otherwise), each with its material and an optional shared base-colour texture. It comes from
// a glTF conversion, a placeholder builder or a VTMD0002 cache file (model_cache_file.h) and
// goes to the renderer's upload.
//
// HeroStaticModel is a hero posed in its idle stance, as kept in a VTMD0001 file: 8-float
// vertices and no alpha fields.
//
// Textures are shared, immutable RGBA8 images. Meshes that use one decoded image hold the same
// pointer, and the cache writers key their texture tables on that identity, not on content.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "src/platform/gui_context.h"

namespace vv {

// 8-bit RGBA, rows from the top, width × height × 4 bytes; never changed once shared.
using ModelTexture = std::shared_ptr<const platform::RgbaImage>;

// Floats per vertex: position x y z, normal x y z, texture u v, colour r g b a (0..1).
inline constexpr size_t kModelVertexFloats = 12;
// Floats per vertex of a HeroStaticModel mesh: position, normal, texture u v.
inline constexpr size_t kHeroStaticVertexFloats = 8;

// ModelMesh::alpha_mode values.
inline constexpr uint8_t kAlphaOpaque = 0;
inline constexpr uint8_t kAlphaMask = 1;   // alpha test against alpha_cutoff
inline constexpr uint8_t kAlphaBlend = 2;

// Producers keep: vertices.size() a multiple of 12, every index below the vertex count, three
// indices per triangle, alpha_mode 0, 1 or 2. The cache readers drop triangles that break the
// index rule.
struct ModelMesh {
  std::vector<float> vertices;
  std::vector<uint32_t> indices;  // triangle list
  std::array<float, 4> base_color{1.0f, 1.0f, 1.0f, 1.0f};
  ModelTexture texture;  // none: untextured
  float metallic = 0.0f;   // carried, not drawn
  float roughness = 1.0f;  // carried, not drawn
  float alpha_cutoff = 0.5f;
  bool double_sided = false;  // drawn without back-face culling
  uint8_t alpha_mode = kAlphaOpaque;

  size_t vertex_count() const { return vertices.size() / kModelVertexFloats; }
};

struct CachedModel {
  std::vector<ModelMesh> meshes;  // in drawing order; empty means no model
};

// One mesh of a hero's static model.
struct ModelMeshV1 {
  std::vector<float> vertices;  // 8 floats per vertex
  std::vector<uint32_t> indices;
  std::array<float, 4> base_color{1.0f, 1.0f, 1.0f, 1.0f};
  ModelTexture texture;
  // A further image the studio's posed meshes carry; never stored in a VTMD0001 file, so a
  // model read from one has none.
  ModelTexture second_texture;
  float metallic = 0.0f;
  float roughness = 1.0f;

  size_t vertex_count() const { return vertices.size() / kHeroStaticVertexFloats; }
};

struct HeroStaticModel {
  std::vector<ModelMeshV1> meshes;
};

// A hero model with its animation rig; its fields come with the rig cache.
struct RiggedHeroModel {};

}  // namespace vv
