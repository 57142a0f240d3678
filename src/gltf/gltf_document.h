#pragma once
// A glTF 2.0 document (JSON `.gltf` or binary `.glb`) read and validated, with the BIN chunk of a
// GLB. Loading never reads a buffer or image file: buffers are opened later by
// load_gltf_buffer_file and read accessor by accessor; images are only named.
//
// Validation (a document that fails it is not loaded): every accessor, buffer view, buffer,
// mesh, material, texture, image, sampler, skin, camera, scene, node and child index is inside
// its list; component types, accessor types, primitive modes, alpha modes, animation paths and
// interpolations are glTF's; node matrix / translation / rotation / scale and material factors
// have glTF's lengths; no node is its own ancestor (so node walks always end); accessor counts
// stay under kMaxGltfAccessorCount, and under kMaxUnbackedAccessorCount without a buffer view.
// JSON nesting deeper than kMaxGltfJsonDepth is refused before anything else reads it.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include <tiny_gltf.h>

#include "src/core/result.h"

namespace vv::gltf {

inline constexpr uint64_t kMaxGltfFileBytes = uint64_t{1} << 30;
inline constexpr uint64_t kMaxGltfAccessorCount = uint64_t{1} << 28;
inline constexpr uint64_t kMaxUnbackedAccessorCount = uint64_t{1} << 20;
inline constexpr int kMaxGltfJsonDepth = 64;

struct GltfDocument {
  tinygltf::Model model;
  // Each buffer's byteLength as the file declares it (the model's buffers hold no data).
  std::vector<uint64_t> buffer_lengths;
  // The BIN chunk of a GLB file; none for a JSON file or a GLB without one.
  std::optional<std::vector<uint8_t>> glb_bin;
};

// Reads and validates the file (GLB when it starts with "glTF", else JSON); the error is the
// reader's or the validation's reason.
Result<GltfDocument> load_gltf_document(const std::filesystem::path& path);
// The same over bytes in memory.
Result<GltfDocument> parse_gltf_document(std::string_view bytes);

// The validation pass described above; load_gltf_document runs it.
Status validate_gltf_document(const tinygltf::Model& model);

// True when the file's first four bytes are "glTF"; false when it cannot be read or is shorter.
bool is_glb_file(const std::filesystem::path& path);

// Bytes per component of a glTF component type (1, 2 or 4; 0 for one outside glTF's set) and
// components per element of a tinygltf accessor type (1 to 16; 0 outside the set).
size_t gltf_component_size(int component_type);
size_t gltf_component_count(int accessor_type);

}  // namespace vv::gltf
