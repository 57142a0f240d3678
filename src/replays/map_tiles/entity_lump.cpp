/*
 * Reads a map's entity lump and turns its text into values the bakes can use. read_map_entity_lump
 * fetches the text, and read_entity_blocks walks it once and reports blocks and key/value lines to
 * a sink. The sink gets raw values, which the parse functions convert, giving nothing (or false
 * for a flag) when the text does not fit. Vectors and path nodes stay in game space through
 * rotate_entity_vector and entity_transform; game_to_bake is the separate last step into metres.
 */
#include "src/replays/map_tiles/entity_lump.h"

#include <cmath>

#include "src/core/atomic_file.h"
#include "src/core/text.h"
#include "src/replays/map_tiles/atlas_folder.h"
#include "src/replays/map_tiles/map_entities.h"
#include "src/replays/vpk_assets/game_build.h"

namespace vv {
namespace {

constexpr std::string_view kTripleQuote = "\"\"\"";

// Strips every leading and trailing quote, not one matching pair, so unbalanced quotes go too.
std::string_view strip_quotes(std::string_view s) {
  while (!s.empty() && s.front() == '"') s.remove_prefix(1);
  while (!s.empty() && s.back() == '"') s.remove_suffix(1);
  return s;
}

// A line of exactly "====" qualifies, since the same four bytes serve as start and end.
bool is_header(std::string_view line) { return line.size() >= 4 && line.starts_with("====") && line.ends_with("===="); }

// The text when it reads, is UTF-8 and matches the checksum beside it (when there is one).
std::optional<std::string> read_lump_text(const std::filesystem::path& path) {
  auto text = read_file_bytes(path, kMaxEntityLumpBytes);
  if (!text || !is_valid_utf8(*text) || !cache_bytes_current(path, *text, std::nullopt)) return std::nullopt;
  return std::move(*text);
}

bool is_ascii_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

}  // namespace

std::optional<std::string> read_map_entity_lump(const std::filesystem::path& data_dir, std::string_view map,
                                                const std::optional<std::filesystem::path>& game_dir,
                                                const std::optional<std::filesystem::path>& s2v_cli) {
  if (!is_valid_map_name(map)) return std::nullopt;
  // With the game and the tool the text is the one the studio's stages read, tested for its
  // build and checksum and made again when stale; without them whatever intact text is cached.
  if (!game_dir || !s2v_cli) return read_lump_text(map_entity_lump_path(data_dir, map));
  auto exported = extract_map_entities(map, data_dir, *game_dir, *s2v_cli);
  // The export can fail or succeed without a file; both end as nothing. A path that does come back
  // still goes through the same size, UTF-8 and checksum tests as cached text.
  if (!exported || !*exported) return std::nullopt;
  return read_lump_text(**exported);
}

void read_entity_blocks(std::string_view lump, EntityBlockSink& sink) {
  bool in_block = false;
  bool quoted_open = false;
  size_t start = 0;
  // The <= gives text ending in a newline one more, empty line. It is ignored outside a quoted
  // value, but an open one receives it through quoted_line.
  while (start <= lump.size()) {
    size_t end = lump.find('\n', start);
    if (end == std::string_view::npos) end = lump.size();
    std::string_view line = lump.substr(start, end - start);
    start = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = trim_white_space(line);

    // Tested before the quoted state, so a value whose closing quotes are missing cannot swallow
    // the next entity. The sink then gets end_block without a quoted_close and must cope with
    // that.
    if (is_header(line)) {
      if (in_block) sink.end_block();
      sink.begin_block();
      in_block = true;
      quoted_open = false;
      continue;
    }
    // Inside a quoted value, empty lines and braces are content, so this comes before the test
    // that skips them.
    if (quoted_open) {
      if (line.ends_with(kTripleQuote)) {
        sink.quoted_close(line.substr(0, line.size() - kTripleQuote.size()));
        quoted_open = false;
      } else {
        sink.quoted_line(line);
      }
      continue;
    }
    if (!in_block || line.empty() || line == "{" || line == "}") continue;

    size_t split = 0;
    bool found = false;
    for (size_t pos = 0; pos < line.size();) {
      // next_code_point moves pos past the character, so its start is kept here as the end of the
      // key.
      const size_t at = pos;
      if (is_unicode_white_space(next_code_point(line, pos))) {
        split = at;
        found = true;
        break;
      }
    }
    // A line without white space has a key but no value and is passed over.
    if (!found) continue;
    const std::string_view key = strip_quotes(trim_white_space(line.substr(0, split)));
    // Steps over the whole separator, which can take several bytes: U+00A0 takes two in UTF-8, and
    // split + 1 would leave half of it in the value.
    size_t after = split;
    (void)next_code_point(line, after);
    const std::string_view raw = trim_white_space(line.substr(after));
    if (!raw.starts_with(kTripleQuote)) {
      sink.value(key, raw);
    } else if (raw.size() >= 2 * kTripleQuote.size() && raw.ends_with(kTripleQuote)) {
      sink.quoted_one_line(key, raw.substr(3, raw.size() - 6));
    } else {
      sink.quoted_open(key, raw.substr(3));
      quoted_open = true;
    }
  }
  // The last block has no following header to close it.
  if (in_block) sink.end_block();
}

std::string_view entity_plain_value(std::string_view raw) { return trim_white_space(strip_quotes(raw)); }

// For "[1 2, 3]" with its quotes on, the quotes go first, then the brackets, leaving 1 2, 3 to be
// cut into three pieces. The quotes have to go first because they hide the brackets.
std::optional<Vec3f> parse_entity_vector(std::string_view raw) {
  std::string_view s = strip_quotes(trim_white_space(raw));
  while (!s.empty() && s.front() == '[') s.remove_prefix(1);
  while (!s.empty() && s.back() == ']') s.remove_suffix(1);
  s = trim_white_space(s);
  Vec3f out{};
  size_t n = 0;
  size_t i = 0;
  while (i < s.size() && n < 3) {
    while (i < s.size() && (is_ascii_space(s[i]) || s[i] == ',')) ++i;
    const size_t b = i;
    while (i < s.size() && !is_ascii_space(s[i]) && s[i] != ',') ++i;
    // Only separators were left, as after the last comma of "1,2,".
    if (i == b) break;
    if (auto v = parse_f32(s.substr(b, i - b))) out[n++] = *v;
  }
  if (n < 3) return std::nullopt;
  return out;
}

std::optional<float> parse_entity_float(std::string_view raw) { return parse_f32(entity_plain_value(raw)); }

std::optional<uint32_t> parse_entity_u32(std::string_view raw) { return parse_u32_decimal(entity_plain_value(raw)); }

std::optional<uint8_t> parse_entity_u8(std::string_view raw) {
  const auto v = parse_unsigned_decimal(entity_plain_value(raw));
  // Checked before narrowing, so 256 gives nothing instead of wrapping to 0.
  if (!v || *v > 255) return std::nullopt;
  return static_cast<uint8_t>(*v);
}

bool parse_entity_flag(std::string_view raw) {
  const std::string_view v = entity_plain_value(raw);
  return v == "1" || (v.size() == 4 && ascii_lower(v) == "true");
}

Vec3f game_to_bake(const Vec3f& game) {
  // The axes are rotated cyclically, which keeps the handedness. Game point (100, 200, 50) becomes
  // (5.08, 1.27, 2.54).
  return {game[1] * kMetresPerGameUnit, game[2] * kMetresPerGameUnit, game[0] * kMetresPerGameUnit};
}

Vec3f rotate_entity_vector(const Vec3f& v, const Vec3f& angles_deg, const Vec3f& scales) {
  const float p = angles_deg[0] * kDegreesToRadians, y = angles_deg[1] * kDegreesToRadians,
              r = angles_deg[2] * kDegreesToRadians;
  const float sp = std::sin(p), cp = std::cos(p), sy = std::sin(y), cy = std::cos(y), sr = std::sin(r),
              cr = std::cos(r);
  // Scaling comes first, so it acts along the entity's own axes. Each later step reads only the
  // previous step's values. With unit scales, (1, 0, 0) becomes (0, 0, -1) under a pitch of 90 and
  // (0, 1, 0) under a yaw of 90, up to rounding.
  const float x0 = v[0] * scales[0], y0 = v[1] * scales[1], z0 = v[2] * scales[2];
  const float y1 = y0 * cr - z0 * sr, z1 = z0 * cr + y0 * sr;
  const float x2 = x0 * cp + z1 * sp, z2 = z1 * cp - x0 * sp;
  return {x2 * cy - y1 * sy, x2 * sy + y1 * cy, z2};
}

std::vector<RopeNode> entity_transform(const Vec3f& origin, const Vec3f& angles_deg, const Vec3f& scales,
                                       std::span<const RopeNode> nodes) {
  std::vector<RopeNode> out;
  out.reserve(nodes.size());
  for (const RopeNode& n : nodes) {
    Vec3f p = rotate_entity_vector(n.position, angles_deg, scales);
    // Only the position is moved, because the tangents are directions. With origin (10, 0, 0), no
    // rotation and unit scales, position (1, 0, 0) becomes (11, 0, 0) while a tangent (0, 5, 0)
    // stays as it is.
    for (int k = 0; k < 3; ++k) p[k] += origin[k];
    out.push_back({p, rotate_entity_vector(n.in_tangent, angles_deg, scales),
                   rotate_entity_vector(n.out_tangent, angles_deg, scales)});
  }
  return out;
}

}  // namespace vv
