// Model cache bytes through both readers. A model that loads keeps whole triangles inside its
// vertices and whole vertices in its arrays.
#include <cstddef>
#include <cstdint>
#include <span>

#include "src/replays/models_cache/model_cache_file.h"

namespace vv::fuzz_model_cache {

template <class Mesh>
void check(const Mesh& m, size_t width) {
  if (m.vertices.size() % width != 0 || m.indices.size() % 3 != 0) __builtin_trap();
  for (uint32_t i : m.indices)
    if (i >= m.vertices.size() / width) __builtin_trap();
  if (m.texture && m.texture->rgba.size() != size_t{m.texture->width} * m.texture->height * 4) __builtin_trap();
}

}  // namespace vv::fuzz_model_cache

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);
  if (auto v2 = vv::decode_model_cache_v2(bytes))
    for (const auto& m : v2->meshes) vv::fuzz_model_cache::check(m, vv::kModelVertexFloats);
  if (auto v1 = vv::decode_model_cache_v1(bytes))
    for (const auto& m : v1->meshes) vv::fuzz_model_cache::check(m, vv::kHeroStaticVertexFloats);
  return 0;
}
