/*
 * Turns meshes into the bytes of one GLB and puts them on disk. build_chunk_glb feeds each usable
 * mesh to a ChunkGlbBuilder, which appends raw data to one binary buffer while it grows parallel
 * JSON lists whose entries refer to each other by index. finish then assembles those lists into
 * the root object, serializes it and joins text and buffer behind the GLB header. write_chunk_gltf
 * touches the disk only after that has succeeded, so an oversized result leaves no folder or file
 * behind.
 */
#include "src/studio/stage/chunk_writer.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <span>
#include <system_error>

#include "src/core/atomic_file.h"
#include "src/core/io_error.h"
#include "src/core/text.h"
#include "src/records/json/json_writer.h"

namespace vv::studio {
namespace {

using json::JsonValue;

constexpr uint32_t kArrayBuffer = 34962;
constexpr uint32_t kElementArrayBuffer = 34963;
// The file magic and the two chunk types, stored so that writing them low byte first spells
// "glTF", "JSON" and "BIN" plus a zero byte.
constexpr uint32_t kGlbMagic = 0x46546C67;
constexpr uint32_t kJsonChunk = 0x4E4F534A;
constexpr uint32_t kBinChunk = 0x004E4942;

JsonValue num(float v) { return JsonValue::from_float(static_cast<double>(v)); }
JsonValue uint(uint64_t v) { return JsonValue::from_unsigned(v); }

JsonValue object(std::vector<std::pair<std::string, JsonValue>> members) {
  return JsonValue::object(std::move(members));
}

// Keys in ascending byte order at every level.
void sort_keys(JsonValue& v) {
  // Only object members are reordered. Array items stay where they are, because views, accessors,
  // textures and meshes are referred to by their position.
  if (v.is_object()) {
    std::stable_sort(v.members.begin(), v.members.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [k, m] : v.members) sort_keys(m);
  } else if (v.is_array()) {
    for (auto& item : v.items) sort_keys(item);
  }
}

void put_le32(std::vector<uint8_t>& out, uint32_t v) {
  // Shifting the value instead of copying memory gives little-endian output whatever the host's
  // byte order.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>((v >> (8 * i)) & 0xFF));
}

template <class T>
void append_le(std::vector<uint8_t>& out, T v) {
  // Copies the bit pattern, so a float keeps its exact bits, NaN included. Only 4-byte types fit.
  static_assert(sizeof(T) == 4);
  uint32_t bits = 0;
  std::memcpy(&bits, &v, 4);
  put_le32(out, bits);
}

uint8_t color_byte(float c) {
  // NaN has to go first: std::clamp would return it and the cast below would be undefined.
  // Otherwise 0.5 becomes 127.5 and rounds to 128, and 2.0 is held at 255.
  if (std::isnan(c)) return 0;
  const float scaled = std::round(std::clamp(c, 0.0f, 1.0f) * 255.0f);
  return static_cast<uint8_t>(std::clamp(scaled, 0.0f, 255.0f));
}

// The state of one write: binary buffer, object lists and the texture key map.
class ChunkGlbBuilder {
 public:
  // Pads the buffer to 4, appends the bytes and records a view; returns the view index.
  uint32_t append_buffer_view(std::span<const uint8_t> bytes, std::optional<uint32_t> target) {
    // Padding must come before the offset is read. After a 10-byte image the next view starts at
    // 12, while the image's byteLength stays 10.
    pad_bin();
    const uint64_t offset = bin_.size();
    bin_.insert(bin_.end(), bytes.begin(), bytes.end());
    std::vector<std::pair<std::string, JsonValue>> view{
        {"buffer", uint(0)}, {"byteLength", uint(bytes.size())}, {"byteOffset", uint(offset)}};
    // Vertex and index data pass a target; embedded images pass none and the key is left out.
    if (target) view.emplace_back("target", uint(*target));
    views_.push(object(std::move(view)));
    return static_cast<uint32_t>(views_.items.size() - 1);
  }

  // The texture of a slot with both a key and an image; shared by key.
  std::optional<uint32_t> add_chunk_texture(const ChunkTextureSlot& slot) {
    if (!slot.key || !slot.image) return std::nullopt;
    // The key alone decides: a later slot with the same key gets the first slot's texture, and its
    // own image bytes are not stored.
    if (auto it = texture_by_key_.find(*slot.key); it != texture_by_key_.end()) return it->second;
    const uint32_t view = append_buffer_view(slot.image->bytes, std::nullopt);
    images_.push(object({{"bufferView", uint(view)}, {"mimeType", JsonValue::from_string(slot.image->mime_type)}}));
    // Taken before the push, so it is the new entry's position. The source below is size minus one
    // because the image has already been pushed.
    const uint32_t index = static_cast<uint32_t>(textures_.items.size());
    textures_.push(object({{"sampler", uint(0)}, {"source", uint(images_.items.size() - 1)}}));
    texture_by_key_.emplace(*slot.key, index);
    return index;
  }

  // Expects at least one vertex and one index, which build_chunk_glb ensures. The order of the
  // append_buffer_view calls fixes the order of the data in the file.
  void add_mesh(const ChunkMesh& m) {
    const size_t n = m.vertices.size();
    std::vector<uint8_t> positions, normals, uvs, indices;
    positions.reserve(n * 12);
    normals.reserve(n * 12);
    uvs.reserve(n * 8);
    // Starting from the infinities lets the first ordinary coordinate set both bounds. A NaN
    // coordinate fails both comparisons and leaves them unchanged.
    float mn[3] = {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
                   std::numeric_limits<float>::infinity()};
    float mx[3] = {-mn[0], -mn[1], -mn[2]};
    for (const auto& v : m.vertices) {
      for (int a = 0; a < 3; ++a) {
        append_le(positions, v[a]);
        if (v[a] < mn[a]) mn[a] = v[a];
        if (v[a] > mx[a]) mx[a] = v[a];
      }
      for (int a = 3; a < 6; ++a) append_le(normals, v[a]);
      for (int a = 6; a < 8; ++a) append_le(uvs, v[a]);
    }
    indices.reserve(m.indices.size() * 4);
    for (uint32_t i : m.indices) put_le32(indices, i);

    const uint32_t pos_view = append_buffer_view(positions, kArrayBuffer);
    const uint32_t nrm_view = append_buffer_view(normals, kArrayBuffer);
    const uint32_t uv_view = append_buffer_view(uvs, kArrayBuffer);
    const uint32_t idx_view = append_buffer_view(indices, kElementArrayBuffer);

    // glTF requires min and max on the POSITION accessor, so this one carries the bounds collected
    // above.
    const uint32_t pos_acc = accessor(pos_view, 5126, n, "VEC3",
                                      {{"max", json_vec3(mx[0], mx[1], mx[2])}, {"min", json_vec3(mn[0], mn[1], mn[2])}});
    const uint32_t nrm_acc = accessor(nrm_view, 5126, n, "VEC3", {});
    const uint32_t uv_acc = accessor(uv_view, 5126, n, "VEC2", {});
    std::optional<uint32_t> color_acc;
    // A colour list of another length is ignored as a whole, and the mesh is written without
    // COLOR_0.
    if (m.colors.size() == n) {
      std::vector<uint8_t> colors;
      colors.reserve(n * 4);
      for (const auto& c : m.colors)
        for (float x : c) colors.push_back(color_byte(x));
      const uint32_t view = append_buffer_view(colors, kArrayBuffer);
      // Marked normalized so that readers map the bytes 0 ... 255 back to 0 ... 1.
      color_acc = accessor(view, 5121, n, "VEC4", {{"normalized", JsonValue::from_bool(true)}});
    }
    const uint32_t idx_acc = accessor(idx_view, 5125, m.indices.size(), "SCALAR", {});

    // Registered after the geometry, so views of new images follow this mesh's vertex, index and
    // colour views.
    const auto base = add_chunk_texture(m.base_color_texture);
    const auto normal = add_chunk_texture(m.normal_texture);
    const auto emissive = add_chunk_texture(m.emissive_texture);

    // One number serves material, mesh and node, since each of the three lists gets exactly one
    // entry per call. It must be read before the pushes.
    const uint32_t k = static_cast<uint32_t>(meshes_.items.size());
    materials_.push(material(m, base, normal, emissive));
    if (m.unlit) any_unlit_ = true;

    std::vector<std::pair<std::string, JsonValue>> attributes{
        {"NORMAL", uint(nrm_acc)}, {"POSITION", uint(pos_acc)}, {"TEXCOORD_0", uint(uv_acc)}};
    if (color_acc) attributes.emplace_back("COLOR_0", uint(*color_acc));
    JsonValue primitive = object({{"attributes", object(std::move(attributes))},
                                  {"indices", uint(idx_acc)},
                                  {"material", uint(k)}});
    meshes_.push(object({{"name", JsonValue::from_string(m.name)},
                         {"primitives", JsonValue::array({std::move(primitive)})}}));
    nodes_.push(object({{"mesh", uint(k)}, {"name", JsonValue::from_string(m.name)}}));
  }

  // Call it once, after the last add_mesh: it moves the collected lists into the root object and
  // leaves the builder spent.
  Result<std::vector<uint8_t>> finish(const std::optional<JsonValue>& extras) {
    // Makes the buffer's byteLength below equal to the length of the BIN chunk, which GLB wants as
    // a multiple of 4.
    pad_bin();
    const bool kept = !meshes_.items.empty();
    JsonValue scene = object({});
    if (extras) scene.add("extras", *extras);
    JsonValue scene_nodes = JsonValue::array();
    // Counts nodes_ while it is still filled; it is moved into the root further down.
    for (size_t k = 0; k < nodes_.items.size(); ++k) scene_nodes.push(uint(k));
    scene.add("nodes", std::move(scene_nodes));

    JsonValue root = object({});
    root.add("asset", object({{"generator", JsonValue::from_string("veltrane-live")},
                              {"version", JsonValue::from_string("2.0")}}));
    // Without meshes these lists are left out and the buffer is empty, so the result is a
    // JSON-only GLB that still has its scene and extras.
    if (kept) {
      root.add("accessors", std::move(accessors_));
      root.add("bufferViews", std::move(views_));
      root.add("buffers", JsonValue::array({object({{"byteLength", uint(bin_.size())}})}));
      root.add("materials", std::move(materials_));
      root.add("meshes", std::move(meshes_));
    }
    // glTF wants an extension that a material uses to be declared at the top level too.
    if (any_unlit_) root.add("extensionsUsed", JsonValue::array({JsonValue::from_string("KHR_materials_unlit")}));
    // Images, textures and their sampler appear together or not at all. There is one sampler,
    // which is why add_chunk_texture refers to sampler 0.
    if (!textures_.items.empty()) {
      root.add("images", std::move(images_));
      root.add("samplers", JsonValue::array({object({{"magFilter", uint(9729)},
                                                     {"minFilter", uint(9987)},
                                                     {"wrapS", uint(10497)},
                                                     {"wrapT", uint(10497)}})}));
      root.add("textures", std::move(textures_));
    }
    root.add("nodes", std::move(nodes_));
    root.add("scene", uint(0));
    root.add("scenes", JsonValue::array({std::move(scene)}));
    // Runs once everything has been added, so the order of the add calls above does not affect the
    // output. The caller's extras are sorted as well.
    sort_keys(root);

    json::JsonWriter w(json::JsonLayout::Compact);
    w.value(root);
    std::string text = w.take();
    while (text.size() % 4) text.push_back(' ');

    // 20 is the 12-byte file header plus the 8-byte JSON chunk header; the BIN chunk adds 8 of its
    // own. A text of 200 bytes and a buffer of 96 give 324. The sum is kept in 64 bits and checked
    // before the casts to 32 bits below.
    const uint64_t total = 20 + uint64_t{text.size()} + (bin_.empty() ? 0 : 8 + uint64_t{bin_.size()});
    if (auto ok = check_glb_size(total); !ok) return std::unexpected(ok.error());
    std::vector<uint8_t> out;
    out.reserve(total);
    put_le32(out, kGlbMagic);
    put_le32(out, 2);
    put_le32(out, static_cast<uint32_t>(total));
    put_le32(out, static_cast<uint32_t>(text.size()));
    put_le32(out, kJsonChunk);
    out.insert(out.end(), text.begin(), text.end());
    if (!bin_.empty()) {
      put_le32(out, static_cast<uint32_t>(bin_.size()));
      put_le32(out, kBinChunk);
      out.insert(out.end(), bin_.begin(), bin_.end());
    }
    return out;
  }

 private:
  void pad_bin() {
    while (bin_.size() % 4) bin_.push_back(0);
  }

  // No byteOffset is written: an accessor starts at the beginning of its view and covers tightly
  // packed elements.
  uint32_t accessor(uint32_t view, uint32_t component_type, size_t count, const char* type,
                    std::vector<std::pair<std::string, JsonValue>> more) {
    std::vector<std::pair<std::string, JsonValue>> members{{"bufferView", uint(view)},
                                                           {"componentType", uint(component_type)},
                                                           {"count", uint(count)},
                                                           {"type", JsonValue::from_string(type)}};
    for (auto& m : more) members.push_back(std::move(m));
    accessors_.push(object(std::move(members)));
    return static_cast<uint32_t>(accessors_.items.size() - 1);
  }

  static JsonValue texture_ref(uint32_t index) { return object({{"index", uint(index)}}); }

  static JsonValue material(const ChunkMesh& m, std::optional<uint32_t> base, std::optional<uint32_t> normal,
                            std::optional<uint32_t> emissive) {
    JsonValue mat = object({});
    if (m.alpha_mode == "MASK") mat.add("alphaCutoff", num(m.alpha_cutoff));
    mat.add("alphaMode", JsonValue::from_string(m.alpha_mode));
    mat.add("doubleSided", JsonValue::from_bool(m.double_sided));
    // Finds the largest component, skipping NaN. A factor with nothing above zero is left out
    // unless there is an emissive texture.
    float max_emissive = -std::numeric_limits<float>::infinity();
    for (float c : m.emissive_factor)
      if (c > max_emissive) max_emissive = c;
    if (max_emissive > 0.0f || emissive)
      mat.add("emissiveFactor", json_vec3(m.emissive_factor[0], m.emissive_factor[1], m.emissive_factor[2]));
    if (emissive) mat.add("emissiveTexture", texture_ref(*emissive));
    // The unlit flag is written twice, as the standard extension and as a plain extras entry.
    if (m.unlit) {
      mat.add("extensions", object({{"KHR_materials_unlit", object({})}}));
      mat.add("extras", object({{"unlit", JsonValue::from_bool(true)}}));
    }
    mat.add("name", JsonValue::from_string(m.name));
    if (normal) mat.add("normalTexture", texture_ref(*normal));
    JsonValue pbr = object({});
    JsonValue factor = JsonValue::array();
    for (float c : m.base_color_factor) factor.push(num(c));
    pbr.add("baseColorFactor", std::move(factor));
    if (base) pbr.add("baseColorTexture", texture_ref(*base));
    pbr.add("metallicFactor", num(m.metallic_factor));
    pbr.add("roughnessFactor", num(m.roughness_factor));
    mat.add("pbrMetallicRoughness", std::move(pbr));
    return mat;
  }

  // Only ever appended to, because the views already recorded hold offsets into it.
  std::vector<uint8_t> bin_;
  JsonValue views_ = JsonValue::array();
  JsonValue accessors_ = JsonValue::array();
  JsonValue materials_ = JsonValue::array();
  JsonValue meshes_ = JsonValue::array();
  JsonValue nodes_ = JsonValue::array();
  JsonValue images_ = JsonValue::array();
  JsonValue textures_ = JsonValue::array();
  // Slot key to position in textures_.
  std::map<std::string, uint32_t, std::less<>> texture_by_key_;
  bool any_unlit_ = false;
};

}  // namespace

JsonValue json_vec3(float x, float y, float z) { return JsonValue::array({num(x), num(y), num(z)}); }

Status check_glb_size(uint64_t total_bytes) {
  // The largest total that passes is 4294967295, the highest value a 32-bit length can hold.
  if (total_bytes >= (uint64_t{1} << 32)) return fail(fmt::format("GLB too large: {} bytes", total_bytes));
  return {};
}

Result<std::vector<uint8_t>> build_chunk_glb(const std::vector<ChunkMesh>& meshes,
                                             const std::optional<JsonValue>& extras) {
  ChunkGlbBuilder builder;
  // Skipping here, before the builder sees the mesh, keeps the numbers dense: of A, an empty mesh
  // and B, B becomes number 1.
  for (const auto& m : meshes)
    if (!m.vertices.empty() && !m.indices.empty()) builder.add_mesh(m);
  return builder.finish(extras);
}

Status write_chunk_gltf(const std::filesystem::path& path, const std::vector<ChunkMesh>& meshes,
                        const std::optional<JsonValue>& extras, std::optional<DiskShortfall>* full_disk) {
  auto bytes = build_chunk_glb(meshes, extras);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  // Sets the caller's value only when the disk was full; after success or another failure it stays
  // as it was.
  const auto no_room = [&](bool disk_full) {
    if (disk_full && full_disk) *full_disk = DiskShortfall{utf8_lossy(path.parent_path().native()), bytes->size()};
  };
  // A bare file name has no parent folder, so there is nothing to create.
  if (path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    // Must run before the return below, so that the caller learns of the shortage along with the
    // error text.
    no_room(ec && is_disk_full_error(ec.value()));
    if (ec) return fail(fmt::format("Failed creating GLB dir: {}", ec.message()));
  }
  // A view of the GLB bytes, not a copy; `bytes` has to outlive the write.
  const std::string_view body(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  if (auto ok = write_file_atomic(path, body, AtomicWriteOptions{}); !ok) {
    no_room(ok.error().disk_full());
    return fail(fmt::format("Failed writing GLB {}: {}", path.string(), ok.error().message));
  }
  return {};
}

}  // namespace vv::studio
