#pragma once
// The map's entity lump as the rope, zipline and world-prop bakes read it: the text export
// data/studio/maps/{map}/vents/default_ents.vents.txt, its line syntax and value kinds, and the
// change from game units and angles to the bake's frame.
//
// Syntax. Lines are cut at "\n" (one trailing "\r" dropped) and trimmed of Unicode white space.
// An entity block starts at a header line (at least 4 bytes, starting and ending with "====")
// and runs to the next; lines before the first header are ignored, and so are empty lines,
// "{" and "}". A key/value line splits at its first white space: the key without surrounding
// double quotes, the raw value trimmed. A raw value opening with three double quotes is
// triple-quoted: on one line when it is at least 6 bytes and also ends with them, else it runs
// to the first line that ends with them (a header still ends it). Keys compare byte for byte.
//
// Units. Game positions are inches: a game point (x, y, z) is (y, z, x) × 0.0254 metres in the
// bake's frame (y up). Angles are (pitch, yaw, roll) in degrees.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/mat4.h"
#include "src/replays/map_tiles/map_entities.h"

namespace vv {

inline constexpr float kDegreesToRadians = 0.017453292f;
inline constexpr float kMetresPerGameUnit = 0.0254f;
inline constexpr uint64_t kMaxEntityLumpBytes = uint64_t{64} << 20;

// The lump text: with the game folder and the tool, the file extract_map_entities answers
// (made again when it is of another build, cut or changed); without them, the cached text as it
// is. Nothing for a map name is_valid_map_name refuses (before any path is built), a missing,
// unreadable, larger than 64 MiB or invalid UTF-8 file, one that no longer matches its checksum,
// or an export that gives nothing or fails (its error is dropped).
std::optional<std::string> read_map_entity_lump(const std::filesystem::path& data_dir, std::string_view map,
                                                const std::optional<std::filesystem::path>& game_dir,
                                                const std::optional<std::filesystem::path>& s2v_cli);

// Receives the entity blocks of a lump in order. Triple-quoted values reach only the quoted_*
// calls; a sink that ignores them leaves them out.
class EntityBlockSink {
 public:
  virtual ~EntityBlockSink() = default;
  virtual void begin_block() = 0;
  virtual void end_block() = 0;
  // A key/value line whose value is not triple-quoted; `raw` is the trimmed value, quotes on.
  virtual void value(std::string_view key, std::string_view raw) = 0;
  // """content""" on one line.
  virtual void quoted_one_line(std::string_view key, std::string_view content) {}
  // A multi-line value opens: the rest of its line after the three quotes, then each following
  // line, then the closing line without its last three quotes.
  virtual void quoted_open(std::string_view key, std::string_view rest) {}
  virtual void quoted_line(std::string_view line) {}
  virtual void quoted_close(std::string_view line) {}
};

// One pass over the lines of `lump`.
void read_entity_blocks(std::string_view lump, EntityBlockSink& sink);

// The value kinds, each from the raw value. Text: the raw value without surrounding double
// quotes, trimmed again.
std::string_view entity_plain_value(std::string_view raw);
// Three numbers split at ASCII white space and ","; quotes, leading "[" and trailing "]" are
// stripped, pieces that are not numbers skipped, numbers after the third ignored.
std::optional<Vec3f> parse_entity_vector(std::string_view raw);
std::optional<float> parse_entity_float(std::string_view raw);
// Optional "+" and decimal digits within the type's range.
std::optional<uint32_t> parse_entity_u32(std::string_view raw);
std::optional<uint8_t> parse_entity_u8(std::string_view raw);
// "1", or "true" in any ASCII case; anything else is false.
bool parse_entity_flag(std::string_view raw);

// A game point in metres in the bake's frame.
Vec3f game_to_bake(const Vec3f& game);

// Scales `v`, then rotates it by roll about x, pitch about y and yaw about z (angles in
// degrees): Rz(yaw)·Ry(pitch)·Rx(roll). A positive pitch turns +x downwards.
Vec3f rotate_entity_vector(const Vec3f& v, const Vec3f& angles_deg, const Vec3f& scales);

// A path node of an entity: position and two tangents, game units.
struct RopeNode {
  Vec3f position{};
  Vec3f in_tangent{};
  Vec3f out_tangent{};
};
// The nodes in game world space: positions rotated and moved by the origin, tangents rotated.
std::vector<RopeNode> entity_transform(const Vec3f& origin, const Vec3f& angles_deg, const Vec3f& scales,
                                       std::span<const RopeNode> nodes);

}  // namespace vv
