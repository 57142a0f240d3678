#pragma once
// Starting inputs of the world_gltf fuzz target: each is a glTF JSON text, then a NUL byte and
// the bytes of its one buffer (named "buffer.bin").
#include <string>
#include <utility>
#include <vector>

namespace vv::testkit {

// (file name, bytes) pairs.
std::vector<std::pair<std::string, std::string>> world_gltf_fuzz_seeds();

}  // namespace vv::testkit
