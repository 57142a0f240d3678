#pragma once
// One build of the hero-build file: a protobuf blob whose field 1 is the game's CMsgHeroBuild.
//
// The codec is a small one of its own: a tenth varint byte gives only its lowest bit, a key keeps
// the low 32 bits of its field number, and every field a message does not know is kept as a raw
// `ProtoField` and written back after that message's known fields, byte for byte.
//
// Nesting is fixed by type (blob -> build -> details -> category / ability order -> item / step);
// unknown fields stay raw bytes and are never parsed, so decoding needs no depth counter.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "src/core/result.h"

namespace vv {

struct ProtoVarint {
  uint64_t value = 0;
  bool operator==(const ProtoVarint&) const = default;
};
struct ProtoFixed64 {
  uint64_t value = 0;
  bool operator==(const ProtoFixed64&) const = default;
};
struct ProtoFixed32 {
  uint32_t value = 0;
  bool operator==(const ProtoFixed32&) const = default;
};
using ProtoBytes = std::vector<uint8_t>;
using ProtoValue = std::variant<ProtoVarint, ProtoFixed64, ProtoBytes, ProtoFixed32>;

// One field as it stood on the wire; the reader makes wire type and variant agree.
struct ProtoField {
  uint32_t number = 0;    // never 0
  uint8_t wire_type = 0;  // 0 varint, 1 fixed 64-bit, 2 length-delimited, 5 fixed 32-bit
  ProtoValue value;
  bool operator==(const ProtoField&) const = default;
};

struct HeroBuildItem {
  uint32_t item_id = 0;
  std::optional<std::string> annotation;  // written only when not empty
  std::optional<uint32_t> opaque_field_3;
  std::optional<uint32_t> opaque_field_4;
  std::optional<uint32_t> opaque_field_5;
  std::vector<ProtoField> unknown_fields;
  bool operator==(const HeroBuildItem&) const = default;
};

struct HeroBuildCategory {
  std::vector<HeroBuildItem> items;
  std::string name;  // a display name or a localisation token
  std::string description;
  std::optional<float> width;
  std::optional<float> height;
  bool optional = false;
  std::vector<ProtoField> unknown_fields;
  bool operator==(const HeroBuildCategory&) const = default;
};

struct HeroBuildAbilityStep {
  uint32_t ability_id = 0;
  uint32_t step_kind = 1;  // 2 unlock, 1 upgrade; absent reads as 1
  int32_t point_delta = 0;
  std::optional<std::string> annotation;  // written only when not empty
  std::vector<ProtoField> unknown_fields;
  bool operator==(const HeroBuildAbilityStep&) const = default;
};

struct HeroBuildAbilityOrder {
  bool present = false;  // the build carried an ability order, maybe an empty one
  std::vector<HeroBuildAbilityStep> steps;
  std::vector<ProtoField> unknown_fields;
  bool operator==(const HeroBuildAbilityOrder&) const = default;
};

struct HeroBuildDetails {
  std::vector<HeroBuildCategory> categories;
  HeroBuildAbilityOrder ability_order;  // written when present, or holding steps or unknown fields
  std::vector<ProtoField> unknown_fields;
  bool operator==(const HeroBuildDetails&) const = default;
};

// CMsgHeroBuild.
struct HeroBuild {
  uint32_t hero_build_id = 0;
  uint32_t hero_id = 0;
  uint32_t author_account_id = 0;
  uint64_t last_updated_timestamp = 0;  // Unix seconds
  std::string name;
  std::string description;
  uint32_t opaque_field_7 = 0;
  uint32_t version = 0;
  uint32_t origin_build_id = 0;  // written only when not 0
  HeroBuildDetails details;
  std::vector<uint32_t> tags;  // build-tag ids, written unpacked
  uint64_t opaque_field_13 = 0;  // written only when not 0
  std::vector<ProtoField> unknown_fields;
  bool operator==(const HeroBuild&) const = default;
};

// One blob: the build and the blob message's other fields, in input order.
struct HeroBuildEntry {
  HeroBuild build;
  std::vector<ProtoField> blob_extra_fields;
  bool operator==(const HeroBuildEntry&) const = default;
};

// At most ten bytes; advances `pos`. "Unexpected EOF reading protobuf varint",
// "Protobuf varint overflow".
Result<uint64_t> read_proto_varint(std::span<const uint8_t> bytes, size_t& pos);
// Every field of one message, in wire order.
Result<std::vector<ProtoField>> read_proto_field(std::span<const uint8_t> message);
void write_proto_field(std::vector<uint8_t>& out, const ProtoField& field);

// "Missing CMsgHeroBuild payload (field 1)" when the blob holds no length-delimited field 1.
Result<HeroBuildEntry> decode_hero_build_blob(std::span<const uint8_t> blob);
std::vector<uint8_t> encode_hero_build_blob(const HeroBuildEntry& entry);

}  // namespace vv
