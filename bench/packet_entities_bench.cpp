// Packet-entities decoding for one 200-field class (quantized floats, varints, vectors, angles,
// a string): creates (baseline copy plus delta) and 10-field updates per second, without and
// with a property filter that admits about a tenth of the fields, and heap allocations per
// create and per update.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/alloc_counter.h"
#include "demo/entity/packet_entities.h"
#include "demo/entity/property_filter.h"
#include "tests/support/demo_testkit/entity_delta_writer.h"
#include "tests/support/demo_testkit/serializer_builder.h"

// Field descriptions name only the members they set.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace vv::demo;
using testkit::EntityDeltaWriter;
using testkit::FieldChange;
namespace value = testkit::value;

namespace {

constexpr int kFields = 200;
constexpr int kEntities = 64;
constexpr uint32_t kClassId = 0;

std::string field_name(int i) { return "m_field" + std::to_string(i); }

// Kind of field i: cycles through ten kinds; the last field is a text.
enum class Kind { Quantized, Int, UInt, Vector, Bool, Float, Angle };
// Field 13 gives 13 % 10 = 3, a quantized float. Field 199 would come out as an angle, so callers
// test for kTextField before they ask for the kind.
Kind kind_of(int i) {
  static constexpr Kind kCycle[10] = {Kind::Quantized, Kind::Quantized, Kind::Int,  Kind::Quantized, Kind::UInt,
                                      Kind::Vector,    Kind::Bool,      Kind::Float, Kind::Int,       Kind::Angle};
  return kCycle[i % 10];
}
constexpr int kTextField = kFields - 1;
// Widths run from 10 to 18 bits; field 13 gets 10 + 13 % 9 = 14. schema() and value_of() both take
// the width from here, because a value written with another width than the declared one would
// shift the bits of the fields after it.
uint32_t quantized_bits(int i) { return 10 + uint32_t(i % 9); }

testkit::SerializerBuilder schema() {
  testkit::SerializerBuilder b;
  std::vector<int32_t> fields;
  // Fields are added in index order, so the position in the serializer equals i, which is the path
  // that changes() writes.
  for (int i = 0; i < kFields; ++i) {
    const std::string name = field_name(i);
    if (i == kTextField) {
      fields.push_back(b.field({"CUtlString", name}));
      continue;
    }
    switch (kind_of(i)) {
      case Kind::Quantized:
        fields.push_back(b.field({"float32", name, int32_t(quantized_bits(i)), -4096.0f, 4096.0f, 0}));
        break;
      case Kind::Int: fields.push_back(b.field({"int32", name})); break;
      case Kind::UInt: fields.push_back(b.field({"uint32", name})); break;
      case Kind::Vector: fields.push_back(b.field({"Vector", name, 14, -16384.0f, 16384.0f, 0})); break;
      case Kind::Bool: fields.push_back(b.field({"bool", name})); break;
      case Kind::Float: fields.push_back(b.field({"float32", name})); break;
      case Kind::Angle: fields.push_back(b.field({"QAngle", name, 12})); break;
    }
  }
  // The class entry and the property request in Fixture use this same name; the three have to
  // agree.
  b.serializer("CBenchEntity", fields);
  return b;
}

// A value for field i that changes with `seed`.
testkit::ValueBits value_of(int i, uint32_t seed) {
  // Unsigned arithmetic, so overflow wraps. Seed 1 and field 2 give 2654516767; as an Int that is
  // 16767 - 10000 = 6767.
  const uint32_t x = seed * 2654435761u + uint32_t(i) * 40503u;
  if (i == kTextField) return value::text("npc_trooper_" + std::to_string(seed % 100));
  switch (kind_of(i)) {
    case Kind::Quantized: return value::bits(x, quantized_bits(i));
    case Kind::Int: return value::zigzag(int32_t(x % 20000) - 10000);
    case Kind::UInt: return value::varint(x % 100000);
    // Three 14-bit components, as schema() declares for vectors. The shifts take them from
    // different parts of x, so one seed gives three differing values.
    case Kind::Vector: return value::seq({value::bits(x, 14), value::bits(x >> 7, 14), value::bits(x >> 13, 14)});
    case Kind::Bool: return value::boolean(x & 1);
    case Kind::Float: return value::f32(float(x % 1000) * 0.25f);
    case Kind::Angle: return value::seq({value::bits(x, 12), value::bits(x >> 5, 12), value::bits(x >> 11, 12)});
  }
  return value::varint(0);
}

std::vector<FieldChange> changes(const std::vector<int>& indices, uint32_t seed) {
  std::vector<FieldChange> out;
  for (int i : indices) out.push_back({{i}, value_of(i, seed)});
  return out;
}

// Fields written by every create delta, and the ten of every update (one of them is admitted
// by the filter below).
const std::vector<int> kCreateDelta = {0, 1, 2, 3, 5, 9, 11, 15, 22, 33, 41, 57, 64, 78, 93, 105, 121, 150, 177, 199};
// Of these only field 20 is a multiple of 10 and passes the filter; from the create list, 0 and
// 150 do. The text field 199 is in the create list but not here, so updates write no string.
const std::vector<int> kUpdateFields = {1, 3, 5, 12, 20, 33, 47, 65, 88, 131};

struct Fixture {
  EntityState state;
  MessageContext mc;
  std::vector<FieldPath> paths;
  EntityDeltaWriter creates, updates;

  // Builds the state and encodes both messages up front, so the timed loop only decodes.
  explicit Fixture(bool filtered) {
    testkit::SerializerBuilder b = schema();
    state = *testkit::EntityStateBuilder::build(b.message(), {{"CBenchEntity", int32_t(kClassId)}}, {});
    mc = new_message_context(state.tick_interval, DecodeLimits{});
    std::vector<int> all;
    for (int i = 0; i < kFields; ++i) all.push_back(i);
    testkit::BitWriter baseline;
    // The baseline holds a value for each of the 200 fields, made with seed 1. The create deltas
    // use seeds from 7 up and override 20 of them.
    EntityDeltaWriter::write_fields(baseline, changes(all, 1));
    state.string_tables.instance_baselines[int32_t(kClassId)] = baseline.bytes();
    state.string_tables.baseline_epoch = std::make_shared<const BaselineEpoch>();
    if (filtered) {
      PropertyRequest req{"CBenchEntity", {}};
      // Admits fields 0, 10, ..., 190, which is 20 of 200. By the cycle in kind_of they are all
      // quantized floats, so the filtered runs keep no vector, angle or string.
      for (int i = 0; i < kFields; i += 10) req.property_names.push_back(field_name(i));
      auto filter = build_property_filter(*state.serializers, {req});
      // Aborts because going on without the filter would report unfiltered figures under a
      // filtered name.
      if (!apply_property_filter(state, filter, state.serializers->schema)) std::abort();
    }
    // Both messages address entities 1 to 64, so each update finds the entity that the create
    // message made.
    for (int e = 0; e < kEntities; ++e) creates.create(uint32_t(e + 1), kClassId, uint32_t(e), changes(kCreateDelta, 7 + e));
    for (int e = 0; e < kEntities; ++e) updates.update(uint32_t(e + 1), changes(kUpdateFields, 11 + e));
  }

  bool apply(const EntityDeltaWriter& w) {
    return bool(decode_packet_entities(state, w.updated_entries(), 0, w.entity_data(), mc, paths));
  }
};

void run(benchmark::State& state, bool filtered, bool update) {
  Fixture f(filtered);
  // Applied once even for the update runs, since an update needs its entity to exist.
  if (!f.apply(f.creates)) return state.SkipWithError("create failed");
  reset_entity_state(f.state);
  const EntityDeltaWriter& msg = update ? f.updates : f.creates;
  uint64_t allocations = 0;
  for (auto _ : state) {
    vv::bench::AllocationScope scope;
    if (!f.apply(msg)) return state.SkipWithError("decode failed");
    // Read before the reset, so allocations made by reset_entity_state stay out of the count,
    // though its time is part of the iteration.
    allocations += scope.count();
    reset_entity_state(f.state);
  }
  // One message carries 64 entities, so 1000 iterations are 64000 items. Kept as a double so that
  // the allocations per item can be a fraction.
  const double items = double(state.iterations()) * kEntities;
  state.SetItemsProcessed(int64_t(items));
  state.counters[update ? "allocs_per_update" : "allocs_per_create"] = double(allocations) / items;
}

// The flags passed to run are filtered, then update.
void BM_create(benchmark::State& s) { run(s, false, false); }
void BM_update_10_fields(benchmark::State& s) { run(s, false, true); }
void BM_create_filtered(benchmark::State& s) { run(s, true, false); }
void BM_update_10_fields_filtered(benchmark::State& s) { run(s, true, true); }
BENCHMARK(BM_create);
BENCHMARK(BM_update_10_fields);
BENCHMARK(BM_create_filtered);
BENCHMARK(BM_update_10_fields_filtered);

}  // namespace

BENCHMARK_MAIN();
