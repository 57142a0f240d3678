#pragma once
// The material rules shared by the static model conversion and the hero rig build: how the
// images of a glTF document become textures, and how a primitive's glTF material becomes the
// material fields of its mesh. They favour a readable replay view over fidelity: nearly black
// factors are lifted and translucency that would make a part vanish is dropped.
//
// A conversion runs them in this order:
//   1. prepare_textures once, with every decoded image of the document and the source image
//      of every base-colour texture that any primitive of any mesh node uses (filtered ones
//      too). Each marked image goes through gltf_image_to_rgba once, so meshes that use one
//      image share one ModelTexture.
//   2. map_model_material for each kept triangle primitive, with its material (a default
//      ModelMaterialSource when it has none), its colour list and how many COLOR_0 values
//      were read; then apply_material onto the mesh record.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "src/replays/models_cache/model_records.h"

namespace vv {

// Textures are at most this many pixels on their longer side.
inline constexpr uint32_t kModelTextureMaxSide = 256;

// Pixel layouts of a decoded glTF image; Other is every 16-bit or float layout.
enum class GltfPixelFormat : uint8_t { R8, R8G8, R8G8B8, R8G8B8A8, Other };

struct GltfImagePixels {
  std::span<const uint8_t> pixels;  // rows from the top, channels packed
  GltfPixelFormat format = GltfPixelFormat::R8G8B8A8;
  uint32_t width = 0;
  uint32_t height = 0;
};

// Whole pixels of `pixels` as RGBA8 (a trailing partial pixel is dropped); not for Other.
std::vector<uint8_t> gltf_pixels_to_rgba8(std::span<const uint8_t> pixels, GltfPixelFormat format);

struct PreparedImage {
  ModelTexture texture;     // none for blank placeholders, short pixel data and Other formats
  uint8_t max_alpha = 255;  // highest alpha of the converted pixels (0 with none; 255 for Other)
};

// Converts to RGBA8 (R8 -> v v v 255, R8G8 -> v v v a, R8G8B8 -> r g b 255); gives no texture
// for a blank placeholder (both sides below 3, every pixel's r, g and b at least 250) or when
// the pixels are fewer than width × height; shrinks a longer side above 256 to 256 with a
// triangle filter, the other side in proportion (rounded, at least 1).
PreparedImage gltf_image_to_rgba(const GltfImagePixels& image);

// One entry per image of the document: empty when no base-colour texture uses it.
using TexturePreparation = std::vector<std::optional<PreparedImage>>;

// `used_images`: source image indices of base-colour textures, repeats and out-of-range
// indices allowed.
TexturePreparation prepare_textures(std::span<const GltfImagePixels> images, std::span<const int> used_images);

enum class GltfAlphaMode : uint8_t { Opaque, Mask, Blend };

// A glTF material as the mapping reads it; default-constructed it is glTF's default material.
struct ModelMaterialSource {
  std::string name;
  std::array<float, 4> base_color_factor{1.0f, 1.0f, 1.0f, 1.0f};
  float metallic_factor = 1.0f;
  float roughness_factor = 1.0f;
  GltfAlphaMode alpha_mode = GltfAlphaMode::Opaque;
  std::optional<float> alpha_cutoff;   // 0.5 when the material gives none
  bool double_sided = false;
  std::optional<int> base_color_image;  // source image of the base-colour texture
};

// The material fields of a mesh record (ModelMesh; the rig's skinned meshes have the same).
struct ModelMaterialFields {
  std::array<float, 4> base_color{1.0f, 1.0f, 1.0f, 1.0f};
  float metallic = 1.0f;
  float roughness = 1.0f;
  uint8_t alpha_mode = kAlphaOpaque;
  float alpha_cutoff = 0.5f;
  bool double_sided = false;
  ModelTexture texture;
};

// Rules, in order:
//   texture: the prepared entry of base_color_image, when there is one, gives the texture
//     (possibly none) and the texture information (its max alpha);
//   near black: when the largest of r, g, b (NaN ignored) is below 0.05 they become 1.0 with
//     a texture or any COLOR_0 value read, else 0.18; alpha stays;
//   alpha: OPAQUE -> mode 0, cutoff 0.5, every colour's alpha 1.0. MASK or BLEND with texture
//     information that forces_opaque_material turns opaque -> the same. Otherwise BLEND ->
//     mode 2 with its cutoff; MASK -> mode 1 with the cutoff clamped to [0.15, 0.55].
// `colors`: the primitive's n vertex colours (RGBA), changed in place.
ModelMaterialFields map_model_material(const ModelMaterialSource& material, const TexturePreparation& prepared,
                                       size_t colors_read, std::span<std::array<float, 4>> colors);

void apply_material(ModelMesh& mesh, const ModelMaterialFields& fields);

// The size an image of width × height takes to fit `max_side`: unchanged when it fits, else
// the longer side becomes max_side and the other is scaled, rounded half away from zero, at
// least 1.
std::array<uint32_t, 2> fit_texture_size(uint32_t width, uint32_t height, uint32_t max_side);

// `image` resampled to width × height with a triangle filter (its support widens with the
// reduction). Needs image.rgba to hold at least image.width × image.height × 4 bytes.
platform::RgbaImage resize_rgba_triangle(const platform::RgbaImage& image, uint32_t width, uint32_t height);

}  // namespace vv
