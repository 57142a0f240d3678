/*
 * Turns decoded glTF images into shared RGBA8 textures and glTF materials into the fields of a
 * mesh record. Image data passes through a format conversion, a scan for alpha and whiteness, and
 * a size reduction, and ends in a table indexed by source image. The material mapping then looks
 * its image up in that table, so the table must be built first. The table's highest alpha matters
 * even where no texture was kept, because it feeds the decision to force a material opaque.
 */
#include "src/replays/models_cache/model_materials.h"

#include <algorithm>
#include <cmath>

#include "src/core/image_encode.h"
#include "src/replays/models_cache/model_filters.h"

namespace vv {
namespace {

// Bytes per pixel. Other gives 0, which gltf_pixels_to_rgba8 would divide by, so
// gltf_image_to_rgba returns early for that format.
size_t channels_of(GltfPixelFormat f) {
  switch (f) {
    case GltfPixelFormat::R8:
      return 1;
    case GltfPixelFormat::R8G8:
      return 2;
    case GltfPixelFormat::R8G8B8:
      return 3;
    case GltfPixelFormat::R8G8B8A8:
      return 4;
    case GltfPixelFormat::Other:
      break;
  }
  return 0;
}


// Works in double so that side * max_side cannot wrap. For a 1000 × 1 image and a limit of 256,
// the short side gives 0.256, rounds to 0 and is raised to 1.
uint32_t scaled_side(uint32_t side, uint32_t longer, uint32_t max_side) {
  const double v = std::round(static_cast<double>(side) * max_side / longer);
  return std::max<uint32_t>(1, static_cast<uint32_t>(v));
}

// Starting from NaN means three NaN channels return NaN, which fails the near-black comparison and
// leaves the factor as it is.
float largest_rgb(const std::array<float, 4>& c) {
  float m = NAN;
  for (int i = 0; i < 3; ++i) m = std::fmax(m, c[i]);  // fmax skips a NaN operand
  return m;
}

}  // namespace

std::array<uint32_t, 2> fit_texture_size(uint32_t width, uint32_t height, uint32_t max_side) {
  const uint32_t longer = std::max(width, height);
  // Also catches a 0 × 0 image, so scaled_side never divides by zero.
  if (longer <= max_side) return {width, height};
  return {scaled_side(width, longer, max_side), scaled_side(height, longer, max_side)};
}

platform::RgbaImage resize_rgba_triangle(const platform::RgbaImage& image, uint32_t width, uint32_t height) {
  auto rgba = resize_rgba(image.width, image.height, image.rgba, width, height, ResizeFilter::Triangle);
  if (rgba.empty()) rgba.assign(size_t{width} * height * 4, 0);  // a source that does not resize stays black
  return platform::RgbaImage{width, height, std::move(rgba)};
}

std::vector<uint8_t> gltf_pixels_to_rgba8(std::span<const uint8_t> pixels, GltfPixelFormat format) {
  const size_t channels = channels_of(format);
  const size_t count = pixels.size() / channels;
  std::vector<uint8_t> out(count * 4);
  const uint8_t* in = pixels.data();
  uint8_t* o = out.data();
  for (size_t i = 0; i < count; ++i, in += channels, o += 4) {
    switch (format) {
      case GltfPixelFormat::R8:
        o[0] = o[1] = o[2] = in[0];
        o[3] = 255;
        break;
      case GltfPixelFormat::R8G8:
        o[0] = o[1] = o[2] = in[0];
        o[3] = in[1];
        break;
      case GltfPixelFormat::R8G8B8:
        o[0] = in[0];
        o[1] = in[1];
        o[2] = in[2];
        o[3] = 255;
        break;
      default:
        std::copy(in, in + 4, o);
        break;
    }
  }
  return out;
}

PreparedImage gltf_image_to_rgba(const GltfImagePixels& image) {
  PreparedImage out;
  if (image.format == GltfPixelFormat::Other) return out;
  std::vector<uint8_t> rgba = gltf_pixels_to_rgba8(image.pixels, image.format);

  uint8_t max_alpha = 0;
  bool all_white = true;
  for (size_t i = 0; i < rgba.size(); i += 4) {
    max_alpha = std::max(max_alpha, rgba[i + 3]);
    all_white = all_white && rgba[i] >= 250 && rgba[i + 1] >= 250 && rgba[i + 2] >= 250;
  }
  // Set before the early returns below, so an image that yields no texture still reports its alpha
  // to map_model_material.
  out.max_alpha = max_alpha;
  if (image.width < 3 && image.height < 3 && all_white) return out;
  // Widened before multiplying: 65536 × 65536 would wrap to 0 in 32 bits and pass the length
  // check.
  const uint64_t needed = uint64_t{image.width} * image.height * 4;
  if (needed > rgba.size()) return out;
  // Cuts off surplus pixels, though the alpha scan above has already counted them.
  rgba.resize(static_cast<size_t>(needed));

  platform::RgbaImage full{image.width, image.height, std::move(rgba)};
  const auto [w, h] = fit_texture_size(image.width, image.height, kModelTextureMaxSide);
  if (w != image.width || h != image.height) full = resize_rgba_triangle(full, w, h);
  out.texture = std::make_shared<const platform::RgbaImage>(std::move(full));
  return out;
}

TexturePreparation prepare_textures(std::span<const GltfImagePixels> images, std::span<const int> used_images) {
  std::vector<bool> marked(images.size(), false);
  for (int i : used_images)
    if (i >= 0 && static_cast<size_t>(i) < images.size()) marked[static_cast<size_t>(i)] = true;
  TexturePreparation out(images.size());
  for (size_t i = 0; i < images.size(); ++i)
    if (marked[i]) out[i] = gltf_image_to_rgba(images[i]);
  return out;
}

ModelMaterialFields map_model_material(const ModelMaterialSource& material, const TexturePreparation& prepared,
                                       size_t colors_read, std::span<std::array<float, 4>> colors) {
  ModelMaterialFields f;
  f.base_color = material.base_color_factor;
  f.metallic = material.metallic_factor;
  f.roughness = material.roughness_factor;
  f.double_sided = material.double_sided;
  const float cutoff = material.alpha_cutoff.value_or(0.5f);

  // Null means no prepared entry, which differs from an entry whose texture is empty: only the
  // latter can still force a material opaque.
  const PreparedImage* info = nullptr;
  if (material.base_color_image) {
    const int i = *material.base_color_image;
    if (i >= 0 && static_cast<size_t>(i) < prepared.size() && prepared[static_cast<size_t>(i)])
      info = &*prepared[static_cast<size_t>(i)];
  }
  if (info) f.texture = info->texture;

  // Runs after the texture is assigned, since the lift depends on it: (0.04, 0.01, 0) becomes 1.0
  // with a texture, and 0.18 with neither texture nor colours read.
  if (largest_rgb(f.base_color) < 0.05f) {
    const float lift = (f.texture || colors_read > 0) ? 1.0f : 0.18f;
    f.base_color[0] = f.base_color[1] = f.base_color[2] = lift;
  }

  bool opaque = material.alpha_mode == GltfAlphaMode::Opaque;
  if (!opaque && info) {
    const uint8_t mode = material.alpha_mode == GltfAlphaMode::Mask ? kAlphaMask : kAlphaBlend;
    opaque = forces_opaque_material(material.name, mode, cutoff, info->max_alpha);
  }
  if (opaque) {
    f.alpha_mode = kAlphaOpaque;
    f.alpha_cutoff = 0.5f;
    // Only the vertex colours lose their alpha here; base_color[3] keeps the material's factor.
    for (auto& c : colors) c[3] = 1.0f;
  } else if (material.alpha_mode == GltfAlphaMode::Blend) {
    f.alpha_mode = kAlphaBlend;
    f.alpha_cutoff = cutoff;
  } else {
    f.alpha_mode = kAlphaMask;
    // A cutoff of 0.9 becomes 0.55 and 0.05 becomes 0.15, whereas the blend branch keeps either
    // unchanged.
    f.alpha_cutoff = std::clamp(cutoff, 0.15f, 0.55f);
  }
  return f;
}

// Leaves vertices and indices alone, so the alpha reset in map_model_material reaches the mesh
// only through the caller's colour list.
void apply_material(ModelMesh& mesh, const ModelMaterialFields& fields) {
  mesh.base_color = fields.base_color;
  mesh.metallic = fields.metallic;
  mesh.roughness = fields.roughness;
  mesh.alpha_mode = fields.alpha_mode;
  mesh.alpha_cutoff = fields.alpha_cutoff;
  mesh.double_sided = fields.double_sided;
  mesh.texture = fields.texture;
}

}  // namespace vv
