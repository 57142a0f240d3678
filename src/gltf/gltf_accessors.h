#pragma once
// Accessors as plain arrays. Each reader returns exactly `count` items, element i read
// little-endian at i x stride of gltf_accessor_bytes (whose errors pass through unchanged); the
// accessor's `normalized` flag is not consulted, sparse data is not read.
//
// | reader                 | read                                                   | otherwise                          |
// | read_vec3_accessor     | FLOAT: the first three floats of each element          | (0, 0, 0), nothing read            |
// | read_texcoord_accessor | FLOAT; UNSIGNED_BYTE / 255; UNSIGNED_SHORT / 65535      | (0, 0) after the read              |
// | read_color_accessor    | VEC3 or VEC4: FLOAT; u8 / 255; u16 / 65535; VEC3 alpha 1 | other types (1, 1, 1, 1), nothing read; other component types (1, 1, 1, 1) after the read |
// | read_index_accessor    | u8, u16, u32 widened to u32                             | "Unsupported index accessor data type" after the read |
// | read_joints_accessor   | VEC4: u8, u16, u32 (clamped to 65535) as 4 x u16       | other types (0, 0, 0, 0), nothing read; other component types (0, 0, 0, 0) after the read |
// | read_weights_accessor  | VEC4: FLOAT; u8 / 255; u16 / 65535                      | other types (1, 0, 0, 0), nothing read; other component types (1, 0, 0, 0) after the read |
// | read_float_accessor    | every component: FLOAT; normalized integers by glTF's rules | UNSIGNED_INT: "Unsupported float accessor data type" |
//
// "Nothing read" still checks the accessor's range against its file or BIN chunk, so that a
// count no file backs is never allocated. Every array, raw or decoded, is taken from the files'
// budget (gltf_budget.h) before it is allocated; a refusal passes through like a read error.
#include <cstddef>
#include <array>
#include <cstdint>
#include <vector>

#include "src/core/mat4.h"
#include "src/core/result.h"
#include "src/gltf/gltf_buffers.h"

namespace vv::gltf {

Result<std::vector<Vec3f>> read_vec3_accessor(const GltfDocument& doc, GltfBufferFiles& files, size_t accessor);
Result<std::vector<Vec2f>> read_texcoord_accessor(const GltfDocument& doc, GltfBufferFiles& files, size_t accessor);
Result<std::vector<Vec4f>> read_color_accessor(const GltfDocument& doc, GltfBufferFiles& files, size_t accessor);
Result<std::vector<uint32_t>> read_index_accessor(const GltfDocument& doc, GltfBufferFiles& files, size_t accessor);
Result<std::vector<std::array<uint16_t, 4>>> read_joints_accessor(const GltfDocument& doc, GltfBufferFiles& files,
                                                                   size_t accessor,
                                                                   const AccessorReadTexts& texts = kBufferReadTexts);
Result<std::vector<Vec4f>> read_weights_accessor(const GltfDocument& doc, GltfBufferFiles& files, size_t accessor,
                                                 const AccessorReadTexts& texts = kBufferReadTexts);

// count x components floats, element by element, for animation keys, rotations and matrices:
// FLOAT as stored; BYTE max(c / 127, -1), UNSIGNED_BYTE c / 255, SHORT max(c / 32767, -1),
// UNSIGNED_SHORT c / 65535 (glTF's normalized integers).
Result<std::vector<float>> read_float_accessor(const GltfDocument& doc, GltfBufferFiles& files, size_t accessor);

// Little-endian loads from accessor bytes (the caller keeps p inside them).
float load_f32(const uint8_t* p);
uint16_t load_u16(const uint8_t* p);
uint32_t load_u32(const uint8_t* p);

}  // namespace vv::gltf
