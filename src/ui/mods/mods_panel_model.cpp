#include "src/ui/mods/mods_panel_model.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace vv::ui {

std::string mod_size_text(uint64_t size_bytes) {
  return fmt::format("{:.1f} KB", static_cast<double>(size_bytes) / 1024.0);
}

std::optional<std::string_view> mod_kind_badge(const ManagedMod& mod) {
  if (mod.is_bridge) return "BRIDGE";
  if (mod.is_trimcore) return "TRIMCORE";
  return std::nullopt;
}

bool is_mounted_addon(const ManagedMod& mod) { return mod.id.starts_with("active::"); }

std::string_view mounted_badge_text(bool addons_loaded) { return addons_loaded ? "MOUNTED" : "NOT LOADED"; }

std::string_view mod_file_label(const ManagedMod& mod) {
  return is_mounted_addon(mod) ? std::string_view(mod.filename) : std::string_view(mod.display_name);
}

std::optional<RowBadge> not_whole_badge(const ManagedMod& mod) {
  if (mod.missing_parts.empty()) return std::nullopt;
  const size_t n = mod.missing_parts.size();
  return RowBadge{
      "NOT WHOLE",
      fmt::format("{} {} missing beside {}: the game cannot load an addon without every data archive its directory "
                  "file names, so it is not mounted. Put all of the mod's files into the addons folder together, "
                  "then apply your preset again.",
                  fmt::join(mod.missing_parts, ", "), n == 1 ? "is" : "are", mod_file_label(mod))};
}

std::optional<RowBadge> not_readable_badge(const ManagedMod& mod) {
  if (mod.unreadable.empty()) return std::nullopt;
  return RowBadge{"NOT READABLE",
                  fmt::format("The game cannot read {}: {}. A file like this stops the game from starting with mods on, "
                              "so it is never mounted. Put a whole copy of the mod in its place (download it again, "
                              "then import it or drop it into the addons folder) and apply your preset again.",
                              mod_file_label(mod), mod.unreadable)};
}

std::optional<RowBadge> refusal_badge(const ManagedMod& mod) {
  if (auto unreadable = not_readable_badge(mod)) return unreadable;
  return not_whole_badge(mod);
}

bool mode_mounts_mods(std::optional<ConfigMode> folder_mode) { return folder_mode == ConfigMode::Competitive; }

std::optional<RowBadge> kept_aside_badge(const ManagedMod& mod, std::optional<ConfigMode> folder_mode) {
  if (is_mounted_addon(mod) || !mod.enabled || mode_mounts_mods(folder_mode)) return std::nullopt;
  const std::string_view mode = !folder_mode ? "No preset is applied in this game folder, so" :
                                folder_mode == ConfigMode::Stats ? "STATS mounts the bridge alone, so" :
                                                                   "Default mounts no addon, so";
  return RowBadge{"KEPT ASIDE",
                  fmt::format("{} {} is kept aside in the program's folder and the game does not load it. It stays "
                              "switched on: apply Competitive to play with it.",
                              mode, mod.display_name)};
}

std::string_view mods_header_text(std::optional<ConfigMode> folder_mode) {
  return mode_mounts_mods(folder_mode) ? "INSTALLED & ACTIVE VPKS" : "INSTALLED VPKS & MODS KEPT ASIDE";
}

float path_value_box_width(float available_width) { return std::max(available_width - 102.0f, 160.0f); }

PathRowDialog path_row_dialog(std::string_view row_label) {
  if (row_label == "Deadlock Folder") return {PathRowKind::DeadlockFolder, true, {}, {}};
  if (row_label == "Trimcore Pack") return {PathRowKind::PackZip, false, "Trimcore Zip", "zip"};
  if (row_label == "Trimcore Hit Sounds") return {PathRowKind::FullPackZip, false, "Trimcore Full Zip", "zip"};
  return {};
}

}  // namespace vv::ui
