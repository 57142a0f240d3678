#pragma once
// Particle effect paths by the resource-name hash the replay's messages carry.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "src/platform/environment.h"

namespace vv {

class ParticleNameTable {
 public:
  explicit ParticleNameTable(std::unordered_map<uint64_t, std::string> names) : names_(std::move(names)) {}
  std::optional<std::string_view> find(uint64_t hash) const {
    auto it = names_.find(hash);
    if (it == names_.end()) return std::nullopt;
    return std::string_view(it->second);
  }
  size_t size() const { return names_.size(); }

 private:
  std::unordered_map<uint64_t, std::string> names_;
};

// The 14 names the table always holds.
const std::array<std::string_view, 14>& builtin_particle_names();

inline constexpr std::string_view kParticleCacheMagic = "VTVP0001";
inline constexpr uint32_t kMaxParticleCacheEntries = 200000;

// {data_dir}/replays/cache/vpcf_hashes_v1.bin: magic, the archive's length and last-write
// second (u64 each), a u32 count, then per entry a u64 hash, a u16 length and the UTF-8 name.
std::filesystem::path particle_cache_path(const std::filesystem::path& data_dir);

// The game archive found through Steam, when it is a regular file.
std::optional<std::filesystem::path> find_game_pak(const platform::Environment& env);

// The built-in names plus the cache file's entries while it matches `pak`'s length and time
// (any identity when the archive is absent or unreadable), else plus every particle of the
// archive, written back to the cache when the identity is known. Never fails.
std::shared_ptr<const ParticleNameTable> read_or_build_particle_names(const std::filesystem::path& data_dir,
                                                                      const std::optional<std::filesystem::path>& pak);

// The process's table once one with more than the built-in names was built (the first one
// stays), else read_or_build_particle_names with the archive of find_game_pak.
std::shared_ptr<const ParticleNameTable> load_particle_names(const std::filesystem::path& data_dir);
std::shared_ptr<const ParticleNameTable> load_particle_names(const std::filesystem::path& data_dir,
                                                             const platform::Environment& env);

}  // namespace vv
