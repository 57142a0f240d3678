#pragma once
// Reading a game model's glTF export for the model conversions (the static model conversion
// and the hero rig build): the file read and validated by the world glTF layer, its buffers
// opened, its base-colour images decoded once, and one primitive's attributes read with the
// conversions' defaults.
//
//   auto model = import_gltf_model(path);            // error: the reader's reason
//   auto textures = prepare_model_textures(*model);  // once, before the node walk; may refuse
//   ...
//   model->files.budget.status();                    // once the walk is done: refused or not
//   for every kept TRIANGLES primitive of a mesh node:
//     auto attrs = read_primitive_attributes(*model, primitive, skinned);  // none: skip it
//     auto source = model_material_source(model->doc.model, primitive.material);
//     auto fields = map_model_material(source, textures, attrs->colors_read, attrs->colors);
//
// After import every index in the document is inside its list and no node is its own ancestor
// (the world glTF layer's validation), so node walks end and lookups need no further checks.
// A file over kMaxModelGltfBytes is refused. Buffer files are read accessor by accessor, each
// range checked against its file or the GLB's BIN chunk first. The whole reading takes from one
// glTF budget (kModelGltfBudget unless the caller gives another); a read it refuses fails like
// any unreadable one, so a caller that skips those checks files.budget.status() at the end and
// refuses the file when it failed. Buffers and images given as
// "data:" URIs are not read: such a buffer fails the import, such an image gives no texture.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "src/core/mat4.h"
#include "src/core/result.h"
#include "src/gltf/gltf_buffers.h"
#include "src/gltf/gltf_document.h"
#include "src/replays/models_cache/model_materials.h"

namespace vv {

inline constexpr uint64_t kMaxModelGltfBytes = uint64_t{512} << 20;
// Encoded bytes of one image read for decoding.
inline constexpr uint64_t kMaxModelImageBytes = uint64_t{64} << 20;
// Decoded RGBA of all the images one model file has decoded (ImageDecodeBudget).
inline constexpr uint64_t kModelGltfImageBudget = uint64_t{512} << 20;

struct GltfModelFile {
  gltf::GltfDocument doc;
  gltf::GltfBufferFiles files;
  std::filesystem::path dir;  // the folder of the file: buffer and image URIs are relative to it
};

// Reads, validates and opens the buffers of a .glb or .gltf. The error is the reader's reason
// ("file larger than 512 MiB", a validation failure, "Failed opening glTF buffer {}: {}"); the
// callers put "Failed importing GLB {path}: " in front.
Result<GltfModelFile> import_gltf_model(const std::filesystem::path& path,
                                        const gltf::GltfBudget& budget = gltf::kModelGltfBudget);

// One entry per image of the document. Marked are the source images of the base-colour
// textures of every primitive of every mesh node, whatever its mode and whether it is later
// filtered out; each marked image is read (from its buffer view or its file beside the glTF),
// decoded by the core image decoder (its size caps apply) and passed once to
// gltf_image_to_rgba. An image that cannot be read or decoded keeps an empty entry, as an
// unmarked one: its meshes have no texture. Every marked image is charged to `image_budget`
// from its header before any is decoded; past it the file is refused ("images decode to more
// than {budget}").
Result<TexturePreparation> prepare_model_textures(GltfModelFile& model,
                                                  uint64_t image_budget = kModelGltfImageBudget);

// A material as the material mapping reads it; -1 (or an index outside the list) gives glTF's
// default material.
ModelMaterialSource model_material_source(const tinygltf::Model& model, int material);

// One primitive's vertex attributes, n = the POSITION count entries each.
struct PrimitiveAttributes {
  std::vector<Vec3f> positions;
  std::vector<Vec3f> normals;    // (0, 1, 0) where absent or unreadable
  std::vector<Vec2f> texcoords;  // (0, 0)
  // (1, 1, 1, 1) where absent, unreadable or past the values read; a colour with r + g + b
  // and a both below 0.01 is white too.
  std::vector<Vec4f> colors;
  size_t colors_read = 0;  // COLOR_0 values read, before padding or cutting
  std::vector<std::array<uint16_t, 4>> joints;  // (0, 0, 0, 0); empty unless skinned was asked
  std::vector<Vec4f> weights;                   // missing_weights; empty unless skinned was asked
  // Triangles as read (0, 1, ..., n - 1 without a readable index accessor), keeping only
  // whole triangles whose three indices are below n.
  std::vector<uint32_t> indices;
};

// None when the primitive has no POSITION, its positions are not VEC3 floats or cannot be
// read, or there are none, and when the budget refuses its vertices (POSITION's count) and
// indices (the index accessor's count, else the vertex count), taken before anything is read. The other attributes are optional: an accessor of a type glTF
// does not allow, or one that cannot be read, gives the defaults above, and one shorter than
// POSITION is padded with them (a longer one is cut). Readable types: NORMAL VEC3 float;
// TEXCOORD_0 VEC2 float, u8 or u16 (normalized); COLOR_0 VEC3 or VEC4 float, u8 or u16 (VEC3
// alpha 1); JOINTS_0 VEC4 u8 or u16; WEIGHTS_0 VEC4 float, u8 or u16.
std::optional<PrimitiveAttributes> read_primitive_attributes(GltfModelFile& model,
                                                             const tinygltf::Primitive& primitive, bool skinned,
                                                             const Vec4f& missing_weights = Vec4f{1, 0, 0, 0});

}  // namespace vv
