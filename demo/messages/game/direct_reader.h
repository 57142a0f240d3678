#pragma once
// Hand-written readers for the game messages every tick carries. A reader either fills the record
// with exactly what the schema-driven merge gives, or gives up (returns false), and the caller
// then decodes the payload with that merge, which also gives every error: a reader never reports
// one. It gives up on anything it does not take as it comes: a listed field it has no case for, a
// listed field under another wire type, a group, a bad key, a value running past its message.
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "demo/messages/game/listed_fields.h"
#include "demo/messages/game/small_messages.h"
#include "src/core/protobuf_wire.h"
#include "src/core/text.h"

namespace vv::demo::direct {

// A field key as one value: number << 3 | wire type.
template <proto::Kind K>
constexpr uint32_t key(uint32_t number) {
  return number << 3 | static_cast<uint32_t>(proto::wire_of(K));
}

// A cursor over one message body. A nested body gets a cursor that ends where it ends, so a read
// running over it fails, as the merge fails such a field.
class Cursor {
 public:
  Cursor() = default;
  explicit Cursor(std::span<const uint8_t> bytes) : p_(bytes.data()), end_(bytes.data() + bytes.size()) {}

  bool more() const { return p_ != end_; }

  // A varint as proto::Reader reads it (ten bytes at most, the last one 0 or 1).
  [[gnu::always_inline]] bool varint(uint64_t& v) {
    if (p_ != end_ && *p_ < 0x80) {
      v = *p_++;
      return true;
    }
    // Two bytes: the keys of fields 16 to 2047.
    if (end_ - p_ >= 2 && p_[1] < 0x80) {
      v = (p_[0] & 0x7Fu) | uint64_t{p_[1]} << 7;
      p_ += 2;
      return true;
    }
    return varint_long(v);
  }
  // A key the merge's key reader takes: below 2^32, field number above 0.
  [[gnu::always_inline]] bool key(uint32_t& k) {
    uint64_t v;
    if (!varint(v) || v > 0xFFFFFFFFu || v < 8) return false;
    k = static_cast<uint32_t>(v);
    return true;
  }
  bool fixed32(uint64_t& v) {
    if (end_ - p_ < 4) return false;
    uint32_t u;
    std::memcpy(&u, p_, 4);
    p_ += 4;
    v = u;
    return true;
  }
  bool fixed64(uint64_t& v) {
    if (end_ - p_ < 8) return false;
    std::memcpy(&v, p_, 8);
    p_ += 8;
    return true;
  }
  // A length-delimited value, as a cursor over its bytes.
  bool nested(Cursor& inner) {
    uint64_t n;
    if (!varint(n) || n > static_cast<uint64_t>(end_ - p_)) return false;
    inner = Cursor(p_, p_ + n);
    p_ += n;
    return true;
  }
  // A length-delimited value's bytes.
  bool bytes(std::string_view& out) {
    uint64_t n;
    if (!varint(n) || n > static_cast<uint64_t>(end_ - p_)) return false;
    out = std::string_view(reinterpret_cast<const char*>(p_), n);
    p_ += n;
    return true;
  }
  // The value of a field no schema entry names, passed over as the merge passes it; groups and
  // the wire types the key reader refuses give up.
  bool skip(uint32_t k) {
    uint64_t v;
    Cursor inner;
    switch (k & 7) {
      case 0: return varint(v);
      case 1: return fixed64(v);
      case 2: return nested(inner);
      case 5: return fixed32(v);
      default: return false;
    }
  }

 private:
  Cursor(const uint8_t* p, const uint8_t* end) : p_(p), end_(end) {}
  bool varint_long(uint64_t& v) {
    uint64_t out = 0;
    for (uint32_t i = 0; i < 10; ++i) {
      if (p_ + i == end_) return false;
      const uint8_t b = p_[i];
      if (i == 9) {
        if (b > 1) return false;
        v = out | uint64_t(b) << 63;
        p_ += 10;
        return true;
      }
      out |= uint64_t(b & 0x7F) << (7 * i);
      if (b < 0x80) {
        v = out;
        p_ += i + 1;
        return true;
      }
    }
    return false;
  }

  const uint8_t* p_ = nullptr;
  const uint8_t* end_ = nullptr;
};

// One value of a listed scalar or text field of kind K, the key's wire type being the kind's:
// the member is set as the merge sets it.
template <proto::Kind K, class M>
[[gnu::always_inline]] inline bool value(Cursor& c, std::optional<M>& m) {
  if constexpr (K == proto::Kind::String) {
    std::string_view s;
    if (!c.bytes(s) || !is_valid_utf8(s)) return false;
    m.emplace(s);
    return true;
  } else {
    uint64_t raw;
    if constexpr (proto::wire_of(K) == proto::WireType::Varint) {
      if (!c.varint(raw)) return false;
    } else if constexpr (proto::wire_of(K) == proto::WireType::ThirtyTwoBit) {
      if (!c.fixed32(raw)) return false;
    } else {
      if (!c.fixed64(raw)) return false;
    }
    m = proto::detail::convert_scalar<K, M>(raw);
    return true;
  }
}

// The fields of one message body: `field(cursor, key)` reads a field it has a case for and
// returns 1, or 0 when the read failed, or -1 for a key it has no case for; such a key's number
// must be unlisted in `mask` (it is then skipped), else the reader gives up.
template <class Fn>
[[gnu::always_inline]] inline bool fields(Cursor& in, uint64_t mask, Fn&& field) {
  while (in.more()) {
    uint32_t k;
    if (!in.key(k)) return false;
    const int r = field(in, k);
    if (r > 0) continue;
    if (r == 0 || is_listed(mask, k >> 3) || !in.skip(k)) return false;
  }
  return true;
}

// A nested message merged into an optional member (made present first), as the merge merges
// every occurrence of a singular message into one record; `Field(cursor, record, key)` reads one
// of its fields as the function given to `fields` does.
template <auto Field, class R>
inline bool merged(Cursor& c, std::optional<R>& m, uint64_t mask) {
  Cursor in;
  if (!c.nested(in)) return false;
  if (!m) m.emplace();
  R& record = *m;
  return fields(in, mask, [&](Cursor& f, uint32_t k) { return Field(f, record, k); });
}

// The float fields 1 to 4 as x, y, z and w (CMsgVector, CMsgQAngle without w, CMsgQuaternion).
template <class R>
[[gnu::always_inline]] inline int float_field(Cursor& in, R& v, uint32_t k) {
  using K = proto::Kind;
  switch (k) {
    case key<K::Float>(1): return value<K::Float>(in, v.x);
    case key<K::Float>(2): return value<K::Float>(in, v.y);
    case key<K::Float>(3): return value<K::Float>(in, v.z);
    case key<K::Float>(4):
      if constexpr (requires { v.w; }) return value<K::Float>(in, v.w);
      return -1;
    default: return -1;
  }
}

inline bool vector(Cursor& c, std::optional<CMsgVector>& m) {
  return merged<float_field<CMsgVector>>(c, m, kVectorListed);
}

inline bool qangle(Cursor& c, std::optional<CMsgQAngle>& m) {
  return merged<float_field<CMsgQAngle>>(c, m, kQAngleListed);
}

inline int tracer_assignment_field(Cursor& in, TracerAssignment& t, uint32_t k) {
  using K = proto::Kind;
  switch (k) {
    case key<K::UInt64>(1): return value<K::UInt64>(in, t.tracer_resource_id);
    case key<K::UInt32>(2): return value<K::UInt32>(in, t.bullet_indicies);
    default: return -1;
  }
}

inline bool tracer_assignment(Cursor& c, std::optional<TracerAssignment>& m) {
  return merged<tracer_assignment_field>(c, m, kTracerAssignmentListed);
}

// One element of a repeated message, appended once it is read whole.
inline bool tracer_assignment(Cursor& c, std::vector<TracerAssignment>& list) {
  Cursor in;
  if (!c.nested(in)) return false;
  TracerAssignment t{};
  if (!fields(in, kTracerAssignmentListed, [&](Cursor& f, uint32_t k) { return tracer_assignment_field(f, t, k); }))
    return false;
  list.push_back(t);
  return true;
}

}  // namespace vv::demo::direct
