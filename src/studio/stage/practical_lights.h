#pragma once
// A stage's practical lights: the map's light entities (the entity text export), those near the
// stage converted to stage space and ranked, and the stage's lights.json.
//
//   auto entities = read_light_entities(dir / "default_ents.vents.txt");
//   auto lights = extract_practical_lights(*entities, center, yaw, radius);  // most important first
//   write_file_atomic(stage / "lights.json", write_lights_json(lights));
//
// Stage space: scene metres, y up (scene x = game y, y = game z, z = game x, 0.0254 m per game
// unit), the stage centre at the origin, turned about +y by the stage yaw. lights.json is a
// pretty array (two spaces, one number a line) of the eight keys in record order, f32 numbers
// shortest; "[]" for none; no line feed at the end. Nothing non-finite reaches it: an entity
// number that is not finite counts as one that does not parse, and a light that still comes out
// with one is dropped.
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/result.h"

namespace vv::json {
template <class T>
class RecordDescriptor;
}

namespace vv::studio {

struct MapLightEntity {
  std::string classname;                      // "light_omni2", "light_barn" or "light_rect"
  std::array<float, 3> origin{0, 0, 0};       // game units, game axes (z up)
  std::array<float, 3> angles{0, 0, 0};       // pitch, yaw, roll in degrees
  std::array<float, 3> color{255, 255, 255};  // 0 ... 255, gamma-encoded
  float brightness = 0.0f;
  float brightnessscale = 1.0f;
  float range = 512.0f;         // game units
  float inner_angle = 180.0f;   // degrees
  float outer_angle = 180.0f;   // degrees
  bool enabled = true;
  bool startdisabled = false;
  bool operator==(const MapLightEntity&) const = default;
};

struct ExtractedMapLight {
  std::string kind;                 // "omni", "barn" or "rect"
  std::array<float, 3> pos{0, 0, 0};  // stage space, metres
  std::array<float, 3> dir{0, 0, 0};  // unit facing in stage space; (0, 0, 0) for none
  std::array<float, 3> color{0, 0, 0};  // linear RGB 0 ... 1
  float intensity = 0.0f;           // 0.15 ... 4
  float range = 0.0f;               // metres, 1 ... 36
  float cos_inner = -2.0f;          // -2: no cone
  float cos_outer = -2.0f;
  bool operator==(const ExtractedMapLight&) const = default;
};
const json::RecordDescriptor<ExtractedMapLight>& json_descriptor(const ExtractedMapLight*);

// The light entities of an entity text in file order ("Failed reading {path}: {reason}" when the
// file cannot be read as UTF-8 text); parse_light_entities is the same over the text.
Result<std::vector<MapLightEntity>> read_light_entities(const std::filesystem::path& path);
std::vector<MapLightEntity> parse_light_entities(std::string_view text);

// Three numbers "[x, y, z]" (brackets and blanks optional, parts after the third ignored).
std::optional<std::array<float, 3>> parse_bracket_vec3(std::string_view value);

// The enabled lights within radius + 6 m of the stage centre (scene frame), in stage space,
// ranked greedily by score with lights crowded near already picked ones marked down.
std::vector<ExtractedMapLight> extract_practical_lights(const std::vector<MapLightEntity>& entities,
                                                        std::array<float, 3> center, float yaw_deg, float radius);

std::string write_lights_json(const std::vector<ExtractedMapLight>& lights);

// Strict: one array of objects (or eight-value arrays) with all eight keys once each, unknown
// keys skipped, nothing after the array, every number finite as f32.
Result<std::vector<ExtractedMapLight>> read_extracted_lights(std::string_view text);

// Both chunk files are GLB files and lights.json reads as a light list.
bool is_stage_chunk_cached(const std::filesystem::path& high_glb, const std::filesystem::path& low_glb,
                           const std::filesystem::path& lights_json);

}  // namespace vv::studio
