#pragma once
// The game's name hashes: resource paths (64-bit) and string tokens (32-bit).
#include <cstdint>
#include <string_view>

namespace vv {

// Trimmed, '\' -> '/', ASCII lower case, ".vpcf_c" -> ".vpcf"; MurmurHash64B, seed 0xEDABCDEF.
uint64_t resource_name_hash(std::string_view name);
// ASCII lower case; MurmurHash2, seed 0x31415926.
uint32_t string_token_hash(std::string_view name);

}  // namespace vv
