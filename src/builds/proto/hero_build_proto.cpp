// Sections:
//   decoding
//   encoding
//   fields and blobs

#include "src/builds/proto/hero_build_proto.h"

#include <fmt/format.h>

#include <bit>
#include <string_view>

#include "src/core/text.h"

namespace vv {

// ---- decoding ----

namespace {

// Wire types 3 and 4, the group markers, have no constant here, so they reach the default case of
// read_fields and fail the message.
constexpr uint8_t kVarint = 0, kFixed64 = 1, kBytes = 2, kFixed32 = 5;

// A field as read, pointing into the message's bytes.
struct FieldView {
  uint32_t number = 0;
  uint8_t wire = 0;
  uint64_t scalar = 0;  // varint and fixed values
  std::span<const uint8_t> bytes;  // length-delimited values
};

// Reads `n` little-endian bytes, the highest first, so each shift makes room for the next lower
// one: 2C 01 00 00 gives 300. It checks no bounds; the caller must have made sure that `n` bytes
// are left at `pos`.
uint64_t read_le(std::span<const uint8_t> b, size_t pos, int n) {
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | b[pos + static_cast<size_t>(i)];
  return v;
}

// Splits one message into its fields without looking inside the nested ones. The views point into
// `msg`, so its bytes must outlive the result. One malformed field fails the whole message, and an
// empty message gives an empty list.
Result<std::vector<FieldView>> read_fields(std::span<const uint8_t> msg) {
  std::vector<FieldView> fields;
  size_t pos = 0;
  while (pos < msg.size()) {
    auto key = read_proto_varint(msg, pos);
    if (!key) return fail(std::move(key.error()));
    FieldView f;
    // The low three bits of a key are the wire type and the rest is the number: 0x52 is 82, so
    // field 10 (82 >> 3) with wire type 2 (82 & 7). The zero test below runs on the number after
    // it was cut to 32 bits.
    f.number = static_cast<uint32_t>(*key >> 3);
    f.wire = static_cast<uint8_t>(*key & 7);
    if (f.number == 0) return fail("Invalid protobuf field number 0");
    // Counted after the key, so it holds for the fixed-size cases only. The length-delimited case
    // reads one more varint and must measure again.
    const size_t left = msg.size() - pos;
    switch (f.wire) {
      case kVarint: {
        auto v = read_proto_varint(msg, pos);
        if (!v) return fail(std::move(v.error()));
        f.scalar = *v;
        break;
      }
      case kFixed64:
        if (left < 8) return fail("Unexpected EOF reading fixed64");
        f.scalar = read_le(msg, pos, 8);
        pos += 8;
        break;
      case kBytes: {
        auto len = read_proto_varint(msg, pos);
        if (!len) return fail(std::move(len.error()));
        // Comparing with what is left, instead of adding the length to `pos`, keeps a huge length
        // from wrapping round. It also makes the casts to size_t below lossless.
        if (*len > msg.size() - pos)
          return fail(fmt::format("Unexpected EOF reading length-delimited field {} ({} bytes)", f.number, *len));
        f.bytes = msg.subspan(pos, static_cast<size_t>(*len));
        pos += static_cast<size_t>(*len);
        break;
      }
      case kFixed32:
        if (left < 4) return fail("Unexpected EOF reading fixed32");
        f.scalar = read_le(msg, pos, 4);
        pos += 4;
        break;
      default:
        return fail(fmt::format("Unsupported protobuf wire type {} on field {}", f.wire, f.number));
    }
    fields.push_back(f);
  }
  return fields;
}

// Copies a view into a field that no longer depends on the input bytes. The default case can only
// be fixed32, because read_fields refuses any wire type without a constant.
ProtoField owned(const FieldView& f) {
  ProtoField p;
  p.number = f.number;
  p.wire_type = f.wire;
  switch (f.wire) {
    case kVarint: p.value = ProtoVarint{f.scalar}; break;
    case kFixed64: p.value = ProtoFixed64{f.scalar}; break;
    case kBytes: p.value = ProtoBytes(f.bytes.begin(), f.bytes.end()); break;
    default: p.value = ProtoFixed32{static_cast<uint32_t>(f.scalar)}; break;
  }
  return p;
}

std::string text_of(const FieldView& f) {
  return utf8_lossy(std::string_view(reinterpret_cast<const char*>(f.bytes.data()), f.bytes.size()));
}

bool is_varint(const FieldView& f) { return f.wire == kVarint; }
bool is_bytes(const FieldView& f) { return f.wire == kBytes; }
bool is_fixed32(const FieldView& f) { return f.wire == kFixed32; }
// Drops the upper half of a wider varint. A negative 32-bit number relies on this: -1 arrives as
// 64 set bits, and the low 32 of them are -1 again once cast to int32_t.
uint32_t low32(const FieldView& f) { return static_cast<uint32_t>(f.scalar); }

// A known number with an unexpected wire type falls through to the unknown fields, so it is
// written back and not misread. When a scalar field is repeated, the last one wins. The other
// decoders here follow the same pattern.
Status decode_item(std::span<const uint8_t> msg, HeroBuildItem& out) {
  auto fields = read_fields(msg);
  if (!fields) return fail(std::move(fields.error()));
  for (const auto& f : *fields) {
    if (f.number == 1 && is_varint(f))
      out.item_id = low32(f);
    else if (f.number == 2 && is_bytes(f))
      out.annotation = text_of(f);
    else if (f.number == 3 && is_varint(f))
      out.opaque_field_3 = low32(f);
    else if (f.number == 4 && is_varint(f))
      out.opaque_field_4 = low32(f);
    else if (f.number == 5 && is_varint(f))
      out.opaque_field_5 = low32(f);
    else
      out.unknown_fields.push_back(owned(f));
  }
  return {};
}

Status decode_category(std::span<const uint8_t> msg, HeroBuildCategory& out) {
  auto fields = read_fields(msg);
  if (!fields) return fail(std::move(fields.error()));
  for (const auto& f : *fields) {
    if (f.number == 1 && is_bytes(f)) {
      // The item is added before it is decoded, so a failure leaves a half-read one in `out`. That
      // does no harm, as the error travels up to decode_hero_build_blob, which then returns no
      // entry at all.
      auto& item = out.items.emplace_back();
      if (auto s = decode_item(f.bytes, item); !s) return s;
    } else if (f.number == 2 && is_bytes(f)) {
      out.name = text_of(f);
    } else if (f.number == 3 && is_bytes(f)) {
      out.description = text_of(f);
    } else if (f.number == 4 && is_fixed32(f)) {
      // The four bytes are the float's own bit pattern, so a numeric cast would give the wrong
      // value: 0x3F800000 must read as 1.0.
      out.width = std::bit_cast<float>(low32(f));
    } else if (f.number == 5 && is_fixed32(f)) {
      out.height = std::bit_cast<float>(low32(f));
    } else if (f.number == 6 && is_varint(f)) {
      out.optional = f.scalar != 0;
    } else {
      out.unknown_fields.push_back(owned(f));
    }
  }
  return {};
}

Status decode_step(std::span<const uint8_t> msg, HeroBuildAbilityStep& out) {
  auto fields = read_fields(msg);
  if (!fields) return fail(std::move(fields.error()));
  for (const auto& f : *fields) {
    if (f.number == 1 && is_varint(f))
      out.ability_id = low32(f);
    else if (f.number == 2 && is_varint(f))
      out.step_kind = low32(f);
    else if (f.number == 3 && is_varint(f))
      out.point_delta = static_cast<int32_t>(low32(f));
    else if (f.number == 4 && is_bytes(f))
      out.annotation = text_of(f);
    else
      out.unknown_fields.push_back(owned(f));
  }
  return {};
}

// Every occurrence merges into the one order.
Status merge_ability_order(std::span<const uint8_t> msg, HeroBuildAbilityOrder& out) {
  auto fields = read_fields(msg);
  if (!fields) return fail(std::move(fields.error()));
  // Set even when the message is empty, so that encode_details writes an empty order back instead
  // of dropping it.
  out.present = true;
  for (const auto& f : *fields) {
    if (f.number == 1 && is_bytes(f)) {
      auto& step = out.steps.emplace_back();
      if (auto s = decode_step(f.bytes, step); !s) return s;
    } else {
      out.unknown_fields.push_back(owned(f));
    }
  }
  return {};
}

// Repeated categories pile up in wire order, while repeated ability orders run together into one,
// which encode_details later writes as a single field.
Status decode_details(std::span<const uint8_t> msg, HeroBuildDetails& out) {
  auto fields = read_fields(msg);
  if (!fields) return fail(std::move(fields.error()));
  for (const auto& f : *fields) {
    if (f.number == 1 && is_bytes(f)) {
      auto& category = out.categories.emplace_back();
      if (auto s = decode_category(f.bytes, category); !s) return s;
    } else if (f.number == 2 && is_bytes(f)) {
      if (auto s = merge_ability_order(f.bytes, out.ability_order); !s) return s;
    } else {
      out.unknown_fields.push_back(owned(f));
    }
  }
  return {};
}

// A packed field is a run of varints with no keys between them: 05 AC 02 adds the tags 5 and 300.
// A last varint that is cut off fails the whole build.
Status append_packed_tags(std::span<const uint8_t> packed, std::vector<uint32_t>& tags) {
  size_t pos = 0;
  while (pos < packed.size()) {
    auto v = read_proto_varint(packed, pos);
    if (!v) return fail(std::move(v.error()));
    tags.push_back(static_cast<uint32_t>(*v));
  }
  return {};
}

// Fields 4 and 13 keep all 64 bits; the other varint fields keep the low 32. Number 12 has no
// branch and stays with the unknown fields.
Status decode_build(std::span<const uint8_t> msg, HeroBuild& out) {
  auto fields = read_fields(msg);
  if (!fields) return fail(std::move(fields.error()));
  for (const auto& f : *fields) {
    const bool v = is_varint(f), b = is_bytes(f);
    if (f.number == 1 && v) {
      out.hero_build_id = low32(f);
    } else if (f.number == 2 && v) {
      out.hero_id = low32(f);
    } else if (f.number == 3 && v) {
      out.author_account_id = low32(f);
    } else if (f.number == 4 && v) {
      out.last_updated_timestamp = f.scalar;
    } else if (f.number == 5 && b) {
      out.name = text_of(f);
    } else if (f.number == 6 && b) {
      out.description = text_of(f);
    } else if (f.number == 7 && v) {
      out.opaque_field_7 = low32(f);
    } else if (f.number == 8 && v) {
      out.version = low32(f);
    } else if (f.number == 9 && v) {
      out.origin_build_id = low32(f);
    } else if (f.number == 10 && b) {
      // The last occurrence replaces the earlier ones whole.
      HeroBuildDetails details;
      if (auto s = decode_details(f.bytes, details); !s) return s;
      out.details = std::move(details);
    } else if (f.number == 11 && v) {
      // Tags may come one per field or packed, even mixed in one build, and both forms append in
      // wire order. encode_build writes them one per field, so a packed list keeps its values but
      // not its bytes.
      out.tags.push_back(low32(f));
    } else if (f.number == 11 && b) {
      if (auto s = append_packed_tags(f.bytes, out.tags); !s) return s;
    } else if (f.number == 13 && v) {
      out.opaque_field_13 = f.scalar;
    } else {
      out.unknown_fields.push_back(owned(f));
    }
  }
  return {};
}

// ---- encoding ----

void put_varint(std::vector<uint8_t>& out, uint64_t v) {
  // Sends seven bits at a time, the lowest first, with the high bit set while more follow: 300
  // becomes AC 02. Zero skips the loop and still takes one byte.
  while (v >= 0x80) {
    out.push_back(static_cast<uint8_t>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<uint8_t>(v));
}

void put_key(std::vector<uint8_t>& out, uint32_t number, uint8_t wire) {
  // Widened before the shift, because a kept unknown field may have a number of up to 32 bits, and
  // its top three would be lost in 32-bit arithmetic.
  put_varint(out, (static_cast<uint64_t>(number) << 3) | wire);
}

void put_le(std::vector<uint8_t>& out, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void put_varint_field(std::vector<uint8_t>& out, uint32_t number, uint64_t v) {
  put_key(out, number, kVarint);
  put_varint(out, v);
}

// The length goes before the bytes, so a nested message must be complete before it is written.
// That is why each encode function builds a buffer of its own.
void put_bytes_field(std::vector<uint8_t>& out, uint32_t number, std::span<const uint8_t> bytes) {
  put_key(out, number, kBytes);
  put_varint(out, bytes.size());
  out.insert(out.end(), bytes.begin(), bytes.end());
}

void put_text_field(std::vector<uint8_t>& out, uint32_t number, const std::string& s) {
  put_bytes_field(out, number, std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
}

void put_fixed32_field(std::vector<uint8_t>& out, uint32_t number, float f) {
  put_key(out, number, kFixed32);
  put_le(out, std::bit_cast<uint32_t>(f), 4);
}

void put_unknown(std::vector<uint8_t>& out, const std::vector<ProtoField>& fields) {
  for (const auto& f : fields) write_proto_field(out, f);
}

// Sets capacity only; the vector starts empty, and a low guess costs a reallocation but changes no
// output.
std::vector<uint8_t> buffer(size_t reserve) {
  std::vector<uint8_t> b;
  b.reserve(reserve);
  return b;
}

// The id is written even when 0, and the opaque fields whenever they were there, 0 included, so
// absent and zero stay distinct through a decode and encode.
std::vector<uint8_t> encode_item(const HeroBuildItem& item) {
  auto out = buffer(16);
  put_varint_field(out, 1, item.item_id);
  if (item.annotation && !item.annotation->empty()) put_text_field(out, 2, *item.annotation);
  if (item.opaque_field_3) put_varint_field(out, 3, *item.opaque_field_3);
  if (item.opaque_field_4) put_varint_field(out, 4, *item.opaque_field_4);
  if (item.opaque_field_5) put_varint_field(out, 5, *item.opaque_field_5);
  put_unknown(out, item.unknown_fields);
  return out;
}

std::vector<uint8_t> encode_category(const HeroBuildCategory& c) {
  auto out = buffer(64);
  for (const auto& item : c.items) put_bytes_field(out, 1, encode_item(item));
  put_text_field(out, 2, c.name);
  put_text_field(out, 3, c.description);
  if (c.width) put_fixed32_field(out, 4, *c.width);
  if (c.height) put_fixed32_field(out, 5, *c.height);
  // Only true is written, so a field 6 that came in as 0 is gone after encoding and reads back as
  // the default false.
  if (c.optional) put_varint_field(out, 6, 1);
  put_unknown(out, c.unknown_fields);
  return out;
}

std::vector<uint8_t> encode_step(const HeroBuildAbilityStep& s) {
  auto out = buffer(24);
  put_varint_field(out, 1, s.ability_id);
  put_varint_field(out, 2, s.step_kind);
  // Sign-extended to 64 bits, the protobuf form of a negative int32: -1 takes ten bytes, and
  // decode_step gets it back from the low 32 bits.
  put_varint_field(out, 3, static_cast<uint64_t>(static_cast<int64_t>(s.point_delta)));
  if (s.annotation && !s.annotation->empty()) put_text_field(out, 4, *s.annotation);
  put_unknown(out, s.unknown_fields);
  return out;
}

std::vector<uint8_t> encode_details(const HeroBuildDetails& d) {
  auto out = buffer(256);
  for (const auto& c : d.categories) put_bytes_field(out, 1, encode_category(c));
  const auto& order = d.ability_order;
  // `present` keeps a decoded empty order alive. The other two tests cover an order filled in
  // memory without setting that flag.
  if (order.present || !order.steps.empty() || !order.unknown_fields.empty()) {
    auto o = buffer(24 * order.steps.size() + 8);
    for (const auto& s : order.steps) put_bytes_field(o, 1, encode_step(s));
    put_unknown(o, order.unknown_fields);
    put_bytes_field(out, 2, o);
  }
  put_unknown(out, d.unknown_fields);
  return out;
}

// Known fields go out in rising number order, the ids even when 0 and the details even when empty.
// The output can therefore differ in bytes from the blob that was decoded, even if nothing was
// edited.
std::vector<uint8_t> encode_build(const HeroBuild& b) {
  auto out = buffer(512);
  put_varint_field(out, 1, b.hero_build_id);
  put_varint_field(out, 2, b.hero_id);
  put_varint_field(out, 3, b.author_account_id);
  put_varint_field(out, 4, b.last_updated_timestamp);
  put_text_field(out, 5, b.name);
  put_text_field(out, 6, b.description);
  put_varint_field(out, 7, b.opaque_field_7);
  put_varint_field(out, 8, b.version);
  if (b.origin_build_id != 0) put_varint_field(out, 9, b.origin_build_id);
  put_bytes_field(out, 10, encode_details(b.details));
  for (uint32_t t : b.tags) put_varint_field(out, 11, t);
  if (b.opaque_field_13 != 0) put_varint_field(out, 13, b.opaque_field_13);
  put_unknown(out, b.unknown_fields);
  return out;
}

}  // namespace

// ---- fields and blobs ----

Result<uint64_t> read_proto_varint(std::span<const uint8_t> bytes, size_t& pos) {
  // `pos` moves with each byte taken, also when the read then fails, so a caller must not go on
  // from it after an error.
  uint64_t v = 0;
  for (int i = 0; i < 10; ++i) {
    if (pos >= bytes.size()) return fail("Unexpected EOF reading protobuf varint");
    const uint8_t b = bytes[pos++];
    if (i == 9) {
      // Only the lowest bit fits; bits 1 to 6 are dropped.
      if (b & 0x80) return fail("Protobuf varint overflow");
      // Nine bytes of seven bits fill bits 0 to 62, which leaves only bit 63 for the tenth.
      return v | (static_cast<uint64_t>(b & 1) << 63);
    }
    v |= static_cast<uint64_t>(b & 0x7F) << (7 * i);
    // A clear high bit ends the number. Padded forms are accepted too: 80 00 reads as 0.
    if (!(b & 0x80)) return v;
  }
  return v;  // not reached
}

// Returns copies, so `message` may go away afterwards.
Result<std::vector<ProtoField>> read_proto_field(std::span<const uint8_t> message) {
  auto fields = read_fields(message);
  if (!fields) return fail(std::move(fields.error()));
  std::vector<ProtoField> out;
  out.reserve(fields->size());
  for (const auto& f : *fields) out.push_back(owned(f));
  return out;
}

// The key takes `wire_type`, but the layout of the value follows the variant. The two must agree
// in a field made by hand, or a reader loses its place from here on.
void write_proto_field(std::vector<uint8_t>& out, const ProtoField& field) {
  put_key(out, field.number, field.wire_type);
  if (const auto* v = std::get_if<ProtoVarint>(&field.value)) {
    put_varint(out, v->value);
  } else if (const auto* f64 = std::get_if<ProtoFixed64>(&field.value)) {
    put_le(out, f64->value, 8);
  } else if (const auto* b = std::get_if<ProtoBytes>(&field.value)) {
    put_varint(out, b->size());
    out.insert(out.end(), b->begin(), b->end());
  } else {
    put_le(out, std::get<ProtoFixed32>(field.value).value, 4);
  }
}

// When field 1 is repeated, the last build wins. A field 1 of another wire type joins the extra
// fields and does not count as the payload.
Result<HeroBuildEntry> decode_hero_build_blob(std::span<const uint8_t> blob) {
  auto fields = read_fields(blob);
  if (!fields) return fail(std::move(fields.error()));
  HeroBuildEntry entry;
  bool found = false;
  for (const auto& f : *fields) {
    if (f.number == 1 && is_bytes(f)) {
      // Decoded into a fresh build, so nothing of an earlier occurrence mixes into a later one.
      HeroBuild build;
      if (auto s = decode_build(f.bytes, build); !s) return fail(std::move(s.error()));
      entry.build = std::move(build);
      found = true;
    } else {
      entry.blob_extra_fields.push_back(owned(f));
    }
  }
  // An empty blob ends here as well, since it reads without error as no fields.
  if (!found) return fail("Missing CMsgHeroBuild payload (field 1)");
  return entry;
}

std::vector<uint8_t> encode_hero_build_blob(const HeroBuildEntry& entry) {
  const auto build = encode_build(entry.build);
  auto out = buffer(build.size() + 32);
  put_bytes_field(out, 1, build);
  put_unknown(out, entry.blob_extra_fields);
  return out;
}

}  // namespace vv
