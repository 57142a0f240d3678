// Writes the packet-entities fuzzer's starting inputs: packet_entities_fuzz_seeds <folder>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "demo/entity/packet_entities.h"
#include "demo/entity/serializer_bindings.h"
#include "tests/support/demo_testkit/entity_delta_writer.h"
#include "tests/support/demo_testkit/serializer_builder.h"

using namespace vv::demo;
using namespace vv::demo::testkit;

namespace {

// Builds entity-delta streams, checks that the main one decodes against the all-kinds schema, and
// writes each input as a binary file. save() puts a mode byte and a two-byte entry count in front
// of the stream. The check runs before the first save, so a failure there returns 1 with no seed
// written.
void save(const std::filesystem::path& dir, const std::string& name, uint8_t mode, const EntityDeltaWriter& w) {
  // The entry count goes low byte first: 300 (0x012C) becomes 2C 01. Only its low 16 bits are
  // kept.
  std::vector<uint8_t> out = {mode, static_cast<uint8_t>(w.updated_entries() & 0xFF),
                              static_cast<uint8_t>((w.updated_entries() >> 8) & 0xFF)};
  out.insert(out.end(), w.entity_data().begin(), w.entity_data().end());
  // The temporary stream closes at the end of the statement, which flushes the file; binary mode
  // keeps newline bytes unchanged.
  std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
}

// Each entry pairs a field path with a writer for its value. The writer has to produce the bits
// that the schema's field expects, since a wrong width would shift everything after it.
std::vector<FieldChange> all_fields() {
  namespace v = value;
  // Paths go in ascending order with parents before children: {26} writes 2, and then elements
  // {26, 0} and {26, 1} follow.
  return {
      {{0}, v::boolean(true)},
      {{1}, v::zigzag(-5)},
      {{2}, v::varint(7)},
      {{3}, v::bits(0xFE, 8)},
      {{4}, v::bits(3, 8)},
      {{5}, v::bits(0x123456789ull, 64)},
      {{6}, v::f32(1.25f)},
      {{7}, v::varint32(10)},
      {{8}, [](BitWriter& w) { w.bit_coord(true, true, false, 5, 3); }},
      {{9}, [](BitWriter& w) { w.bit_normal(true, 100); }},
      {{10}, v::bits(200, 8)},
      {{11}, v::seq({v::boolean(false), v::bits(3, 4)})},
      {{12}, v::varint32(4)},
      {{13}, v::text("hey")},
      {{14}, v::seq({v::f32(1.0f), v::f32(2.0f)})},
      {{15}, v::seq({v::bits(100, 12), v::bits(200, 12), v::bits(300, 12)})},
      {{16}, v::seq({v::bits(1, 2), [](BitWriter& w) { w.bit_normal(false, 7); }, v::boolean(false)})},
      {{17}, v::seq({v::f32(1.0f), v::f32(2.0f), v::f32(3.0f), v::f32(4.0f)})},
      {{18}, v::seq({v::f32(0.0f), v::f32(0.0f), v::f32(0.0f), v::f32(1.0f)})},
      {{19}, v::bits(0, 12)},
      {{20}, v::block({1, 2, 3})},
      {{21}, v::poly(true, 3)},
      {{22}, v::seq({v::bits(2, 3), v::bits(1000, 20)})},
      {{23}, v::seq({v::bits(5, 16), v::bits(6, 16)})},
      {{24}, v::seq({v::bits(1, 10), v::bits(2, 10), v::bits(3, 10)})},
      {{25}, v::bits(0, 3)},
      {{26}, v::varint(2)},
      {{26, 0}, v::zigzag(1)},
      {{26, 1}, v::zigzag(2)},
      {{27}, v::varint(1)},
      {{27, 0, 0}, v::zigzag(3)},
      {{27, 0, 1}, v::text("in")},
      {{28}, v::boolean(true)},
      {{28, 0}, v::zigzag(9)},
      {{29, 2}, v::zigzag(4)},
      {{30, 1, 0}, v::zigzag(8)},
  };
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: packet_entities_fuzz_seeds <folder>\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  EntityDeltaWriter full(2);
  // The second argument is the class id, matching the ids given to set_classes below, so
  // all_fields() goes with CAll.
  full.create(1, 0, 5, all_fields());
  full.create(2, 1, 6, {{{0}, value::varint(1)}});
  full.leave(3, true);
  full.create(4, 2, 1, {{{0}, value::zigzag(1)}});
  full.update(5, {});  // fails: makes later repeats exercise the error path
  {
    // Every starting input must decode cleanly, or the fuzzer starts from noise.
    const auto b = all_kinds_schema();
    auto state = *new_entity_state(1.0f / 64.0f);
    SerializerOptions o = builtin_serializer_options();
    o.ammo_var_name = "m_iAmmo";
    if (auto r = install_serializers(state, DecodeLimits{}, b.message(), o); !r) return 1;
    EntityStateBuilder::set_classes(state, {{"CAll", 0}, {"CPlain", 1}, {"CInner", 2}, {"CNone", 3}});
    MessageContext mc = new_message_context(state.tick_interval, DecodeLimits{});
    std::vector<FieldPath> scratch;
    DecodeContext ctx{state, mc, scratch, DecodeLimits{}, nullptr};
    // The count less one leaves out the closing update of entity 5, which is meant to fail. That
    // update therefore has to stay the last entry.
    if (auto r = on_packet_entities(ctx, full.updated_entries() - 1, 0, full.entity_data()); !r) {
      std::fprintf(stderr, "seed does not decode: %s\n", r.error().display().c_str());
      return 1;
    }
  }
  // The files differ only in name and first byte. The name uses the decimal value, so 0x1E is
  // saved as full_30.
  for (uint8_t mode : {0, 2, 4, 6, 8, 0x1E}) save(dir, "full_" + std::to_string(mode), mode, full);
  EntityDeltaWriter pvs(2);
  // Entity 4 is created first because both updates refer to it; the second changes field {1} from
  // 1 to 3.
  pvs.create(4, 0, 1, {{{1}, value::zigzag(1)}});
  pvs.update_pvs(4, true, {});
  pvs.update_pvs(4, false, {{{1}, value::zigzag(3)}});
  save(dir, "pvs", 1, pvs);
  const auto schema = all_kinds_schema().flattened_bytes();
  // This input has no entry count: the schema bytes follow the first byte directly, so it does not
  // go through save().
  std::vector<uint8_t> ser = {0x80};
  ser.insert(ser.end(), schema.begin(), schema.end());
  std::ofstream(dir / "serializers", std::ios::binary).write(reinterpret_cast<const char*>(ser.data()), std::streamsize(ser.size()));
  return 0;
}
