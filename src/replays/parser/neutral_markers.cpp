/*
 * Reads a text of entity blocks separated by "====" and turns the neutral spawn blocks into
 * positioned markers with a model and scale. Each block is scanned line by line for its class
 * name, subclass and origin, and a marker is made once the block ends with all three found. The
 * subclass is looked up by hash in neutral_subclass_table, so a name absent from that table yields
 * no marker.
 */
#include "src/replays/parser/neutral_markers.h"

#include <cmath>
#include <optional>
#include <string>

#include "src/core/text.h"
#include "src/replays/vpk_assets/name_hash.h"

namespace vv {

namespace {

// The value after `key` when the line starts with the key followed by white space.
std::optional<std::string_view> value_of(std::string_view line, std::string_view key) {
  if (!line.starts_with(key) || line.size() == key.size()) return std::nullopt;
  size_t pos = key.size();
  const char32_t next = next_code_point(line, pos);
  // White space must follow the key, so a longer key that merely begins with it doesn't match.
  if (!is_unicode_white_space(next)) return std::nullopt;
  return trim_white_space(line.substr(key.size()));
}

bool quoted(std::string_view v) { return v.size() >= 2 && v.front() == '"' && v.back() == '"'; }

std::optional<TimelineVec3> read_origin(std::string_view v) {
  if (v.size() < 2 || v.front() != '[' || v.back() != ']') return std::nullopt;
  v = v.substr(1, v.size() - 2);
  float xyz[3];
  for (int i = 0; i < 3; ++i) {
    const size_t comma = v.find(',');
    if (comma == std::string_view::npos && i < 2) return std::nullopt;
    // The third number runs to the next comma or the end, so "[1, 2, 3, 4]" reads as 1, 2, 3.
    const auto n = parse_f32(trim_white_space(v.substr(0, comma)));
    if (!n || !std::isfinite(*n)) return std::nullopt;
    xyz[i] = *n;
    v = comma == std::string_view::npos ? std::string_view() : v.substr(comma + 1);
  }
  return TimelineVec3{xyz[0], xyz[1], xyz[2]};
}

}  // namespace

std::vector<NeutralSpawnMarker> parse_neutral_spawn_markers(std::string_view text) {
  std::vector<NeutralSpawnMarker> out;
  const auto& table = neutral_subclass_table();
  size_t start = 0;
  for (;;) {
    const size_t sep = text.find("====", start);
    const std::string_view block = text.substr(start, sep == std::string_view::npos ? std::string_view::npos : sep - start);
    bool spawn = false;
    std::optional<std::string> subclass;
    std::optional<TimelineVec3> origin;
    size_t line_start = 0;
    while (line_start <= block.size()) {
      const size_t lf = block.find('\n', line_start);
      const std::string_view line =
          trim_white_space(block.substr(line_start, lf == std::string_view::npos ? std::string_view::npos : lf - line_start));
      if (auto v = value_of(line, "classname")) {
        // 28 is the 26-character class name plus its two quotes; the size test also keeps the
        // substr in range.
        if (v->size() == 28 && quoted(*v) && ascii_lower(v->substr(1, 26)) == "info_neutral_trooper_spawn") spawn = true;
      } else if (auto s = value_of(line, "neutralsubclass")) {
        if (quoted(*s)) subclass = std::string(s->substr(1, s->size() - 2));
      } else if (auto o = value_of(line, "origin")) {
        // An unreadable origin leaves an earlier one in the block standing.
        if (auto read = read_origin(*o)) origin = read;
      }
      if (lf == std::string_view::npos) break;
      line_start = lf + 1;
    }
    if (spawn && subclass && origin) {
      if (auto it = table.find(string_token_hash(ascii_lower(*subclass))); it != table.end()) {
        const float k = 0.0254f;
        // Map x, y, z become timeline z, x, y in metres: origin [100, 200, 300] gives {5.08, 7.62,
        // 2.54}.
        out.push_back({{origin->y * k, origin->z * k, origin->x * k}, it->second.model_kind, it->second.scale});
      }
    }
    if (sep == std::string_view::npos) break;
    start = sep + 4;
  }
  return out;
}

}  // namespace vv
