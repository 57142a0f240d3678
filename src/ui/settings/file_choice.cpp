/*
 * Builds a filter's display text, with patterns parted by spaces: "vpk" and "zip" under the name
 * "Mods" give "Mods (*.vpk *.zip)".
 */
#include "src/ui/settings/file_choice.h"

#include <fmt/format.h>

namespace vv {

std::string filter_label(const FileFilter& filter) {
  std::string patterns;
  for (const std::string& ext : filter.extensions) {
    if (!patterns.empty()) patterns.push_back(' ');
    patterns.append("*.").append(ext);
  }
  return fmt::format("{} ({})", filter.name, patterns.empty() ? std::string_view("*") : std::string_view(patterns));
}

}  // namespace vv
