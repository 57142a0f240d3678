/*
 * Turns world prop records into a checksummed cache file and back. Writing encodes the whole list
 * in memory, then hands it to the atomic writer; reading tests the checksum first and parses only
 * the body. Both directions must keep the same field order, as the records carry no tags.
 */
#include "src/replays/map_tiles/world_props_file.h"

#include <fmt/format.h>

#include <algorithm>

#include "src/core/atomic_file.h"
#include "src/core/binary_io.h"
#include "src/core/cache_checksum.h"
#include "src/replays/map_tiles/atlas_folder.h"
#include "src/replays/map_tiles/exact_reader.h"

namespace vv {
namespace {

// One kind byte plus seven f32 fields: 1 + 7 * 4 = 29. It must change together with the fields
// below.
constexpr size_t kRecordBytes = 29;

}  // namespace

Result<std::vector<WorldProp>> parse_world_props(std::span<const std::byte> file) {
  map_files::ExactReader r(file);
  const bool magic = r.magic_is(kWorldPropsMagic);
  if (!r.ok()) return fail(r.status().error());
  if (!magic) return fail("Invalid world props magic");
  const size_t n = std::min<size_t>(r.u32(), kMaxWorldProps);
  // Tests the count against the bytes left before reserving. With 60 bytes left and n = 3, 60 / 29
  // = 2 is too few, so the oversized read puts the reader in its short-file error.
  if (r.ok() && n > r.remaining() / kRecordBytes) (void)r.bytes(n * kRecordBytes);  // ends short
  if (!r.ok()) return fail(r.status().error());
  std::vector<WorldProp> props;
  props.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    WorldProp p;
    p.kind = r.u8();
    if (p.kind > 3) return fail("Bad prop kind");
    // Braces evaluate left to right, so x, y and z come off the reader in file order.
    p.origin = {r.f32(), r.f32(), r.f32()};
    p.yaw_deg = r.f32();
    p.scale = r.f32();
    p.initial_spawn_s = r.f32();
    p.respawn_s = r.f32();
    props.push_back(p);
  }
  return props;
}

Result<std::vector<WorldProp>> read_world_props(const std::filesystem::path& path) {
  auto bytes = read_file_bytes(path, kMaxAtlasFileBytes);
  if (!bytes) return fail(std::move(bytes.error()));
  auto body = checked_cache_body(*bytes);
  if (!body) return fail(std::move(body.error()));
  return parse_world_props(*body);
}

std::vector<std::byte> encode_world_props(std::span<const WorldProp> props) {
  BinaryWriter w;
  w.magic(kWorldPropsMagic);
  w.count(props.size());
  for (const WorldProp& p : props) {
    w.u8(p.kind);
    for (float v : p.origin) w.f32(v);
    w.f32(p.yaw_deg);
    w.f32(p.scale);
    w.f32(p.initial_spawn_s);
    w.f32(p.respawn_s);
  }
  return w.take();
}

Status write_world_props(const std::filesystem::path& path, std::span<const WorldProp> props) {
  const std::vector<std::byte> bytes = encode_world_props(props);
  auto done = write_checked_file_atomic(path, std::span<const std::byte>(bytes));
  if (!done) return fail(fmt::format("Failed writing world props {}: {}", path.string(), done.error().message));
  return {};
}

}  // namespace vv
