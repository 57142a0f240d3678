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

// The table for a data directory; never fails. Holds the built-in names (the cache file and
// the archive scan come with the game asset index).
std::shared_ptr<const ParticleNameTable> load_particle_names(const std::filesystem::path& data_dir);

}  // namespace vv
