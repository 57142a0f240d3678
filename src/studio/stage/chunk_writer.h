#pragma once
// The stage chunk writer: merged meshes written as one self-contained GLB (JSON chunk, BIN chunk)
// that the studio viewport loads and the hideout check reads back.
//
// Layout: mesh k (meshes without vertices or indices are skipped and take no number) becomes
// material k, mesh k and node k; per mesh the views positions, normals, texture coordinates,
// indices (u32), colours (RGBA bytes, only when `colors` matches `vertices` one for one), then
// one view per newly registered image (base colour, normal, emissive). Every view starts on a
// multiple of 4. Textures are shared by slot key within one file. The JSON is compact with the
// keys of every object in byte order; a float is written widened to f64, shortest, ".0" added,
// a non-finite one as null. The file goes through write_file_atomic whatever its extension.
//
// Errors: "Failed serializing GLB JSON: {}", "Failed creating GLB dir: {}", "Failed writing GLB
// {path}: {reason}", and "GLB too large: {} bytes" for a file that would reach 4 GiB (its 32-bit
// lengths could not hold it); nothing is written then.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "src/core/result.h"
#include "src/records/asset_failure.h"
#include "src/records/json/json_value.h"

namespace vv::studio {

struct ChunkImage {
  std::vector<uint8_t> bytes;  // an encoded image file, embedded as is
  std::string mime_type;
};

// A slot yields a texture only when it has both; equal keys share one texture.
struct ChunkTextureSlot {
  std::optional<std::string> key;
  std::optional<ChunkImage> image;
};

struct ChunkMesh {
  std::string name;  // the material's, the mesh's and the node's name
  std::vector<std::array<float, 8>> vertices;  // position, normal, texture coordinate
  std::vector<std::array<float, 4>> colors;    // used only when as long as `vertices`
  std::vector<uint32_t> indices;               // triangle list, written unchanged
  ChunkTextureSlot base_color_texture;
  ChunkTextureSlot normal_texture;
  ChunkTextureSlot emissive_texture;
  std::string alpha_mode = "OPAQUE";  // only the exact "MASK" writes alphaCutoff
  std::array<float, 4> base_color_factor{1, 1, 1, 1};
  float metallic_factor = 0.0f;
  float roughness_factor = 1.0f;
  std::array<float, 3> emissive_factor{0, 0, 0};
  float alpha_cutoff = 0.5f;
  bool unlit = false;
  bool double_sided = false;
};

// The GLB's lengths are 32-bit: a total of 2^32 bytes or more fails with "GLB too large: {} bytes".
Status check_glb_size(uint64_t total_bytes);

// The whole GLB file in memory (the size check included).
Result<std::vector<uint8_t>> build_chunk_glb(const std::vector<ChunkMesh>& meshes,
                                             const std::optional<json::JsonValue>& extras);

// build_chunk_glb, the parent folder created, then write_file_atomic. When the disk had no room
// for the folder or the file, `full_disk` (if given) is set to the folder and the file's size.
Status write_chunk_gltf(const std::filesystem::path& path, const std::vector<ChunkMesh>& meshes,
                        const std::optional<json::JsonValue>& extras,
                        std::optional<DiskShortfall>* full_disk = nullptr);

// Three floats as a JSON array (null for a non-finite one).
json::JsonValue json_vec3(float x, float y, float z);

}  // namespace vv::studio
