/*
 * Decodes protobuf messages by moving one cursor through the input and handing each listed field
 * to the merge function in its schema entry. merge_message reads a key, looks the number up and
 * merges or skips the value; a nested message comes back to it through merge_nested, with its end
 * given as a position on the same cursor. Failures are returned as values, and enclosing messages
 * add their name and field on the way out. The depth shrinks with each nested message or group,
 * which bounds the recursion.
 */
#include "src/core/protobuf_wire.h"

#include <fmt/format.h>

#include "src/core/text.h"

namespace vv::proto {

using DK = DecodeErrorDescription::Kind;

const char* wire_type_name(WireType w) {
  switch (w) {
    case WireType::Varint: return "Varint";
    case WireType::SixtyFourBit: return "SixtyFourBit";
    case WireType::LengthDelimited: return "LengthDelimited";
    case WireType::StartGroup: return "StartGroup";
    case WireType::EndGroup: return "EndGroup";
    case WireType::ThirtyTwoBit: return "ThirtyTwoBit";
  }
  return "?";
}

std::string DecodeErrorDescription::display() const {
  switch (kind) {
    case DK::InvalidVarint: return "invalid varint";
    case DK::InvalidWireTypeValue: return fmt::format("invalid wire type value: {}", value);
    case DK::InvalidKeyValue: return fmt::format("invalid key value: {}", value);
    case DK::InvalidTagValue: return "invalid tag value: 0";
    case DK::InvalidWireType:
      return fmt::format("invalid wire type: {} (expected {})", wire_type_name(got), wire_type_name(expected));
    case DK::BufferUnderflow: return "buffer underflow";
    case DK::DelimitedLengthExceeded: return "delimited length exceeded";
    case DK::InvalidUtf8: return "invalid string value: data is not UTF-8 encoded";
    case DK::RecursionLimitReached: return "recursion limit reached";
    case DK::UnexpectedEndGroupTag: return "unexpected end group tag";
    case DK::Text: return text;
  }
  return text;
}

std::string ProtobufDecodeError::display() const {
  std::string out = "failed to decode Protobuf message: ";
  for (const auto& [message, field] : context) {
    out += message;
    out += '.';
    out += field;
    out += ": ";
  }
  out += description.display();
  return out;
}

// Each byte adds seven bits, lowest first: AC 02 gives 0x2C | 2 << 7 = 300. On failure `used`
// still counts the bytes looked at, and the caller moves its cursor by that much.
Reader::VarintTail Reader::varint_tail(const uint8_t* p, size_t avail) {
  uint64_t v = 0;
  for (uint32_t i = 0; i < 10; ++i) {
    if (i >= avail) return {0, i, false};
    uint8_t b = p[i];
    if (i == 9) {
      // Nine bytes fill bits 0 to 62, so the tenth has room for bit 63 alone; a value above 1, or
      // a continuation bit, would not fit in 64 bits.
      if (b > 1) return {0, 10, false};
      return {v | (uint64_t(b) << 63), 10, true};
    }
    v |= uint64_t(b & 0x7F) << (7 * i);
    if (b < 0x80) return {v, i + 1, true};
  }
  return {0, 10, false};
}

// A key is the field number shifted left by three, with the wire type in the low bits: 0x12 is
// field 2, LengthDelimited.
ProtoResult<Key> Reader::read_key() {
  auto k = read_varint();
  if (!k) return std::unexpected(std::move(k.error()));
  if (*k > 0xFFFFFFFFull) return proto_fail(DK::InvalidKeyValue, *k);
  uint64_t wire = *k & 7;
  // Checked before the cast below, because WireType has no names for 6 and 7.
  if (wire > 5) return proto_fail(DK::InvalidWireTypeValue, wire);
  auto number = static_cast<uint32_t>(*k >> 3);
  if (number == 0) return proto_fail(DK::InvalidTagValue);
  return Key{number, static_cast<WireType>(wire)};
}

ProtoResult<std::span<const uint8_t>> Reader::read_bytes() {
  auto len = read_varint();
  if (!len) return std::unexpected(std::move(len.error()));
  // Compared as 64 bits before the cast to size_t, so a huge length can neither be cut short nor
  // carry the cursor past the end.
  if (*len > remaining()) return proto_fail(DK::BufferUnderflow);
  std::span<const uint8_t> out(data_ + pos_, static_cast<size_t>(*len));
  pos_ += static_cast<size_t>(*len);
  return out;
}

ProtoResult<std::string_view> Reader::read_string() {
  auto b = read_bytes();
  if (!b) return std::unexpected(std::move(b.error()));
  const std::string_view text(reinterpret_cast<const char*>(b->data()), b->size());
  if (!is_valid_utf8(text)) return proto_fail(DK::InvalidUtf8);
  return text;
}

ProtoResult<size_t> Reader::read_nested_limit() {
  auto len = read_varint();
  if (!len) return std::unexpected(std::move(len.error()));
  if (*len > remaining()) return proto_fail(DK::BufferUnderflow);
  // An absolute position, which callers compare with pos(). It is checked against the input's end,
  // not against the limit of an enclosing message.
  return pos_ + static_cast<size_t>(*len);
}

ProtoStatus Reader::skip_field(WireType wire, uint32_t number, int depth) {
  // Tested for plain values too: at depth 0 even an unlisted varint is refused.
  if (depth <= 0) return proto_fail(DK::RecursionLimitReached);
  uint64_t len = 0;
  switch (wire) {
    case WireType::Varint: {
      auto v = read_varint();
      if (!v) return std::unexpected(std::move(v.error()));
      return {};
    }
    case WireType::ThirtyTwoBit: len = 4; break;
    case WireType::SixtyFourBit: len = 8; break;
    case WireType::LengthDelimited: {
      auto v = read_varint();
      if (!v) return std::unexpected(std::move(v.error()));
      len = *v;
      break;
    }
    // A group has no length, so its fields are skipped one by one until an end key with the same
    // number. An inner group consumes its own end key in the recursive call.
    case WireType::StartGroup:
      for (;;) {
        auto key = read_key();
        if (!key) return std::unexpected(std::move(key.error()));
        if (key->wire == WireType::EndGroup) {
          if (key->number != number) return proto_fail(DK::UnexpectedEndGroupTag);
          return {};
        }
        if (auto s = skip_field(key->wire, key->number, depth - 1); !s) return s;
      }
    case WireType::EndGroup: return proto_fail(DK::UnexpectedEndGroupTag);
  }
  // Shared by the fixed widths and the length prefix, so the cursor moves only when the whole
  // value is there.
  if (len > remaining()) return proto_fail(DK::BufferUnderflow);
  pos_ += static_cast<size_t>(len);
  return {};
}

ProtoStatus merge_message(const MessageSchema& schema, void* record, Reader& r, size_t limit, int depth) {
  while (r.pos() < limit) {
    auto key = r.read_key();
    if (!key) return std::unexpected(std::move(key.error()));
    if (const FieldSpec* spec = schema.find(key->number)) {
      if (auto s = spec->merge(record, r, key->wire, depth, *spec); !s) {
        // The error gains one entry per level as it returns: a bad field c of B, held in field b
        // of A, collects B.c and then A.b.
        s.error().push(schema.name, spec->name);
        return s;
      }
    } else if (auto s = r.skip_field(key->wire, key->number, depth); !s) {
      return s;
    }
  }
  // Reads stop at the end of the input, not at `limit`, so the last field may overrun it. With a
  // limit of 10 and a value ending at 12 the loop ends and the mismatch is caught here.
  if (r.pos() != limit) return proto_fail(DK::DelimitedLengthExceeded);
  return {};
}

ProtoStatus merge_nested(const MessageSchema& schema, void* record, Reader& r, WireType wire, int depth) {
  if (auto s = detail::check_wire(wire, WireType::LengthDelimited); !s) return s;
  if (depth <= 0) return proto_fail(DK::RecursionLimitReached);
  auto limit = r.read_nested_limit();
  if (!limit) return std::unexpected(std::move(limit.error()));
  return merge_message(schema, record, r, *limit, depth - 1);
}

namespace {

// Expects a scalar kind; the default branch takes the 64-bit ones. The value is read and dropped,
// so a truncated one still fails.
ProtoStatus skip_scalar(Reader& r, Kind kind) {
  switch (wire_of(kind)) {
    case WireType::Varint: {
      auto v = r.read_varint();
      if (!v) return std::unexpected(std::move(v.error()));
      return {};
    }
    case WireType::ThirtyTwoBit: {
      auto v = r.read_fixed32();
      if (!v) return std::unexpected(std::move(v.error()));
      return {};
    }
    default: {
      auto v = r.read_fixed64();
      if (!v) return std::unexpected(std::move(v.error()));
      return {};
    }
  }
}

}  // namespace

ProtoStatus skip_value(Reader& r, WireType wire, int depth, const FieldSpec& spec) {
  const Kind kind = spec.kind;
  // Repeated scalars may come packed in one run: length 3 with the bytes 01 AC 02 holds the
  // varints 1 and 300. A run of length 0 is valid and holds none. Values sent one at a time go on
  // to the wire check below.
  if (spec.repeated && detail::is_scalar_kind(kind) && wire == WireType::LengthDelimited) {
    auto limit = r.read_nested_limit();
    if (!limit) return std::unexpected(std::move(limit.error()));
    while (r.pos() < *limit)
      if (auto s = skip_scalar(r, kind); !s) return s;
    if (r.pos() != *limit) return proto_fail(DK::DelimitedLengthExceeded);
    return {};
  }
  if (auto s = detail::check_wire(wire, wire_of(kind)); !s) return s;
  switch (kind) {
    // The null record is never written through: skip_message accepts only a Dropped schema, which
    // has no members to fill.
    case Kind::Message: return merge_nested(*spec.sub, nullptr, r, wire, depth);
    case Kind::String: {
      auto v = r.read_string();
      if (!v) return std::unexpected(std::move(v.error()));
      return {};
    }
    case Kind::Bytes: {
      auto v = r.read_bytes();
      if (!v) return std::unexpected(std::move(v.error()));
      return {};
    }
    default: return skip_scalar(r, kind);
  }
}

}  // namespace vv::proto
