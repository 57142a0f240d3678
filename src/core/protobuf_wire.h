#pragma once
// Protobuf wire-format codec over byte spans. Length-delimited values are views into the input;
// messages are described by declarative field tables and decoded by one generic merge loop.

// Sections:
//   Wire types and decode errors
//   The reader
//   Declarative message schemas
//   Field merging
//   Field specs

#include <cstdint>
#include <cstring>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "src/core/result.h"

namespace vv::proto {

// ---- Wire types and decode errors ----

enum class WireType : uint8_t {
  Varint = 0,
  SixtyFourBit = 1,
  LengthDelimited = 2,
  StartGroup = 3,
  EndGroup = 4,
  ThirtyTwoBit = 5,
};

const char* wire_type_name(WireType w);

// Nesting budget at the top of a decode; each enclosing message takes one.
inline constexpr int kDefaultRecursionLimit = 100;

struct DecodeErrorDescription {
  enum class Kind : uint8_t {
    InvalidVarint,
    InvalidWireTypeValue,  // value
    InvalidKeyValue,       // value
    InvalidTagValue,
    InvalidWireType,  // got, expected
    BufferUnderflow,
    DelimitedLengthExceeded,
    InvalidUtf8,
    RecursionLimitReached,
    UnexpectedEndGroupTag,
    Text,  // free text
  };
  Kind kind = Kind::Text;
  uint64_t value = 0;
  WireType got = WireType::Varint;
  WireType expected = WireType::Varint;
  std::string text;

  std::string display() const;
};

struct ProtobufDecodeError {
  DecodeErrorDescription description;
  // (message name, field name), innermost first.
  std::vector<std::pair<const char*, const char*>> context;

  static ProtobufDecodeError of(DecodeErrorDescription::Kind kind, uint64_t value = 0) {
    ProtobufDecodeError e;
    e.description.kind = kind;
    e.description.value = value;
    return e;
  }
  static ProtobufDecodeError wire_type_mismatch(WireType got, WireType expected) {
    ProtobufDecodeError e;
    e.description.kind = DecodeErrorDescription::Kind::InvalidWireType;
    e.description.got = got;
    e.description.expected = expected;
    return e;
  }
  static ProtobufDecodeError text(std::string t) {
    ProtobufDecodeError e;
    e.description.kind = DecodeErrorDescription::Kind::Text;
    e.description.text = std::move(t);
    return e;
  }
  ProtobufDecodeError& push(const char* message, const char* field) {
    context.emplace_back(message, field);
    return *this;
  }
  // "failed to decode Protobuf message: M.f: ...: description"
  std::string display() const;
};

template <class T>
using ProtoResult = ResultOf<T, ProtobufDecodeError>;
using ProtoStatus = std::expected<void, ProtobufDecodeError>;

inline std::unexpected<ProtobufDecodeError> proto_fail(DecodeErrorDescription::Kind kind, uint64_t value = 0) {
  return std::unexpected<ProtobufDecodeError>(ProtobufDecodeError::of(kind, value));
}

// ---- The reader ----

struct Key {
  uint32_t number = 0;
  WireType wire = WireType::Varint;
};

// A cursor over the whole input; nested messages are read on the same cursor.
class Reader {
 public:
  Reader() = default;
  explicit Reader(std::span<const uint8_t> bytes) : data_(bytes.data()), pos_(0), end_(bytes.size()) {}

  size_t pos() const { return pos_; }
  size_t end() const { return end_; }
  size_t remaining() const { return end_ - pos_; }
  bool at_end() const { return pos_ >= end_; }
  const uint8_t* data() const { return data_; }

  ProtoResult<uint64_t> read_varint() {
    uint64_t v;
    if (try_varint(v)) return v;
    return proto_fail(DecodeErrorDescription::Kind::InvalidVarint);
  }
  // read_varint and read_bytes for callers that leave a failure to a full decode: false where
  // those fail (the cursor then stands wherever the failed read left it).
  bool try_varint(uint64_t& v) {
    // Fast paths: values of one or two bytes.
    if (pos_ < end_) {
      const uint8_t b0 = data_[pos_];
      if (b0 < 0x80) {
        v = b0;
        ++pos_;
        return true;
      }
      if (end_ - pos_ >= 2 && data_[pos_ + 1] < 0x80) {
        v = (b0 & 0x7Fu) | uint64_t{data_[pos_ + 1]} << 7;
        pos_ += 2;
        return true;
      }
    }
    const VarintTail t = varint_tail(data_ + pos_, end_ - pos_);
    pos_ += t.used;
    v = t.value;
    return t.ok;
  }
  bool try_bytes(std::span<const uint8_t>& out) {
    uint64_t len;
    if (!try_varint(len) || len > remaining()) return false;
    out = std::span<const uint8_t>(data_ + pos_, static_cast<size_t>(len));
    pos_ += static_cast<size_t>(len);
    return true;
  }
  ProtoResult<Key> read_key();
  ProtoResult<uint32_t> read_fixed32() {
    if (end_ - pos_ < 4) return proto_fail(DecodeErrorDescription::Kind::BufferUnderflow);
    uint32_t v;
    std::memcpy(&v, data_ + pos_, 4);
    pos_ += 4;
    return v;
  }
  ProtoResult<uint64_t> read_fixed64() {
    if (end_ - pos_ < 8) return proto_fail(DecodeErrorDescription::Kind::BufferUnderflow);
    uint64_t v;
    std::memcpy(&v, data_ + pos_, 8);
    pos_ += 8;
    return v;
  }
  // A length prefix and the bytes it covers (bounded by the end of the input).
  ProtoResult<std::span<const uint8_t>> read_bytes();
  ProtoResult<std::string_view> read_string();
  // Reads the length of a nested message and returns where it ends.
  ProtoResult<size_t> read_nested_limit();

  // Skips one value of an unlisted field; groups nest under `depth`.
  ProtoStatus skip_field(WireType wire, uint32_t number, int depth);

 private:
  // A varint of any length at `p` (`avail` bytes readable): its value and the bytes it used
  // (those read before a failure when not ok). Returned by value so the cursor stays in
  // registers around the call.
  struct VarintTail {
    uint64_t value;
    uint32_t used;
    bool ok;
  };
  static VarintTail varint_tail(const uint8_t* p, size_t avail);

  const uint8_t* data_ = nullptr;
  size_t pos_ = 0;
  size_t end_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Declarative message schemas.

enum class Kind : uint8_t {
  Int32,   // varint, low 32 bits, signed
  UInt32,  // varint, low 32 bits
  Int64,
  UInt64,
  SInt32,  // zig-zag
  SInt64,
  Bool,  // varint, true when non-zero
  Float,
  Fixed32,
  SFixed32,
  Fixed64,
  SFixed64,
  Double,
  String,  // UTF-8
  Bytes,
  Message,
};

constexpr WireType wire_of(Kind k) {
  switch (k) {
    case Kind::Float:
    case Kind::Fixed32:
    case Kind::SFixed32: return WireType::ThirtyTwoBit;
    case Kind::Fixed64:
    case Kind::SFixed64:
    case Kind::Double: return WireType::SixtyFourBit;
    case Kind::String:
    case Kind::Bytes:
    case Kind::Message: return WireType::LengthDelimited;
    default: return WireType::Varint;
  }
}

struct MessageSchema;
struct FieldSpec;

using MergeFn = ProtoStatus (*)(void* record, Reader& r, WireType wire, int depth, const FieldSpec& spec);

struct FieldSpec {
  uint32_t number = 0;
  const char* name = "";
  Kind kind = Kind::Int32;
  bool repeated = false;
  const MessageSchema* sub = nullptr;  // Message kinds
  MergeFn merge = nullptr;
};

struct MessageSchema {
  const char* name = "";
  const FieldSpec* fields = nullptr;
  size_t count = 0;

  const FieldSpec* find(uint32_t number) const {
    for (size_t i = 0; i < count; ++i)
      if (fields[i].number == number) return &fields[i];
    return nullptr;
  }
};

// A schema bound to the record type it fills.
template <class R>
struct RecordSchema : MessageSchema {
  template <size_t N>
  constexpr RecordSchema(const char* n, const FieldSpec (&f)[N]) : MessageSchema{n, f, N} {}
};

// Record type for messages that are validated and dropped.
struct Dropped {};

// Runs the fields of one message until `limit`; the end must be met exactly.
ProtoStatus merge_message(const MessageSchema& schema, void* record, Reader& r, size_t limit, int depth);
// One length-delimited occurrence of a nested message (wire type, budget and length checked).
ProtoStatus merge_nested(const MessageSchema& schema, void* record, Reader& r, WireType wire, int depth);
// Validates one value of a field whose contents are not kept.
ProtoStatus skip_value(Reader& r, WireType wire, int depth, const FieldSpec& spec);

template <class R>
ProtoResult<R> decode_message(const RecordSchema<R>& schema, std::span<const uint8_t> bytes,
                              int depth = kDefaultRecursionLimit) {
  R record{};
  Reader r(bytes);
  if (auto s = merge_message(schema, &record, r, r.end(), depth); !s) return std::unexpected(std::move(s.error()));
  return record;
}

// Merges a whole message into a record the caller keeps (and has reset); no copy of the record.
template <class R>
ProtoStatus decode_message_into(const RecordSchema<R>& schema, R& record, std::span<const uint8_t> bytes,
                                int depth = kDefaultRecursionLimit) {
  Reader r(bytes);
  return merge_message(schema, &record, r, r.end(), depth);
}

// ---- Field merging ----

namespace detail {

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {
  using elem = T;
};
template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {
  using elem = T;
};

template <class M>
struct member_traits;
template <class R, class M>
struct member_traits<M R::*> {
  using record = R;
  using member = M;
};

constexpr bool is_scalar_kind(Kind k) { return k != Kind::String && k != Kind::Bytes && k != Kind::Message; }

template <class V, Kind K>
constexpr bool is_value_type() {
  if constexpr (K == Kind::String)
    return std::is_same_v<V, std::string> || std::is_same_v<V, std::string_view>;
  else if constexpr (K == Kind::Bytes)
    return std::is_same_v<V, std::span<const uint8_t>> || std::is_same_v<V, std::vector<uint8_t>>;
  else if constexpr (K == Kind::Message)
    return !is_vector<V>::value && !is_optional<V>::value && std::is_class_v<V>;
  else
    return std::is_arithmetic_v<V>;
}

template <Kind K>
ProtoResult<uint64_t> read_scalar_bits(Reader& r) {
  if constexpr (wire_of(K) == WireType::Varint)
    return r.read_varint();
  else if constexpr (wire_of(K) == WireType::ThirtyTwoBit)
    return r.read_fixed32();
  else
    return r.read_fixed64();
}

template <Kind K, class V>
V convert_scalar(uint64_t raw) {
  if constexpr (K == Kind::Int32 || K == Kind::SFixed32)
    return static_cast<V>(static_cast<int32_t>(static_cast<uint32_t>(raw)));
  else if constexpr (K == Kind::UInt32 || K == Kind::Fixed32)
    return static_cast<V>(static_cast<uint32_t>(raw));
  else if constexpr (K == Kind::Int64 || K == Kind::SFixed64)
    return static_cast<V>(static_cast<int64_t>(raw));
  else if constexpr (K == Kind::UInt64 || K == Kind::Fixed64)
    return static_cast<V>(raw);
  else if constexpr (K == Kind::SInt32) {
    auto u = static_cast<uint32_t>(raw);
    return static_cast<V>(static_cast<int32_t>((u >> 1) ^ (~(u & 1) + 1)));
  } else if constexpr (K == Kind::SInt64) {
    return static_cast<V>(static_cast<int64_t>((raw >> 1) ^ (~(raw & 1) + 1)));
  } else if constexpr (K == Kind::Bool)
    return static_cast<V>(raw != 0);
  else if constexpr (K == Kind::Float) {
    auto u = static_cast<uint32_t>(raw);
    float f;
    std::memcpy(&f, &u, 4);
    return static_cast<V>(f);
  } else {
    double d;
    std::memcpy(&d, &raw, 8);
    return static_cast<V>(d);
  }
}

// Reads one value of kind K into a V (scalar, text, bytes or nested record).
template <Kind K, class V>
ProtoStatus read_one(Reader& r, V& out, int depth, const FieldSpec& spec) {
  if constexpr (K == Kind::String) {
    auto s = r.read_string();
    if (!s) return std::unexpected(std::move(s.error()));
    out = V(*s);
  } else if constexpr (K == Kind::Bytes) {
    auto b = r.read_bytes();
    if (!b) return std::unexpected(std::move(b.error()));
    if constexpr (std::is_same_v<V, std::span<const uint8_t>>)
      out = *b;
    else
      out.assign(b->begin(), b->end());
  } else if constexpr (K == Kind::Message) {
    return merge_nested(*spec.sub, &out, r, WireType::LengthDelimited, depth);
  } else {
    auto raw = read_scalar_bits<K>(r);
    if (!raw) return std::unexpected(std::move(raw.error()));
    out = convert_scalar<K, V>(*raw);
  }
  return {};
}

inline ProtoStatus check_wire(WireType got, WireType expected) {
  if (got != expected) return std::unexpected(ProtobufDecodeError::wire_type_mismatch(got, expected));
  return {};
}

template <Kind K, auto Member>
ProtoStatus merge_member(void* record, Reader& r, WireType wire, int depth, const FieldSpec& spec) {
  using Traits = member_traits<decltype(Member)>;
  using M = typename Traits::member;
  auto& m = static_cast<typename Traits::record*>(record)->*Member;
  if constexpr (is_optional<M>::value) {
    using V = typename is_optional<M>::elem;
    if (auto s = check_wire(wire, wire_of(K)); !s) return s;
    if constexpr (K == Kind::Message) {
      // A singular message merges every occurrence into one record.
      if (!m) m.emplace();
      return merge_nested(*spec.sub, &*m, r, wire, depth);
    } else {
      V v{};
      if (auto s = read_one<K>(r, v, depth, spec); !s) return s;
      m = std::move(v);
    }
  } else if constexpr (is_value_type<M, K>()) {
    if (auto s = check_wire(wire, wire_of(K)); !s) return s;
    if constexpr (K == Kind::Message) {
      return merge_nested(*spec.sub, &m, r, wire, depth);
    } else {
      return read_one<K>(r, m, depth, spec);
    }
  } else {
    static_assert(is_vector<M>::value, "member must be a value, an optional value or a vector");
    using E = typename is_vector<M>::elem;
    if constexpr (is_scalar_kind(K)) {
      if (wire == WireType::LengthDelimited) {
        auto limit = r.read_nested_limit();
        if (!limit) return std::unexpected(std::move(limit.error()));
        while (r.pos() < *limit) {
          auto raw = read_scalar_bits<K>(r);
          if (!raw) return std::unexpected(std::move(raw.error()));
          m.push_back(convert_scalar<K, E>(*raw));
        }
        if (r.pos() != *limit) return proto_fail(DecodeErrorDescription::Kind::DelimitedLengthExceeded);
        return {};
      }
      if (auto s = check_wire(wire, wire_of(K)); !s) return s;
      auto raw = read_scalar_bits<K>(r);
      if (!raw) return std::unexpected(std::move(raw.error()));
      m.push_back(convert_scalar<K, E>(*raw));
    } else {
      if (auto s = check_wire(wire, wire_of(K)); !s) return s;
      E v{};
      if (auto s = read_one<K>(r, v, depth, spec); !s) return s;
      m.push_back(std::move(v));
    }
  }
  return {};
}

}  // namespace detail

// ---- Field specs ----

// A field stored in `Member` (a value, an optional value, or a vector for repeated fields).
template <Kind K, auto Member>
constexpr FieldSpec field(uint32_t number, const char* name) {
  static_assert(K != Kind::Message, "use message<>() for nested messages");
  using M = typename detail::member_traits<decltype(Member)>::member;
  return FieldSpec{number, name, K, detail::is_vector<M>::value && !detail::is_value_type<M, K>(), nullptr,
                   &detail::merge_member<K, Member>};
}

// A nested message stored in `Member` (optional or plain: merged; vector: one element each).
template <auto Member, class Sub>
constexpr FieldSpec message(uint32_t number, const char* name, const RecordSchema<Sub>& sub) {
  using M = typename detail::member_traits<decltype(Member)>::member;
  if constexpr (detail::is_optional<M>::value)
    static_assert(std::is_same_v<typename detail::is_optional<M>::elem, Sub>, "schema does not match member");
  else if constexpr (detail::is_vector<M>::value)
    static_assert(std::is_same_v<typename detail::is_vector<M>::elem, Sub>, "schema does not match member");
  else
    static_assert(std::is_same_v<M, Sub>, "schema does not match member");
  return FieldSpec{number, name, Kind::Message, detail::is_vector<M>::value, &sub,
                   &detail::merge_member<Kind::Message, Member>};
}

// A field that is checked (wire type, value, UTF-8, nested contents) but not kept.
constexpr FieldSpec skip(uint32_t number, const char* name, Kind kind, bool repeated = false) {
  return FieldSpec{number, name, kind, repeated, nullptr,
                   [](void*, Reader& r, WireType wire, int depth, const FieldSpec& spec) {
                     return skip_value(r, wire, depth, spec);
                   }};
}
template <class Sub>
constexpr FieldSpec skip_message(uint32_t number, const char* name, const RecordSchema<Sub>& sub,
                                 bool repeated = false) {
  static_assert(std::is_same_v<Sub, Dropped>, "a skipped message uses a Dropped schema");
  return FieldSpec{number, name, Kind::Message, repeated, &sub,
                   [](void*, Reader& r, WireType wire, int depth, const FieldSpec& spec) {
                     return skip_value(r, wire, depth, spec);
                   }};
}

}  // namespace vv::proto
