#pragma once
// Writes packet-entities records (creates, updates, leaves) with their field changes.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "demo/entity/entities.h"
#include "tests/support/demo_testkit/bit_writer.h"

namespace vv::demo::testkit {

// One value as its bits.
using ValueBits = std::function<void(BitWriter&)>;

namespace value {
ValueBits boolean(bool b);
ValueBits varint(uint64_t v);    // U64, Default, and the count of vectors
ValueBits zigzag(int64_t v);     // I64
ValueBits varint32(uint32_t v);  // Ammo, F32SimulationTime
ValueBits bits(uint64_t v, uint32_t n);  // fixed widths, quantized raw integers, angles
ValueBits f32(float v);          // F32NoScale
ValueBits text(std::string s);   // String
ValueBits block(std::vector<uint8_t> b);  // BinaryBlock
ValueBits poly(bool b, uint32_t type_index);
ValueBits seq(std::vector<ValueBits> parts);  // vectors: one value per component
}  // namespace value

struct FieldChange {
  std::vector<int32_t> path;
  ValueBits value;
};

class EntityDeltaWriter {
 public:
  explicit EntityDeltaWriter(uint32_t class_id_bits = 1) : class_id_bits_(class_id_bits) {}

  EntityDeltaWriter& create(uint32_t index, uint32_t class_id, uint32_t serial, const std::vector<FieldChange>& fields);
  EntityDeltaWriter& update(uint32_t index, const std::vector<FieldChange>& fields);
  // With the visibility bits of `has_pvs_vis_bits_deprecated`; `unchanged` sets the first one.
  EntityDeltaWriter& update_pvs(uint32_t index, bool unchanged, const std::vector<FieldChange>& fields);
  EntityDeltaWriter& leave(uint32_t index, bool del);
  // Record headers only: the caller writes the field changes on bits().
  EntityDeltaWriter& create_header(uint32_t index, uint32_t class_id, uint32_t serial);
  EntityDeltaWriter& update_header(uint32_t index);

  int32_t updated_entries() const { return count_; }
  const std::vector<uint8_t>& entity_data() const { return w_.bytes(); }
  BitWriter& bits() { return w_; }
  std::vector<uint8_t> message_body(int32_t has_pvs_vis_bits = 0) const;

  // The field changes of one entity: paths, finish code, values.
  static void write_fields(BitWriter& w, const std::vector<FieldChange>& fields);

 private:
  void header(uint32_t index, uint32_t type);
  BitWriter w_;
  int64_t last_ = -1;
  int32_t count_ = 0;
  uint32_t class_id_bits_;
};

// An in-memory entity state built from a schema and rows, class table set directly.
class EntityStateBuilder {
 public:
  struct Row {
    std::string class_name;
    uint32_t index = 0;
    uint32_t serial = 0;
    std::vector<std::pair<std::string, FieldValue>> fields;  // dotted name: value
  };

  // Installs the serializers and one class per (name, id).
  static DemoExpected<EntityState> build(const CsvcMsgFlattenedSerializer& schema,
                                         const std::vector<std::pair<std::string, int32_t>>& classes,
                                         const std::vector<Row>& rows, float tick_interval = 1.0f / 64.0f);
  // Sets the class table of a state directly.
  static void set_classes(EntityState& state, const std::vector<std::pair<std::string, int32_t>>& classes);
};

}  // namespace vv::demo::testkit
