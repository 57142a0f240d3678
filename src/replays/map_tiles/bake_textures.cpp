/*
 * Builds the atlas's encoded texture table in two passes over the used materials. The first pass
 * gives each textured material a job, the jobs are then encoded in parallel, and the second pass
 * numbers the resulting images and fills the table. Lookups go from material to job to table
 * index, so materials with equal jobs share one image. The zipline cable image is computed pixel
 * by pixel and appended at the end.
 */
#include "src/replays/map_tiles/bake_textures.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "src/core/image_encode.h"
#include "src/core/image_header.h"

namespace vv::map_tiles {
namespace {

// Both sides below 3 pixels; a file whose header cannot be read is not tiny (its job fails later).
bool is_tiny_texture(const std::filesystem::path& path) {
  // Both sides must be small: 2 × 2 is tiny, 2 × 64 is not.
  const auto size = read_image_header_size(path);
  return size && size->first < 3 && size->second < 3;
}

}  // namespace

std::optional<uint32_t> BakeTextures::texture_index_for_material(uint64_t material) const {
  if (material >= material_jobs.size() || !material_jobs[material]) return std::nullopt;
  const auto it = job_indices.find(*material_jobs[material]);
  // A job whose image could not be made stays in material_jobs but has no index, so it ends here.
  if (it == job_indices.end()) return std::nullopt;
  return it->second;
}

Result<BakeTextures> build_texture_table(const std::vector<WorldMaterial>& materials, std::span<const uint32_t> used,
                                         std::optional<unsigned> processors) {
  BakeTextures out;
  out.material_jobs.resize(materials.size());
  std::map<std::filesystem::path, bool> tiny;  // each file probed once (paths compare by components)
  std::vector<TextureJob> jobs;
  for (const uint32_t index : used) {
    if (index >= materials.size()) continue;
    const WorldMaterial& m = materials[index];
    if (!m.base_color_texture_path) continue;
    auto [it, inserted] = tiny.try_emplace(*m.base_color_texture_path);
    if (inserted) it->second = is_tiny_texture(*m.base_color_texture_path);
    if (it->second) continue;
    // Only the exact text "OPAQUE" counts. A file used by both an opaque and a non-opaque material
    // gives two different jobs and so two table entries.
    const bool opaque = m.alpha_mode == "OPAQUE";
    TextureJob job{*m.base_color_texture_path, opaque, opaque};
    out.material_jobs[index] = job;
    jobs.push_back(std::move(job));
  }

  auto encoded = process_chunks_parallel(std::move(jobs), kBakeTextureMaxSide, true, processors);
  if (!encoded) return fail(std::move(encoded.error()));
  // Numbering follows the order of used, not the order in which workers finish, which keeps the
  // table reproducible. If materials 2, 5 and 7 are opaque and use files A, B and A, then A gets
  // index 0, B gets 1, and material 7 shares 0.
  for (const uint32_t index : used) {
    if (index >= out.material_jobs.size() || !out.material_jobs[index]) continue;
    const TextureJob& job = *out.material_jobs[index];
    if (out.job_indices.contains(job)) continue;
    const auto it = encoded->find(job);
    if (it == encoded->end()) continue;
    // The index is the table size before the push, so these two lines must keep their order.
    out.job_indices.emplace(job, static_cast<uint32_t>(out.table.size()));
    out.table.push_back(it->second.bytes);
  }

  auto zipline = encode_jpeg_rgb(kZiplineTextureSide, kZiplineTextureSide, generate_zipline_cable_texture(),
                                 kZiplineTextureJpegQuality);
  if (!zipline.empty()) {
    out.zipline_texture = static_cast<uint32_t>(out.table.size());
    out.table.push_back(std::move(zipline));
  }
  return out;
}

std::vector<uint8_t> generate_zipline_cable_texture() {
  constexpr float kTwoPi = 6.2831855f;
  constexpr uint32_t n = kZiplineTextureSide;
  std::vector<uint8_t> rgb(size_t{n} * n * 3);
  auto byte = [](float c) { return static_cast<uint8_t>(std::clamp(c, 0.0f, 1.0f) * 255.0f); };
  for (uint32_t y = 0; y < n; ++y) {
    const float v = static_cast<float>(y) / 256.0f;
    const float d = std::fabs(v - 0.5f);
    const float e = std::fabs(d - 0.44f);
    // Rows 11 to 19 and 237 to 245 form the seams; the rows outside them, 0 to 10 and 246 to 255,
    // are the edge bands.
    const bool seam = e < 0.018f;
    const bool edge = d > 0.44f && !seam;
    for (uint32_t x = 0; x < n; ++x) {
      const float u = static_cast<float>(x) / 256.0f;
      // The whole-number factors of u and v make the pattern repeat without a break across both
      // borders. The cosine is mapped to 0..1 first because pow with a fractional exponent gives
      // NaN for a negative base.
      const float strand = std::pow(0.5f + 0.5f * std::cos(kTwoPi * (6.0f * u + 2.0f * v)), 0.75f);
      const float fine = std::cos(kTwoPi * (24.0f * u + 8.0f * v));
      const float body = std::clamp(0.34f + 0.48f * strand + 0.06f * fine, 0.18f, 0.92f);
      // Peaks at 1 in columns 64 and 192 and falls to 0 sixteen pixels away; at eight pixels it is
      // 0.5^2.2, about 0.22. The 1.0 in the min keeps the base from going negative.
      const float highlight =
          std::pow(1.0f - std::min({1.0f, 16.0f * std::fabs(u - 0.25f), 16.0f * std::fabs(u - 0.75f)}), 2.2f);
      const float shade = 0.72f + 0.24f * std::fabs(std::cos(kTwoPi * (2.0f * u)));
      float r, g, b;
      if (seam) {
        r = 0.22f, g = 0.20f, b = 0.18f;
      } else if (edge) {
        r = 0.78f * shade, g = 0.66f * shade, b = 0.44f * shade;
      } else {
        r = std::min(1.0f, 0.88f * body + 0.98f * highlight);
        g = std::min(1.0f, 0.91f * body + 0.99f * highlight);
        b = std::min(1.0f, 0.96f * body + highlight);
      }
      uint8_t* p = rgb.data() + (size_t{y} * n + x) * 3;
      p[0] = byte(r);
      p[1] = byte(g);
      p[2] = byte(b);
    }
  }
  return rgb;
}

}  // namespace vv::map_tiles
