/*
 * Turns accessors into plain typed arrays. A decoding reader has gltf_accessor_bytes check the
 * range and copy the raw bytes, then charges the decoded array to the same budget, and only then
 * allocates it and converts element by element. Both copies count: 300 packed u16 indices cost 600
 * bytes raw and 1200 decoded. Where the type rules out decoding, some readers check the range
 * alone and return a filled array. Readers with a default value fill the array with it first, so
 * components that an element lacks keep it.
 */
#include "src/gltf/gltf_accessors.h"

#include <algorithm>
#include <cstring>

namespace vv::gltf {

// Goes through load_u32 and memcpy, so neither the host's byte order nor the alignment of p
// matters.
float load_f32(const uint8_t* p) {
  const uint32_t u = load_u32(p);
  float f;
  std::memcpy(&f, &u, sizeof f);
  return f;
}

uint16_t load_u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Each byte is widened before its shift; a plain uint8_t becomes int, and shifting a high p[3] by
// 24 would overflow it.
uint32_t load_u32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

namespace {

// A bad index throws std::out_of_range here instead of coming back as a failed Result.
const tinygltf::Accessor& accessor_of(const GltfDocument& doc, size_t i) { return doc.model.accessors.at(i); }

// The decoded array of `values` elements of T, taken from the budget before it is allocated.
template <class T>
Status take_decoded(GltfBufferFiles& files, uint64_t values) {
  return files.budget.take_bytes(values * sizeof(T));
}

// Component k of element i as a float scaled the way the colour and texture-coordinate readers
// want it; only called for FLOAT, UNSIGNED_BYTE and UNSIGNED_SHORT.
float unit_component(const GltfAccessorBytes& b, int component_type, size_t i, size_t k) {
  // With stride 20, component 1 of element 3 in a u16 accessor lies at byte 3 x 20 + 2 = 62; a
  // stored 65535 there becomes 1.0.
  const uint8_t* p = b.bytes.data() + i * b.stride;
  switch (component_type) {
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return p[k] / 255.0f;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return load_u16(p + 2 * k) / 65535.0f;
    default: return load_f32(p + 4 * k);
  }
}

// Guards unit_component, whose default branch loads four bytes as a float and would misread any
// other component type.
bool is_unit_type(int component_type) {
  return component_type == TINYGLTF_COMPONENT_TYPE_FLOAT || component_type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE ||
         component_type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT;
}

}  // namespace

Result<std::vector<Vec3f>> read_vec3_accessor(const GltfDocument& doc, GltfBufferFiles& files, size_t accessor) {
  const auto& a = accessor_of(doc, accessor);
  if (a.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT) {
    // The range check must come before the array is sized, because the count is the file's own
    // claim and no bytes are read here to back it.
    if (auto ok = check_gltf_accessor_range(doc, files, accessor); !ok) return fail(ok.error());
    if (auto ok = take_decoded<Vec3f>(files, a.count); !ok) return fail(ok.error());
    return std::vector<Vec3f>(a.count, Vec3f{0, 0, 0});
  }
  auto b = gltf_accessor_bytes(doc, files, accessor);
  if (!b) return fail(b.error());
  if (auto ok = take_decoded<Vec3f>(files, a.count); !ok) return fail(ok.error());
  const size_t n = gltf_component_count(a.type);
  std::vector<Vec3f> out(a.count, Vec3f{0, 0, 0});
  for (size_t i = 0; i < a.count; ++i) {
    const uint8_t* p = b->bytes.data() + i * b->stride;
    // Stopping at n keeps the loads inside the element: a VEC2 leaves z at 0, and a VEC4 loses its
    // fourth float. Without it, a VEC2 at the end of the bytes would be read past.
    for (size_t k = 0; k < 3 && k < n; ++k) out[i][k] = load_f32(p + 4 * k);
  }
  return out;
}

Result<std::vector<Vec2f>> read_texcoord_accessor(const GltfDocument& doc, GltfBufferFiles& files, size_t accessor) {
  const auto& a = accessor_of(doc, accessor);
  auto b = gltf_accessor_bytes(doc, files, accessor);
  if (!b) return fail(b.error());
  if (auto ok = take_decoded<Vec2f>(files, a.count); !ok) return fail(ok.error());
  std::vector<Vec2f> out(a.count, Vec2f{0, 0});
  // Tested after the read, so a missing or short buffer is still reported, and both arrays are
  // charged, even when the result is just the default.
  if (!is_unit_type(a.componentType)) return out;
  const size_t n = gltf_component_count(a.type);
  for (size_t i = 0; i < a.count; ++i)
    for (size_t k = 0; k < 2 && k < n; ++k) out[i][k] = unit_component(*b, a.componentType, i, k);
  return out;
}

Result<std::vector<Vec4f>> read_color_accessor(const GltfDocument& doc, GltfBufferFiles& files, size_t accessor) {
  const auto& a = accessor_of(doc, accessor);
  if (a.type != TINYGLTF_TYPE_VEC3 && a.type != TINYGLTF_TYPE_VEC4) {
    if (auto ok = check_gltf_accessor_range(doc, files, accessor); !ok) return fail(ok.error());
    if (auto ok = take_decoded<Vec4f>(files, a.count); !ok) return fail(ok.error());
    return std::vector<Vec4f>(a.count, Vec4f{1, 1, 1, 1});
  }
  auto b = gltf_accessor_bytes(doc, files, accessor);
  if (!b) return fail(b.error());
  if (auto ok = take_decoded<Vec4f>(files, a.count); !ok) return fail(ok.error());
  std::vector<Vec4f> out(a.count, Vec4f{1, 1, 1, 1});
  if (!is_unit_type(a.componentType)) return out;
  // For VEC3 the loop stops before index 3, so alpha keeps the 1 from the fill.
  const size_t n = a.type == TINYGLTF_TYPE_VEC4 ? 4 : 3;
  for (size_t i = 0; i < a.count; ++i)
    for (size_t k = 0; k < n; ++k) out[i][k] = unit_component(*b, a.componentType, i, k);
  return out;
}

Result<std::vector<uint32_t>> read_index_accessor(const GltfDocument& doc, GltfBufferFiles& files, size_t accessor) {
  // The element type is not checked: the first component of each element is taken as the index.
  const auto& a = accessor_of(doc, accessor);
  auto b = gltf_accessor_bytes(doc, files, accessor);
  if (!b) return fail(b.error());
  if (auto ok = take_decoded<uint32_t>(files, a.count); !ok) return fail(ok.error());
  std::vector<uint32_t> out(a.count);
  for (size_t i = 0; i < a.count; ++i) {
    const uint8_t* p = b->bytes.data() + i * b->stride;
    switch (a.componentType) {
      case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: out[i] = p[0]; break;
      case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: out[i] = load_u16(p); break;
      case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: out[i] = load_u32(p); break;
      // Reached only inside the loop, so an accessor with count 0 returns an empty array whatever
      // its component type.
      default: return fail("Unsupported index accessor data type");
    }
  }
  return out;
}

Result<std::vector<std::array<uint16_t, 4>>> read_joints_accessor(const GltfDocument& doc, GltfBufferFiles& files,
                                                                   size_t accessor, const AccessorReadTexts& texts) {
  const auto& a = accessor_of(doc, accessor);
  using Joints = std::array<uint16_t, 4>;
  // Tests the type before any read; past this point each element has four components, so the inner
  // loop needs no bound from the accessor.
  if (a.type != TINYGLTF_TYPE_VEC4) {
    if (auto ok = check_gltf_accessor_range(doc, files, accessor, texts); !ok) return fail(ok.error());
    if (auto ok = take_decoded<Joints>(files, a.count); !ok) return fail(ok.error());
    return std::vector<Joints>(a.count, Joints{0, 0, 0, 0});
  }
  auto b = gltf_accessor_bytes(doc, files, accessor, texts);
  if (!b) return fail(b.error());
  if (auto ok = take_decoded<Joints>(files, a.count); !ok) return fail(ok.error());
  std::vector<Joints> out(a.count, Joints{0, 0, 0, 0});
  for (size_t i = 0; i < a.count; ++i) {
    const uint8_t* p = b->bytes.data() + i * b->stride;
    for (size_t k = 0; k < 4; ++k) {
      switch (a.componentType) {
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: out[i][k] = p[k]; break;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: out[i][k] = load_u16(p + 2 * k); break;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
          // Clamped before narrowing: 65536 becomes 65535, where a bare cast would wrap it to 0
          // and name the first joint.
          out[i][k] = static_cast<uint16_t>(std::min<uint32_t>(load_u32(p + 4 * k), 65535));
          break;
        default: break;
      }
    }
  }
  return out;
}

Result<std::vector<Vec4f>> read_weights_accessor(const GltfDocument& doc, GltfBufferFiles& files, size_t accessor,
                                                 const AccessorReadTexts& texts) {
  const auto& a = accessor_of(doc, accessor);
  if (a.type != TINYGLTF_TYPE_VEC4) {
    if (auto ok = check_gltf_accessor_range(doc, files, accessor, texts); !ok) return fail(ok.error());
    if (auto ok = take_decoded<Vec4f>(files, a.count); !ok) return fail(ok.error());
    // The fallback puts the full weight on the first slot, so the four weights still sum to 1.
    return std::vector<Vec4f>(a.count, Vec4f{1, 0, 0, 0});
  }
  auto b = gltf_accessor_bytes(doc, files, accessor, texts);
  if (!b) return fail(b.error());
  if (auto ok = take_decoded<Vec4f>(files, a.count); !ok) return fail(ok.error());
  std::vector<Vec4f> out(a.count, Vec4f{1, 0, 0, 0});
  if (!is_unit_type(a.componentType)) return out;
  // Weights come out as stored or scaled; they are not renormalised to sum to 1.
  for (size_t i = 0; i < a.count; ++i)
    for (size_t k = 0; k < 4; ++k) out[i][k] = unit_component(*b, a.componentType, i, k);
  return out;
}

Result<std::vector<float>> read_float_accessor(const GltfDocument& doc, GltfBufferFiles& files, size_t accessor) {
  const auto& a = accessor_of(doc, accessor);
  // Refused up front, before any bytes are read or charged. It also keeps this type out of the
  // default branch below, which would take its bits for a float.
  if (a.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT) return fail("Unsupported float accessor data type");
  auto b = gltf_accessor_bytes(doc, files, accessor);
  if (!b) return fail(b.error());
  const size_t n = gltf_component_count(a.type);
  // Widened to 64 bits before multiplying, and charged per component: 10 MAT4 elements are 160
  // floats, or 640 bytes.
  if (auto ok = take_decoded<float>(files, uint64_t{a.count} * n); !ok) return fail(ok.error());
  std::vector<float> out(a.count * n);
  for (size_t i = 0; i < a.count; ++i) {
    const uint8_t* p = b->bytes.data() + i * b->stride;
    // Output is packed even where the source is strided: element i starts at i x n here, but at i
    // x stride in the bytes.
    float* o = out.data() + i * n;
    for (size_t k = 0; k < n; ++k) {
      switch (a.componentType) {
        // The signed range has one value more below zero: -128 / 127 is about -1.008, so it is
        // clamped to -1.
        case TINYGLTF_COMPONENT_TYPE_BYTE: o[k] = std::max(static_cast<int8_t>(p[k]) / 127.0f, -1.0f); break;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: o[k] = p[k] / 255.0f; break;
        case TINYGLTF_COMPONENT_TYPE_SHORT:
          // The cast to int16_t restores the sign that load_u16 drops: 0x8000 is read as 32768,
          // becomes -32768 and is clamped to -1.
          o[k] = std::max(static_cast<int16_t>(load_u16(p + 2 * k)) / 32767.0f, -1.0f);
          break;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: o[k] = load_u16(p + 2 * k) / 65535.0f; break;
        default: o[k] = load_f32(p + 4 * k); break;
      }
    }
  }
  return out;
}

}  // namespace vv::gltf
