#pragma once
// Loading a stage chunk (a GLB cut out of an exported map) into world-space static meshes with
// shared textures, its sky image and, through the stage extras registry, its per-mesh extras
// and the lights of the `lights.json` beside it.
//
//   auto chunk = load_stage_chunk(dir / "chunk_high.glb", dir / "sky.png");
//   // error: "Failed loading map chunk {path}: {reason}"; a missing chunk file: no meshes
//
// Only TRIANGLES primitives with readable positions are kept. NORMAL and TEXCOORD_0 shorter
// than POSITION are padded ((0, 1, 0), (0, 0)), longer ones cut; a triangle with an index past
// the positions is dropped. A base colour darker than 0.05 in every channel becomes 1.0 with a
// texture, 0.18 without. The sky (png, jpg, jpeg or webp by extension) and the lights file
// (at most 16 MiB) fail silently. A chunk is cut from a map: it reads within `budget` (the
// world's by default) and its used images within kStageChunkImageBudget; over either it fails.
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "src/core/result.h"
#include "src/gltf/gltf_budget.h"
#include "src/studio/rig/studio_records.h"
#include "src/studio/stage/practical_lights.h"

namespace vv {

inline constexpr uint32_t kStageColorTextureLimit = 1024;
inline constexpr uint32_t kStageNormalTextureLimit = 512;
inline constexpr uint64_t kStageChunkImageBudget = uint64_t{2} << 30;

Result<StageChunk> load_stage_chunk(const std::filesystem::path& glb_path,
                                    const std::optional<std::filesystem::path>& sky_image_path,
                                    const gltf::GltfBudget& budget = gltf::kWorldGltfBudget);

// The sky image decoded by its extension; none on any failure.
std::optional<platform::RgbaImage> read_stage_sky(const std::filesystem::path& path);

// The lights of a lights file; empty when it is missing, too large, not UTF-8 or not a list.
std::vector<studio::ExtractedMapLight> read_stage_lights(const std::filesystem::path& path);

}  // namespace vv
