/*
 * Passes a stage's extras from one thread to another by matching the storage addresses of its mesh
 * list. Registering and taking compute the same fingerprint, then change the entry list under one
 * mutex through a shared edit step. The match holds only while the mesh buffers stay where they
 * were at registration: moving the vectors keeps it, copying or regrowing them loses it.
 */
#include "src/studio/rig/stage_extras.h"

#include <algorithm>
#include <array>

#include "src/core/siphash.h"

namespace vv {

std::optional<uint64_t> mesh_list_fingerprint(std::span<const StudioMesh> meshes) {
  if (meshes.empty()) return std::nullopt;
  auto chosen = std::find_if(meshes.begin(), meshes.end(),
                             [](const StudioMesh& m) { return !m.vertices.empty() && !m.indices.empty(); });
  if (chosen == meshes.end())
    chosen = std::find_if(meshes.begin(), meshes.end(), [](const StudioMesh& m) { return !m.vertices.empty(); });
  if (chosen == meshes.end()) chosen = meshes.begin();
  const std::array<uint64_t, 5> values{meshes.size(), reinterpret_cast<uintptr_t>(chosen->indices.data()),
                                       chosen->indices.size(), reinterpret_cast<uintptr_t>(chosen->vertices.data()),
                                       chosen->vertices.size()};
  std::array<uint8_t, 40> bytes{};
  // Bytes are laid out lowest first by shifting, so the hash input does not depend on the
  // machine's byte order.
  for (size_t v = 0; v < values.size(); ++v)
    for (size_t b = 0; b < 8; ++b) bytes[v * 8 + b] = static_cast<uint8_t>(values[v] >> (8 * b));
  return siphash_1_3(bytes);
}

StageExtrasRegistry::StageExtrasRegistry(std::function<void()> lock_probe) : lock_probe_(std::move(lock_probe)) {}

template <class Edit>
void StageExtrasRegistry::edit(Edit&& body) {
  // The probe runs inside the try block, so its exception marks the registry broken just like one
  // from the body. The exception still reaches the caller, and the guard frees the mutex on the
  // way out.
  std::lock_guard guard(lock_);
  if (broken_) return;
  try {
    if (lock_probe_) lock_probe_();
    body();
  } catch (...) {
    broken_ = true;
    throw;
  }
}

void StageExtrasRegistry::register_extras(std::span<const StudioMesh> meshes, SharedStageExtras extras) {
  const auto fingerprint = mesh_list_fingerprint(meshes);
  if (!fingerprint) return;
  // Declared outside the edit so that freeing textures and colour lists does not hold up other
  // threads.
  std::vector<Entry> removed;  // released after the lock
  edit([&] {
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (it->fingerprint == *fingerprint) {
        removed.push_back(std::move(*it));
        it = entries_.erase(it);
      } else {
        ++it;
      }
    }
    // The same fingerprint was removed above, so renewing an entry in a full registry pushes out
    // no other stage.
    if (entries_.size() >= kMaxEntries) {
      removed.push_back(std::move(entries_.front()));
      entries_.erase(entries_.begin());
    }
    entries_.push_back({*fingerprint, std::move(extras)});
  });
}

SharedStageExtras StageExtrasRegistry::take(std::span<const StudioMesh> meshes) {
  const auto fingerprint = mesh_list_fingerprint(meshes);
  if (!fingerprint) return nullptr;
  SharedStageExtras out;
  edit([&] {
    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                 [&](const Entry& e) { return e.fingerprint == *fingerprint; });
    // This leaves only the lambda; `out` stays null, as it does when the registry is broken.
    if (it == entries_.end()) return;
    out = std::move(it->extras);
    entries_.erase(it);
  });
  return out;
}

size_t StageExtrasRegistry::size() const {
  std::lock_guard guard(lock_);
  return entries_.size();
}

bool StageExtrasRegistry::broken() const {
  std::lock_guard guard(lock_);
  return broken_;
}

StageExtrasRegistry& stage_extras_registry() {
  static auto* registry = new StageExtrasRegistry();  // never destroyed
  return *registry;
}

void register_stage_extras(std::span<const StudioMesh> meshes, SharedStageExtras extras) {
  stage_extras_registry().register_extras(meshes, std::move(extras));
}

SharedStageExtras take_stage_extras(std::span<const StudioMesh> meshes) {
  return stage_extras_registry().take(meshes);
}

}  // namespace vv
