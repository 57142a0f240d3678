/*
 * Takes a glTF or GLB file apart for the model conversions: a validated document with opened
 * buffers, decoded base-colour images, material values and vertex arrays per primitive. One
 * GltfModelFile goes through the steps, import first, and its buffer files carry the budget that
 * primitive reads draw on. Texture preparation finds its images with the same material lookup the
 * conversions use, so both agree on which image a material means. An unusable file, missing
 * positions or an exceeded image budget stops the work, while a bad image or optional attribute
 * only falls back to a default.
 */
#include "src/replays/models_cache/gltf_model_import.h"

#include <algorithm>
#include <numeric>

#include "src/core/atomic_file.h"
#include "src/core/image_decode.h"
#include "src/gltf/gltf_accessors.h"
#include "src/gltf/gltf_uri.h"
#include "src/replays/models_cache/model_cache_file.h"

namespace vv {
namespace {

// Gives -1 for a missing attribute, the value that the accessor checks below treat as absent.
int attribute(const tinygltf::Primitive& p, const char* name) {
  const auto it = p.attributes.find(name);
  return it == p.attributes.end() ? -1 : it->second;
}

// Joint indices are checked separately, since floats are not allowed there.
bool is_unit_component(int type) {
  return type == TINYGLTF_COMPONENT_TYPE_FLOAT || type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE ||
         type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT;
}

// The values of an optional attribute cut or padded to n; `fallback` where there are none.
template <class T>
void fit(std::vector<T>& values, size_t n, const T& fallback) {
  // One call covers both cases: with n = 5, three values gain two copies of the fallback, and
  // seven lose their last two.
  values.resize(n, fallback);
}

// The caller passes its type check as `readable`, so an accessor of the wrong type is never read.
// The result has exactly n entries in every case, which lets one vertex index address all the
// attribute arrays.
template <class T, class Read>
std::vector<T> optional_attribute(GltfModelFile& m, int accessor, bool readable, size_t n, const T& fallback,
                                  Read read) {
  std::vector<T> out;
  if (accessor >= 0 && readable)
    if (auto values = read(m.doc, m.files, static_cast<size_t>(accessor))) out = std::move(*values);
  fit(out, n, fallback);
  return out;
}

// A buffer view takes precedence over a URI. Every failure gives the same empty answer, because
// callers treat them alike: the image yields no texture.
std::optional<std::vector<uint8_t>> image_bytes(GltfModelFile& m, const tinygltf::Image& image) {
  if (image.bufferView >= 0) {
    auto bytes = gltf::gltf_buffer_view_bytes(m.doc, m.files, static_cast<size_t>(image.bufferView),
                                                kMaxModelImageBytes);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
  }
  if (image.uri.empty()) return std::nullopt;
  const auto path = gltf::resolve_gltf_uri(m.dir, image.uri);
  if (!path) return std::nullopt;
  auto bytes = read_file_bytes(*path, kMaxModelImageBytes);
  if (!bytes) return std::nullopt;
  return std::vector<uint8_t>(bytes->begin(), bytes->end());
}

}  // namespace

Result<GltfModelFile> import_gltf_model(const std::filesystem::path& path, const gltf::GltfBudget& budget) {
  auto bytes = read_file_bytes(path, kMaxModelGltfBytes);
  if (!bytes) return fail(bytes.error());
  auto doc = gltf::parse_gltf_document(*bytes);
  // Swapping with a temporary frees the raw file's memory at once, where clear() could keep the
  // capacity. Otherwise up to 512 MiB would stay allocated while the buffers are opened.
  std::string().swap(*bytes);
  if (!doc) return fail(doc.error());
  // A bare file name has no parent path, so "." makes its relative URIs resolve against the
  // current folder.
  GltfModelFile out{std::move(*doc), {}, path.has_parent_path() ? path.parent_path() : std::filesystem::path(".")};
  auto files = gltf::load_gltf_buffer_file(out.doc, out.dir, budget);
  if (!files) return fail(files.error());
  out.files = std::move(*files);
  return out;
}

Result<TexturePreparation> prepare_model_textures(GltfModelFile& m, uint64_t image_budget) {
  const tinygltf::Model& model = m.doc.model;
  // Marking by image index removes duplicates: an image shared by ten primitives is charged and
  // decoded once.
  std::vector<bool> marked(model.images.size(), false);
  for (const auto& node : model.nodes) {
    if (node.mesh < 0) continue;
    for (const auto& p : model.meshes[static_cast<size_t>(node.mesh)].primitives) {
      const auto source = model_material_source(model, p.material).base_color_image;
      // The material lookup does not compare the image index with the image list, so the range is
      // checked here.
      if (source && *source >= 0 && static_cast<size_t>(*source) < marked.size())
        marked[static_cast<size_t>(*source)] = true;
    }
  }
  // Every marked image is charged from its header before any is decoded; the bytes are read
  // again for decoding, so that only one image's bytes are held at a time.
  ImageDecodeBudget budget(image_budget);
  for (size_t i = 0; i < marked.size(); ++i)
    if (marked[i])
      if (const auto bytes = image_bytes(m, model.images[i]))
        if (auto ok = budget.charge(*bytes); !ok) return fail(ok.error());
  // Entries sit at the image's own index in the document, so unmarked images need their empty
  // slots too.
  TexturePreparation out(model.images.size());
  for (size_t i = 0; i < marked.size(); ++i) {
    if (!marked[i]) continue;
    const auto bytes = image_bytes(m, model.images[i]);
    // Having been charged does not guarantee a second successful read, so a failure here leaves
    // the entry empty.
    if (!bytes) continue;
    auto decoded = decode_image_bytes(*bytes);
    if (!decoded) continue;
    out[i] = gltf_image_to_rgba({decoded->rgba, GltfPixelFormat::R8G8B8A8, decoded->width, decoded->height});
  }
  return out;
}

ModelMaterialSource model_material_source(const tinygltf::Model& model, int material) {
  ModelMaterialSource out;
  // Returning the untouched struct is what gives a primitive without a material (-1) the default
  // values.
  if (material < 0 || static_cast<size_t>(material) >= model.materials.size()) return out;
  const auto& m = model.materials[static_cast<size_t>(material)];
  out.name = m.name;
  const auto& pbr = m.pbrMetallicRoughness;
  // The factor is a vector of doubles; with any length but four the default stays whole instead of
  // being partly overwritten.
  if (pbr.baseColorFactor.size() == 4)
    for (size_t k = 0; k < 4; ++k) out.base_color_factor[k] = static_cast<float>(pbr.baseColorFactor[k]);
  out.metallic_factor = static_cast<float>(pbr.metallicFactor);
  out.roughness_factor = static_cast<float>(pbr.roughnessFactor);
  // The comparison is case-sensitive, and every string other than these two gives Opaque.
  out.alpha_mode = m.alphaMode == "MASK" ? GltfAlphaMode::Mask
                   : m.alphaMode == "BLEND" ? GltfAlphaMode::Blend
                                            : GltfAlphaMode::Opaque;
  out.alpha_cutoff = static_cast<float>(m.alphaCutoff);
  out.double_sided = m.doubleSided;
  // The image is two steps away: a material naming texture 2, whose source is 5, gives image 5. If
  // either index is missing, the optional image stays empty.
  const int texture = pbr.baseColorTexture.index;
  if (texture >= 0 && static_cast<size_t>(texture) < model.textures.size()) {
    const int source = model.textures[static_cast<size_t>(texture)].source;
    if (source >= 0) out.base_color_image = source;
  }
  return out;
}

std::optional<PrimitiveAttributes> read_primitive_attributes(GltfModelFile& m, const tinygltf::Primitive& p,
                                                             bool skinned, const Vec4f& missing_weights) {
  const auto& accessors = m.doc.model.accessors;
  // The test for a negative index comes first, as it keeps an absent attribute from indexing the
  // accessor list.
  auto accessor_is = [&](int a, int type, auto component_ok) {
    return a >= 0 && accessors[static_cast<size_t>(a)].type == type &&
           component_ok(accessors[static_cast<size_t>(a)].componentType);
  };
  auto is_float = [](int c) { return c == TINYGLTF_COMPONENT_TYPE_FLOAT; };
  auto is_joint = [](int c) {
    return c == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE || c == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT;
  };

  const int position = attribute(p, "POSITION");
  if (!accessor_is(position, TINYGLTF_TYPE_VEC3, is_float)) return std::nullopt;
  const size_t vertex_count = accessors[static_cast<size_t>(position)].count;
  const size_t index_count = p.indices >= 0 ? accessors[static_cast<size_t>(p.indices)].count : vertex_count;
  // The counts come from the accessors, so a huge primitive is refused before its arrays are
  // allocated. Without indices the vertex count is charged twice, for example 100 vertices and 100
  // indices, matching the sequence generated below.
  if (!m.files.budget.take_primitive(vertex_count, index_count)) return std::nullopt;
  auto positions = gltf::read_vec3_accessor(m.doc, m.files, static_cast<size_t>(position));
  if (!positions || positions->empty()) return std::nullopt;

  PrimitiveAttributes out;
  out.positions = std::move(*positions);
  // From here on n is the number of positions actually read, and the other vertex arrays are sized
  // to it.
  const size_t n = out.positions.size();

  const int normal = attribute(p, "NORMAL");
  out.normals = optional_attribute(m, normal, accessor_is(normal, TINYGLTF_TYPE_VEC3, is_float), n, Vec3f{0, 1, 0},
                                   gltf::read_vec3_accessor);
  const int texcoord = attribute(p, "TEXCOORD_0");
  out.texcoords = optional_attribute(m, texcoord, accessor_is(texcoord, TINYGLTF_TYPE_VEC2, is_unit_component), n,
                                     Vec2f{0, 0}, gltf::read_texcoord_accessor);

  const int color = attribute(p, "COLOR_0");
  // Colours do not go through optional_attribute because two accessor types are accepted and the
  // number of values read must be kept.
  if (accessor_is(color, TINYGLTF_TYPE_VEC3, is_unit_component) ||
      accessor_is(color, TINYGLTF_TYPE_VEC4, is_unit_component)) {
    if (auto values = gltf::read_color_accessor(m.doc, m.files, static_cast<size_t>(color))) {
      out.colors = std::move(*values);
      // This has to be taken before fit, after which the size is n whether or not the file had
      // colours.
      out.colors_read = out.colors.size();
    }
  }
  fit(out.colors, n, Vec4f{1, 1, 1, 1});
  // Both conditions must hold: (0, 0, 0, 0) turns white, while opaque black (0, 0, 0, 1) stays
  // black.
  for (Vec4f& c : out.colors)
    if (c[0] + c[1] + c[2] < 0.01f && c[3] < 0.01f) c = {1, 1, 1, 1};

  if (skinned) {
    const int joints = attribute(p, "JOINTS_0");
    out.joints = optional_attribute(m, joints, accessor_is(joints, TINYGLTF_TYPE_VEC4, is_joint), n,
                                    std::array<uint16_t, 4>{0, 0, 0, 0},
                                    [](const auto& doc, auto& files, size_t a) {
                                      return gltf::read_joints_accessor(doc, files, a);
                                    });
    const int weights = attribute(p, "WEIGHTS_0");
    // With the default missing_weights of (1, 0, 0, 0), a vertex without weights gives its full
    // weight to its first joint entry.
    out.weights = optional_attribute(m, weights, accessor_is(weights, TINYGLTF_TYPE_VEC4, is_unit_component), n,
                                     missing_weights, [](const auto& doc, auto& files, size_t a) {
                                       return gltf::read_weights_accessor(doc, files, a);
                                     });
  }

  bool have_indices = false;
  // The flag records a successful read, not a non-empty one: an index accessor that reads as empty
  // gives no triangles, whereas an unreadable one falls back to the sequence.
  if (p.indices >= 0)
    if (auto indices = gltf::read_index_accessor(m.doc, m.files, static_cast<size_t>(p.indices))) {
      out.indices = std::move(*indices);
      have_indices = true;
    }
  if (!have_indices) {
    out.indices.resize(n);
    // Consecutive vertices form triangles: n = 7 gives 0 1 2 and 3 4 5, and the leftover index 6
    // is dropped below.
    std::iota(out.indices.begin(), out.indices.end(), 0u);
  }
  // Whole triangles inside the vertex list only: a bad index never reaches a vertex read.
  drop_invalid_triangles(out.indices, n);
  return out;
}

}  // namespace vv
