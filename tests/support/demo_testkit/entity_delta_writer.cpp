/*
 * Turns entity changes into a bit stream of records, and separately builds an in-memory entity
 * state. Each value helper returns a closure that writes its bits later, so a field list can be
 * prepared before any writer exists. Records pass through header(), which tracks the last index
 * and the record count, and message_body() wraps the finished bits with that count. Records must
 * be added in rising index order because only the gap between indexes is stored. The state builder
 * installs serializers first, then classes, then rows, as each step looks up what the previous one
 * set.
 */
#include "tests/support/demo_testkit/entity_delta_writer.h"

#include <bit>
#include <cstring>

#include "demo/entity/serializer_bindings.h"
#include "tests/support/demo_testkit/field_path_writer.h"
#include "tests/support/demo_testkit/proto_writer.h"

namespace vv::demo::testkit {

namespace value {
ValueBits boolean(bool b) { return [b](BitWriter& w) { w.bit(b); }; }
ValueBits varint(uint64_t v) { return [v](BitWriter& w) { w.varint_u64(v); }; }
ValueBits zigzag(int64_t v) {
  // The sign moves to the lowest bit so small negatives stay short: -1 becomes 1, 1 becomes 2 and
  // -2 becomes 3.
  const uint64_t z = (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63);
  return [z](BitWriter& w) { w.varint_u64(z); };
}
ValueBits varint32(uint32_t v) { return [v](BitWriter& w) { w.varint_u32(v); }; }
ValueBits bits(uint64_t v, uint32_t n) { return [v, n](BitWriter& w) { w.bits(v, n); }; }
ValueBits f32(float v) { return [v](BitWriter& w) { w.bits(std::bit_cast<uint32_t>(v), 32); }; }
ValueBits text(std::string s) { return [s](BitWriter& w) { w.cstring(s); }; }
ValueBits block(std::vector<uint8_t> b) {
  return [b](BitWriter& w) {
    w.varint_u32(static_cast<uint32_t>(b.size()));
    w.raw_bytes(b);
  };
}
ValueBits poly(bool b, uint32_t t) {
  return [b, t](BitWriter& w) {
    w.bit(b);
    w.ubit_var(t);
  };
}
ValueBits seq(std::vector<ValueBits> parts) {
  return [parts](BitWriter& w) {
    // Parts run in list order and none may be an empty function, as there is no check here like
    // the one in write_fields().
    for (const auto& p : parts) p(w);
  };
}
}  // namespace value

// All paths come before all values, and both loops use the same order, because position alone
// pairs a value with its path. A change without a value still writes its path but adds no value
// bits. An empty list writes just the finish code.
void EntityDeltaWriter::write_fields(BitWriter& w, const std::vector<FieldChange>& fields) {
  FieldPathWriter fp(w);
  for (const auto& f : fields) fp.path(f.path);
  fp.finish();
  for (const auto& f : fields)
    if (f.value) f.value(w);
}

void EntityDeltaWriter::header(uint32_t index, uint32_t type) {
  // Stores the gap minus one: after index 5, index 6 writes 0 and index 9 writes 3. With last_
  // starting at -1, the first record writes its index unchanged. A repeated or lower index would
  // go negative and wrap to a huge unsigned number.
  w_.ubit_var(static_cast<uint32_t>(int64_t(index) - last_ - 1));
  last_ = index;
  // Types used by the callers: 0 update, 1 leave, 2 create, 3 leave with deletion.
  w_.bits(type, 2);
  ++count_;
}

EntityDeltaWriter& EntityDeltaWriter::create_header(uint32_t index, uint32_t class_id, uint32_t serial) {
  header(index, 2);
  // The width must equal the class_id_bits of the state that reads the record, or every later bit
  // is misread.
  w_.bits(class_id, class_id_bits_);
  w_.bits(serial, 17);
  w_.varint_u32(0);
  return *this;
}

EntityDeltaWriter& EntityDeltaWriter::update_header(uint32_t index) {
  header(index, 0);
  return *this;
}

EntityDeltaWriter& EntityDeltaWriter::create(uint32_t index, uint32_t class_id, uint32_t serial,
                                             const std::vector<FieldChange>& fields) {
  create_header(index, class_id, serial);
  write_fields(w_, fields);
  return *this;
}

EntityDeltaWriter& EntityDeltaWriter::update(uint32_t index, const std::vector<FieldChange>& fields) {
  update_header(index);
  write_fields(w_, fields);
  return *this;
}

EntityDeltaWriter& EntityDeltaWriter::update_pvs(uint32_t index, bool unchanged, const std::vector<FieldChange>& fields) {
  header(index, 0);
  // An unchanged record writes 1 then 0 and ends there, without even a finish code; a changed one
  // writes 0 then 1, then its fields.
  w_.bit(unchanged);
  w_.bit(!unchanged);
  if (!unchanged) write_fields(w_, fields);
  return *this;
}

EntityDeltaWriter& EntityDeltaWriter::leave(uint32_t index, bool del) {
  header(index, del ? 3 : 1);
  return *this;
}

std::vector<uint8_t> EntityDeltaWriter::message_body(int32_t has_pvs) const {
  ProtoWriter p;
  p.field_int32(2, count_);
  p.field_bytes(7, w_.bytes());
  if (has_pvs) p.field_int32(16, has_pvs);
  return p.bytes();
}

void EntityStateBuilder::set_classes(EntityState& s, const std::vector<std::pair<std::string, int32_t>>& classes) {
  s.classes.clear();
  s.class_index.clear();
  s.class_ids_by_name.clear();
  int32_t max_id = -1;
  for (const auto& [name, id] : classes) {
    NetworkClass c;
    c.network_name = std::make_shared<const std::string>(name);
    c.class_id = id;
    s.class_ids_by_name[name] = id;
    s.classes.push_back(std::move(c));
    max_id = std::max(max_id, id);
  }
  // Slots are indexed by class id, so gaps stay empty: ids 0 and 5 give six slots, four of them
  // nullopt. An empty class list gives no slots. Ids must not be negative.
  s.class_index.assign(size_t(max_id + 1), std::nullopt);
  for (size_t i = 0; i < s.classes.size(); ++i) s.class_index[size_t(s.classes[i].class_id)] = uint32_t(i);
  // Finds the smallest width, at least 1, that can number the classes: 2 classes need 1 bit, 3
  // need 2 and 5 need 3. It depends on the class count, not on the highest id.
  uint32_t bits = 1;
  while ((uint64_t(1) << bits) < s.classes.size()) ++bits;
  s.class_id_bits = bits;
  s.class_table_identity = std::make_shared<const ClassTableToken>();
  s.class_info_installed = true;
}

DemoExpected<EntityState> EntityStateBuilder::build(const CsvcMsgFlattenedSerializer& schema,
                                                    const std::vector<std::pair<std::string, int32_t>>& classes,
                                                    const std::vector<Row>& rows, float tick_interval) {
  auto st = new_entity_state(tick_interval);
  if (!st) return st;
  EntityState s = std::move(*st);
  if (auto r = install_serializers(s, DecodeLimits{}, schema, builtin_serializer_options()); !r)
    return demo_fail(std::move(r.error()));
  set_classes(s, classes);
  for (const Row& row : rows) {
    auto it = s.class_ids_by_name.find(row.class_name);
    if (it == s.class_ids_by_name.end()) return demo_fail(DemoError::parse("unknown class " + row.class_name));
    // The id comes from the map that set_classes() filled together with class_index, so this slot
    // holds a value.
    const NetworkClass& cls = s.classes[*s.class_index[size_t(it->second)]];
    auto ser = serializer_by_name(*s.serializers, row.class_name);
    Entity e;
    e.class_name = cls.network_name;
    e.index = row.index;
    e.serial = row.serial;
    e.class_id = uint32_t(cls.class_id);
    for (const auto& [name, v] : row.fields) {
      // A class without a serializer ends in the same "unknown field" error as a bad name, but
      // only if the row has fields.
      auto key = ser ? field_path_by_name(*ser, name) : std::nullopt;
      if (!key) return demo_fail(DemoError::parse("unknown field " + name));
      e.fields.insert_or_assign(*key, v);
    }
    insert_entity(s.entities, row.index, std::move(e));
  }
  // Drops whatever inserting the rows recorded, so the state starts with no changes or events of
  // its own setup.
  s.entities.changed.clear();
  s.entities.events.clear();
  return s;
}

}  // namespace vv::demo::testkit
