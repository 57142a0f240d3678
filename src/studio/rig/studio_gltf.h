#pragma once
// The glTF import shared by the studio's hero and stage loaders: the file read and validated,
// every image it names by URI checked to be a file inside its folder, and its images turned
// into shared textures with one size limit each, all of them within one decode budget.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "src/core/result.h"
#include "src/replays/models_cache/gltf_model_import.h"
#include "src/studio/rig/studio_records.h"

namespace vv {

// The reader's reason on failure (an image outside the folder or missing is one). The reading
// takes from `budget` (gltf_budget.h).
Result<GltfModelFile> import_studio_gltf(const std::filesystem::path& path,
                                         const gltf::GltfBudget& budget = gltf::kModelGltfBudget);

// Texture image i converted (no longer than limits[i] on its longer side) where limits[i] > 0;
// an image whose bytes cannot be read gives the fallback texture. Every image with a limit is
// charged to `image_budget` from its header before any is decoded; past it nothing is decoded
// and the file is refused ("images decode to more than {budget}").
Result<std::vector<SharedTexture>> prepare_studio_textures(GltfModelFile& file, std::span<const uint32_t> limits,
                                                           uint64_t image_budget = kModelGltfImageBudget);

// A node's rest translation, rotation (unit length; (0, 0, 0, 1) for a zero or non-finite one)
// and scale, a stored matrix decomposed (the third scale negated when it mirrors); its name as
// stored; no parent.
RigNode rig_node_from_gltf(const tinygltf::Node& node);

// The image of a texture index; none for a missing texture or source.
std::optional<size_t> gltf_texture_image(const tinygltf::Model& model, int texture);

}  // namespace vv
