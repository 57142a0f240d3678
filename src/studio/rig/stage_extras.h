#pragma once
// What a loaded stage carries beside its StageChunk (per-mesh material extras and the stage's
// lights), handed from the loader's thread to the viewport through a process-wide registry
// keyed by the identity of the mesh list's storage.
//
//   register_stage_extras(chunk.meshes, extras);        // the loader, last step
//   ... the chunk's meshes are moved (never copied) to the viewport ...
//   auto extras = take_stage_extras(chunk.meshes);      // the viewport, before it frees them
//
// At most 16 stages wait, oldest pushed out first. An exception inside a locked edit marks the
// registry broken: from then on registering drops the extras and taking finds nothing.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "src/core/mat4.h"
#include "src/studio/rig/studio_records.h"
#include "src/studio/stage/practical_lights.h"

namespace vv {

struct StageMeshExtras {
  std::optional<std::vector<Vec4f>> vertex_colors;  // one RGBA per vertex when present
  SharedTexture emissive_texture;
  Vec3f emissive{0.0f, 0.0f, 0.0f};
  float alpha_cutoff = 0.5f;
  bool unlit = false;
  bool double_sided = false;
  uint8_t alpha_mode = 0;  // 0 opaque, 1 mask, 2 blend
};

struct StageExtras {
  std::vector<StageMeshExtras> mesh_extras;  // parallel to the chunk's meshes
  std::vector<studio::ExtractedMapLight> lights;
};
using SharedStageExtras = std::shared_ptr<const StageExtras>;

// SipHash-1-3 (keys 0) of the mesh count and the chosen mesh's index and vertex storage
// addresses and lengths; the chosen mesh is the first with vertices and indices, else the first
// with vertices, else the first. None for an empty list.
std::optional<uint64_t> mesh_list_fingerprint(std::span<const StudioMesh> meshes);

class StageExtrasRegistry {
 public:
  static constexpr size_t kMaxEntries = 16;

  // `lock_probe`, when set, runs at the start of every locked edit.
  explicit StageExtrasRegistry(std::function<void()> lock_probe = {});

  // Replaces an entry of the same fingerprint; an empty list is not registered.
  void register_extras(std::span<const StudioMesh> meshes, SharedStageExtras extras);
  // Removes and returns the entry of these meshes; none when there is none.
  SharedStageExtras take(std::span<const StudioMesh> meshes);
  size_t size() const;
  bool broken() const;

 private:
  template <class Edit>
  void edit(Edit&& body);

  struct Entry {
    uint64_t fingerprint;
    SharedStageExtras extras;
  };
  mutable std::mutex lock_;
  bool broken_ = false;
  std::vector<Entry> entries_;
  std::function<void()> lock_probe_;
};

// The process-wide registry, created on first use.
StageExtrasRegistry& stage_extras_registry();
void register_stage_extras(std::span<const StudioMesh> meshes, SharedStageExtras extras);
SharedStageExtras take_stage_extras(std::span<const StudioMesh> meshes);

}  // namespace vv
