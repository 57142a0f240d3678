/*
 * Builds the whole file as one string: header, last-used lines, then the three arrays, with each
 * build encoded and printed as hex. The layout must stay readable by kv3_builds_reader.cpp, which
 * finds a section by its key and `=` and skips the white space before the opening bracket.
 */
#include "src/builds/kv3/kv3_builds_writer.h"

#include <fmt/format.h>

namespace vv {
namespace {

constexpr size_t kBytesPerLine = 32;

bool is_key_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool is_key_char(char c) { return is_key_start(c) || (c >= '0' && c <= '9'); }

void append_blob(std::string& out, const std::vector<uint8_t>& blob) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // A 70-byte blob gives lines of 32, 32 and 6 bytes; an empty one adds nothing between the
  // brackets.
  for (size_t i = 0; i < blob.size(); i += kBytesPerLine) {
    out += "\t\t\t";
    const size_t end = std::min(blob.size(), i + kBytesPerLine);
    for (size_t k = i; k < end; ++k) {
      if (k != i) out += ' ';
      out += kHex[blob[k] >> 4];
      out += kHex[blob[k] & 0xF];
    }
    out += '\n';
  }
}

}  // namespace

bool is_writable_hero_key(std::string_view key) {
  if (key.empty() || !is_key_start(key.front())) return false;
  for (char c : key)
    if (!is_key_char(c)) return false;
  // A line such as `Favorites = 5` would come before the real array, and the reader, taking the
  // first key with `=`, would find no `[` and read no favorites.
  return key != "LastUsedBuilds" && key != "Favorites" && key != "Unpublished" && key != "SavedLastUsed";
}

void write_cached_hero_builds(std::string& out, std::string_view name, const std::vector<HeroBuildEntry>& builds) {
  out += fmt::format("\t{} = \n\t[\n", name);
  for (size_t i = 0; i < builds.size(); ++i) {
    out += "\t\t#[ \n";
    append_blob(out, encode_hero_build_blob(builds[i]));
    // Commas separate the blobs, so the last has none.
    out += i + 1 < builds.size() ? "\t\t],\n" : "\t\t]\n";
  }
  out += "\t]\n";
}

std::string format_hero_builds_file(const HeroBuildsFile& store) {
  std::string out;
  out.reserve(32 << 10);
  out += kKv3TextHeader;
  out += "\n{\n\tLastUsedBuilds = \n\t{\n";
  for (const auto& last : store.last_used_builds) {
    // Other keys would read back as something else, or hide a section from the next read.
    if (!is_writable_hero_key(last.hero_key)) continue;
    out += fmt::format("\t\t{} = {}\n", last.hero_key, last.build_id);
  }
  out += "\t}\n";
  write_cached_hero_builds(out, "Favorites", store.favorites);
  write_cached_hero_builds(out, "Unpublished", store.unpublished);
  write_cached_hero_builds(out, "SavedLastUsed", store.saved_last_used);
  out += "}\n";
  return out;
}

}  // namespace vv
