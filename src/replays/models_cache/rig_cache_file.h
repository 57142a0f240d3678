#pragma once
// The hero rig cache file (hero_{id}_rig_v3.vtrg, rig_cache_path in model_kinds.h).
// Little-endian, unpadded; counts are u32; a name is u16 L and L bytes of UTF-8.
//
//   "VTRG0003"; u32 hero_id; f32 reserved;
//   u32 T; T × {u32 L; L bytes PNG or JPEG} (cache_textures.h);
//   u32 J; J × {name; i32 parent (-1 none); f32 translation[3]; f32 rotation[4] (x y z w);
//               f32 scale[3]};
//   u32 S; S × {u32 n; n × u32 joint; n × 16 f32 inverse bind (column-major)};
//   u32 M; M × {u32 node; i32 skin (-1 none); f32 base_color[4]; f32 metallic; f32 roughness;
//               u8 alpha_mode; f32 alpha_cutoff; u8 double_sided; i32 texture (-1 none);
//               u32 V; V × SkinnedVertex (72 bytes); u32 I; I × u32 index};
//   22 × i32 joint slot (-1 none); u32 K; K × u32 rider joint; 35 × i16 motion slot (-1 none);
//   u32 C; C × {name; f32 duration; u8 is_aim; u32 channel count;
//               channels × {u32 joint; translation, rotation and scale tracks, each
//                           u32 n; n × f32 time; n × 3 (4 for rotation) f32 value}}.
//
// A skin stores min(joints, inverse binds) entries, a track min(times, values) keys; a name
// over 65,535 bytes is cut at a code-point boundary to fit. The limits below are the format's:
// the writer refuses a rig over one of them and the reader fails on a count over one.
//
// The file ends in the CRC-32 of the bytes before it (cache_checksum.h); decode_rig_cache works
// on the bytes before it. The reader takes the whole file into memory and checks the CRC-32,
// then each count against its limit and against the bytes left, before reserving anything. It
// fails with "Failed opening rig cache {path}: {system text}", "Damaged rig cache {path}: cache
// file checksum mismatch" (cut short, changed or empty), "Invalid VTRG0003 header", "failed to fill whole buffer" (the file
// ends inside a record), "Texture blob too large", "Skinned vertex count too large", "Skinned
// index count too large", "Rig cache count exceeds limit: {field} {count} > {limit}", or
// "images decode to more than 256 MiB" (the texture table's budget, cache_textures.h).
// Bytes after the last clip are ignored. Joint rotations are renormalised (identity at a
// squared length of 1e-8 or less); clip keys are taken as stored. References are then made
// safe to follow: a parent, mesh skin, joint slot or rider joint out of range becomes none (a
// rider joint is dropped), a skin without joints leaves its meshes rigid, a channel of a joint
// out of range is dropped, a motion slot not below the clip count becomes none, vertex joints
// are clamped to the mesh's skin (0 for a rigid mesh) and triangles with an index not below the
// vertex count are dropped. A texture index of -1 or out of range, or an entry that does not
// decode, gives no texture. Mesh nodes and skin joints are kept as stored.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "src/core/result.h"
#include "src/replays/models_cache/model_records.h"

namespace vv {

inline constexpr std::string_view kRigCacheMagic = "VTRG0003";

struct RigCacheLimits {
  static constexpr uint32_t textures = 2048;
  static constexpr uint32_t texture_bytes = 33554432;
  static constexpr uint32_t joints = 8192;
  static constexpr uint32_t skins = 256;
  static constexpr uint32_t skin_joints = 8192;
  static constexpr uint32_t meshes = 2048;
  static constexpr uint32_t vertices = 2000000;
  static constexpr uint32_t indices = 6000000;
  static constexpr uint32_t rider_joints = 256;
  static constexpr uint32_t clips = 512;
  static constexpr uint32_t channels = 8192;
  static constexpr uint32_t keys = 65536;
};
inline constexpr uint64_t kMaxRigCacheBytes = uint64_t{1} << 30;
inline constexpr size_t kMaxRigNameBytes = 65535;

// Texture table by (image identity, alpha_mode != 0), then the fields in order, through
// write_file_atomic (a unique temporary name beside the target, renamed over it; the target is
// never deleted first). Errors: "Rig exceeds cache limits: {field}" (nothing written), "Failed
// creating rig cache dir: {}", "Failed creating rig cache tmp: {}", the system's text of a
// failed write, "Failed finalizing rig cache: {}".
Status write_rig_cache(const std::filesystem::path& path, const AnimatedRig& rig);

Result<AnimatedRig> read_rig_cache(const std::filesystem::path& path);
// The reader over bytes in memory (the same texts, without the opening step).
Result<AnimatedRig> decode_rig_cache(std::span<const std::byte> bytes);

// build_animated_rig, then write_rig_cache (its outcome ignored: the cache is best-effort).
// `hero_name` is carried for the caller's messages and not used. The error is the build's.
Result<AnimatedRig> bake_hero_rig(const std::filesystem::path& glb_path, std::string_view hero_name,
                                  const std::filesystem::path& rig_path, uint32_t hero_id);

}  // namespace vv
