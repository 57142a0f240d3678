/*
 * Turns a map's entity text into a ranked list of stage lights, and carries that list to and from
 * JSON. The text is cut into blocks, the light blocks become records, and extraction converts the
 * enabled, nearby ones to stage space, scores them and picks them one after another. One record
 * descriptor serves both writing and reading, so the two agree on the keys. Reading tests for
 * non-finite numbers itself, because a stored file need not have come from extraction, and the
 * cache check accepts a stage only when that reader accepts its lights.
 */
#include "src/studio/stage/practical_lights.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "src/core/atomic_file.h"
#include "src/core/text.h"
#include "src/gltf/gltf_document.h"
#include "src/records/json/record_descriptor.h"

namespace vv::studio {
namespace {

constexpr float kLightDegreesToRadians = 0.017453292f;
constexpr float kLightMetresPerGameUnit = 0.0254f;
constexpr uint64_t kMaxEntityTextBytes = uint64_t{64} << 20;
constexpr uint64_t kMaxLightsFileBytes = uint64_t{16} << 20;

bool is_light_class(std::string_view c) { return c == "light_omni2" || c == "light_barn" || c == "light_rect"; }

// A finite decimal number; anything else does not parse.
std::optional<float> parse_finite(std::string_view s) {
  auto v = parse_f32(s);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

// Anything but "1" or "true" in some letter case counts as false, so an unreadable value for
// enabled switches the light off.
bool parse_flag(std::string_view v) { return v == "1" || ascii_lower(v) == "true"; }

std::string_view strip_quotes(std::string_view v) {
  while (!v.empty() && v.front() == '"') v.remove_prefix(1);
  while (!v.empty() && v.back() == '"') v.remove_suffix(1);
  return v;
}

// Keys must match exactly, in lower case, and unknown ones are ignored. A vector or number that
// does not parse leaves the field as it was, so the default or an earlier line for the same key
// stands. The two flags are overwritten whatever the value says.
void set_field(MapLightEntity& e, std::string_view key, std::string_view value) {
  auto vec = [&](std::array<float, 3>& out) {
    if (auto v = parse_bracket_vec3(value)) out = *v;
  };
  auto number = [&](float& out) {
    if (auto v = parse_finite(value)) out = *v;
  };
  if (key == "classname") e.classname = std::string(value);
  else if (key == "origin") vec(e.origin);
  else if (key == "angles") vec(e.angles);
  else if (key == "color") vec(e.color);
  else if (key == "brightness") number(e.brightness);
  else if (key == "brightnessscale") number(e.brightnessscale);
  else if (key == "range") number(e.range);
  else if (key == "inner_angle") number(e.inner_angle);
  else if (key == "outer_angle") number(e.outer_angle);
  else if (key == "enabled") e.enabled = parse_flag(value);
  else if (key == "startdisabled") e.startdisabled = parse_flag(value);
}

using Vec3 = std::array<float, 3>;

Vec3 normalized_or_zero(const Vec3& v) {
  // Testing the inverse length covers the bad cases at once: a zero vector gives infinity, an
  // overflowing sum gives 0 and a NaN fails the comparison.
  const float inv = 1.0f / std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (!(std::isfinite(inv) && inv > 0.0f)) return {0, 0, 0};
  return {v[0] * inv, v[1] * inv, v[2] * inv};
}

// Rotation about +y that leaves the height alone: with cos_t 0 and sin_t 1, (0, 0, 1) becomes (1,
// 0, 0).
Vec3 turn(const Vec3& p, float cos_t, float sin_t) {
  return {p[0] * cos_t + p[2] * sin_t, p[1], -p[0] * sin_t + p[2] * cos_t};
}

bool is_finite_light(const ExtractedMapLight& l) {
  for (const auto* v : {&l.pos, &l.dir, &l.color})
    for (float x : *v)
      if (!std::isfinite(x)) return false;
  return std::isfinite(l.intensity) && std::isfinite(l.range) && std::isfinite(l.cos_inner) &&
         std::isfinite(l.cos_outer);
}

struct Candidate {
  ExtractedMapLight light;
  float score = 0;
};

}  // namespace

const json::RecordDescriptor<ExtractedMapLight>& json_descriptor(const ExtractedMapLight*) {
  // Built on the first call and shared afterwards. The order of these calls is the key order of
  // lights.json. The unnamed pointer parameter only selects the overload by type.
  static const auto d = json::RecordDescriptor<ExtractedMapLight>("ExtractedMapLight")
                            .required("kind", &ExtractedMapLight::kind)
                            .required("pos", &ExtractedMapLight::pos)
                            .required("dir", &ExtractedMapLight::dir)
                            .required("color", &ExtractedMapLight::color)
                            .required("intensity", &ExtractedMapLight::intensity)
                            .required("range", &ExtractedMapLight::range)
                            .required("cos_inner", &ExtractedMapLight::cos_inner)
                            .required("cos_outer", &ExtractedMapLight::cos_outer);
  return d;
}

// All three numbers parse or there is no result: "[1, 2, 3, 9]" gives 1, 2, 3, while "[1, 2]"
// fails at the second part because no comma follows it.
std::optional<std::array<float, 3>> parse_bracket_vec3(std::string_view value) {
  std::string_view v = trim_white_space(value);
  while (!v.empty() && v.front() == '[') v.remove_prefix(1);
  while (!v.empty() && v.back() == ']') v.remove_suffix(1);
  std::array<float, 3> out{};
  for (int i = 0; i < 3; ++i) {
    const size_t comma = v.find(',');
    if (comma == std::string_view::npos && i < 2) return std::nullopt;
    auto part = parse_finite(trim_white_space(v.substr(0, comma)));
    if (!part) return std::nullopt;
    out[i] = *part;
    v = comma == std::string_view::npos ? std::string_view{} : v.substr(comma + 1);
  }
  return out;
}

std::vector<MapLightEntity> parse_light_entities(std::string_view text) {
  std::vector<MapLightEntity> out;
  MapLightEntity entity;
  bool open = false;
  auto push = [&] {
    // The class is tested when the block closes, since the classname line may stand anywhere
    // inside it.
    if (open && is_light_class(entity.classname)) out.push_back(entity);
    open = false;
  };
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    at = end + 1;
    line = trim_white_space(line);
    if (line.empty() || line.starts_with("---")) {
      if (last) break;
      continue;
    }
    // A header line closes the block before it and opens a fresh one. Lines ahead of the first
    // header are ignored because no block is open yet.
    if (line.size() >= 4 && line.starts_with("====") && line.ends_with("====")) {
      push();
      entity = MapLightEntity{};
      open = true;
    } else if (open) {
      // The key ends at the first white-space character.
      size_t pos = 0, key_end = std::string_view::npos, rest = 0;
      while (pos < line.size()) {
        const size_t start = pos;
        // next_code_point moves pos past the character it returns, so start is where the key ends
        // and pos is where the value begins, even for white space of several bytes.
        if (is_unicode_white_space(next_code_point(line, pos))) {
          key_end = start;
          rest = pos;
          break;
        }
      }
      // A line without white space has no value and is skipped. The line range "512" sets range to
      // 512.
      if (key_end != std::string_view::npos)
        set_field(entity, line.substr(0, key_end), strip_quotes(trim_white_space(line.substr(rest))));
    }
    if (last) break;
  }
  // The last block has no header after it, so it is closed here.
  push();
  return out;
}

Result<std::vector<MapLightEntity>> read_light_entities(const std::filesystem::path& path) {
  auto bytes = read_file_bytes(path, kMaxEntityTextBytes);
  if (!bytes) return fail(fmt::format("Failed reading {}: {}", path.string(), bytes.error()));
  if (auto fault = utf8_fault_text(*bytes)) return fail(fmt::format("Failed reading {}: {}", path.string(), *fault));
  return parse_light_entities(*bytes);
}

std::vector<ExtractedMapLight> extract_practical_lights(const std::vector<MapLightEntity>& entities,
                                                        std::array<float, 3> center, float yaw_deg, float radius) {
  const float theta = yaw_deg * kLightDegreesToRadians;
  const float cos_t = std::cos(theta), sin_t = std::sin(theta);
  std::vector<Candidate> candidates;
  for (const auto& e : entities) {
    if (!e.enabled || e.startdisabled) continue;
    // Game axes are reordered and scaled: origin (100, 200, 50) becomes (5.08, 1.27, 2.54).
    const Vec3 scene{e.origin[1] * kLightMetresPerGameUnit, e.origin[2] * kLightMetresPerGameUnit,
                     e.origin[0] * kLightMetresPerGameUnit};
    const Vec3 p{scene[0] - center[0], scene[1] - center[1], scene[2] - center[2]};
    const float d = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    if (d > radius + 6.0f) continue;

    Candidate c;
    ExtractedMapLight& l = c.light;
    l.pos = turn(p, cos_t, sin_t);
    const float pitch = e.angles[0] * kLightDegreesToRadians;
    const float yaw = e.angles[1] * kLightDegreesToRadians;
    // Positive pitch looks down: pitch 90 with yaw 0 gives about (0, 0, -1) in game axes, and dir
    // comes out as (0, -1, 0).
    const Vec3 forward = normalized_or_zero(
        {std::cos(yaw) * std::cos(pitch), std::sin(yaw) * std::cos(pitch), -std::sin(pitch)});
    l.dir = normalized_or_zero(turn({forward[1], forward[2], forward[0]}, cos_t, sin_t));
    // Clamping first keeps a negative base away from pow, which would return NaN. A channel of 128
    // becomes about 0.22.
    for (int i = 0; i < 3; ++i) l.color[i] = std::pow(std::clamp(e.color[i] / 255.0f, 0.0f, 1.0f), 2.2f);
    // Two steps of brightness double the light: with scale 1, brightness 0 gives 0.85, 2 gives
    // 1.7, and 5 would give 4.8 but is held at 4.
    l.intensity = std::clamp(e.brightnessscale * std::exp2(e.brightness * 0.5f) * 0.85f, 0.15f, 4.0f);
    l.range = std::clamp(e.range * kLightMetresPerGameUnit, 1.0f, 36.0f);
    if (e.classname == "light_rect" || e.classname == "light_barn") {
      l.kind = e.classname == "light_rect" ? "rect" : "barn";
      l.cos_inner = 0.45f;
      l.cos_outer = -0.25f;
    } else {
      l.kind = "omni";
      if (e.outer_angle >= 179.0f) {
        l.cos_inner = l.cos_outer = -2.0f;
      } else {
        l.cos_outer = std::cos(e.outer_angle * kLightDegreesToRadians);
        // The inner cosine stays at least 0.02 above the outer one, so the cone edge has some
        // width. With both angles at 45 the pair is 0.727 and 0.707.
        l.cos_inner = std::max(std::cos(e.inner_angle * kLightDegreesToRadians), l.cos_outer + 0.02f);
      }
    }
    // Reach over distance, times intensity; the added 2 keeps lights at the centre from blowing up
    // the ratio. Range 13 at 4.5 m and intensity 0.85 scores 1.7, then 2.55 with the bonus for
    // nearness.
    c.score = std::clamp(l.range / (d + 2.0f), 0.05f, 2.5f) * l.intensity;
    if (d < 14.0f) c.score *= 1.5f;
    if (!is_finite_light(l)) continue;
    candidates.push_back(std::move(c));
  }

  std::vector<ExtractedMapLight> out;
  std::vector<char> picked(candidates.size(), 0);
  // Each round rescores the unpicked lights against those already picked, so the order of out
  // matters. Crowding moves a light down the list but does not remove it.
  for (size_t round = 0; round < candidates.size(); ++round) {
    std::optional<size_t> best;
    float best_score = 0;
    for (size_t i = 0; i < candidates.size(); ++i) {
      if (picked[i]) continue;
      float score = candidates[i].score;
      if (!out.empty()) {
        const auto& q = candidates[i].light.pos;
        int near = 0;
        float nearest = std::numeric_limits<float>::infinity();
        for (const auto& l : out) {
          // Height counts for about a third, so a light 10 m straight above another is only 3.5
          // away and still crowds it.
          const float dx = q[0] - l.pos[0], dy = 0.35f * (q[1] - l.pos[1]), dz = q[2] - l.pos[2];
          const float w = std::sqrt(dx * dx + dy * dy + dz * dz);
          if (w < 5.5f) ++near;
          nearest = std::min(nearest, w);
        }
        if (near > 0) {
          // A light 2.2 away from a single picked one keeps 0.22 * 0.4, or 0.088 of its score.
          // Below 0.75 it is treated almost as a duplicate.
          const float closeness = nearest < 0.75f ? 0.015f : std::clamp(nearest / 5.5f, 0.1f, 1.0f);
          score = score * std::pow(0.22f, static_cast<float>(std::min(near, 3))) * closeness;
        }
      }
      if (std::isnan(score)) continue;
      // The strict comparison leaves ties to the earlier entity, which keeps the result
      // repeatable.
      if (!best || score > best_score) {
        best = i;
        best_score = score;
      }
    }
    if (!best) break;
    picked[*best] = 1;
    out.push_back(candidates[*best].light);
  }
  return out;
}

std::string write_lights_json(const std::vector<ExtractedMapLight>& lights) {
  return json::write_json(lights, json::JsonLayout::Pretty);
}

Result<std::vector<ExtractedMapLight>> read_extracted_lights(std::string_view text) {
  auto lights = json::read_json<std::vector<ExtractedMapLight>>(text);
  if (!lights) return lights;
  // A number beyond f32 (such as 1e39) reads as infinity: the light is bad, and so is the list.
  for (size_t i = 0; i < lights->size(); ++i) {
    const ExtractedMapLight& l = (*lights)[i];
    bool finite = std::isfinite(l.intensity) && std::isfinite(l.range) && std::isfinite(l.cos_inner) &&
                  std::isfinite(l.cos_outer);
    for (const auto* v : {&l.pos, &l.dir, &l.color})
      for (float c : *v) finite = finite && std::isfinite(c);
    if (!finite) return fail(fmt::format("light {}: a number is not finite as f32", i));
  }
  return lights;
}

// Every failure, from an unreadable file to a non-finite number, gives false, so a caller cannot
// tell a missing cache from a damaged one.
bool is_stage_chunk_cached(const std::filesystem::path& high_glb, const std::filesystem::path& low_glb,
                           const std::filesystem::path& lights_json) {
  if (!gltf::is_glb_file(high_glb) || !gltf::is_glb_file(low_glb)) return false;
  auto text = read_file_bytes(lights_json, kMaxLightsFileBytes);
  if (!text || !is_valid_utf8(*text)) return false;
  return read_extracted_lights(*text).has_value();
}

}  // namespace vv::studio
