#pragma once
// The model cache files (.vtm). Little-endian, unpadded; counts are u32. Each file ends in the
// CRC-32 of the bytes before it (cache_checksum.h); the decoders work on the bytes before it.
//
// VTMD0004 (every non-hero model cache; the names in model_kinds.h):
//   "VTMD0004"; u32 T; T × {u32 L; L bytes PNG or JPEG}; u32 M; M mesh records of
//   f32 base_color[4]; f32 metallic; f32 roughness; u8 alpha_mode; f32 alpha_cutoff;
//   u8 double_sided (read: non-zero is true; written 0 or 1); i32 texture (-1 none);
//   u32 V; V × 12 f32 (ModelMesh::vertices); u32 I; I × u32 indices.
//   A record is 42 bytes plus its arrays; an empty model is 16 bytes.
//
// VTMD0003 (hero_{id}_v1.vtm, a HeroStaticModel):
//   "VTMD0003"; the same texture table; u32 M; M records of f32 base_color[4]; f32 metallic;
//   f32 roughness; i32 texture; u32 V; V × 8 f32; u32 I; I × u32. No alpha fields.
//
// The files are pure caches: callers treat every error as a missing file and rebuild. A writer
// goes through write_file_atomic (a unique temporary name beside the target, renamed over it;
// the target is never deleted first), so a reader sees the old file or the new one.
//
// Readers take the whole file into memory (at most kMaxModelCacheBytes) and check every count
// against the bytes left before reserving anything (4 + L per texture, 48 or 32 bytes per
// vertex, 4 per index; at most 2048 meshes are reserved ahead). A file that ends early gives
// "failed to fill whole buffer" and nothing partial; bytes after the last mesh are ignored.
// Triangles with an index not below the mesh's vertex count are dropped, and so is a trailing
// partial triangle. Texture entries decode lazily (cache_textures.h); a texture table whose
// headers add up to more than kModelCacheImageBudget of pixels fails the read ("images decode
// to more than 256 MiB") before anything is decoded.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "src/core/result.h"
#include "src/replays/models_cache/model_records.h"

namespace vv {

// The two layouts' magics (both bumped when the checksum came; the names keep the layouts' order).
inline constexpr std::string_view kModelCacheV2Magic = "VTMD0004";
inline constexpr std::string_view kModelCacheV1Magic = "VTMD0003";
inline constexpr uint32_t kMeshPreallocCap = 2048;
inline constexpr uint64_t kMaxModelCacheBytes = uint64_t{256} << 20;

// Texture table by (image identity, alpha_mode != 0), then the meshes in order; V is
// vertices.size() / 12 rounded down and exactly V × 12 floats are written.
// Errors: "Failed creating model cache dir: {}", "Failed creating model cache tmp: {}" (also
// for a failed write or flush), "Failed finalizing model cache: {}", each with the system's
// text. The temporary file is removed on failure and the old target left as it was.
Status write_model_cache_v2(const std::filesystem::path& path, std::span<const ModelMesh> meshes);

// The same for VTMD0003: every image is stored with its alpha kept (one entry per image) and V is
// vertices.size() / 8 rounded down. The same errors.
Status write_model_cache_v1(const std::filesystem::path& path, const HeroStaticModel& model);

// "Failed opening model cache {path}: {system text}", "Damaged model cache {path}: cache file
// checksum mismatch" (cut short, changed or empty), "Invalid VTMD0004 header",
// "failed to fill whole buffer".
Result<CachedModel> read_model_cache_v2(const std::filesystem::path& path);
// "Failed opening model cache {path}: {system text}", the damaged text above, "Invalid VTM v1
// header", "failed to fill whole buffer".
Result<HeroStaticModel> read_model_cache_v1(const std::filesystem::path& path);

// The readers over bytes already in memory (the same texts, without the opening step).
Result<CachedModel> decode_model_cache_v2(std::span<const std::byte> bytes);
Result<HeroStaticModel> decode_model_cache_v1(std::span<const std::byte> bytes);

// Keeps the whole triangles whose three indices are below `vertex_count`, in order.
void drop_invalid_triangles(std::vector<uint32_t>& indices, size_t vertex_count);

}  // namespace vv
