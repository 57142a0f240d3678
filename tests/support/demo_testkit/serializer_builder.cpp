/*
 * Collects symbols, fields and serializers in three tables that refer to one another by index,
 * then gives the same schema either as a message object or as hand-encoded protobuf bytes. Fields
 * must be added before the serializer that lists them, because serializer takes the indexes that
 * field returned. The three tables only grow, so an index once given stays valid. The schema
 * function at the end fills a builder through these calls.
 */
#include "tests/support/demo_testkit/serializer_builder.h"

// Field descriptions below name only the members they set.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include "tests/support/demo_testkit/proto_writer.h"

namespace vv::demo::testkit {

int32_t SerializerBuilder::symbol(std::string_view s) {
  // A linear search keeps one entry per text, so asking for "int32" again gives the index it got
  // the first time.
  for (size_t i = 0; i < symbols_.size(); ++i)
    if (symbols_[i] == s) return static_cast<int32_t>(i);
  // Appending to a deque leaves the existing strings where they are, so views into them survive
  // later additions.
  symbols_.emplace_back(s);
  return static_cast<int32_t>(symbols_.size() - 1);
}

int32_t SerializerBuilder::field(const FieldSpec& spec) {
  demo::ProtoFlattenedSerializerFieldT f;
  f.var_type_sym = symbol(spec.type);
  f.var_name_sym = symbol(spec.name);
  f.bit_count = spec.bit_count;
  f.low_value = spec.low_value;
  f.high_value = spec.high_value;
  f.encode_flags = spec.encode_flags;
  if (spec.field_serializer) f.field_serializer_name_sym = symbol(*spec.field_serializer);
  if (spec.send_node) f.send_node_sym = symbol(*spec.send_node);
  if (spec.encoder) f.var_encoder_sym = symbol(*spec.encoder);
  if (spec.polymorphic) f.polymorphic_types.emplace_back();
  // Fields are not merged: adding an equal spec twice makes two entries with different indexes.
  fields_.push_back(std::move(f));
  return static_cast<int32_t>(fields_.size() - 1);
}

SerializerBuilder& SerializerBuilder::serializer(std::string_view name, std::vector<int32_t> fields) {
  demo::ProtoFlattenedSerializerT s;
  s.serializer_name_sym = symbol(name);
  s.fields_index = std::move(fields);
  serializers_.push_back(std::move(s));
  return *this;
}

CsvcMsgFlattenedSerializer SerializerBuilder::message() const {
  CsvcMsgFlattenedSerializer m;
  m.serializers = serializers_;
  for (const auto& s : symbols_) m.symbols.emplace_back(s);
  m.fields = fields_;
  return m;
}

std::vector<uint8_t> SerializerBuilder::flattened_bytes() const {
  ProtoWriter w;
  // Symbols and fields are referred to by position, so each table is written in its own order.
  for (const auto& s : serializers_) {
    ProtoWriter m;
    if (s.serializer_name_sym) m.field_int32(1, *s.serializer_name_sym);
    for (int32_t i : s.fields_index) m.field_int32(3, i);
    w.field_message(1, m);
  }
  for (const auto& s : symbols_) w.field_string(2, s);
  for (const auto& f : fields_) {
    ProtoWriter m;
    // An unset member is left out altogether, which keeps it distinct from one set to 0.
    auto i32 = [&](uint32_t n, const std::optional<int32_t>& v) {
      if (v) m.field_int32(n, *v);
    };
    i32(1, f.var_type_sym);
    i32(2, f.var_name_sym);
    i32(3, f.bit_count);
    if (f.low_value) m.field_float(4, *f.low_value);
    if (f.high_value) m.field_float(5, *f.high_value);
    i32(6, f.encode_flags);
    i32(7, f.field_serializer_name_sym);
    i32(9, f.send_node_sym);
    i32(10, f.var_encoder_sym);
    for (size_t k = 0; k < f.polymorphic_types.size(); ++k) m.field_message(11, ProtoWriter());
    w.field_message(3, m);
  }
  return w.bytes();
}

std::vector<uint8_t> SerializerBuilder::send_tables_body() const {
  const auto inner = flattened_bytes();
  ProtoWriter data;
  // The prefix counts the inner bytes alone. With 300 of them it takes two bytes, so field 1 holds
  // 302.
  data.varint(inner.size());
  data.raw(inner);
  ProtoWriter body;
  body.field_bytes(1, data.span());
  return body.bytes();
}

}  // namespace vv::demo::testkit

namespace vv::demo::testkit {

SerializerBuilder all_kinds_schema() {
  SerializerBuilder b;
  // The braced list runs left to right, so a and s become fields 0 and 1; the name CInner is added
  // as symbol 4, after int32, a, CUtlString and s.
  b.serializer("CInner", {b.field({"int32", "a"}), b.field({"CUtlString", "s"})});
  std::vector<FieldSpec> specs = {
      {"bool", "m_b"},
      {"int32", "m_i"},
      {"uint32", "m_u"},
      {"int8", "m_i8", {}, {}, {}, {}, {}, {}, "fixed8"},
      {"uint16", "m_u8", {}, {}, {}, {}, {}, {}, "fixed8"},
      {"uint64", "m_u64", {}, {}, {}, {}, {}, {}, "fixed64"},
      {"float32", "m_f"},
      {"float32", "m_flSimulationTime"},
      {"float32", "m_coord", {}, {}, {}, {}, {}, {}, "coord"},
      {"float32", "m_normal", {}, {}, {}, {}, {}, {}, "normal"},
      {"float32", "m_q8", 8, 0.0f, 1.0f, 1},
      {"float32", "m_q4", 4, -1.0f, 1.0f, 4},
      {"uint32", "m_iAmmo"},
      {"CUtlString", "m_str"},
      {"Vector2D", "m_v2"},
      {"Vector", "m_v3", 12, -10.0f, 10.0f, 0},
      {"Vector", "m_v3n", {}, {}, {}, {}, {}, {}, "normal"},
      {"Vector4D", "m_v4"},
      {"Quaternion", "m_quat"},
      {"CTransform", "m_xf", {}, {}, {}, {}, {}, {}, "coord"},
      {"CUtlBinaryBlock", "m_blob"},
      {"int32", "m_poly", {}, {}, {}, {}, {}, {}, {}, true},
      {"QAngle", "m_qp", {}, {}, {}, {}, {}, {}, "qangle_precise"},
      {"QAngle", "m_qpy", 16, {}, {}, {}, {}, {}, "qangle_pitch_yaw"},
      {"QAngle", "m_qb", 10},
      {"QAngle", "m_qc"},
      {"CUtlVector< int32 >", "m_vec"},
      {"CUtlVector< CInner >", "m_inners", {}, {}, {}, {}, "CInner"},
      {"CInner*", "m_pInner", {}, {}, {}, {}, "CInner"},
      {"int32[4]", "m_arr"},
      {"CInner[2]", "m_inner_arr", {}, {}, {}, {}, "CInner"},
  };
  std::vector<int32_t> fields;
  // The 31 specs become fields 2 to 32, so m_x of CPlain is field 33.
  for (const auto& s : specs) fields.push_back(b.field(s));
  b.serializer("CAll", fields);
  b.serializer("CPlain", {b.field({"uint32", "m_x"})});
  return b;
}

}  // namespace vv::demo::testkit
