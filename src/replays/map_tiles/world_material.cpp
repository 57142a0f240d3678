/*
 * Builds the map bake's material table in two passes over the same glTF. The first copies each
 * material's typed record and sets its name-based mark. The second parses the file's JSON text
 * again and, pairing entries by index, edits the finished materials in place, so absent or
 * malformed JSON leaves the first pass's values standing. Within the second pass the texture is
 * settled before the tint, because the choice of tint depends on which texture was found. One
 * image size cache serves all materials of a build.
 */
#include "src/replays/map_tiles/world_material.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string_view>
#include <utility>

#include "src/core/atomic_file.h"
#include "src/core/text.h"
#include "src/core/image_header.h"
#include "src/gltf/gltf_materials.h"
#include "src/gltf/gltf_uri.h"

namespace vv::map_tiles {
namespace {

using nlohmann::json;

// Search order: raw_parameters stops at the first key that yields a usable PNG, so moving an entry
// changes the texture of a material that has several.
constexpr std::array<std::string_view, 9> kTextureKeys{"g_tColor",  "g_tColor1", "g_tColorA",
                                                       "g_tColor2", "g_tColorB", "g_tColor3",
                                                       "g_tColorC", "g_tColorOverlay", "g_tColorWorldOverlay"};
// A subset of kTextureKeys. A texture found under one of these makes apply_tint read
// kSecondLayerTintKeys instead of kTintKeys.
constexpr std::array<std::string_view, 4> kSecondLayerKeys{"g_tColor2", "g_tColorB", "g_tColor3", "g_tColorC"};
// Also in order of preference. g_vColorTint2 comes first here and last in kTintKeys, so each list
// turns to the other layer's tint only as a fallback.
constexpr std::array<std::string_view, 5> kSecondLayerTintKeys{"g_vColorTint2", "g_vColorTintB", "g_vColorTint1",
                                                               "g_vColorTint", "TextureColor"};
constexpr std::array<std::string_view, 6> kTintKeys{"g_vColorTint1", "g_vColorTint",  "g_vColorTintA",
                                                    "TextureColor1", "TextureColor", "g_vColorTint2"};

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// Pixel sizes of image files, each header read at most once.
class ImageSizeCache {
 public:
  // At least 3 pixels wide or high; anything smaller, or unreadable, is a placeholder.
  bool usable(const std::filesystem::path& path) {
    // A new path starts with an empty size, so a header that could not be read is remembered too
    // and the file is not tried again.
    auto [it, inserted] = sizes_.try_emplace(path.string());
    if (inserted) it->second = read_image_header_size(path);
    // One side of 3 pixels is enough: a 1 x 64 strip passes, a 2 x 2 image does not.
    return it->second && (it->second->first >= 3 || it->second->second >= 3);
  }

 private:
  // Keyed by the path's text, so two spellings of one file are two entries.
  std::map<std::string, std::optional<std::pair<uint32_t, uint32_t>>> sizes_;
};

// The PNG candidates a TextureParams value names, in order; none for an empty or generic stem.
std::vector<std::filesystem::path> texture_candidates(const std::filesystem::path& dir, std::string v) {
  std::replace(v.begin(), v.end(), '\\', '/');
  const size_t slash = v.rfind('/');
  // Both stem and without are views into v, so v must not change from here on.
  std::string_view stem = slash == std::string::npos ? std::string_view(v) : std::string_view(v).substr(slash + 1);
  std::string_view without = v;
  bool has_ending = false;
  for (std::string_view ext : {std::string_view(".vtex_c"), std::string_view(".vtex")}) {
    if (without.ends_with(ext)) {
      without.remove_suffix(ext.size());
      has_ending = true;
      break;
    }
  }
  for (std::string_view ext : {std::string_view(".vtex_c"), std::string_view(".vtex"), std::string_view(".png")}) {
    if (stem.ends_with(ext)) {
      stem.remove_suffix(ext.size());
      break;
    }
  }
  // Returning nothing here sends the caller on to the next texture key. For example,
  // "materials/default_normal.vtex" has the stem "default_normal" and names no candidate.
  if (stem.empty() || stem.starts_with("default_") || contains(stem, "white_color") || contains(stem, "black_color"))
    return {};
  std::vector<std::filesystem::path> out;
  // The bare file name is tried before the one with folders: "materials\brick\wall.vtex_c" gives
  // "wall.png", then "materials/brick/wall.png". Without a .vtex or .vtex_c ending both names are
  // the stem, and the size cache answers the repeat.
  for (std::string_view name : {stem, has_ending ? without : stem})
    if (auto p = gltf::join_inside(dir, fmt::format("{}.png", name))) out.push_back(std::move(*p));
  return out;
}

// Unicode White_Space or "," ends a piece; the text is trimmed of White_Space, "[" and "]".
std::vector<float> numbers_in(std::string_view s) {
  // Each code point is kept with its byte offset, so trimming and splitting work on whole
  // characters while the pieces are still cut from s as bytes.
  std::vector<std::pair<size_t, char32_t>> cps;
  for (size_t pos = 0; pos < s.size();) {
    const size_t at = pos;
    cps.emplace_back(at, next_code_point(s, pos));
  }
  auto trimmed = [](char32_t c) { return c == '[' || c == ']' || is_unicode_white_space(c); };
  size_t b = 0, e = cps.size();
  while (b < e && trimmed(cps[b].second)) ++b;
  while (e > b && trimmed(cps[e - 1].second)) --e;
  std::vector<float> out;
  size_t piece = b;
  auto take = [&](size_t end) {
    // An index equal to cps.size() stands for the end of the text, which has no offset of its own.
    const size_t from = piece < cps.size() ? cps[piece].first : s.size();
    const size_t to = end < cps.size() ? cps[end].first : s.size();
    // Empty pieces are skipped, so "[0.5, 0.25 1]" gives 0.5, 0.25 and 1 although a comma and a
    // space follow each other. A piece that does not parse is left out, and later numbers move up.
    if (to > from)
      if (auto f = parse_f32(s.substr(from, to - from))) out.push_back(*f);
  };
  for (size_t k = b; k < e; ++k) {
    if (cps[k].second == ',' || is_unicode_white_space(cps[k].second)) {
      take(k);
      piece = k + 1;
    }
  }
  // The last piece has no separator after it, so the loop has not taken it.
  take(e);
  return out;
}

// Reads three components from either a string or a JSON array and ignores further ones, such as an
// alpha. Fewer than three, or a non-number in the array, rejects the whole value.
std::optional<std::array<float, 3>> vector_param_colour(const json& v) {
  std::array<float, 3> c{};
  if (v.is_string()) {
    const auto nums = numbers_in(v.get_ref<const std::string&>());
    if (nums.size() < 3) return std::nullopt;
    std::copy_n(nums.begin(), 3, c.begin());
  } else if (v.is_array()) {
    if (v.size() < 3) return std::nullopt;
    for (size_t i = 0; i < 3; ++i) {
      if (!v[i].is_number()) return std::nullopt;
      const double d = v[i].get<double>();
      if (!std::isfinite(d)) return std::nullopt;
      c[i] = static_cast<float>(d);
    }
  } else {
    return std::nullopt;
  }
  return c;
}

// A tint from VectorParams: scaled from 0..255 when above 1.5, clamped, then made linear.
bool apply_tint(WorldMaterial& m, const json& params, bool second_layer) {
  // Returns true only once base_color is written; false makes the loops below try the next key.
  auto try_key = [&](std::string_view key) {
    const auto it = params.find(key);
    if (it == params.end()) return false;
    auto c = vector_param_colour(*it);
    if (!c) return false;
    // The largest component decides the scale for all three, so 255, 128, 0 becomes 1, 0.502, 0,
    // while 1.2, 0.5, 0 is left for the clamp.
    if (std::max({(*c)[0], (*c)[1], (*c)[2]}) > 1.5f)
      for (float& x : *c) x /= 255.0f;
    // std::clamp would pass NaN through, hence the separate test.
    for (float& x : *c) x = std::isnan(x) ? 0.0f : std::clamp(x, 0.0f, 1.0f);
    const float top = std::max({(*c)[0], (*c)[1], (*c)[2]});
    // Nearly black counts as no tint: 5, 5, 5 scales to about 0.0196 and is passed over.
    if (top <= 0.02f) return false;
    // White is passed over on a textured material so that a later key can still give a colour;
    // without a texture it is accepted.
    if ((*c)[0] > 0.99f && (*c)[1] > 0.99f && (*c)[2] > 0.99f && m.base_color_texture_path) return false;
    // Alpha keeps its value. A component of 0.5 becomes about 0.218.
    for (size_t i = 0; i < 3; ++i) m.base_color[i] = std::pow((*c)[i], 2.2f);
    return true;
  };
  if (second_layer) {
    for (std::string_view key : kSecondLayerTintKeys)
      if (try_key(key)) return true;
  } else {
    for (std::string_view key : kTintKeys)
      if (try_key(key)) return true;
  }
  return false;
}

// Steps 3.1 to 3.7 for material i.
void raw_parameters(WorldMaterial& m, uint8_t& ignore_vertex_colors, const json* entry, const std::filesystem::path& dir,
                    ImageSizeCache& images) {
  // Becomes true only when a placeholder is dropped. A material that had no texture to begin with
  // gets the texture search but no tint.
  bool wants_tint = false;
  if (m.base_color_texture_path && !images.usable(*m.base_color_texture_path)) {
    m.base_color_texture_path.reset();
    m.base_color_texture_uri.reset();
    wants_tint = true;
  }
  const bool wants_texture = !m.base_color_texture_path;
  // The placeholder is already dropped at this point, as that step needs no JSON entry.
  if (!entry || !entry->is_object()) return;
  // Only the key's presence counts, so even a written factor of 1, 1, 1, 1 keeps the tint off.
  if (const auto pbr = entry->find("pbrMetallicRoughness"); pbr != entry->end() && pbr->is_object() &&
                                                             pbr->contains("baseColorFactor"))
    wants_tint = false;
  const auto extras = entry->find("extras");
  if (extras == entry->end() || !extras->is_object()) return;
  const auto vmat = extras->find("vmat");
  if (vmat == extras->end() || !vmat->is_object()) return;
  if (const auto shader = vmat->find("ShaderName"); shader != vmat->end() && shader->is_string() &&
                                                    contains(ascii_lower(shader->get_ref<const std::string&>()), "parallax"))
    ignore_vertex_colors = 1;
  bool second_layer = false;
  if (const auto params = vmat->find("TextureParams"); wants_texture && params != vmat->end() && params->is_object()) {
    for (std::string_view key : kTextureKeys) {
      const auto v = params->find(key);
      if (v == params->end() || !v->is_string()) continue;
      bool found = false;
      for (auto& candidate : texture_candidates(dir, v->get<std::string>())) {
        if (images.usable(candidate)) {
          // Only the path is set, so a texture found this way has no URI in the material.
          m.base_color_texture_path = std::move(candidate);
          found = true;
          break;
        }
      }
      if (found) {
        second_layer = std::find(kSecondLayerKeys.begin(), kSecondLayerKeys.end(), key) != kSecondLayerKeys.end();
        break;
      }
    }
  }
  // Must follow the texture search: apply_tint looks at both second_layer and the path that search
  // may have set.
  if (const auto params = vmat->find("VectorParams"); wants_tint && params != vmat->end() && params->is_object())
    apply_tint(m, *params, second_layer);
}

}  // namespace

// Copies the whole base record, not just the alpha mode. Without a base colour image both texture
// fields stay empty.
WorldMaterial gltf_alpha_mode(const gltf::GltfDocument& doc, const tinygltf::Material& material,
                              const std::filesystem::path& dir) {
  const gltf::GltfMaterialBase base = gltf::read_gltf_material_base(doc, material, dir);
  WorldMaterial m;
  m.name = base.name;
  if (base.base_color_image) {
    m.base_color_texture_uri = base.base_color_image->uri;
    m.base_color_texture_path = base.base_color_image->path;
  }
  if (base.normal_image) m.second_texture = TextureFileRef{base.normal_image->uri, base.normal_image->path};
  m.alpha_mode = base.alpha_mode;
  m.base_color = base.base_color_factor;
  m.metallic = base.metallic;
  m.roughness = base.roughness;
  m.alpha_cutoff = base.alpha_cutoff;
  m.double_sided = base.double_sided;
  return m;
}

// The reference points into materials or at the shared default, so it must not be kept across a
// change to that vector's size.
const WorldMaterial& WorldMaterialTable::material(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= materials.size()) return DEFAULT_WORLD_MATERIAL;
  return materials[static_cast<size_t>(index)];
}

WorldMaterialTable build_world_material_table(const gltf::GltfDocument& doc, const std::filesystem::path& gltf_path) {
  const std::filesystem::path dir = gltf_path.parent_path();
  WorldMaterialTable t;
  for (const auto& material : doc.model.materials) {
    t.materials.push_back(gltf_alpha_mode(doc, material, dir));
    const std::string lower = ascii_lower(t.materials.back().name);
    // Pushed in step with materials, since the two vectors are matched by index.
    t.ignore_vertex_colors.push_back(contains(lower, "window") || contains(lower, "parallax") ? 1 : 0);
  }
  // Sized now because WorldPrimitiveReader::read sets a mark only for an index inside this vector.
  t.has_vertex_colors.assign(t.materials.size(), 0);

  const auto text = read_file_bytes(gltf_path, gltf::kMaxGltfFileBytes);
  if (!text) return t;
  // With exceptions off, a parse error gives a discarded value, which the object test below turns
  // away. A binary glTF ends the same way and keeps the first pass's table.
  const json raw = json::parse(*text, nullptr, false);
  if (!raw.is_object()) return t;
  const auto list = raw.find("materials");
  if (list == raw.end() || !list->is_array()) return t;
  ImageSizeCache images;
  for (size_t i = 0; i < t.materials.size(); ++i)
    raw_parameters(t.materials[i], t.ignore_vertex_colors[i], i < list->size() ? &(*list)[i] : nullptr, dir, images);
  return t;
}

}  // namespace vv::map_tiles
