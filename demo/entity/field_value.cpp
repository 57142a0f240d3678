/*
 * Turns the bit stream of an entity update into typed field values, or steps over a value without
 * building it. The kind in a FieldDecoder selects the wire encoding; decode_field_value reads it
 * and wraps the result in a FieldValue, calling itself through component() for vectors and float
 * lists. skip_field_value mirrors that switch and has to leave the reader at the same bit, since
 * the next field starts there, so an encoding changed in one must change in the other. Strings and
 * binary blocks pass through the shared ctx.scratch buffer before being copied into the value.
 * Byte and float-list payloads live on the heap, while the other kinds sit inline.
 */
#include "demo/entity/field_value.h"

#include <bit>
#include <cmath>

#include "demo/entity/decode_try.h"

namespace vv::demo {

// Copies b into a new array, so the caller may reuse its buffer at once, as the decoder does with
// ctx.scratch. Empty input allocates nothing and stores a null pointer; the length is kept in
// head_ as 32 bits.
FieldValue FieldValue::of_bytes(std::span<const uint8_t> b) {
  FieldValue v;
  v.head_ = head_of(FieldValueKind::Bytes, static_cast<uint32_t>(b.size()));
  v.raw_.bytes = b.empty() ? nullptr : new uint8_t[b.size()];
  if (!b.empty()) std::memcpy(v.raw_.bytes, b.data(), b.size());
  return v;
}

FieldValue FieldValue::of_float_list(std::span<const float> f) {
  FieldValue v;
  v.head_ = head_of(FieldValueKind::FloatList, static_cast<uint32_t>(f.size()));
  v.raw_.list = f.empty() ? nullptr : new float[f.size()];
  if (!f.empty()) std::memcpy(v.raw_.list, f.data(), f.size() * sizeof(float));
  return v;
}

// Gives this value its own copy of o's payload. It neither writes head_ nor frees what raw_ held
// before, so the caller has to take care of both.
void FieldValue::copy_payload(const FieldValue& o) {
  const uint32_t n = o.size();
  if (o.kind() == FieldValueKind::Bytes) {
    raw_.bytes = n ? new uint8_t[n] : nullptr;
    if (n) std::memcpy(raw_.bytes, o.raw_.bytes, n);
  } else if (o.kind() == FieldValueKind::FloatList) {
    raw_.list = n ? new float[n] : nullptr;
    if (n) std::memcpy(raw_.list, o.raw_.list, n * sizeof(float));
  } else {
    std::memcpy(&raw_, &o.raw_, sizeof raw_);
  }
}

bool FieldValue::operator==(const FieldValue& o) const {
  if (kind() != o.kind()) return false;
  switch (kind()) {
    case FieldValueKind::Bool: return as_bool() == o.as_bool();
    case FieldValueKind::I32: return as_i32() == o.as_i32();
    case FieldValueKind::I64: return i64_ == o.i64_;
    case FieldValueKind::U32: return as_u32() == o.as_u32();
    case FieldValueKind::U64: return u64_ == o.u64_;
    // Compares bit patterns rather than numbers: a NaN equals an identical NaN, while 0.0 and -0.0
    // differ.
    case FieldValueKind::F32: return std::bit_cast<uint32_t>(as_f32()) == std::bit_cast<uint32_t>(o.as_f32());
    case FieldValueKind::Bytes: {
      auto a = bytes(), b = o.bytes();
      return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
    }
    case FieldValueKind::FloatList: {
      auto a = float_list(), b = o.float_list();
      return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * 4) == 0);
    }
    // Compares the whole float array, including components the kind does not use. Two Vec2 values
    // match only if their unused slots agree too, which is why the decoder zero-fills them.
    default: return std::memcmp(raw_.f, o.raw_.f, sizeof raw_.f) == 0;
  }
}

namespace {

using K = FieldDecoderKind;

DemoExpected<float> component(const FieldDecoder& inner, MessageContext& ctx, BitReader& r) {
  VV_DEMO_READ(v, decode_field_value(inner, ctx, r));
  // An inner decoder that yields something other than F32 still consumes its bits, but contributes
  // 0.
  return v.kind() == FieldValueKind::F32 ? v.as_f32() : 0.0f;
}

// Reads one 20-bit angle. The raw form maps it to 0 up to just under 360: 524288 * 360 * 2^-20 =
// 180. The other form shifts the angle down by 180 degrees.
DemoExpected<float> qangle_precise_component(BitReader& r, bool raw) {
  if (raw) {
    VV_DEMO_READ(v, r.read_bits(20));
    return static_cast<float>(v * 360) * 9.5367431640625e-07f;  // 2^-20
  }
  VV_DEMO_READ(a, r.read_bit_angle(20));
  return a - 180.0f;
}

// Checks the length before moving, so a failed skip leaves the position unchanged.
DemoResult skip_bits(BitReader& r, uint64_t n) {
  if (r.remaining() < n) return demo_fail(DemoError::unexpected_end(n, r.remaining()));
  r.pos += n;
  return {};
}

}  // namespace

DemoExpected<FieldValue> decode_field_value(const FieldDecoder& d, MessageContext& ctx, BitReader& r) {
  switch (d.kind) {
    case K::Bool: {
      VV_DEMO_READ(b, r.read_bit());
      return FieldValue::of_bool(b);
    }
    case K::I64: {
      VV_DEMO_READ(v, r.read_varint_u64_bits());
      // Zigzag decoding: the low bit is the sign, the rest the magnitude. An odd v makes the mask
      // all ones and flips the bits, so 3 gives 1 ^ -1 = -2, while 4 gives 2.
      return FieldValue::of_i64(static_cast<int64_t>((v >> 1) ^ (0 - (v & 1))));
    }
    case K::U64:
    case K::Default: {
      VV_DEMO_READ(v, r.read_varint_u64_bits());
      return FieldValue::of_u64(v);
    }
    case K::I64Fixed8: {
      VV_DEMO_READ(v, r.read_bits(8));
      // The cast to int8_t sign-extends, so 0xFF becomes -1 and not 255.
      return FieldValue::of_i64(static_cast<int8_t>(v));
    }
    case K::U64Fixed8: {
      VV_DEMO_READ(v, r.read_bits(8));
      return FieldValue::of_u64(v);
    }
    case K::U64Fixed64: {
      VV_DEMO_READ(v, r.read_bits(64));
      return FieldValue::of_u64(v);
    }
    case K::F32NoScale: {
      VV_DEMO_READ(v, r.read_bits(32));
      return FieldValue::of_f32(std::bit_cast<float>(static_cast<uint32_t>(v)));
    }
    case K::F32SimulationTime: {
      VV_DEMO_READ(v, r.read_varint_u32_bits());
      return FieldValue::of_f32(static_cast<float>(v) * ctx.tick_interval);
    }
    case K::F32Coord: {
      VV_DEMO_READ(v, r.read_bit_coord());
      return FieldValue::of_f32(v);
    }
    case K::F32Normal: {
      VV_DEMO_READ(v, r.read_bit_normal());
      return FieldValue::of_f32(v);
    }
    case K::F32Quantized: {
      VV_DEMO_READ(v, decode_quantized_float(d.quantized, r));
      return FieldValue::of_f32(v);
    }
    case K::Ammo: {
      VV_DEMO_READ(v, r.read_varint_u32_bits());
      // The wire value is one higher than the result: 31 gives 30. Zero is handled apart because
      // subtracting would wrap, so 0 and 1 both give 0.
      return FieldValue::of_i32(static_cast<int32_t>(v == 0 ? 0u : v - 1));
    }
    case K::String: {
      ctx.scratch.clear();
      VV_DEMO_TRY(r.read_field_string(ctx.scratch, ctx.limits.max_decoded_field_bytes));
      return FieldValue::of_bytes(ctx.scratch);
    }
    case K::Vector2:
    case K::Vector3:
    case K::Vector4: {
      const int n = d.kind == K::Vector2 ? 2 : d.kind == K::Vector3 ? 3 : 4;
      const FieldDecoder inner = d.inner();
      float c[4] = {0, 0, 0, 0};
      for (int i = 0; i < n; ++i) {
        VV_DEMO_READ(x, component(inner, ctx, r));
        c[i] = x;
      }
      const FieldValueKind k = n == 2 ? FieldValueKind::Vec2 : n == 3 ? FieldValueKind::Vec3 : FieldValueKind::Vec4;
      return FieldValue::of_floats(k, c[0], c[1], c[2], c[3]);
    }
    case K::Vector3Normal: {
      VV_DEMO_READ(v, r.read_vector_normal());
      return FieldValue::of_floats(FieldValueKind::Vec3, v.x, v.y, v.z);
    }
    case K::FloatVecN: {
      // The count comes from the schema (4 or 6); no list is longer than that.
      const FieldDecoder inner = d.inner();
      std::array<float, 8> small{};
      std::vector<float> big;
      // Up to 8 floats are gathered on the stack and longer lists in the vector. Either buffer may
      // end with this block because of_float_list copies it.
      float* out = small.data();
      if (d.count > small.size()) {
        big.resize(static_cast<size_t>(d.count));
        out = big.data();
      }
      for (uint64_t i = 0; i < d.count; ++i) {
        VV_DEMO_READ(x, component(inner, ctx, r));
        out[i] = x;
      }
      return FieldValue::of_float_list(std::span<const float>(out, static_cast<size_t>(d.count)));
    }
    case K::BinaryBlock: {
      VV_DEMO_READ(n, r.read_varint_u32_bits());
      // The length is checked before the resize, so a corrupt one cannot trigger a huge
      // allocation.
      if (n > ctx.limits.max_decoded_field_bytes)
        return demo_fail(DemoError::limit_exceeded(ctx.limits.max_decoded_field_bytes, n, "decoded field binary block"));
      ctx.scratch.resize(n);
      VV_DEMO_TRY(r.read_byte_run(ctx.scratch.data(), n));
      return FieldValue::of_bytes(ctx.scratch);
    }
    case K::Poly: {
      VV_DEMO_READ(b, r.read_bit());
      // The number after the flag is not kept, but it must be read to reach the next field.
      VV_DEMO_TRY(r.read_ubit_var());
      return FieldValue::of_bool(b);
    }
    case K::QAnglePrecise:
    case K::QAnglePreciseRaw: {
      VV_DEMO_READ(flags, r.read_bits(3));
      float c[3] = {0, 0, 0};
      for (int i = 0; i < 3; ++i) {
        // Bit i of flags says whether component i is present. With flags 5 (binary 101) components
        // 0 and 2 are read and component 1 stays 0, without the 180 shift.
        if (!(flags >> i & 1)) continue;
        VV_DEMO_READ(x, qangle_precise_component(r, d.kind == K::QAnglePreciseRaw));
        c[i] = x;
      }
      return FieldValue::of_floats(FieldValueKind::QAngle, c[0], c[1], c[2]);
    }
    case K::QAnglePitchYaw: {
      VV_DEMO_READ(p, r.read_bits(d.count));
      // Scales the raw integer to a fraction of a full turn: with 8 bits, 64 * 360 / 256 = 90
      // degrees.
      const float pitch = static_cast<float>(p) * 360.0f / BitReader::pow2_f32(d.count);
      VV_DEMO_READ(yaw, r.read_bit_angle(d.count));
      return FieldValue::of_floats(FieldValueKind::QAngle, pitch, yaw, 0.0f);
    }
    case K::QAngleBitCount: {
      float c[3];
      for (int i = 0; i < 3; ++i) {
        VV_DEMO_READ(x, r.read_bit_angle(d.count));
        c[i] = x;
      }
      return FieldValue::of_floats(FieldValueKind::QAngle, c[0], c[1], c[2]);
    }
    case K::QAngleCoord: {
      VV_DEMO_READ(v, r.read_vector_coord());
      return FieldValue::of_floats(FieldValueKind::QAngle, v.x, v.y, v.z);
    }
  }
  // Reached only for a kind without a case above: no bits are read and the value is a default one.
  // skip_field_value likewise succeeds without moving.
  return FieldValue();
}

DemoResult skip_field_value(const FieldDecoder& d, MessageContext& ctx, BitReader& r) {
  switch (d.kind) {
    case K::Bool: return skip_bits(r, 1);
    case K::I64:
    case K::U64:
    // A varint's length is known only from its own bytes, so it is read and dropped.
    case K::Default: VV_DEMO_TRY(r.read_varint_u64_bits()); return {};
    case K::I64Fixed8:
    case K::U64Fixed8: return skip_bits(r, 8);
    case K::U64Fixed64: return skip_bits(r, 64);
    case K::F32NoScale: return skip_bits(r, 32);
    case K::F32SimulationTime:
    case K::Ammo: VV_DEMO_TRY(r.read_varint_u32_bits()); return {};
    case K::F32Coord: return r.skip_bit_coord();
    // Has to equal the number of bits read_bit_normal takes when decoding.
    case K::F32Normal: return skip_bits(r, 12);
    case K::F32Quantized: return skip_quantized_float(d.quantized, r);
    case K::String: {
      if (r.remaining() < 8) return demo_fail(DemoError::unexpected_end(8, r.remaining()));
      const uint8_t first = static_cast<uint8_t>(r.peek(8));
      r.pos += 8;
      if (first == 0) return {};
      const uint64_t limit = ctx.limits.max_decoded_field_bytes;
      // The first byte is already consumed. If fewer whole bytes remain than the limit, the string
      // cannot outgrow it, so a plain search for the terminator is enough.
      if (r.remaining() / 8 < limit) return r.skip_zero_terminated();
      return r.skip_field_string(limit);
    }
    case K::Vector2:
    case K::Vector4:
    case K::FloatVecN: {
      const uint64_t n = d.kind == K::Vector2 ? 2 : d.kind == K::Vector4 ? 4 : d.count;
      const FieldDecoder inner = d.inner();
      for (uint64_t i = 0; i < n; ++i) VV_DEMO_TRY(skip_field_value(inner, ctx, r));
      return {};
    }
    case K::Vector3: {
      // Three raw 32-bit floats are passed in one step. With fewer than 96 bits left, the loop
      // below runs instead and fails at the component that does not fit: with 70 bits, the third
      // one, with 6 left.
      if (d.inner_kind == K::F32NoScale && r.remaining() >= 96) {
        r.pos += 96;
        return {};
      }
      const FieldDecoder inner = d.inner();
      for (int i = 0; i < 3; ++i) VV_DEMO_TRY(skip_field_value(inner, ctx, r));
      return {};
    }
    case K::Vector3Normal: return r.skip_vector_normal();
    case K::BinaryBlock: {
      VV_DEMO_READ(n, r.read_varint_u32_bits());
      if (n > ctx.limits.max_decoded_field_bytes)
        return demo_fail(DemoError::limit_exceeded(ctx.limits.max_decoded_field_bytes, n, "decoded field binary block"));
      // Widened before multiplying, as 2^29 bytes times 8 would wrap to 0 in 32 bits.
      return skip_bits(r, uint64_t(n) * 8);
    }
    case K::Poly:
      VV_DEMO_TRY(skip_bits(r, 1));
      VV_DEMO_TRY(r.read_ubit_var());
      return {};
    case K::QAnglePrecise:
    case K::QAnglePreciseRaw: {
      // Each set flag stands for 20 bits in both variants, so flags 5 skips 40 bits after these
      // three.
      VV_DEMO_READ(flags, r.read_bits(3));
      for (int i = 0; i < 3; ++i)
        if (flags >> i & 1) VV_DEMO_TRY(skip_bits(r, 20));
      return {};
    }
    // Angles wider than 64 bits cannot be read, so they cannot be skipped either.
    case K::QAnglePitchYaw:
      if (d.count > 64) return demo_fail(DemoError::unexpected_end(d.count, r.remaining()));
      // Pitch and yaw take d.count bits each; roll is not on the wire. The check above also keeps
      // this product at 128 or less.
      return skip_bits(r, 2 * d.count);
    case K::QAngleBitCount:
      if (d.count > 64) return demo_fail(DemoError::unexpected_end(d.count, r.remaining()));
      return skip_bits(r, 3 * d.count);
    case K::QAngleCoord: return r.skip_vector_coord();
  }
  return {};
}

}  // namespace vv::demo
