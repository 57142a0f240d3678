#include "src/config_manager/addon_archive.h"

#include <sys/stat.h>

#include <algorithm>
#include <bitset>
#include <map>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "src/core/binary_io.h"
#include "src/core/text.h"
#include "src/vpk_builder/bridge_vpk.h"
#include "src/vpk_builder/vpk_reader.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

// The archive indices the tree of `head` names, in order; the reader's error when it does not read.
Result<std::vector<uint16_t>> part_indices(std::string_view head) {
  auto tree = vpk_tree_bytes(head);
  if (!tree) return fail(std::move(tree.error()));
  std::bitset<kVpkSameFileArchive> named;
  if (auto walked = walk_vpk_tree(*tree, [&](const VpkTreeEntry& e) {
        if (e.archive_index != kVpkSameFileArchive) named.set(e.archive_index);
        return true;
      });
      !walked)
    return fail(std::move(walked.error()));
  std::vector<uint16_t> out;
  for (size_t i = 0; i < named.size(); ++i)
    if (named.test(i)) out.push_back(static_cast<uint16_t>(i));
  return out;
}

// The parts `indices` name beside `dir_file`, as they stand.
AddonParts parts_beside(const fs::path& dir_file, const std::vector<uint16_t>& indices) {
  AddonParts out;
  const std::string name = dir_file.filename().native();
  for (uint16_t index : indices) {
    AddonPart part{index, addon_part_name(name, index), false, 0};
    struct stat st {};
    const fs::path file = dir_file.parent_path() / part.name;
    if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      part.present = true;
      part.size = static_cast<uint64_t>(st.st_size);
    }
    out.parts.push_back(std::move(part));
  }
  return out;
}

}  // namespace

std::string addon_stem(std::string_view name) {
  if (ends_with_ignore_ascii_case(name, ".vpk")) name.remove_suffix(4);
  if (ends_with_ignore_ascii_case(name, "_dir")) name.remove_suffix(4);
  return std::string(name);
}

std::string addon_part_name(std::string_view name, uint16_t index) {
  const std::string_view extension = ends_with_ignore_ascii_case(name, ".vpk") ? name.substr(name.size() - 4) : ".vpk";
  return fmt::format("{}_{:03}{}", addon_stem(name), index, extension);
}

std::optional<std::string> part_name_stem(std::string_view name) {
  if (!ends_with_ignore_ascii_case(name, ".vpk")) return std::nullopt;
  name.remove_suffix(4);
  const size_t underscore = name.rfind('_');
  if (underscore == std::string_view::npos || underscore == 0) return std::nullopt;
  const std::string_view digits = name.substr(underscore + 1);
  if (digits.size() < 3 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  return std::string(name.substr(0, underscore));
}

bool AddonParts::whole() const {
  return std::all_of(parts.begin(), parts.end(), [](const AddonPart& p) { return p.present; });
}

std::vector<std::string> AddonParts::missing() const {
  std::vector<std::string> out;
  for (const AddonPart& p : parts)
    if (!p.present) out.push_back(p.name);
  return out;
}

std::vector<std::string> AddonParts::missing_named_after(std::string_view name) const {
  std::vector<std::string> out;
  for (const AddonPart& p : parts)
    if (!p.present) out.push_back(addon_part_name(name, p.index));
  return out;
}

std::vector<std::string> AddonParts::names() const {
  std::vector<std::string> out;
  for (const AddonPart& p : parts) out.push_back(p.name);
  return out;
}

uint64_t AddonParts::present_bytes() const {
  uint64_t total = 0;
  for (const AddonPart& p : parts) total += p.present ? p.size : 0;
  return total;
}

namespace {

// The header's fields: signature, version, tree size, then in version 2 the sizes of the
// sections after the tree (file data, archive MD5s, other MD5s, signature); none short of them.
std::optional<std::vector<uint32_t>> vpk_header(std::string_view head) {
  BinaryReader r(head);
  std::vector<uint32_t> out;
  const size_t fields = head.size() >= 8 && BinaryReader(head.substr(4)).u32().value_or(0) == 2 ? 7 : 3;
  for (size_t i = 0; i < fields; ++i) {
    auto v = r.u32();
    if (!v) return std::nullopt;
    out.push_back(*v);
  }
  return out;
}

bool is_zip(std::string_view head) {
  return head.starts_with(std::string_view("PK\x03\x04", 4)) || head.starts_with(std::string_view("PK\x05\x06", 4));
}

std::string cut_text(uint64_t have, uint64_t need) {
  return fmt::format("cut short ({} of its {} bytes are there)", have, need);
}

}  // namespace

AddonCheck check_addon(const fs::path& dir_file, std::string_view named_after) {
  AddonCheck out;
  struct stat st {};
  if (::stat(dir_file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    out.unreadable = "it cannot be opened";
    return out;
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  if (size == 0) {
    out.unreadable = "the file is empty";
    return out;
  }
  const auto head = read_vpk_head(dir_file);
  if (!head) {
    out.unreadable = "it cannot be opened";
    return out;
  }
  if (is_zip(*head)) {
    out.unreadable = "it is a zip archive, not a VPK";
    return out;
  }
  auto tree = vpk_tree_bytes(*head);
  const std::optional<std::vector<uint32_t>> fields = vpk_header(*head);
  const bool vpk = fields && (*fields)[0] == kVpkSignature && ((*fields)[1] == 1 || (*fields)[1] == 2);
  const uint64_t header = vpk && (*fields)[1] == 2 ? kVpkV2HeaderSize : 12;
  if (!tree) {
    out.unreadable = vpk ? "it is " + cut_text(size, header + uint64_t{(*fields)[2]})
                         : fmt::format("it is not a VPK ({})", tree.error());
    return out;
  }
  const uint64_t data_start = header + tree->size();
  uint64_t need = data_start;
  for (size_t i = 3; i < fields->size(); ++i) need += (*fields)[i];
  std::bitset<kVpkSameFileArchive> named;
  std::map<uint16_t, uint64_t> part_need;
  auto walked = walk_vpk_tree(*tree, [&](const VpkTreeEntry& e) {
    const uint64_t end = uint64_t{e.offset} + e.length;
    if (e.archive_index == kVpkSameFileArchive) {
      need = std::max(need, data_start + end);
    } else {
      named.set(e.archive_index);
      part_need[e.archive_index] = std::max(part_need[e.archive_index], end);
    }
    return true;
  });
  if (!walked) {
    out.unreadable = fmt::format("it is not a VPK ({})", walked.error());
    return out;
  }
  std::vector<uint16_t> indices;
  for (size_t i = 0; i < named.size(); ++i)
    if (named.test(i)) indices.push_back(static_cast<uint16_t>(i));
  out.parts = parts_beside(dir_file, indices);
  if (size < need) {
    out.unreadable = "it is " + cut_text(size, need);
    return out;
  }
  for (const AddonPart& part : out.parts.parts)
    if (part.present && part.size < part_need[part.index]) {
      out.unreadable = fmt::format("{} is {}", named_after.empty() ? part.name : addon_part_name(named_after, part.index),
                                   cut_text(part.size, part_need[part.index]));
      return out;
    }
  return out;
}

AddonParts addon_parts(const fs::path& dir_file) {
  const auto head = read_vpk_head(dir_file);
  if (!head) return {};
  const auto indices = part_indices(*head);
  return indices ? parts_beside(dir_file, *indices) : AddonParts{};
}

Result<AddonParts> check_addon_archive(const fs::path& file) {
  const std::string name = utf8_lossy(file.filename().native());
  const auto head = read_vpk_head(file);
  if (!head) return AddonParts{};  // not there, or no file: the copy says why
  if (head->starts_with(std::string_view("PK\x03\x04", 4)) || head->starts_with(std::string_view("PK\x05\x06", 4)))
    return fail(fmt::format("{} is a zip archive, not a VPK addon: unpack it and import the .vpk inside. Nothing was "
                            "imported.",
                            name));
  const auto indices = part_indices(*head);
  if (!indices)
    return fail(fmt::format("{} is not a VPK addon the game can read ({}). Nothing was imported.", name,
                            indices.error()));
  AddonCheck check = check_addon(file);
  AddonParts parts = std::move(check.parts);
  if (!parts.whole()) {
    const std::vector<std::string> missing = parts.missing();
    return fail(fmt::format("{} keeps its files in {} data archive{} beside it, and {} {} not there: pick it where all "
                            "its files are. Nothing was imported.",
                            name, parts.parts.size(), parts.parts.size() == 1 ? "" : "s", fmt::join(missing, ", "),
                            missing.size() == 1 ? "is" : "are"));
  }
  if (check.unreadable) return fail(fmt::format("{} cannot be used as a mod: {}. Nothing was imported.", name, *check.unreadable));
  return parts;
}

}  // namespace vv
