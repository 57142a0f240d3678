#pragma once
// Builds flattened-serializer messages from readable field descriptions.
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "demo/messages/demo_messages.h"

namespace vv::demo::testkit {

struct FieldSpec {
  std::string type;
  std::string name;
  std::optional<int32_t> bit_count;
  std::optional<float> low_value;
  std::optional<float> high_value;
  std::optional<int32_t> encode_flags;
  std::optional<std::string> field_serializer;
  std::optional<std::string> send_node;
  std::optional<std::string> encoder;
  bool polymorphic = false;
};

class SerializerBuilder {
 public:
  // The index of the symbol, added on first use.
  int32_t symbol(std::string_view s);
  // The index of the new entry of the field table.
  int32_t field(const FieldSpec& spec);
  // A serializer listing the given field-table entries.
  SerializerBuilder& serializer(std::string_view name, std::vector<int32_t> fields);

  // The decoded message; its texts point into this builder.
  CsvcMsgFlattenedSerializer message() const;
  std::vector<uint8_t> flattened_bytes() const;
  // A `CDemoSendTables` body: varint length, then the flattened bytes.
  std::vector<uint8_t> send_tables_body() const;

 private:
  std::deque<std::string> symbols_;
  std::vector<demo::ProtoFlattenedSerializerFieldT> fields_;
  std::vector<demo::ProtoFlattenedSerializerT> serializers_;
};

}  // namespace vv::demo::testkit

namespace vv::demo::testkit {

// A schema with a field of every decoder kind, vectors, pointers and arrays: class "CAll" with a
// nested "CInner", and "CPlain" with one integer. The ammo field is "m_iAmmo".
SerializerBuilder all_kinds_schema();

}  // namespace vv::demo::testkit
