/*
 * Writes and reads the two binary model cache layouts, one for general models and one for hero
 * models. Writing first gathers the textures into a table, then emits magic, table and mesh
 * records through a checksummed atomic write. Reading runs the other way: the whole file is
 * loaded, its checksum verified, and the body decoded field by field, with counts bounded by the
 * bytes left. Each writer and its decoder must keep the same field order, since the records carry
 * no tags.
 */
#include "src/replays/models_cache/model_cache_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "src/core/atomic_file.h"
#include "src/core/binary_io.h"
#include "src/core/cache_checksum.h"
#include "src/core/io_error.h"
#include "src/core/text.h"
#include "src/replays/models_cache/cache_textures.h"

namespace vv {
namespace {

// Vertex and index arrays are copied as raw bytes in both directions, so on a big-endian machine
// they would not match the little-endian format; the build stops there instead.
static_assert(std::endian::native == std::endian::little, "cache arrays are copied as they lie in memory");

namespace fs = std::filesystem;

// Sixteen bytes of colour, 4 each for metallic and roughness, 1 for alpha mode, 4 for cutoff, 1
// for double-sided, 4 for texture, and 4 for each of the two array counts make 42. Without the
// three alpha and sidedness fields, 6 bytes in all, the older layout has 36. Both must follow any
// change to the records.
constexpr size_t kV2RecordBytes = 42;  // without its arrays
constexpr size_t kV1RecordBytes = 36;

std::unexpected<std::string> short_read() { return fail(std::string(kShortRead)); }

std::string display(const fs::path& p) { return utf8_lossy(p.native()); }

// Reads of one cache body: every failure is an early end of the file.
class BodyReader {
 public:
  explicit BodyReader(std::span<const std::byte> bytes) : r_(bytes) {}
  // For fields only one layout has. It shares its position with the helpers below, so calls must
  // come in file order.
  BinaryReader& raw() { return r_; }

  // base_color, metallic and roughness: the head of every mesh record.
  template <class Mesh>
  bool factors(Mesh& m) {
    // Read into a local array first, so the mesh is left untouched if the body ends among the six
    // values.
    float f[6];
    for (float& v : f) {
      auto got = r_.f32();
      if (!got) return false;
      v = *got;
    }
    std::copy_n(f, 4, m.base_color.begin());
    m.metallic = f[4];
    m.roughness = f[5];
    return true;
  }
  // u32 n, then n elements of `width` floats.
  bool float_array(std::vector<float>& out, size_t width) {
    // The element size lets a count be refused when the remaining bytes cannot hold it, before the
    // vector is resized to fit.
    const auto n = r_.count(std::numeric_limits<uint32_t>::max(), width * 4);
    if (!n) return false;
    // Widened to size_t before multiplying: 100 million vertices of 48 bytes are 4.8 billion
    // bytes, which would wrap in 32 bits. For 3 vertices of 12 floats the block is 144 bytes and
    // the vector gets 36 floats.
    const auto block = r_.bytes(size_t{*n} * width * 4);
    if (!block) return false;
    out.resize(size_t{*n} * width);
    // Skipped when empty, as data() may then be null and memcpy must not be given a null pointer.
    // Copying bytes also avoids any need for the block to be aligned in the file.
    if (!out.empty()) std::memcpy(out.data(), block->data(), block->size());
    return true;
  }
  bool indices(std::vector<uint32_t>& out) {
    const auto n = r_.count(std::numeric_limits<uint32_t>::max(), 4);
    if (!n) return false;
    const auto block = r_.bytes(size_t{*n} * 4);
    if (!block) return false;
    out.resize(*n);
    if (!out.empty()) std::memcpy(out.data(), block->data(), block->size());
    return true;
  }

 private:
  BinaryReader r_;
};

// The magic, then the texture table: the reader stands at the mesh count.
Result<CacheTextureTable> read_head(BodyReader& in, std::string_view magic, std::string_view bad_header) {
  const auto got = in.raw().bytes(8);
  if (!got) return short_read();
  // Compares exactly 8 bytes, so a magic passed in must be at least that long; both constants are
  // 8.
  if (std::memcmp(got->data(), magic.data(), 8) != 0) return fail(std::string(bad_header));
  return CacheTextureTable::read(in.raw());
}

Result<uint32_t> read_mesh_count(BodyReader& in, size_t record_bytes) {
  // The record size without arrays is the least a mesh can take, so it bounds the count: 420 bytes
  // left allow at most 10 records of 42 bytes.
  const auto m = in.raw().count(std::numeric_limits<uint32_t>::max(), record_bytes);
  if (!m) return short_read();
  return *m;
}

Result<std::string> read_whole(const fs::path& path) {
  auto bytes = read_file_bytes(path, kMaxModelCacheBytes);
  if (!bytes) return fail(fmt::format("Failed opening model cache {}: {}", display(path), bytes.error()));
  return bytes;
}

// The result is a view, not a copy, so the caller must keep the string alive for as long as it
// uses the body.
Result<std::span<const std::byte>> checked_body(const fs::path& path, const std::string& bytes) {
  auto body = checked_cache_body(bytes);
  if (!body) return fail(fmt::format("Damaged model cache {}: {}", display(path), body.error()));
  return body;
}

// Entry i of texture_of belongs to mesh i, and its numbers refer to the table written here just
// ahead of the meshes. Both must come from the same texture writer.
void write_v2(BufferedSink& sink, std::span<const ModelMesh> meshes, const CacheTextureWriter& textures,
              const std::vector<int32_t>& texture_of) {
  sink.append(kModelCacheV2Magic.data(), 8);
  textures.write(sink);
  sink.put(static_cast<uint32_t>(meshes.size()));
  for (size_t i = 0; i < meshes.size(); ++i) {
    const ModelMesh& m = meshes[i];
    for (float c : m.base_color) sink.put(c);
    sink.put(m.metallic);
    sink.put(m.roughness);
    sink.put(m.alpha_mode);
    sink.put(m.alpha_cutoff);
    sink.put(static_cast<uint8_t>(m.double_sided ? 1 : 0));
    sink.put(texture_of[i]);
    // Counts whole vertices only: 30 floats give 2 vertices, so 24 floats are written and the last
    // 6 left out. The count and the array length both come from this value and so cannot disagree.
    const size_t v = m.vertex_count();
    sink.put(static_cast<uint32_t>(v));
    sink.append(m.vertices.data(), v * kModelVertexFloats * sizeof(float));
    sink.put(static_cast<uint32_t>(m.indices.size()));
    sink.append(m.indices.data(), m.indices.size() * sizeof(uint32_t));
  }
}

void write_v1(BufferedSink& sink, const HeroStaticModel& model, const CacheTextureWriter& textures,
              const std::vector<int32_t>& texture_of) {
  sink.append(kModelCacheV1Magic.data(), 8);
  textures.write(sink);
  sink.put(static_cast<uint32_t>(model.meshes.size()));
  for (size_t i = 0; i < model.meshes.size(); ++i) {
    const ModelMeshV1& m = model.meshes[i];
    for (float c : m.base_color) sink.put(c);
    sink.put(m.metallic);
    sink.put(m.roughness);
    sink.put(texture_of[i]);
    // The same rounding with 8 floats a vertex: 20 floats give 2 vertices and 16 floats on disk.
    const size_t v = m.vertex_count();
    sink.put(static_cast<uint32_t>(v));
    sink.append(m.vertices.data(), v * kHeroStaticVertexFloats * sizeof(float));
    sink.put(static_cast<uint32_t>(m.indices.size()));
    sink.append(m.indices.data(), m.indices.size() * sizeof(uint32_t));
  }
}

Status model_cache_write_status(const std::expected<void, AtomicWriteError>& done) {
  if (done) return {};
  const std::string& why = done.error().message;
  switch (done.error().step) {
    case AtomicWriteStep::CreateDir:
      return fail(fmt::format("Failed creating model cache dir: {}", why));
    case AtomicWriteStep::CreateTemp:
    case AtomicWriteStep::Write:
      return fail(fmt::format("Failed creating model cache tmp: {}", why));
    // Leaves the switch for the shared return below, which thus reports a failed rename.
    case AtomicWriteStep::Rename:
      break;
  }
  return fail(fmt::format("Failed finalizing model cache: {}", why));
}

}  // namespace

// Compacts in place: the write position never passes the read position, so no index is overwritten
// before it is read. With 4 vertices, 0 1 2, 2 3 4, 1 2 3, 0 becomes 0 1 2, 1 2 3: the second
// triangle names vertex 4 and the last index has no partners.
void drop_invalid_triangles(std::vector<uint32_t>& indices, size_t vertex_count) {
  const size_t whole = indices.size() / 3 * 3;
  size_t out = 0;
  for (size_t i = 0; i < whole; i += 3) {
    if (indices[i] >= vertex_count || indices[i + 1] >= vertex_count || indices[i + 2] >= vertex_count) continue;
    indices[out] = indices[i];
    indices[out + 1] = indices[i + 1];
    indices[out + 2] = indices[i + 2];
    out += 3;
  }
  // Cuts off what the compaction left behind together with any partial triangle.
  indices.resize(out);
}

Status write_model_cache_v2(const fs::path& path, std::span<const ModelMesh> meshes) {
  CacheTextureWriter textures;
  std::vector<int32_t> texture_of;
  texture_of.reserve(meshes.size());
  // All textures are entered before writing starts, because the table precedes the first mesh in
  // the file. The flag tells whether the mesh uses alpha.
  for (const ModelMesh& m : meshes) texture_of.push_back(textures.index_of(m.texture, m.alpha_mode != kAlphaOpaque));

  return model_cache_write_status(
      write_checked_file_atomic(path, [&](BufferedSink& sink) { write_v2(sink, meshes, textures, texture_of); }));
}

Status write_model_cache_v1(const fs::path& path, const HeroStaticModel& model) {
  CacheTextureWriter textures;
  std::vector<int32_t> texture_of;
  texture_of.reserve(model.meshes.size());
  // This layout records no alpha mode to judge by, so the flag is always true and the image keeps
  // its alpha.
  for (const ModelMeshV1& m : model.meshes) texture_of.push_back(textures.index_of(m.texture, true));
  return model_cache_write_status(
      write_checked_file_atomic(path, [&](BufferedSink& sink) { write_v1(sink, model, textures, texture_of); }));
}

Result<CachedModel> decode_model_cache_v2(std::span<const std::byte> bytes) {
  BodyReader in(bytes);
  auto textures = read_head(in, kModelCacheV2Magic, "Invalid VTMD0004 header");
  if (!textures) return fail(std::move(textures.error()));
  const auto count = read_mesh_count(in, kV2RecordBytes);
  if (!count) return fail(count.error());

  CachedModel model;
  // Only the reservation is capped; a larger count still decodes, with the vector growing as
  // meshes arrive.
  model.meshes.reserve(std::min(*count, kMeshPreallocCap));
  BinaryReader& r = in.raw();
  for (uint32_t i = 0; i < *count; ++i) {
    ModelMesh m;
    if (!in.factors(m)) return short_read();
    const auto alpha_mode = r.u8();
    const auto cutoff = r.f32();
    const auto double_sided = r.u8();
    const auto texture = r.i32();
    // The four reads above follow the order of the record, and one test covers them all before any
    // value is used.
    if (!alpha_mode || !cutoff || !double_sided || !texture) return short_read();
    m.alpha_mode = *alpha_mode;
    m.alpha_cutoff = *cutoff;
    m.double_sided = *double_sided != 0;
    m.texture = textures->texture(*texture);
    if (!in.float_array(m.vertices, kModelVertexFloats) || !in.indices(m.indices)) return short_read();
    // Has to follow the vertex read, as the limit is this mesh's own vertex count. Afterwards no
    // index points past the vertices.
    drop_invalid_triangles(m.indices, m.vertex_count());
    model.meshes.push_back(std::move(m));
  }
  return model;
}

Result<HeroStaticModel> decode_model_cache_v1(std::span<const std::byte> bytes) {
  BodyReader in(bytes);
  auto textures = read_head(in, kModelCacheV1Magic, "Invalid VTM v1 header");
  if (!textures) return fail(std::move(textures.error()));
  const auto count = read_mesh_count(in, kV1RecordBytes);
  if (!count) return fail(count.error());

  HeroStaticModel model;
  model.meshes.reserve(std::min(*count, kMeshPreallocCap));
  for (uint32_t i = 0; i < *count; ++i) {
    ModelMeshV1 m;
    if (!in.factors(m)) return short_read();
    const auto texture = in.raw().i32();
    // An early end in any mesh discards the whole model, including the meshes already decoded.
    if (!texture) return short_read();
    m.texture = textures->texture(*texture);
    if (!in.float_array(m.vertices, kHeroStaticVertexFloats) || !in.indices(m.indices)) return short_read();
    drop_invalid_triangles(m.indices, m.vertex_count());
    model.meshes.push_back(std::move(m));
  }
  return model;
}

Result<CachedModel> read_model_cache_v2(const fs::path& path) {
  auto bytes = read_whole(path);
  if (!bytes) return fail(std::move(bytes.error()));
  // The checksum comes before the header test, so a damaged file is reported as damaged even if
  // its magic is broken too. The body views the bytes held here, which therefore have to outlive
  // the decoding.
  auto body = checked_body(path, *bytes);
  if (!body) return fail(std::move(body.error()));
  return decode_model_cache_v2(*body);
}

Result<HeroStaticModel> read_model_cache_v1(const fs::path& path) {
  auto bytes = read_whole(path);
  if (!bytes) return fail(std::move(bytes.error()));
  auto body = checked_body(path, *bytes);
  if (!body) return fail(std::move(body.error()));
  // The body still points into the local bytes, so decoding must finish before this function
  // returns.
  return decode_model_cache_v1(*body);
}

}  // namespace vv
