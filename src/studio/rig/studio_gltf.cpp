/*
 * Reads a glTF model, refuses it when an image it names cannot be reached, and turns its images
 * and nodes into the studio's own records. import_studio_gltf comes first and gives the
 * GltfModelFile from which prepare_studio_textures takes image bytes. That step has two passes:
 * the bytes are collected and charged to one budget on the calling thread, then
 * scoped_parallel_map decodes and shrinks them. Node conversion and texture lookup need only the
 * tinygltf data and keep no state.
 */
#include "src/studio/rig/studio_gltf.h"

#include <fmt/format.h>

#include <cmath>

#include "src/core/atomic_file.h"
#include "src/core/image_decode.h"
#include "src/gltf/gltf_accessors.h"
#include "src/gltf/gltf_uri.h"
#include "src/studio/rig/rig_quat.h"
#include "src/studio/rig/texture_prep.h"

namespace vv {
namespace {

using rig::quat_from_rotation;
using rig::quat_unit_or_identity;

namespace fs = std::filesystem;

// Every image named by a URI must be a file inside the model's folder.
Status check_image_files(const GltfModelFile& file) {
  const auto& images = file.doc.model.images;
  for (size_t i = 0; i < images.size(); ++i) {
    const auto& image = images[i];
    // An image held in a buffer view has no file to look for.
    if (image.bufferView >= 0) continue;
    if (image.uri.empty()) return fail(fmt::format("image {} has no data", i));
    const auto path = gltf::resolve_gltf_uri(file.dir, image.uri);
    if (!path) return fail(fmt::format("image URI {} is not a file inside the model's folder", image.uri));
    std::error_code ec;
    if (!fs::is_regular_file(*path, ec)) return fail(fmt::format("missing glTF image {}", path->string()));
  }
  return {};
}

// Translation, rotation and scale of a column-major matrix; the third scale is negated when the
// matrix mirrors.
void decompose(const std::vector<double>& m, RigNode& node) {
  // Element (row, col) sits at col * 4 + row, so the translation in column 3 comes from elements
  // 12, 13 and 14.
  auto at = [&](int row, int col) { return static_cast<float>(m[static_cast<size_t>(col * 4 + row)]); };
  node.translation = {at(0, 3), at(1, 3), at(2, 3)};
  Vec3f s;
  // Each scale is the length of a basis column: (0, 2, 0) gives 2, and col() below divides it back
  // to (0, 1, 0).
  for (int c = 0; c < 3; ++c) s[c] = std::sqrt(at(0, c) * at(0, c) + at(1, c) * at(1, c) + at(2, c) * at(2, c));
  Mat4 full{};
  for (size_t i = 0; i < 16; ++i) full[i] = static_cast<float>(m[i]);
  // Lengths lose the sign of a reflection, and a quaternion cannot hold one. It goes into the
  // third scale before col() divides by `s`, so the columns given to quat_from_rotation no longer
  // mirror.
  if (determinant3(full) < 0.0f) s[2] = -s[2];
  node.scale = s;
  auto col = [&](int c) { return Vec3f{at(0, c) / s[c], at(1, c) / s[c], at(2, c) / s[c]}; };
  node.rotation = quat_from_rotation(col(0), col(1), col(2));
}

}  // namespace

RigNode rig_node_from_gltf(const tinygltf::Node& src) {
  RigNode node;
  node.name = src.name;
  // A full matrix takes precedence. Without one, a property whose array has another length keeps
  // RigNode's default.
  if (src.matrix.size() == 16) {
    decompose(src.matrix, node);
  } else {
    if (src.translation.size() == 3)
      for (size_t k = 0; k < 3; ++k) node.translation[k] = static_cast<float>(src.translation[k]);
    if (src.rotation.size() == 4)
      for (size_t k = 0; k < 4; ++k) node.rotation[k] = static_cast<float>(src.rotation[k]);
    if (src.scale.size() == 3)
      for (size_t k = 0; k < 3; ++k) node.scale[k] = static_cast<float>(src.scale[k]);
  }
  node.rotation = quat_unit_or_identity(node.rotation);
  return node;
}

Result<GltfModelFile> import_studio_gltf(const fs::path& path, const gltf::GltfBudget& budget) {
  auto file = import_gltf_model(path, budget);
  if (!file) return fail(file.error());
  if (auto images = check_image_files(*file); !images) return fail(images.error());
  return file;
}

Result<std::vector<SharedTexture>> prepare_studio_textures(GltfModelFile& file, std::span<const uint32_t> limits,
                                                           uint64_t image_budget) {
  const tinygltf::Model& model = file.doc.model;
  std::vector<RigImage> images(model.images.size());
  ImageDecodeBudget budget(image_budget);
  // An image past the end of `limits` is skipped here, and scoped_parallel_map cuts to the shorter
  // span as well.
  for (size_t i = 0; i < images.size() && i < limits.size(); ++i) {
    if (limits[i] == 0) continue;
    const auto& src = model.images[i];
    std::optional<std::vector<uint8_t>> bytes;
    if (src.bufferView >= 0) {
      if (auto b = gltf::gltf_buffer_view_bytes(file.doc, file.files, static_cast<size_t>(src.bufferView),
                                                  kMaxModelImageBytes))
        bytes = std::move(*b);
    } else if (const auto p = gltf::resolve_gltf_uri(file.dir, src.uri)) {
      if (auto b = read_file_bytes(*p, kMaxModelImageBytes)) bytes.emplace(b->begin(), b->end());
    }
    if (bytes && !bytes->empty()) {
      if (auto ok = budget.charge(*bytes); !ok) return fail(ok.error());
      images[i].encoded = std::move(*bytes);
    } else {
      images[i].format = GltfPixelFormat::Other;  // unreadable: the fallback texture
    }
  }
  // Result i belongs to image i; an image with limit 0 gets an empty pointer.
  return scoped_parallel_map(images, limits);
}

std::optional<size_t> gltf_texture_image(const tinygltf::Model& model, int texture) {
  if (texture < 0 || static_cast<size_t>(texture) >= model.textures.size()) return std::nullopt;
  const int source = model.textures[static_cast<size_t>(texture)].source;
  if (source < 0 || static_cast<size_t>(source) >= model.images.size()) return std::nullopt;
  return static_cast<size_t>(source);
}

}  // namespace vv
