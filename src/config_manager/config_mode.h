#pragma once
// The game's config presets, in their stored order, and what applying one needs.
#include <optional>
#include <string>

namespace vv {

enum class ConfigMode { Default, Competitive, Stats };

// The whole input of a config mode as the settings hold it: the game folder, the two pack paths
// and the mode. Every command that applies a mode, or applies the active one again after a
// change of the mods, carries it whole, so that each mounts the same packs.
struct ConfigModeInput {
  std::string deadlock_dir;
  std::optional<std::string> trimcore_zip_path;
  std::optional<std::string> trimcore_full_zip_path;
  ConfigMode mode = ConfigMode::Stats;
};

}  // namespace vv
