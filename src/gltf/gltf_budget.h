#pragma once
// What one reading of a glTF file may take, counted over the whole file: the vertices and
// indices its readers take from primitives (a mesh used by ten nodes counts ten times where the
// reader builds it ten times) and the bytes of accessor data it allocates (raw reads, decoded
// arrays, padding). Every take is checked before the allocation it stands for; past a limit the
// reading is refused like a damaged file, and stays refused: every later take fails with the
// same text, so a reader that skips a failed optional read still ends refused (status()).
//
// Each GltfBufferFiles carries one allowance; the accessor readers take their bytes from it, the
// primitive readers their vertices and indices.
#include <cstdint>
#include <optional>
#include <string>

#include "src/core/result.h"

namespace vv::gltf {

struct GltfBudget {
  uint64_t vertices = 0;
  uint64_t indices = 0;
  uint64_t bytes = 0;
};

// Exported maps (the map bake and the stage crop).
inline constexpr GltfBudget kWorldGltfBudget{uint64_t{1} << 26, uint64_t{1} << 28, uint64_t{6} << 30};
// Game models, heroes and stage chunks: the static conversion's caps, and four times the
// largest hero file the asset host serves in accessor bytes.
inline constexpr GltfBudget kModelGltfBudget{uint64_t{1} << 22, uint64_t{1} << 23, uint64_t{1} << 30};

class GltfAllowance {
 public:
  GltfAllowance() = default;
  explicit GltfAllowance(GltfBudget budget) : budget_(budget) {}

  // "glTF needs more than {n} bytes of accessor data", "... {n} vertices", "... {n} indices".
  Status take_bytes(uint64_t bytes);
  Status take_primitive(uint64_t vertices, uint64_t indices);
  // The first refusal; success while none happened.
  Status status() const;

  const GltfBudget& budget() const { return budget_; }
  const GltfBudget& taken() const { return taken_; }

 private:
  Status take(uint64_t GltfBudget::*field, uint64_t n, const char* what);

  GltfBudget budget_ = kWorldGltfBudget;
  GltfBudget taken_;
  std::optional<std::string> refusal_;
};

}  // namespace vv::gltf
