#pragma once
// Decoded entity field values (a compact tagged union) and reading them from the bit stream.
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>

#include "demo/entity/field_decoder.h"
#include "demo/errors/demo_error.h"
#include "demo/io/bitreader.h"
#include "demo/io/packet_messages.h"

namespace vv::demo {

enum class FieldValueKind : uint8_t { Bool, I32, I64, U32, U64, F32, Bytes, Vec2, Vec3, Vec4, FloatList, QAngle };

// 24 bytes. `Bytes` and `FloatList` own a heap block; copies copy it.
class FieldValue {
 public:
  FieldValue() : kind_(FieldValueKind::Bool), size_(0) { u64_ = 0; }
  ~FieldValue() { release(); }
  FieldValue(const FieldValue& o) : kind_(o.kind_), size_(o.size_) { copy_payload(o); }
  FieldValue(FieldValue&& o) noexcept : kind_(o.kind_), size_(o.size_) {
    std::memcpy(&raw_, &o.raw_, sizeof raw_);
    o.kind_ = FieldValueKind::Bool;
    o.size_ = 0;
  }
  FieldValue& operator=(const FieldValue& o) {
    if (this != &o) {
      FieldValue t(o);
      *this = std::move(t);
    }
    return *this;
  }
  FieldValue& operator=(FieldValue&& o) noexcept {
    if (this != &o) {
      release();
      kind_ = o.kind_;
      size_ = o.size_;
      std::memcpy(&raw_, &o.raw_, sizeof raw_);
      o.kind_ = FieldValueKind::Bool;
      o.size_ = 0;
    }
    return *this;
  }

  static FieldValue of_bool(bool b) { FieldValue v; v.kind_ = FieldValueKind::Bool; v.u64_ = b; return v; }
  static FieldValue of_i32(int32_t x) { FieldValue v; v.kind_ = FieldValueKind::I32; v.i64_ = x; return v; }
  static FieldValue of_i64(int64_t x) { FieldValue v; v.kind_ = FieldValueKind::I64; v.i64_ = x; return v; }
  static FieldValue of_u32(uint32_t x) { FieldValue v; v.kind_ = FieldValueKind::U32; v.u64_ = x; return v; }
  static FieldValue of_u64(uint64_t x) { FieldValue v; v.kind_ = FieldValueKind::U64; v.u64_ = x; return v; }
  static FieldValue of_f32(float x) { FieldValue v; v.kind_ = FieldValueKind::F32; v.raw_.f[0] = x; return v; }
  static FieldValue of_floats(FieldValueKind k, float a, float b, float c = 0.0f, float d = 0.0f) {
    FieldValue v;
    v.kind_ = k;
    v.raw_.f[0] = a; v.raw_.f[1] = b; v.raw_.f[2] = c; v.raw_.f[3] = d;
    return v;
  }
  static FieldValue of_bytes(std::span<const uint8_t> b);
  static FieldValue of_float_list(std::span<const float> f);

  FieldValueKind kind() const { return kind_; }
  bool as_bool() const { return u64_ != 0; }
  int32_t as_i32() const { return static_cast<int32_t>(i64_); }
  int64_t as_i64() const { return i64_; }
  uint32_t as_u32() const { return static_cast<uint32_t>(u64_); }
  uint64_t as_u64() const { return u64_; }
  float as_f32() const { return raw_.f[0]; }
  std::array<float, 4> floats() const { return {raw_.f[0], raw_.f[1], raw_.f[2], raw_.f[3]}; }
  std::span<const uint8_t> bytes() const {
    return kind_ == FieldValueKind::Bytes ? std::span<const uint8_t>(raw_.bytes, size_) : std::span<const uint8_t>();
  }
  std::span<const float> float_list() const {
    return kind_ == FieldValueKind::FloatList ? std::span<const float>(raw_.list, size_) : std::span<const float>();
  }
  bool owns_heap() const { return kind_ == FieldValueKind::Bytes || kind_ == FieldValueKind::FloatList; }

  bool operator==(const FieldValue& o) const;

 private:
  void release() {
    if (kind_ == FieldValueKind::Bytes) delete[] raw_.bytes;
    if (kind_ == FieldValueKind::FloatList) delete[] raw_.list;
  }
  void copy_payload(const FieldValue& o);

  FieldValueKind kind_;
  uint32_t size_;
  union Raw {
    float f[4];
    uint8_t* bytes;
    float* list;
    int64_t i;
    uint64_t u;
  };
  union {
    Raw raw_;
    int64_t i64_;
    uint64_t u64_;
  };
};
static_assert(sizeof(FieldValue) == 24);

DemoExpected<FieldValue> decode_field_value(const FieldDecoder& decoder, MessageContext& context, BitReader& reader);
DemoResult skip_field_value(const FieldDecoder& decoder, MessageContext& context, BitReader& reader);

}  // namespace vv::demo
