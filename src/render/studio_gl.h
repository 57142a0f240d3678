#pragma once
// The studio viewport's GL objects: the one-time set-up, mesh and texture uploads, the stage
// install and the offscreen targets. Only inside a paint, with the GUI's context current and the
// viewport locked.
#include <cstdint>
#include <span>
#include <vector>

#include "src/studio/rig/stage_extras.h"
#include "src/studio/studio_viewport.h"

namespace vv {

// Builds programs, fallback textures, shadow map, quad and floor plate once; a failure is kept
// in `setup_error` (written once to standard error). True when the viewport can draw.
bool ensure_studio_setup(StudioViewport& v);
// Uploads the pending hero, then installs the pending stage.
void consume_studio_pending(StudioViewport& v);

void clear_studio_meshes(std::vector<StudioGpuMesh>& meshes, std::vector<uint32_t>& textures);
// Replaces the list with one GPU mesh per mesh that uploads; a mesh with no vertices, no indices
// or an index past its whole vertices is left out.
void upload_studio_mesh(std::vector<StudioGpuMesh>& meshes, std::vector<uint32_t>& textures,
                        std::span<const StudioMesh> sources, std::span<const StageMeshExtras> extras);
uint32_t upload_rgba_texture(const platform::RgbaImage& image);
void install_studio_stage(StudioViewport& v, StageChunk chunk);
void ensure_offscreen_target(StudioRenderTarget& t, uint32_t width, uint32_t height, bool with_depth);

}  // namespace vv
