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

std::optional<NotWholeBadge> not_whole_badge(const ManagedMod& mod) {
  if (mod.missing_parts.empty()) return std::nullopt;
  const size_t n = mod.missing_parts.size();
  return NotWholeBadge{
      "NOT WHOLE",
      fmt::format("{} {} missing beside {}: the game cannot load an addon without every data archive its directory "
                  "file names, so it is not mounted. Put all of the mod's files into the addons folder together, "
                  "then apply your preset again.",
                  fmt::join(mod.missing_parts, ", "), n == 1 ? "is" : "are", mod_file_label(mod))};
}

float path_value_box_width(float available_width) { return std::max(available_width - 102.0f, 160.0f); }

PathRowDialog path_row_dialog(std::string_view row_label) {
  if (row_label == "Deadlock Folder") return {PathRowKind::DeadlockFolder, true, {}, {}};
  if (row_label == "Trimcore Pack") return {PathRowKind::PackZip, false, "Trimcore Zip", "zip"};
  if (row_label == "Trimcore Hit Sounds") return {PathRowKind::FullPackZip, false, "Trimcore Full Zip", "zip"};
  return {};
}

}  // namespace vv::ui
