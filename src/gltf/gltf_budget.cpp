/*
 * Adds each take to a running total and compares it with its limit; a total equal to the limit
 * still passes.
 */
#include "src/gltf/gltf_budget.h"

#include <fmt/format.h>

namespace vv::gltf {

Status GltfAllowance::take(uint64_t GltfBudget::*field, uint64_t n, const char* what) {
  if (refusal_) return fail(*refusal_);
  uint64_t total = 0;
  // The overflow test comes first, since a wrapped total could look small. A refused take leaves
  // taken_ as it was.
  if (__builtin_add_overflow(taken_.*field, n, &total) || total > budget_.*field) {
    refusal_ = fmt::format("glTF needs more than {} {}", budget_.*field, what);
    return fail(*refusal_);
  }
  taken_.*field = total;
  return {};
}

Status GltfAllowance::take_bytes(uint64_t bytes) { return take(&GltfBudget::bytes, bytes, "bytes of accessor data"); }

Status GltfAllowance::take_primitive(uint64_t vertices, uint64_t indices) {
  // Vertices stay counted even if the indices are then refused.
  if (auto ok = take(&GltfBudget::vertices, vertices, "vertices"); !ok) return ok;
  return take(&GltfBudget::indices, indices, "indices");
}

Status GltfAllowance::status() const {
  if (refusal_) return fail(*refusal_);
  return {};
}

}  // namespace vv::gltf
