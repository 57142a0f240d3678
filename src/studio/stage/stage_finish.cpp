/*
 * Turns the per-material geometry of a cropped stage into two chunk files, one with full detail
 * and one lighter. Groups with indices and a valid material are gathered into one ordered list,
 * and the texture jobs and both mesh lists are built from that list, position by position. Dark
 * materials are changed first, then four texture passes run, then the meshes are filled, and only
 * then is the disk touched, so a failed texture pass writes no chunk file. One thinning step,
 * taken from the triangle total of the whole stage, applies to each group of the lighter file.
 */
#include "src/studio/stage/stage_finish.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>

#include "src/core/image_header.h"
#include "src/core/io_error.h"
#include "src/core/mat4.h"
#include "src/core/text.h"
#include "src/replays/map_tiles/parallel_textures.h"

namespace vv::studio {
namespace {

// The search starts at minus infinity, so an empty span, or one of NaN alone, gives minus infinity
// and counts as darker than any limit it is compared with.
float largest(std::span<const float> values) {
  float m = -std::numeric_limits<float>::infinity();
  for (float v : values)
    if (v > m) m = v;  // NaN passed over
  return m;
}

// Both sides must be under 3: 2 x 2 is tiny, 2 x 64 is not. An image whose header cannot be read
// counts as not tiny, which sends a dark textured material to white.
bool is_tiny_image(const gltf::GltfImageFile& image) {
  const auto size = read_image_header_size(image.path);
  return size && size->first < 3 && size->second < 3;
}

// The encoded image of a job, when the pass produced one.
std::optional<ChunkImage> encoded_image(const map_tiles::EncodedTextures& pass, const map_tiles::TextureJob& job) {
  // A job missing from the pass leaves the slot without an image; the caller has set the slot's
  // key all the same.
  auto it = pass.find(job);
  if (it == pass.end()) return std::nullopt;
  return ChunkImage{it->second.bytes, it->second.mime};
}

// The jobs of one entry of `used`, kept under the same position. They serve as lookup keys into
// the finished passes, because the job lists themselves are moved away.
struct GroupJobs {
  std::optional<map_tiles::TextureJob> base, normal, emissive;
};

Vec3f corner(const ChunkVertex& v) { return {v[0], v[1], v[2]}; }

Vec3f sub(const Vec3f& a, const Vec3f& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

// The length of the cross product is twice the triangle's area, and comparing squares saves the
// root. Legs of 1 and 0.5 at a right angle give 0.25, large by kLargeTriangleCrossSq; legs of 1
// and 0.4 give 0.16, small.
float cross_length_sq(const Vec3f& e1, const Vec3f& e2) {
  const float x = e1[1] * e2[2] - e1[2] * e2[1];
  const float y = e1[2] * e2[0] - e1[0] * e2[2];
  const float z = e1[0] * e2[1] - e1[1] * e2[0];
  return x * x + y * y + z * z;
}

}  // namespace

void brighten_dark_material(gltf::WorldMaterial& m, bool has_vertex_colors) {
  auto& c = m.base_color_factor;
  const float max_c = largest(std::span<const float>(c.data(), 3));
  if (!(max_c < 0.05f)) return;
  const bool is_emissive = largest(m.emissive) > 0.01f || m.emissive_image.has_value();
  // White lets the texture show as it is, since glTF multiplies it by this factor. A tiny texture
  // without vertex colours or emission, at 0.02 or above, is treated as a plain colour and scaled
  // below instead.
  const bool white = m.base_color_image &&
                     (has_vertex_colors || is_emissive || max_c < 0.02f || !is_tiny_image(*m.base_color_image));
  if (white) {
    c[0] = c[1] = c[2] = 1.0f;
  } else if (max_c > 0.00001f) {
    // Scaling all three channels alike keeps the hue: (0.03, 0.015, 0) has a scale of 6 and
    // becomes (0.18, 0.09, 0).
    const float scale = 0.18f / max_c;
    for (int i = 0; i < 3; ++i) c[i] = std::min(c[i] * scale, 1.0f);
  } else {
    // Black, negative and all-NaN colours end here, where there is no usable largest channel to
    // divide by.
    c[0] = c[1] = c[2] = 0.18f;
  }
}

// Integer division: 35999 triangles give 1 (nothing thinned), 36000 give 2, 100000 give 3. The
// result is at least 1, which thin_group relies on for its remainder.
size_t thinning_step(size_t triangles, bool whole_map) { return whole_map ? 1 : triangles / kThinningTriangles + 1; }

MaterialGroup thin_group(const MaterialGroup& group, size_t step) {
  MaterialGroup out;
  // Colours are carried over only when there is one per vertex; with any other count the result
  // has none, so `colors` is never indexed past its end.
  const bool colored = !group.colors.empty() && group.colors.size() == group.vertices.size();
  std::unordered_map<uint32_t, uint32_t> renumbered;
  auto take = [&](uint32_t old) {
    // The size before the push is the new vertex's index. A vertex seen before keeps its first
    // number, as emplace leaves an existing entry alone.
    auto [it, inserted] = renumbered.emplace(old, static_cast<uint32_t>(out.vertices.size()));
    if (inserted) {
      out.vertices.push_back(group.vertices[old]);
      if (colored) out.colors.push_back(group.colors[old]);
    }
    return it->second;
  };
  const size_t n = group.vertices.size();
  // `i` numbers the triangles as they stand in the group, large and skipped ones included. With
  // step 2 and only triangle 1 large, triangles 0, 1 and 2 of the first four stay and 3 goes. One
  // or two left-over indices at the end are ignored.
  for (size_t t = 0, i = 0; t + 3 <= group.indices.size(); t += 3, ++i) {
    const uint32_t a = group.indices[t], b = group.indices[t + 1], c = group.indices[t + 2];
    // Must come before the corners are read; a triangle that points past the vertices is left out.
    if (a >= n || b >= n || c >= n) continue;
    const Vec3f pa = corner(group.vertices[a]);
    const bool large = cross_length_sq(sub(corner(group.vertices[b]), pa), sub(corner(group.vertices[c]), pa)) >=
                       kLargeTriangleCrossSq;
    if (!large && i % step != 0) continue;
    // Vertices are taken only once the triangle is known to stay, so the thinned group holds no
    // vertex that nothing uses.
    const uint32_t na = take(a), nb = take(b), nc = take(c);
    out.indices.insert(out.indices.end(), {na, nb, nc});
  }
  return out;
}

// The alpha choice is part of the key because it is part of the texture job too: one image used by
// an opaque and a blended material is encoded twice and needs two keys.
std::string base_texture_key(const std::string& uri, bool opaque) {
  return fmt::format("{}_{}", uri, opaque ? "true" : "false");
}
std::string normal_texture_key(const std::string& uri) { return uri + "_nm_jpg"; }
std::string emissive_texture_key(const std::string& uri) { return uri + "_em_png"; }

Status finish_stage_chunk(std::vector<gltf::WorldMaterial>& materials, const MaterialGroups& groups,
                          const std::vector<bool>& has_vertex_colors, bool whole_map,
                          const std::filesystem::path& high_path, const std::filesystem::path& low_path,
                          std::optional<DiskShortfall>* full_disk) {
  // Points into `groups` without copying, so the map must outlive the list. The order is the
  // map's, ascending material index, and becomes the mesh order of both files.
  std::vector<std::pair<size_t, const MaterialGroup*>> used;
  for (const auto& [index, group] : groups)
    if (!group.indices.empty() && index < materials.size()) used.emplace_back(index, &group);

  // Has to run before the meshes copy the factors, or the two files would keep the dark colour. A
  // flag list shorter than the material list reads as no vertex colours.
  for (const auto& [index, group] : used)
    brighten_dark_material(materials[index], index < has_vertex_colors.size() && has_vertex_colors[index]);

  std::vector<map_tiles::TextureJob> base_jobs, normal_jobs, emissive_jobs, reduced_jobs;
  std::vector<GroupJobs> jobs;
  for (const auto& [index, group] : used) {
    const gltf::WorldMaterial& m = materials[index];
    const bool opaque = m.alpha_mode == "OPAQUE";
    GroupJobs g;
    if (m.base_color_image) g.base = map_tiles::TextureJob{m.base_color_image->path, opaque, opaque};
    if (m.normal_image) g.normal = map_tiles::TextureJob{m.normal_image->path, true, true};
    if (m.emissive_image) g.emissive = map_tiles::TextureJob{m.emissive_image->path, true, false};
    if (g.base) {
      base_jobs.push_back(*g.base);
      reduced_jobs.push_back(*g.base);
    }
    if (g.normal) normal_jobs.push_back(*g.normal);
    if (g.emissive) emissive_jobs.push_back(*g.emissive);
    jobs.push_back(std::move(g));
  }
  auto base_pass = map_tiles::process_chunks_parallel(std::move(base_jobs), 1024, true);
  if (!base_pass) return std::unexpected(std::move(base_pass.error()));
  auto normal_pass = map_tiles::process_chunks_parallel(std::move(normal_jobs), 512, true);
  if (!normal_pass) return std::unexpected(std::move(normal_pass.error()));
  auto emissive_pass = map_tiles::process_chunks_parallel(std::move(emissive_jobs), 1024, true);
  if (!emissive_pass) return std::unexpected(std::move(emissive_pass.error()));
  // The same base jobs once more at a smaller size; results are looked up by job, so the two sizes
  // stay apart only by being separate passes.
  auto reduced_pass = map_tiles::process_chunks_parallel(std::move(reduced_jobs), whole_map ? 256 : 128, false);
  if (!reduced_pass) return std::unexpected(std::move(reduced_pass.error()));

  // Counted over all groups together: five groups of 20000 make 100000, so each is thinned with
  // step 3, though none reaches the threshold alone.
  size_t triangles = 0;
  for (const auto& [index, group] : used) triangles += group->indices.size() / 3;
  const size_t step = thinning_step(triangles, whole_map);

  std::vector<ChunkMesh> high, low;
  for (size_t g = 0; g < used.size(); ++g) {
    const auto& [index, group] = used[g];
    const gltf::WorldMaterial& m = materials[index];
    const bool opaque = m.alpha_mode == "OPAQUE";
    ChunkMesh h;
    h.name = m.name;
    h.vertices = group->vertices;
    h.colors = group->colors;
    h.indices = group->indices;
    if (m.base_color_image) {
      h.base_color_texture.key = base_texture_key(m.base_color_image->uri, opaque);
      // The job is set exactly when the material has the image, so the dereference holds here and
      // in the two slots below.
      h.base_color_texture.image = encoded_image(*base_pass, *jobs[g].base);
    }
    if (m.normal_image) {
      h.normal_texture.key = normal_texture_key(m.normal_image->uri);
      h.normal_texture.image = encoded_image(*normal_pass, *jobs[g].normal);
    }
    if (m.emissive_image) {
      h.emissive_texture.key = emissive_texture_key(m.emissive_image->uri);
      h.emissive_texture.image = encoded_image(*emissive_pass, *jobs[g].emissive);
    }
    h.alpha_mode = m.alpha_mode;
    h.base_color_factor = m.base_color_factor;
    h.metallic_factor = m.metallic;
    h.roughness_factor = m.roughness;
    h.emissive_factor = m.emissive;
    h.alpha_cutoff = m.alpha_cutoff;
    h.unlit = m.unlit;
    h.double_sided = m.double_sided;

    // The light mesh takes its material values from `h`, so the files differ only in geometry,
    // base image and the missing normal map; the emissive image is shared at full size.
    ChunkMesh l;
    l.name = h.name;
    l.base_color_texture.key = h.base_color_texture.key;
    if (m.base_color_image) l.base_color_texture.image = encoded_image(*reduced_pass, *jobs[g].base);
    l.emissive_texture = h.emissive_texture;
    l.alpha_mode = h.alpha_mode;
    l.base_color_factor = h.base_color_factor;
    l.metallic_factor = h.metallic_factor;
    l.roughness_factor = h.roughness_factor;
    l.emissive_factor = h.emissive_factor;
    l.alpha_cutoff = h.alpha_cutoff;
    l.unlit = h.unlit;
    l.double_sided = h.double_sided;
    if (step == 1) {
      l.vertices = group->vertices;
      l.colors = group->colors;
      l.indices = group->indices;
    } else {
      // Running numbers start again at 0 in each group, so a small material part keeps at least
      // its first triangle when that one's indices are valid.
      MaterialGroup thin = thin_group(*group, step);
      l.vertices = std::move(thin.vertices);
      l.colors = std::move(thin.colors);
      l.indices = std::move(thin.indices);
    }
    high.push_back(std::move(h));
    low.push_back(std::move(l));
  }

  // Only the high file's folder is made; the low path is expected to lie in a folder that exists
  // by then.
  if (high_path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(high_path.parent_path(), ec);
    if (ec && full_disk && is_disk_full_error(ec.value()))
      *full_disk = DiskShortfall{utf8_lossy(high_path.parent_path().native()), 0};
    if (ec) return fail(fmt::format("Failed creating chunk dir: {}", ec.message()));
  }
  // The count is the one before thinning, and only the high file carries it.
  const json::JsonValue extras = json::JsonValue::object(
      {{"decimated", json::JsonValue::from_bool(false)}, {"triangle_count", json::JsonValue::from_unsigned(triangles)}});
  if (auto ok = write_chunk_gltf(high_path, high, extras, full_disk); !ok) return ok;
  return write_chunk_gltf(low_path, low, std::nullopt, full_disk);
}

}  // namespace vv::studio
