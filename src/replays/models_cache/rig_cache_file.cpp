/*
 * Writes an AnimatedRig to a flat little-endian cache file and reads it back. The writer first
 * holds the rig against the limits, then collects the mesh textures, then streams one body in a
 * fixed field order. The reader checks the file's size and checksum, then walks the same order,
 * testing counts against a limit and the bytes left before it allocates for them. Fields carry no
 * tags, so write_body and decode must change together, along with the magic. Once everything is
 * read, out-of-range indices are dropped or clamped rather than failing the load.
 */
#include "src/replays/models_cache/rig_cache_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "src/core/atomic_file.h"
#include "src/core/binary_io.h"
#include "src/core/cache_checksum.h"
#include "src/core/io_error.h"
#include "src/core/text.h"
#include "src/replays/models_cache/cache_textures.h"
#include "src/replays/models_cache/gltf_model_convert.h"
#include "src/replays/models_cache/model_cache_file.h"
#include "src/replays/models_cache/model_kinds.h"
#include "src/replays/models_cache/rig_build.h"

namespace vv {
namespace {

static_assert(std::endian::native == std::endian::little, "rig arrays are copied as they lie in memory");

namespace fs = std::filesystem;
using L = RigCacheLimits;

// Smallest record sizes, for the count checks.
constexpr size_t kJointBytes = 2 + 4 + 40;
// A mesh with no vertices and no indices: its fixed fields plus the two u32 counts.
constexpr size_t kMeshBytes = 50;
constexpr size_t kVertexBytes = sizeof(SkinnedVertex);
// Name length, duration, aim flag and channel count, for a clip with an empty name and no
// channels.
constexpr size_t kClipBytes = 2 + 4 + 1 + 4;
// The joint index plus three u32 key counts, one for each track, all of them zero.
constexpr size_t kChannelBytes = 4 + 12;

std::unexpected<std::string> short_read() { return fail(std::string(kShortRead)); }

// ---- writing ----

std::string_view cut_name(std::string_view s) {
  if (s.size() <= kMaxRigNameBytes) return s;
  // s[n] is the first byte to be dropped. While it is a UTF-8 continuation byte (10xxxxxx) the cut
  // falls inside a character, so n steps back to the lead byte and the whole character goes. A
  // three-byte character that starts one byte before the limit is left out entirely.
  size_t n = kMaxRigNameBytes;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

// A u16 byte length, then the bytes with no terminator; read_name expects exactly this.
void put_name(BufferedSink& sink, std::string_view name) {
  const std::string_view cut = cut_name(name);
  sink.put(static_cast<uint16_t>(cut.size()));
  sink.append(cut.data(), cut.size());
}

// The file stores one count for both arrays, so times or values beyond the shorter one are not
// written. The limit check and the writer both use this number and so agree.
template <size_t N>
size_t key_count(const KeyTrack<N>& t) {
  return std::min(t.times.size(), t.values.size());
}

// All times come first, then all values, N floats per key. Three rotation keys take 4 + 3 × 4 + 3
// × 16 = 64 bytes.
template <size_t N>
void put_track(BufferedSink& sink, const KeyTrack<N>& t) {
  const size_t n = key_count(t);
  sink.put(static_cast<uint32_t>(n));
  sink.append(t.times.data(), n * sizeof(float));
  sink.append(t.values.data(), n * N * sizeof(float));
}

// The first field over its limit, or none.
std::optional<std::string_view> over_limit(const AnimatedRig& rig) {
  // These are the limits decode applies to its counts, so a rig that breaks one is refused here
  // instead of producing a file the reader would reject. Textures are checked in write_rig_cache,
  // once they have been collected.
  if (rig.joints.size() > L::joints) return "joints";
  if (rig.skins.size() > L::skins) return "skins";
  for (const RigSkin& s : rig.skins)
    if (std::min(s.joints.size(), s.inverse_binds.size()) > L::skin_joints) return "skin joints";
  if (rig.meshes.size() > L::meshes) return "meshes";
  uint64_t bytes = 0;
  for (const SkinnedMesh& m : rig.meshes) {
    if (m.vertices.size() > L::vertices) return "vertices";
    if (m.indices.size() > L::indices) return "indices";
    bytes += m.vertices.size() * kVertexBytes + m.indices.size() * 4;
  }
  if (rig.rider_joints.size() > L::rider_joints) return "rider joints";
  if (rig.clips.size() > L::clips) return "clips";
  for (const RigClip& c : rig.clips) {
    if (c.channels.size() > L::channels) return "channels";
    for (const RigChannel& ch : c.channels) {
      if (key_count(ch.translation) > L::keys || key_count(ch.rotation) > L::keys || key_count(ch.scale) > L::keys)
        return "keys";
      // A translation or scale key is a time and three floats, 16 bytes; a rotation key is a time
      // and four floats, 20 bytes.
      bytes += (key_count(ch.translation) + key_count(ch.scale)) * 16 + key_count(ch.rotation) * 20;
    }
  }
  // The sum covers only vertices, indices and keys. The other half of the file cap is left for
  // what it omits, such as textures, names, joints and skins.
  if (bytes > kMaxRigCacheBytes / 2) return "file size";
  return std::nullopt;
}

// None is stored as -1; from_index turns it back.
int32_t index_or_none(const std::optional<uint32_t>& v) { return v ? static_cast<int32_t>(*v) : -1; }

// `texture_of` must hold one entry per mesh, in mesh order.
void write_body(BufferedSink& sink, const AnimatedRig& rig, const CacheTextureWriter& textures,
                const std::vector<int32_t>& texture_of) {
  sink.append(kRigCacheMagic.data(), 8);
  sink.put(rig.hero_id);
  sink.put(rig.reserved);
  // The texture table goes before the meshes because decode resolves each mesh's texture index as
  // soon as it reads it.
  textures.write(sink);
  sink.put(static_cast<uint32_t>(rig.joints.size()));
  for (const RigJoint& j : rig.joints) {
    put_name(sink, j.name);
    sink.put(index_or_none(j.parent));
    sink.put(j.translation);
    sink.put(j.rotation);
    sink.put(j.scale);
  }
  sink.put(static_cast<uint32_t>(rig.skins.size()));
  for (const RigSkin& s : rig.skins) {
    // One count serves both arrays, so a joint without an inverse bind matrix, or a matrix without
    // a joint, is left out.
    const size_t n = std::min(s.joints.size(), s.inverse_binds.size());
    sink.put(static_cast<uint32_t>(n));
    sink.append(s.joints.data(), n * 4);
    sink.append(s.inverse_binds.data(), n * 64);
  }
  sink.put(static_cast<uint32_t>(rig.meshes.size()));
  for (size_t i = 0; i < rig.meshes.size(); ++i) {
    const SkinnedMesh& m = rig.meshes[i];
    sink.put(m.node);
    sink.put(index_or_none(m.skin));
    sink.put(m.base_color);
    sink.put(m.metallic);
    sink.put(m.roughness);
    sink.put(m.alpha_mode);
    sink.put(m.alpha_cutoff);
    sink.put(static_cast<uint8_t>(m.double_sided ? 1 : 0));
    sink.put(texture_of[i]);
    sink.put(static_cast<uint32_t>(m.vertices.size()));
    sink.append(m.vertices.data(), m.vertices.size() * kVertexBytes);
    sink.put(static_cast<uint32_t>(m.indices.size()));
    sink.append(m.indices.data(), m.indices.size() * 4);
  }
  // The number of slots is not stored here or for the motion slots below. Changing either slot
  // count shifts every later field, so files already written would be misread under the same
  // magic.
  for (const auto& slot : rig.joint_slots) sink.put(index_or_none(slot));
  sink.put(static_cast<uint32_t>(rig.rider_joints.size()));
  sink.append(rig.rider_joints.data(), rig.rider_joints.size() * 4);
  for (const auto& slot : rig.motion_slots) sink.put(static_cast<int16_t>(slot ? static_cast<int16_t>(*slot) : -1));
  sink.put(static_cast<uint32_t>(rig.clips.size()));
  for (const RigClip& c : rig.clips) {
    put_name(sink, c.name);
    sink.put(c.duration);
    sink.put(static_cast<uint8_t>(c.is_aim ? 1 : 0));
    sink.put(static_cast<uint32_t>(c.channels.size()));
    for (const RigChannel& ch : c.channels) {
      sink.put(ch.joint);
      put_track(sink, ch.translation);
      put_track(sink, ch.rotation);
      put_track(sink, ch.scale);
    }
  }
}

// ---- reading ----

// A count: over `limit` its own text (or the generic one), then checked against the bytes left.
Result<uint32_t> counted(BinaryReader& r, std::string_view field, uint32_t limit, size_t min_bytes,
                         std::string_view too_large = {}) {
  // The count is read first through a copy, which leaves `r` in place, so that a count over the
  // limit gets its own message. r.count then reads it again from `r`; as the limit has already
  // passed, a failure there means too few bytes. 1000 rotation keys, for example, need 20000 bytes
  // to follow.
  BinaryReader peek = r;
  const auto raw = peek.u32();
  if (!raw) return short_read();
  if (*raw > limit) {
    if (!too_large.empty()) return fail(std::string(too_large));
    return fail(fmt::format("Rig cache count exceeds limit: {} {} > {}", field, *raw, limit));
  }
  const auto n = r.count(limit, min_bytes);
  if (!n) return short_read();
  return *n;
}

// Reads `n` elements of T in one block.
template <class T>
bool read_block(BinaryReader& r, std::vector<T>& out, size_t n) {
  // The bytes are claimed before the resize, so a short file fails without growing `out`. T must
  // be trivially copyable, as its memory is filled directly.
  const auto block = r.bytes(n * sizeof(T));
  if (!block) return false;
  out.resize(n);
  if (n != 0) std::memcpy(out.data(), block->data(), block->size());
  return true;
}

// Copied with memcpy because a field can lie at any offset, not only one aligned for T.
template <class T>
bool read_value(BinaryReader& r, T& out) {
  const auto block = r.bytes(sizeof(T));
  if (!block) return false;
  std::memcpy(&out, block->data(), sizeof(T));
  return true;
}

bool read_name(BinaryReader& r, std::string& out) {
  const auto n = r.u16();
  if (!n) return false;
  const auto bytes = r.bytes(*n);
  if (!bytes) return false;
  out = utf8_lossy({reinterpret_cast<const char*>(bytes->data()), bytes->size()});
  return true;
}

// Any negative value counts as none, not just -1.
std::optional<uint32_t> from_index(int32_t v) {
  if (v < 0) return std::nullopt;
  return static_cast<uint32_t>(v);
}

// The texture table's counts and entry sizes, before CacheTextureTable reads it.
Status check_textures(BinaryReader r) {
  // `r` is a copy, so this walk leaves the caller's reader at the start of the table, where
  // CacheTextureTable::read then begins.
  const auto n = counted(r, "textures", L::textures, 4);
  if (!n) return fail(n.error());
  for (uint32_t i = 0; i < *n; ++i) {
    const auto len = r.u32();
    if (!len) return short_read();
    if (*len > L::texture_bytes) return fail("Texture blob too large");
    if (!r.bytes(*len)) return short_read();
  }
  return {};
}

// The smallest size per key is one time plus N floats: 16 bytes for translation and scale, 20 for
// rotation.
template <size_t N>
Status read_track(BinaryReader& r, KeyTrack<N>& t) {
  const auto n = counted(r, "keys", L::keys, 4 + 4 * N);
  if (!n) return fail(n.error());
  if (!read_block(r, t.times, *n) || !read_block(r, t.values, *n)) return short_read();
  return {};
}

// Makes every reference of a read rig safe to follow (see the header).
void check_references(AnimatedRig& rig) {
  const size_t joints = rig.joints.size();
  for (RigJoint& j : rig.joints)
    if (j.parent && *j.parent >= joints) j.parent.reset();
  for (SkinnedMesh& m : rig.meshes) {
    // A mesh whose skin is out of range or has no joints becomes rigid. This has to come before
    // `last` is computed, since size() - 1 would wrap round on an empty joint list.
    if (m.skin && (*m.skin >= rig.skins.size() || rig.skins[*m.skin].joints.empty())) m.skin.reset();
    const size_t last = m.skin ? rig.skins[*m.skin].joints.size() - 1 : 0;
    // With a skin of 40 joints a vertex joint of 57 becomes 39; without a skin, all vertex joints
    // become 0.
    const auto clamp = static_cast<uint16_t>(std::min<size_t>(last, UINT16_MAX));
    for (SkinnedVertex& v : m.vertices)
      for (uint16_t& k : v.joints) k = std::min(k, clamp);
    drop_invalid_triangles(m.indices, m.vertices.size());
  }
  for (auto& slot : rig.joint_slots)
    if (slot && *slot >= joints) slot.reset();
  std::erase_if(rig.rider_joints, [&](uint32_t j) { return j >= joints; });
  for (auto& slot : rig.motion_slots)
    if (slot && *slot >= rig.clips.size()) slot.reset();
  for (RigClip& c : rig.clips) std::erase_if(c.channels, [&](const RigChannel& ch) { return ch.joint >= joints; });
}

// Reads the fields in write_body's order and stops at the first error. References are checked
// last, because a joint's parent may come later in the list and the slots and channels need the
// final joint and clip counts.
Result<AnimatedRig> decode(std::span<const std::byte> bytes) {
  BinaryReader r(bytes);
  const auto magic = r.bytes(8);
  if (!magic) return short_read();
  if (std::memcmp(magic->data(), kRigCacheMagic.data(), 8) != 0) return fail("Invalid VTRG0003 header");
  AnimatedRig rig;
  if (!read_value(r, rig.hero_id) || !read_value(r, rig.reserved)) return short_read();

  if (auto st = check_textures(r); !st) return fail(std::move(st.error()));
  auto textures = CacheTextureTable::read(r);
  if (!textures) return fail(std::move(textures.error()));

  const auto joint_count = counted(r, "joints", L::joints, kJointBytes);
  if (!joint_count) return fail(joint_count.error());
  rig.joints.resize(*joint_count);
  for (RigJoint& j : rig.joints) {
    int32_t parent = -1;
    if (!read_name(r, j.name) || !read_value(r, parent) || !read_value(r, j.translation) ||
        !read_value(r, j.rotation) || !read_value(r, j.scale))
      return short_read();
    j.parent = from_index(parent);
    j.rotation = normalize_rotation(j.rotation);
  }

  const auto skin_count = counted(r, "skins", L::skins, 4);
  if (!skin_count) return fail(skin_count.error());
  rig.skins.resize(*skin_count);
  for (RigSkin& s : rig.skins) {
    // 68 bytes per entry: a 4-byte joint index and a 64-byte matrix.
    const auto n = counted(r, "skin joints", L::skin_joints, 68);
    if (!n) return fail(n.error());
    if (!read_block(r, s.joints, *n) || !read_block(r, s.inverse_binds, *n)) return short_read();
  }

  const auto mesh_count = counted(r, "meshes", L::meshes, kMeshBytes);
  if (!mesh_count) return fail(mesh_count.error());
  rig.meshes.resize(*mesh_count);
  for (SkinnedMesh& m : rig.meshes) {
    int32_t skin = -1, texture = -1;
    uint8_t double_sided = 0;
    if (!read_value(r, m.node) || !read_value(r, skin) || !read_value(r, m.base_color) || !read_value(r, m.metallic) ||
        !read_value(r, m.roughness) || !read_value(r, m.alpha_mode) || !read_value(r, m.alpha_cutoff) ||
        !read_value(r, double_sided) || !read_value(r, texture))
      return short_read();
    m.skin = from_index(skin);
    m.double_sided = double_sided != 0;
    m.texture = textures->texture(texture);
    const auto v = counted(r, "vertices", L::vertices, kVertexBytes, "Skinned vertex count too large");
    if (!v) return fail(v.error());
    if (!read_block(r, m.vertices, *v)) return short_read();
    const auto i = counted(r, "indices", L::indices, 4, "Skinned index count too large");
    if (!i) return fail(i.error());
    if (!read_block(r, m.indices, *i)) return short_read();
  }

  for (auto& slot : rig.joint_slots) {
    int32_t v = -1;
    if (!read_value(r, v)) return short_read();
    slot = from_index(v);
  }
  const auto riders = counted(r, "rider joints", L::rider_joints, 4);
  if (!riders) return fail(riders.error());
  if (!read_block(r, rig.rider_joints, *riders)) return short_read();
  for (auto& slot : rig.motion_slots) {
    int16_t v = -1;
    if (!read_value(r, v)) return short_read();
    // Only -1 means none here, unlike from_index. An index above 32767 was stored as a negative
    // int16 and the cast restores it: 40000 is written as -25536 and read as 40000.
    if (v != -1) slot = static_cast<uint16_t>(v);
  }

  const auto clip_count = counted(r, "clips", L::clips, kClipBytes);
  if (!clip_count) return fail(clip_count.error());
  rig.clips.resize(*clip_count);
  for (RigClip& c : rig.clips) {
    uint8_t aim = 0;
    if (!read_name(r, c.name) || !read_value(r, c.duration) || !read_value(r, aim)) return short_read();
    c.is_aim = aim != 0;
    const auto channels = counted(r, "channels", L::channels, kChannelBytes);
    if (!channels) return fail(channels.error());
    c.channels.resize(*channels);
    for (RigChannel& ch : c.channels) {
      if (!read_value(r, ch.joint)) return short_read();
      if (auto st = read_track(r, ch.translation); !st) return fail(std::move(st.error()));
      if (auto st = read_track(r, ch.rotation); !st) return fail(std::move(st.error()));
      if (auto st = read_track(r, ch.scale); !st) return fail(std::move(st.error()));
    }
  }
  check_references(rig);
  return rig;
}

}  // namespace

// The checks come before any file is touched, so a rig over a limit leaves an existing cache as it
// was.
Status write_rig_cache(const fs::path& path, const AnimatedRig& rig) {
  if (const auto field = over_limit(rig)) return fail(fmt::format("Rig exceeds cache limits: {}", *field));
  CacheTextureWriter textures;
  std::vector<int32_t> texture_of;
  texture_of.reserve(rig.meshes.size());
  // Yields the table index write_body stores for each mesh. The flag is true for any alpha mode
  // but opaque. The table's size and largest blob are final only after this loop, hence the two
  // checks below it.
  for (const SkinnedMesh& m : rig.meshes) texture_of.push_back(textures.index_of(m.texture, m.alpha_mode != kAlphaOpaque));
  if (textures.size() > L::textures) return fail("Rig exceeds cache limits: textures");
  if (textures.largest_blob() > L::texture_bytes) return fail("Rig exceeds cache limits: texture bytes");

  auto done = write_checked_file_atomic(path, [&](BufferedSink& sink) { write_body(sink, rig, textures, texture_of); });
  if (done) return {};
  const std::string& why = done.error().message;
  switch (done.error().step) {
    case AtomicWriteStep::CreateDir:
      return fail(fmt::format("Failed creating rig cache dir: {}", why));
    case AtomicWriteStep::CreateTemp:
      return fail(fmt::format("Failed creating rig cache tmp: {}", why));
    case AtomicWriteStep::Write:
      // Passed on without a prefix, unlike the other steps.
      return fail(why);
    case AtomicWriteStep::Rename:
      break;
  }
  return fail(rig_finalize_error(why));
}

// Takes the bare body, starting at the magic; the checksum is handled in read_rig_cache.
Result<AnimatedRig> decode_rig_cache(std::span<const std::byte> bytes) { return decode(bytes); }

// The checksum is verified before decoding, so a damaged file is reported as such, with its path.
// Errors from decode itself carry no path.
Result<AnimatedRig> read_rig_cache(const fs::path& path) {
  auto bytes = read_file_bytes(path, kMaxRigCacheBytes);
  if (!bytes) return fail(fmt::format("Failed opening rig cache {}: {}", utf8_lossy(path.native()), bytes.error()));
  auto body = checked_cache_body(*bytes);
  if (!body) return fail(fmt::format("Damaged rig cache {}: {}", utf8_lossy(path.native()), body.error()));
  return decode(*body);
}

// A failed build is returned and nothing is written. A failed cache write is ignored, since the
// rig is already in memory and the caller can use it. The returned rig is the built one, not one
// read back, so names cut for the file are still whole in it.
Result<AnimatedRig> bake_hero_rig(const fs::path& glb_path, std::string_view, const fs::path& rig_path,
                                  uint32_t hero_id) {
  auto rig = build_animated_rig(glb_path, hero_id);
  if (!rig) return rig;
  (void)write_rig_cache(rig_path, *rig);
  return rig;
}

}  // namespace vv
