#pragma once
// Decoded entity field values (a compact tagged union) and reading them from the bit stream.

// Sections:
//   Field values
//   Checked decoding
//   The unchecked fast path

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>

#include "demo/entity/field_decoder.h"
#include "demo/errors/demo_error.h"
#include "demo/io/bitreader.h"
#include "demo/io/packet_messages.h"

namespace vv::demo {

// ---- Field values ----

enum class FieldValueKind : uint8_t { Bool, I32, I64, U32, U64, F32, Bytes, Vec2, Vec3, Vec4, FloatList, QAngle };

// 24 bytes. `Bytes` and `FloatList` own a heap block; copies copy it.
class FieldValue {
 public:
  FieldValue() : head_(0) { u64_ = 0; }
  ~FieldValue() { release(); }
  FieldValue(const FieldValue& o) : head_(o.head_) { copy_payload(o); }
  FieldValue(FieldValue&& o) noexcept : head_(o.head_) {
    std::memcpy(&raw_, &o.raw_, sizeof raw_);
    o.head_ = 0;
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
      head_ = o.head_;
      std::memcpy(&raw_, &o.raw_, sizeof raw_);
      o.head_ = 0;
    }
    return *this;
  }

  static FieldValue of_bool(bool b) { FieldValue v; v.head_ = head_of(FieldValueKind::Bool); v.u64_ = b; return v; }
  static FieldValue of_i32(int32_t x) { FieldValue v; v.head_ = head_of(FieldValueKind::I32); v.i64_ = x; return v; }
  static FieldValue of_i64(int64_t x) { FieldValue v; v.head_ = head_of(FieldValueKind::I64); v.i64_ = x; return v; }
  static FieldValue of_u32(uint32_t x) { FieldValue v; v.head_ = head_of(FieldValueKind::U32); v.u64_ = x; return v; }
  static FieldValue of_u64(uint64_t x) { FieldValue v; v.head_ = head_of(FieldValueKind::U64); v.u64_ = x; return v; }
  static FieldValue of_f32(float x) { FieldValue v; v.head_ = head_of(FieldValueKind::F32); v.raw_.f[0] = x; return v; }
  static FieldValue of_floats(FieldValueKind k, float a, float b, float c = 0.0f, float d = 0.0f) {
    FieldValue v;
    v.head_ = head_of(k);
    v.raw_.f[0] = a; v.raw_.f[1] = b; v.raw_.f[2] = c; v.raw_.f[3] = d;
    return v;
  }
  static FieldValue of_bytes(std::span<const uint8_t> b);

  // In-place forms of the factories above, for decoders that write into a stored value.
  // Each writes the head and the payload in whole words.
  [[gnu::always_inline]] void set_integer(FieldValueKind k, uint64_t bits) {
    release();
    head_ = head_of(k);
    raw_.w[0] = bits;
    raw_.w[1] = 0;
  }
  [[gnu::always_inline]] void set_f32(float a) { set_integer(FieldValueKind::F32, std::bit_cast<uint32_t>(a)); }
  [[gnu::always_inline]] void set_floats(FieldValueKind k, float a, float b = 0.0f, float c = 0.0f, float d = 0.0f) {
    release();
    head_ = head_of(k);
    raw_.f[0] = a; raw_.f[1] = b; raw_.f[2] = c; raw_.f[3] = d;
  }
  static FieldValue of_float_list(std::span<const float> f);

  FieldValueKind kind() const { return static_cast<FieldValueKind>(static_cast<uint8_t>(head_)); }
  bool as_bool() const { return u64_ != 0; }
  int32_t as_i32() const { return static_cast<int32_t>(i64_); }
  int64_t as_i64() const { return i64_; }
  uint32_t as_u32() const { return static_cast<uint32_t>(u64_); }
  uint64_t as_u64() const { return u64_; }
  float as_f32() const { return raw_.f[0]; }
  std::array<float, 4> floats() const { return {raw_.f[0], raw_.f[1], raw_.f[2], raw_.f[3]}; }
  std::span<const uint8_t> bytes() const {
    return kind() == FieldValueKind::Bytes ? std::span<const uint8_t>(raw_.bytes, size()) : std::span<const uint8_t>();
  }
  std::span<const float> float_list() const {
    return kind() == FieldValueKind::FloatList ? std::span<const float>(raw_.list, size()) : std::span<const float>();
  }
  [[gnu::always_inline]] bool owns_heap() const { return (head_ & kHeapBit) != 0; }

  bool operator==(const FieldValue& o) const;

 private:
  [[gnu::always_inline]] void release() {
    if (owns_heap()) [[unlikely]] release_heap();
  }
  void release_heap() {
    if (kind() == FieldValueKind::Bytes) delete[] raw_.bytes;
    if (kind() == FieldValueKind::FloatList) delete[] raw_.list;
  }
  void copy_payload(const FieldValue& o);

  // The head word: the kind in the low byte, kHeapBit for the kinds that own a heap block, the
  // block's count (bytes or floats) in the high half.
  static constexpr uint64_t kHeapBit = 0x100;
  [[gnu::always_inline]] static constexpr uint64_t head_of(FieldValueKind k, uint32_t size = 0) {
    const bool heap = k == FieldValueKind::Bytes || k == FieldValueKind::FloatList;
    return uint64_t(k) | (heap ? kHeapBit : 0) | (uint64_t(size) << 32);
  }
  uint32_t size() const { return static_cast<uint32_t>(head_ >> 32); }

  uint64_t head_;
  union Raw {
    float f[4];
    uint8_t* bytes;
    float* list;
    int64_t i;
    uint64_t w[2];
  };
  union {
    Raw raw_;
    int64_t i64_;
    uint64_t u64_;
  };
};
static_assert(sizeof(FieldValue) == 24);

// ---- Checked decoding ----

DemoExpected<FieldValue> decode_field_value(const FieldDecoder& decoder, MessageContext& context, BitReader& reader);
DemoResult skip_field_value(const FieldDecoder& decoder, MessageContext& context, BitReader& reader);

// ---- The unchecked fast path ----

namespace field_value_detail {

#define VV_ALWAYS_INLINE [[gnu::always_inline]] inline

// Every unchecked read needs 64 bits behind its start (144 for a 64-bit varint), so a value
// that reads at most `bits` is safe once bits + 64 (or + 144) remain.
VV_ALWAYS_INLINE bool room(const BitReader& r, uint64_t bits) { return r.has(bits + 64); }

VV_ALWAYS_INLINE float quantized_value(const QuantizedFloat& q, float range, BitReader& r) {
  const uint32_t u = static_cast<uint32_t>(r.take_unchecked(q.bit_count));
  const float scaled = static_cast<float>(static_cast<int64_t>(u)) * q.decode_mul;
  return q.low_value + range * scaled;
}

struct FloatAt {
  float value;
  uint64_t pos;
};

// With one of the flags that give low, high or zero a bit of their own. Out of line, and
// the reader passed by value so that the caller's copy stays in registers.
[[gnu::noinline]] inline FloatAt quantized_flagged(const QuantizedFloat& q, float range, BitReader r) {
  if (q.encode_flags & kQuantizedRoundDown)
    if (r.take_unchecked(1)) return {q.low_value, r.pos};
  if (q.encode_flags & kQuantizedRoundUp)
    if (r.take_unchecked(1)) return {q.high_value, r.pos};
  if (q.encode_flags & kQuantizedZeroExact)
    if (r.take_unchecked(1)) return {0.0f, r.pos};
  const float v = quantized_value(q, range, r);
  return {v, r.pos};
}

VV_ALWAYS_INLINE float quantized(const QuantizedFloat& q, float range, BitReader& r) {
  if (q.encode_flags & (kQuantizedRoundDown | kQuantizedRoundUp | kQuantizedZeroExact)) [[unlikely]] {
    const FloatAt f = quantized_flagged(q, range, r);
    r.pos = f.pos;
    return f.value;
  }
  return quantized_value(q, range, r);
}

// Most bits one float of this kind reads, or 0 when the kind is not a float kind the fast
// path takes.
VV_ALWAYS_INLINE uint64_t float_bits(FieldDecoderKind k, const QuantizedFloat& q) {
  using K = FieldDecoderKind;
  switch (k) {
    case K::F32Quantized: return q.bit_count <= 32 ? 3 + q.bit_count : 0;
    case K::F32NoScale: return 32;
    case K::F32SimulationTime: return 40;
    case K::F32Coord: return 22;
    case K::F32Normal: return 12;
    default: return 0;
  }
}

// `n` floats of one float kind.
VV_ALWAYS_INLINE void floats(FieldDecoderKind k, const QuantizedFloat& q, float tick_interval, BitReader& r, float* out,
                             int n) {
  using K = FieldDecoderKind;
  switch (k) {
    case K::F32Quantized: {
      const QuantizedFloat local = q;
      const float range = local.high_value - local.low_value;
      const uint32_t b = local.bit_count;
      if (!(local.encode_flags & (kQuantizedRoundDown | kQuantizedRoundUp | kQuantizedZeroExact)) &&
          b * uint32_t(n) <= 57) {
        // Every component from one window.
        const uint64_t w = r.window_unchecked();
        const uint64_t m = (uint64_t(1) << b) - 1;
        for (int i = 0; i < n; ++i) {
          const uint32_t u = static_cast<uint32_t>((w >> (b * uint32_t(i))) & m);
          out[i] = local.low_value + range * (static_cast<float>(static_cast<int64_t>(u)) * local.decode_mul);
        }
        r.pos += uint64_t(b) * uint64_t(n);
        return;
      }
      for (int i = 0; i < n; ++i) out[i] = quantized(local, range, r);
      return;
    }
    case K::F32NoScale:
      for (int i = 0; i < n; ++i) out[i] = std::bit_cast<float>(static_cast<uint32_t>(r.take_unchecked(32)));
      return;
    case K::F32SimulationTime:
      for (int i = 0; i < n; ++i) out[i] = static_cast<float>(r.varint_u32_unchecked()) * tick_interval;
      return;
    case K::F32Coord:
      for (int i = 0; i < n; ++i) out[i] = r.bit_coord_unchecked();
      return;
    default:
      for (int i = 0; i < n; ++i) out[i] = r.bit_normal_unchecked();
      return;
  }
}

template <bool Checked>
VV_ALWAYS_INLINE bool fits(const BitReader& r, uint64_t bits) { return !Checked || room(r, bits); }

}  // namespace field_value_detail

// The bits decode_field_value_fast checks room for (at most what it reads), or 0 for a kind it
// leaves to the checked decoder.
inline uint64_t fast_value_bits(const FieldDecoder& d) {
  using K = FieldDecoderKind;
  using namespace field_value_detail;
  switch (d.kind) {
    case K::F32Quantized: return d.quantized.bit_count <= 32 ? 3 + d.quantized.bit_count : 0;
    case K::Vector2: return 2 * float_bits(d.inner_kind, d.quantized);
    case K::Vector3: return 3 * float_bits(d.inner_kind, d.quantized);
    case K::Vector4: return 4 * float_bits(d.inner_kind, d.quantized);
    case K::I64:
    case K::U64:
    case K::Default: return 80;
    case K::Bool: return 1;
    case K::I64Fixed8:
    case K::U64Fixed8: return 8;
    case K::U64Fixed64: return 64;
    case K::Ammo: return 40;
    case K::F32NoScale:
    case K::F32SimulationTime:
    case K::F32Coord:
    case K::F32Normal: return float_bits(d.kind, d.quantized);
    case K::Vector3Normal: return 27;
    case K::QAnglePrecise:
    case K::QAnglePreciseRaw: return 63;
    case K::QAnglePitchYaw: return d.count == 0 || d.count > 32 ? 0 : 2 * d.count;
    case K::QAngleBitCount: return d.count == 0 || d.count > 32 ? 0 : 3 * d.count;
    case K::QAngleCoord: return 69;
    default: return 0;
  }
}

// decode_field_value for the kinds that own no heap storage, with one bit check per value
// and unchecked reads after it: such a value then cannot run out, so it cannot fail. It
// stores the value into `slot()` (a FieldValue&, asked for only once the value is decoded)
// and returns true; it returns false, with nothing read and `slot` not called, for the other
// kinds and when too few bits remain, and the caller then takes decode_field_value. Values and
// bits read are those of decode_field_value.
// With `Checked` false the bit checks are left out: the caller has checked room for
// fast_value_bits(d) (summed over the values it reads in a row).
template <bool Checked = true, class Slot>
VV_ALWAYS_INLINE bool decode_field_value_fast(const FieldDecoder& d, const MessageContext& ctx, BitReader& r,
                                              Slot&& slot) {
  using K = FieldDecoderKind;
  using V = FieldValueKind;
  using namespace field_value_detail;
  // Raw 32-bit floats, the most common kind in a tick, before the jump table.
  if (d.kind == K::F32NoScale) {
    if (!fits<Checked>(r, 32)) return false;
    slot().set_integer(V::F32, r.take_unchecked(32));
    return true;
  }
  switch (d.kind) {
    case K::F32Quantized: {
      if (d.quantized.bit_count > 32 || !fits<Checked>(r, 3 + d.quantized.bit_count)) return false;
      const float range = d.quantized.high_value - d.quantized.low_value;
      const float v = quantized(d.quantized, range, r);
      slot().set_f32(v);
      return true;
    }
    case K::Vector2:
    case K::Vector3:
    case K::Vector4: {
      const int n = d.kind == K::Vector2 ? 2 : d.kind == K::Vector3 ? 3 : 4;
      const uint64_t each = float_bits(d.inner_kind, d.quantized);
      if (each == 0 || !fits<Checked>(r, each * uint64_t(n))) return false;
      float c[4] = {0, 0, 0, 0};
      floats(d.inner_kind, d.quantized, ctx.tick_interval, r, c, n);
      slot().set_floats(n == 2 ? V::Vec2 : n == 3 ? V::Vec3 : V::Vec4, c[0], c[1], c[2], c[3]);
      return true;
    }
    case K::I64: {
      if (!fits<Checked>(r, 80)) return false;
      const uint64_t v = r.varint_u64_unchecked();
      slot().set_integer(V::I64, (v >> 1) ^ (0 - (v & 1)));
      return true;
    }
    case K::U64:
    case K::Default: {
      if (!fits<Checked>(r, 80)) return false;
      const uint64_t v = r.varint_u64_unchecked();
      slot().set_integer(V::U64, v);
      return true;
    }
    case K::Bool: {
      if (!fits<Checked>(r, 1)) return false;
      const uint64_t v = r.take_unchecked(1);
      slot().set_integer(V::Bool, v);
      return true;
    }
    case K::I64Fixed8: {
      if (!fits<Checked>(r, 8)) return false;
      const uint64_t v = static_cast<uint64_t>(int64_t(static_cast<int8_t>(r.take_unchecked(8))));
      slot().set_integer(V::I64, v);
      return true;
    }
    case K::U64Fixed8: {
      if (!fits<Checked>(r, 8)) return false;
      const uint64_t v = r.take_unchecked(8);
      slot().set_integer(V::U64, v);
      return true;
    }
    case K::U64Fixed64: {
      if (!fits<Checked>(r, 64)) return false;
      const uint64_t lo = r.take_unchecked(32);
      const uint64_t v = lo | (r.take_unchecked(32) << 32);
      slot().set_integer(V::U64, v);
      return true;
    }
    case K::Ammo: {
      if (!fits<Checked>(r, 40)) return false;
      const uint32_t v = r.varint_u32_unchecked();
      slot().set_integer(V::I32, static_cast<uint64_t>(int64_t(static_cast<int32_t>(v == 0 ? 0u : v - 1))));
      return true;
    }
    // One case per kind, so that its float decode is chosen here and not by a second switch.
#define VV_FLOAT_CASE(kind)                                  \
  case kind: {                                               \
    if (!fits<Checked>(r, float_bits(kind, d.quantized))) return false; \
    float v;                                                 \
    floats(kind, d.quantized, ctx.tick_interval, r, &v, 1);  \
    slot().set_f32(v);                                       \
    return true;                                             \
  }
    VV_FLOAT_CASE(K::F32SimulationTime)
    VV_FLOAT_CASE(K::F32Coord)
    VV_FLOAT_CASE(K::F32Normal)
#undef VV_FLOAT_CASE
    case K::Vector3Normal: {
      if (!fits<Checked>(r, 27)) return false;
      const uint32_t present = static_cast<uint32_t>(r.take_unchecked(2));
      const float x = present & 1 ? r.bit_normal_unchecked() : 0.0f;
      const float y = present & 2 ? r.bit_normal_unchecked() : 0.0f;
      const bool sign = r.take_unchecked(1) != 0;
      const float xx = x * x;
      float t = 1.0f - xx;
      const float yy = y * y;
      t = t - yy;
      float z = t > 0.0f ? std::sqrt(t) : 0.0f;
      if (sign) z = -z;
      slot().set_floats(V::Vec3, x, y, z);
      return true;
    }
    case K::QAnglePrecise:
    case K::QAnglePreciseRaw: {
      if (!fits<Checked>(r, 63)) return false;
      const uint32_t flags = static_cast<uint32_t>(r.take_unchecked(3));
      float c[3] = {0, 0, 0};
      for (int i = 0; i < 3; ++i) {
        if (!(flags >> i & 1)) continue;
        if (d.kind == K::QAnglePreciseRaw)
          c[i] = static_cast<float>(r.take_unchecked(20) * 360) * 9.5367431640625e-07f;
        else
          c[i] = r.bit_angle_unchecked(20) - 180.0f;
      }
      slot().set_floats(V::QAngle, c[0], c[1], c[2]);
      return true;
    }
    case K::QAnglePitchYaw: {
      if (d.count == 0 || d.count > 32 || !fits<Checked>(r, 2 * d.count)) return false;
      const uint32_t n = static_cast<uint32_t>(d.count);
      const float pitch = r.bit_angle_unchecked(n);
      const float yaw = r.bit_angle_unchecked(n);
      slot().set_floats(V::QAngle, pitch, yaw, 0.0f);
      return true;
    }
    case K::QAngleBitCount: {
      if (d.count == 0 || d.count > 32 || !fits<Checked>(r, 3 * d.count)) return false;
      const uint32_t n = static_cast<uint32_t>(d.count);
      const float a = r.bit_angle_unchecked(n);
      const float b = r.bit_angle_unchecked(n);
      const float c = r.bit_angle_unchecked(n);
      slot().set_floats(V::QAngle, a, b, c);
      return true;
    }
    case K::QAngleCoord: {
      if (!fits<Checked>(r, 69)) return false;
      const uint32_t present = static_cast<uint32_t>(r.take_unchecked(3));
      float c[3] = {0, 0, 0};
      for (int i = 0; i < 3; ++i)
        if (present >> i & 1) c[i] = r.bit_coord_unchecked();
      slot().set_floats(V::QAngle, c[0], c[1], c[2]);
      return true;
    }
    default: return false;
  }
}

#undef VV_ALWAYS_INLINE

}  // namespace vv::demo
