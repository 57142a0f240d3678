#include "src/config_manager/addon_archive.h"

#include <algorithm>

#include <fmt/format.h>

#include "src/core/text.h"
#include "src/vpk_builder/bridge_vpk.h"
#include "src/vpk_builder/vpk_reader.h"

namespace vv {

Status check_addon_archive(const std::filesystem::path& file) {
  const std::string name = utf8_lossy(file.filename().native());
  const auto refuse = [&](std::string why) {
    return fail(fmt::format("{} is not a VPK addon the game can read ({}). Nothing was imported.", name, why));
  };
  const auto head = read_vpk_head(file);
  if (!head) return {};  // not there, or no file: the copy says why
  if (head->starts_with(std::string_view("PK\x03\x04", 4)) || head->starts_with(std::string_view("PK\x05\x06", 4)))
    return fail(fmt::format("{} is a zip archive, not a VPK addon: unpack it and import the .vpk inside. Nothing was "
                            "imported.",
                            name));
  auto tree = vpk_tree_bytes(*head);
  if (!tree) return refuse(tree.error());
  uint32_t parts = 0;
  if (auto walked = walk_vpk_tree(*tree, [&](const VpkTreeEntry& e) {
        if (e.archive_index != kVpkSameFileArchive) parts = std::max<uint32_t>(parts, uint32_t{e.archive_index} + 1);
        return true;
      });
      !walked)
    return refuse(walked.error());
  if (parts > 0) {
    std::string stem = name.substr(0, name.size() - std::min<size_t>(name.size(), 4));  // without ".vpk"
    if (stem.ends_with("_dir")) stem.resize(stem.size() - 4);
    return fail(fmt::format("{} keeps its files in {} data archive{} beside it ({}_000.vpk{}); only a single-file "
                            "addon can be imported. Nothing was imported.",
                            name, parts, parts == 1 ? "" : "s", stem, parts == 1 ? "" : "..."));
  }
  return {};
}

}  // namespace vv
