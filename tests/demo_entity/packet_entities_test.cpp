/*
 * Drives on_packet_entities with messages built by EntityDeltaWriter and checks the entities,
 * events and errors that result. A Session keeps the state and message context between messages,
 * as a running decoder would, and most tests call reset_entity_state between messages so that
 * events cover one message. Several tests feed the same data to two sessions, one with
 * checked_only set, and require equal results; this holds the quicker decoding with remembered
 * plans to the plain checked path. The rest cover wanted classes, property filters, string tables
 * and heap use.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <tuple>

#include "demo/entity/decode_context.h"
#include "demo/entity/packet_entities.h"
#include "demo/entity/property_filter.h"
#include "demo/entity/serializer_bindings.h"
#include "demo/entity/string_table_handlers.h"
#include "tests/support/demo_testkit/entity_delta_writer.h"
#include "tests/support/demo_testkit/serializer_builder.h"

// Counts heap allocations while enabled, for the steady-state test.
static std::atomic<bool> g_count_allocs{false};
// Atomic because operator new may run on any thread of the test program. Relaxed order is enough,
// since only the total is read.
static std::atomic<uint64_t> g_allocs{0};

// Replaces the global operator new for the whole program this is linked into, not just for these
// tests. malloc(0) may return null while new must not, so a request for 0 bytes asks for 1.
void* operator new(std::size_t n) {
  if (g_count_allocs.load(std::memory_order_relaxed)) g_allocs.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// Memory from the replaced new comes from malloc, so both the plain and the sized delete have to
// return it with free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace vv::demo {
namespace {

using testkit::EntityDeltaWriter;
using testkit::FieldChange;
namespace value = testkit::value;
using E = EntityEventKind;

// Positions of the fields of CThing, in the order in which schema() adds them. A path of one
// component packs to its own index, so these also serve as field keys.
enum : int32_t { kHealth = 0, kValue = 1, kVec = 2, kInner = 3, kName = 4 };

testkit::SerializerBuilder schema() {
  testkit::SerializerBuilder b;
  // CInner comes before CThing because a pointer field is linked only to a serializer that is
  // already defined.
  b.serializer("CInner", {b.field({"int32", "a"}), b.field({"int32", "b"})});
  b.serializer("CThing", {b.field({"int32", "m_iHealth"}), b.field({"float32", "m_flValue"}),
                          b.field({"CUtlVector< int32 >", "m_vec"}),
                          b.field({"CInner*", "m_pInner", {}, {}, {}, {}, "CInner"}),
                          b.field({"CUtlString", "m_name"})});
  b.serializer("COther", {b.field({"uint32", "m_x"})});
  return b;
}

// Owns everything a DecodeContext refers to. The context is rebuilt for each message, while state,
// mc and scratch carry over, so plans and list capacity gained from one message serve the next.
struct Session {
  testkit::SerializerBuilder builder = schema();
  EntityState state;
  MessageContext mc;
  std::vector<FieldPath> scratch;
  WantedClasses wanted;
  bool use_wanted = false;

  Session() {
    // Class id 0 is CThing and 1 is COther. The state has to exist first, because the message
    // context is made from its tick interval.
    state = *testkit::EntityStateBuilder::build(builder.message(), {{"CThing", 0}, {"COther", 1}}, {});
    mc = new_message_context(state.tick_interval, DecodeLimits{});
  }
  DemoResult apply(const EntityDeltaWriter& w, int32_t has_pvs = 0) {
    // The wanted set is passed only when a test asks for it. An empty set passed by default would
    // not mean the same as null, which turns the selection off.
    DecodeContext ctx{state, mc, scratch, mc.limits, use_wanted ? &wanted : nullptr};
    return on_packet_entities(ctx, w.updated_entries(), has_pvs, w.entity_data());
  }
  std::vector<E> events() {
    std::vector<E> k;
    for (const auto& e : state.entities.events) k.push_back(e.kind);
    return k;
  }
  // Returns null for an index past the slots and for an empty slot alike. The pointer leads into
  // the slot itself, so tests fetch it again after applying a message.
  const Entity* at(uint32_t i) const {
    return i < state.entities.slots.size() && state.entities.slots[i] ? &*state.entities.slots[i] : nullptr;
  }
  // Stores a baseline of one field for class 0 directly, without a string table. The epoch is left
  // alone, so a baseline already decoded stays in use until a test sets a new epoch.
  void set_baseline(int32_t health) {
    testkit::BitWriter w;
    EntityDeltaWriter::write_fields(w, {{{kHealth}, value::zigzag(health)}});
    state.string_tables.instance_baselines[0] = w.bytes();
  }
};

// Key of a two-component path. Element 2 of m_vec is 2 | 2 << 11, or 0x1002, with bit 61 set.
FieldKey key2(int a, int b) { return uint64_t(a) | uint64_t(b) << 11 | uint64_t(1) << 61; }

TEST(packet_entities, Scenario) {
  Session s;
  s.set_baseline(100);
  // The epoch is a token for the current set of baselines; decoded baselines are cached under it.
  s.state.string_tables.baseline_epoch = std::make_shared<const BaselineEpoch>();

  EntityDeltaWriter m1;
  // Arguments are entity index, class id, serial and fields. Health is left out so that its value
  // can come only from the baseline.
  m1.create(1, 0, 7,
            {{{kValue}, value::f32(1.5f)},
             {{kVec}, value::varint(3)},
             {{kVec, 0}, value::zigzag(10)},
             {{kVec, 1}, value::zigzag(11)},
             {{kVec, 2}, value::zigzag(12)},
             {{kInner}, value::boolean(true)},
             {{kInner, 0}, value::zigzag(5)},
             {{kInner, 1}, value::zigzag(6)},
             {{kName}, value::text("hi")}});
  m1.create(2, 1, 9, {{{0}, value::varint(9)}});
  ASSERT_TRUE(s.apply(m1));
  EXPECT_EQ(s.events(), (std::vector<E>{E::Created, E::Created}));
  EXPECT_EQ(s.state.entities.changed, (std::vector<uint32_t>{1, 2}));
  const Entity* e1 = s.at(1);
  ASSERT_TRUE(e1);
  EXPECT_EQ(entity_field_i64(*e1, kHealth), 100);  // from the baseline
  EXPECT_EQ(entity_field(*e1, kValue)->as_f32(), 1.5f);
  EXPECT_EQ(entity_field_i64(*e1, key2(kVec, 2)), 12);
  EXPECT_EQ(entity_field_i64(*e1, key2(kInner, 1)), 6);
  EXPECT_EQ(entity_field(*e1, kName)->bytes().size(), 2u);
  // Only class 0 has a baseline, so creating an entity of each class leaves one decoded entry.
  EXPECT_EQ(s.state.entities.decoded_baselines.size(), 1u);
  reset_entity_state(s.state);

  EntityDeltaWriter m2;
  // The vector shrinks from 3 to 1, which removes elements 1 and 2 and keeps element 0. The false
  // pointer removes the fields below it, but the pointer's own value stays.
  m2.update(1, {{{kHealth}, value::zigzag(50)}, {{kVec}, value::varint(1)}, {{kInner}, value::boolean(false)}});
  // Leaving without deletion keeps the entity and its fields in the slot and only marks it
  // inactive, which is what lets it come back later.
  m2.leave(2, false);
  ASSERT_TRUE(s.apply(m2));
  EXPECT_EQ(s.events(), (std::vector<E>{E::Updated, E::Left}));
  e1 = s.at(1);
  EXPECT_EQ(entity_field_i64(*e1, kHealth), 50);
  EXPECT_TRUE(entity_field(*e1, key2(kVec, 0)));
  EXPECT_FALSE(entity_field(*e1, key2(kVec, 1)));
  EXPECT_FALSE(entity_field(*e1, key2(kVec, 2)));
  EXPECT_FALSE(entity_field(*e1, key2(kInner, 0)));
  EXPECT_TRUE(entity_field(*e1, kInner));
  EXPECT_FALSE(s.at(2)->active);
  reset_entity_state(s.state);

  // A count growing prunes nothing; a count with no earlier value prunes from its index.
  EntityDeltaWriter m2b;
  m2b.update(1, {{{kVec}, value::varint(4)}});
  ASSERT_TRUE(s.apply(m2b));
  EXPECT_TRUE(entity_field(*s.at(1), key2(kVec, 0)));
  reset_entity_state(s.state);

  // Replace entity 1 (baseline from the cache), re-enter the dormant entity 2.
  s.set_baseline(77);  // same epoch: the cached decode is still used
  EntityDeltaWriter m3;
  // Creating into an occupied slot deletes the old entity first, so two events come from one
  // entry. Nothing of the old fields survives, as the missing m_flValue shows.
  m3.create(1, 0, 8, {});
  m3.update(2, {{{0}, value::varint(10)}});
  ASSERT_TRUE(s.apply(m3));
  EXPECT_EQ(s.events(), (std::vector<E>{E::Deleted, E::Created, E::Entered}));
  EXPECT_EQ(entity_field_i64(*s.at(1), kHealth), 100);
  EXPECT_FALSE(entity_field(*s.at(1), kValue));
  EXPECT_EQ(s.at(1)->serial, 8u);
  EXPECT_TRUE(s.at(2)->active);
  EXPECT_EQ(s.state.entities.live_count, 2u);
  reset_entity_state(s.state);

  refresh_instance_baselines(s.state.string_tables);  // no instancebaseline table: nothing changes
  // A new token makes the cached decode stale, so entity 3 starts from the baseline of 77 set
  // above, not from the cached 100.
  s.state.string_tables.baseline_epoch = std::make_shared<const BaselineEpoch>();
  EntityDeltaWriter m4;
  // Leaving with deletion empties the slot, unlike the earlier leave.
  m4.leave(2, true);
  m4.create(3, 0, 1, {});
  auto r4 = s.apply(m4);
  ASSERT_TRUE(r4) << r4.error().display();
  EXPECT_EQ(entity_field_i64(*s.at(3), kHealth), 77);
  EXPECT_EQ(s.events(), (std::vector<E>{E::Deleted, E::Created}));
  EXPECT_FALSE(s.at(2));
  reset_entity_state(s.state);

  // Visibility bits: an unchanged entity reads nothing more.
  EntityDeltaWriter m5;
  // Entity 1 carries a visibility bit and no field data. If anything more were read for it, the
  // entry for entity 3 would start at the wrong bit.
  m5.update_pvs(1, true, {});
  m5.update_pvs(3, false, {{{kHealth}, value::zigzag(1)}});
  ASSERT_TRUE(s.apply(m5, 1));
  EXPECT_EQ(s.events(), (std::vector<E>{E::Updated}));
  EXPECT_EQ(entity_field_i64(*s.at(3), kHealth), 1);
}

TEST(packet_entities, WantedClasses) {
  Session s;
  s.use_wanted = true;
  s.wanted.names.insert("CThing");
  EntityDeltaWriter m1;
  m1.create(1, 0, 1, {{{kHealth}, value::zigzag(3)}});
  ASSERT_TRUE(s.apply(m1));
  reset_entity_state(s.state);
  EntityDeltaWriter m2;
  // The slot is cleared although the new entity is not kept; otherwise later updates of class 1
  // would be decoded into the old CThing.
  m2.create(1, 1, 2, {{{0}, value::varint(5)}});  // unwanted class displaces the entity
  m2.create(4, 1, 2, {{{0}, value::varint(5)}});
  ASSERT_TRUE(s.apply(m2));
  EXPECT_EQ(s.events(), (std::vector<E>{E::Deleted}));
  EXPECT_FALSE(s.at(1));
  // For a skipped entity only its class id is remembered. Its later updates can then be read past
  // with the right field types.
  EXPECT_EQ(s.state.entities.skipped_classes[4], 1);
  reset_entity_state(s.state);
  EntityDeltaWriter m3;
  // 300 needs two varint bytes. If the skip took the wrong length, the creates behind it would not
  // decode.
  m3.update(1, {{{0}, value::varint(300)}});  // read past with the skipped class
  m3.create(2, 0, 3, {{{kHealth}, value::zigzag(-4)}});
  // A wanted class takes over a skipped index, so the remembered class goes back to -1.
  m3.create(4, 0, 3, {});
  ASSERT_TRUE(s.apply(m3));
  EXPECT_EQ(entity_field_i64(*s.at(2), kHealth), -4);
  EXPECT_EQ(s.state.entities.skipped_classes[4], -1);
  EXPECT_TRUE(s.state.entities.changed == (std::vector<uint32_t>{2, 4}));
}

TEST(packet_entities, Errors) {
  struct Case {
    const char* name;
    std::function<void(EntityDeltaWriter&)> write;
    // Zero means that the writer's own count is used. Other values cover bits written by hand,
    // which the writer does not count, and counts that are wrong in themselves.
    int32_t entries_override;
    std::string want;
  };
  const Case cases[] = {
      {"index out of range",
       [](EntityDeltaWriter& w) {
         // The second entry is written by hand. Indexes are sent as the distance from the previous
         // entity plus one, so a distance of 0 after 16383 gives 16384, the first index out of
         // range.
         w.leave(16383, false);
         w.bits().ubit_var(0).bits(1, 2);
       },
       2, "parse error: entity index 16384 out of range"},
      {"too many", [](EntityDeltaWriter&) {}, 16385, "packet entity updates exceeds decode limit: 16385 > 16384"},
      {"negative", [](EntityDeltaWriter&) {}, -1, "parse error: negative packet-entity update count -1"},
      {"unknown class", [](EntityDeltaWriter& w) { w.create(3, 9, 1, {}); }, 0,
       "parse error: entity create #3: parse error: unknown class_id 9"},
      {"update of empty slot", [](EntityDeltaWriter& w) { w.update(7, {}); }, 0,
       "parse error: entity update #7 (no class): parse error: tried to update non-existent entity #7"},
      {"cut serial", [](EntityDeltaWriter& w) { w.bits().ubit_var(0).bits(2, 2).bits(0, 4); }, 1,
       "parse error: entity create #0: unexpected end of data: needed 17 bits, have 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    // Four bits leave room for class id 9, which the state does not know. The writer is given the
    // same width, or the bits after the class id would be misaligned. In the cut serial case 6 + 2
    // + 4 = 12 bits are written, and rounding up to two bytes leaves the 4 bits in the message.
    s.state.class_id_bits = 4;
    EntityDeltaWriter w(4);
    c.write(w);
    DecodeContext ctx{s.state, s.mc, s.scratch, s.mc.limits, nullptr};
    const int32_t entries = c.entries_override ? c.entries_override : w.updated_entries();
    auto r = on_packet_entities(ctx, entries, 0, w.entity_data());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), c.want);
  }
  // A failing value names the field; the class of an occupied slot is quoted.
  Session s;
  EntityDeltaWriter ok;
  ok.create(1, 0, 1, {});
  ASSERT_TRUE(s.apply(ok));
  EntityDeltaWriter bad;
  // Only 3 bits stand where a float needs 32, and nothing follows them. The field #0 in the
  // message is the position within the update; the field itself appears as key 0x1.
  bad.update(1, {{{kValue}, value::bits(0, 3)}});
  auto r = s.apply(bad);
  ASSERT_FALSE(r);
  // A search that may match only at position 0, so it tests for a prefix. The bit position at the
  // end of the message is left open.
  EXPECT_EQ(r.error().display().rfind("parse error: entity update #1 (class \"CThing\"): parse error: field #0 "
                                      "key=0x1 (type: float32, decoder: F32NoScale, pos: ",
                                      0),
            0u)
      << r.error().display();
}

// Updates whose path bits repeat take the fields their first decoding named: the values
// still come from each update's own bits, and a value cut short fails as on the checked path.
TEST(packet_entities, RepeatedPathBitsKeepTheirFields) {
  // The paths are the same in each update and only the health and the last value change, so the
  // path bits repeat exactly.
  auto update = [](int32_t health, int32_t b) {
    EntityDeltaWriter w;
    w.update(1, {{{kHealth}, value::zigzag(health)}, {{kValue}, value::f32(2.5f)}, {{kInner, 0}, value::zigzag(5)},
                 {{kInner, 1}, value::zigzag(b)}});
    return w;
  };
  // The lambda returns a value, so it uses EXPECT; the ASSERT macros need a function returning
  // void.
  auto created = [] {
    auto s = std::make_unique<Session>();
    EntityDeltaWriter c;
    c.create(1, 0, 1, {{{kInner}, value::boolean(true)}});
    EXPECT_TRUE(s->apply(c));
    return s;
  };
  auto fast = created();
  for (int32_t i = 0; i < 3; ++i) {
    // The first update names the fields and the next two can reuse them. Changing values show that
    // nothing but the fields is remembered.
    ASSERT_TRUE(fast->apply(update(100000 + i, 40 + i)));
    EXPECT_EQ(entity_field_i64(*fast->at(1), kHealth), 100000 + i);
    EXPECT_EQ(entity_field_i64(*fast->at(1), key2(kInner, 0)), 5);
    EXPECT_EQ(entity_field_i64(*fast->at(1), key2(kInner, 1)), 40 + i);
  }
  const EntityDeltaWriter full = update(100000, 40);
  const std::vector<uint8_t> bytes = full.entity_data();
  // Taking off two bytes cuts into the values and leaves the path list whole, so the quick session
  // still recognises the list and runs short only while reading values.
  const std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 2);
  auto checked = created();
  checked->mc.checked_only = true;
  // Does by hand what apply does, because the shortened bytes no longer belong to a writer. The
  // entry count stays that of the full message.
  auto apply_cut = [&](Session& s) {
    DecodeContext ctx{s.state, s.mc, s.scratch, s.mc.limits, nullptr};
    return on_packet_entities(ctx, full.updated_entries(), 0, cut);
  };
  const DemoResult a = apply_cut(*fast), b = apply_cut(*checked);
  ASSERT_FALSE(a);
  ASSERT_FALSE(b);
  EXPECT_EQ(a.error().display(), b.error().display());
}

// Path lists longer than one window are kept in two pieces: lists that agree in their
// first 56 bits and differ later must each keep their own fields, as on the checked path.
TEST(packet_entities, LongPathListsDifferingLateKeepTheirFields) {
  const std::vector<int32_t> jumps = {0, 9, 30, 100};
  // Four fixed elements followed by one that varies, so two lists differ only in their last path.
  // Element j holds v + j and the last one holds v.
  auto fields = [&](int32_t last, int32_t v) {
    std::vector<FieldChange> f;
    for (int32_t j : jumps) f.push_back({{kVec, j}, value::zigzag(v + j)});
    f.push_back({{kVec, last}, value::zigzag(v)});
    return f;
  };
  auto path_bits = [](std::vector<FieldChange> f) {
    // A null value makes write_fields write only the paths, so the bit count is that of the path
    // list with its finish code.
    for (auto& c : f) c.value = nullptr;
    testkit::BitWriter w;
    EntityDeltaWriter::write_fields(w, f);
    return w.bit_count();
  };
  std::vector<FieldChange> shared = fields(101, 0);
  shared.pop_back();
  // These two checks guard the test's own premise: the shared part must fill the first 56-bit
  // window, so that only later bits can tell the lists apart, and a whole list must fit in two
  // windows.
  ASSERT_GE(path_bits(shared) - 2, 56u);  // without the finish code
  ASSERT_LE(path_bits(fields(140, 0)), 112u);
  Session fast, checked;
  checked.mc.checked_only = true;
  EntityDeltaWriter create;
  create.create(1, 0, 1, {});
  ASSERT_TRUE(fast.apply(create));
  ASSERT_TRUE(checked.apply(create));
  // 101 and 140 each come twice, the second time after the other, so a mix-up of the two lists
  // would show. 102 is new after both are known.
  const int32_t lasts[] = {101, 140, 101, 140, 102};
  for (int32_t step = 0; step < 5; ++step) {
    SCOPED_TRACE(step);
    EntityDeltaWriter w;
    w.update(1, fields(lasts[step], 10 * step));
    ASSERT_TRUE(fast.apply(w));
    ASSERT_TRUE(checked.apply(w));
    auto dump = [](const Session& s) {
      std::vector<std::pair<FieldKey, FieldValue>> out;
      s.at(1)->fields.for_each([&](FieldKey k, const FieldValue& v) { out.emplace_back(k, v); });
      // Sorting by key makes the comparison independent of the order in which for_each visits the
      // fields.
      std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      return out;
    };
    EXPECT_EQ(dump(fast), dump(checked));
    EXPECT_EQ(entity_field_i64(*fast.at(1), key2(kVec, lasts[step])), 10 * step);
  }
}

// Updates whose path lists are PlusOne runs (fields 0, 1, 2, ...), eight to a message so that
// most have the data behind them for the short path: runs over plain values only and runs that
// reach the string, a plain value after it and the vector, over entities of one class whose
// field maps differ in layout (one class's slot guesses fit only some of them).
TEST(packet_entities, PlusOneRunsMatchTheCheckedDecoder) {
  testkit::SerializerBuilder b;
  b.serializer("CRun", {b.field({"int32", "m_a"}), b.field({"float32", "m_b"}), b.field({"CUtlString", "m_s"}),
                        b.field({"float32", "m_c"}), b.field({"CUtlVector< int32 >", "m_v"}),
                        b.field({"int32", "m_d"})});
  b.serializer("COther", {b.field({"uint32", "m_x"})});
  // Gives the first fields of CRun up to the wanted length, with values derived from v. A length
  // of 0 is an update without fields.
  auto run = [](int32_t length, int32_t v) {
    const std::vector<FieldChange> all = {{{0}, value::zigzag(v)},
                                          {{1}, value::f32(0.5f * float(v))},
                                          {{2}, value::text("n" + std::to_string(v))},
                                          {{3}, value::f32(float(v))},
                                          {{4}, value::varint(uint64_t(v % 3))},
                                          {{5}, value::zigzag(-v)}};
    return std::vector<FieldChange>(all.begin(), all.begin() + length);
  };
  Session fast, checked;
  checked.mc.checked_only = true;
  for (Session* s : {&fast, &checked})
    s->state = *testkit::EntityStateBuilder::build(b.message(), {{"CRun", 0}, {"COther", 1}}, {});
  EntityDeltaWriter create;
  for (uint32_t i = 1; i <= 8; ++i) {
    std::vector<FieldChange> f;
    // Entities with an even index start with all fields and six vector elements, the others empty.
    // That is what gives one class different field map layouts.
    if (i % 2 == 0) {
      f = run(6, int32_t(i));
      // Places the elements directly behind the vector's own value and before field 5, which keeps
      // the paths in ascending order.
      for (int32_t j = 0; j < 6; ++j) f.insert(f.begin() + 5 + j, {{4, j}, value::zigzag(j)});
    }
    create.create(i, 0, i, f);
  }
  ASSERT_TRUE(fast.apply(create));
  ASSERT_TRUE(checked.apply(create));
  // Each row is one message, and its columns are the run lengths of entities 1 to 8.
  const int32_t lengths[][8] = {{2, 2, 2, 2, 2, 2, 2, 2}, {1, 2, 1, 2, 0, 2, 1, 2}, {3, 2, 4, 2, 6, 2, 2, 2},
                                {2, 1, 2, 6, 2, 5, 2, 2}, {0, 0, 2, 2, 1, 1, 2, 2}};
  auto dump = [](const Session& s, uint32_t i) {
    std::vector<std::pair<FieldKey, FieldValue>> out;
    s.at(i)->fields.for_each([&](FieldKey k, const FieldValue& v) { out.emplace_back(k, v); });
    std::sort(out.begin(), out.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    return out;
  };
  for (size_t step = 0; step < std::size(lengths); ++step) {
    SCOPED_TRACE(step);
    reset_entity_state(fast.state);
    reset_entity_state(checked.state);
    EntityDeltaWriter w;
    // The value encodes step and entity, so a field left over from an earlier step or taken from
    // another entity is recognisable.
    for (uint32_t i = 1; i <= 8; ++i) w.update(i, run(lengths[step][i - 1], int32_t(10 * step + i)));
    ASSERT_TRUE(fast.apply(w));
    ASSERT_TRUE(checked.apply(w));
    for (uint32_t i = 1; i <= 8; ++i) EXPECT_EQ(dump(fast, i), dump(checked, i)) << "entity " << i;
    EXPECT_EQ(fast.events(), checked.events());
    // All eight are listed in each step, even where an update had no fields.
    EXPECT_TRUE(fast.state.entities.changed == (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  }
  // Values that outlive shorter runs: entity 3 gets v = 43 in step 4. Entity 5 last receives field
  // 1 in step 3, 35 * 0.5 = 17.5, and field 3 in step 2, 25.
  EXPECT_EQ(entity_field_i64(*fast.at(3), FieldKey(0)), 43);
  EXPECT_EQ(fast.at(5)->fields.find(FieldKey(1))->as_f32(), 17.5f);
  EXPECT_EQ(fast.at(5)->fields.find(FieldKey(3))->as_f32(), 25.0f);
}

// The last updates of a message, whose values may read more bits than are left, are read from
// a padded copy of the data's end. Cut at every byte from the end, both paths give the same
// state and events, or the same error, with and without a property filter.
TEST(packet_entities, UpdatesNearTheEndMatchTheCheckedDecoder) {
  using Fields = std::vector<FieldChange>;
  // Longer than the copy: PlusOne runs (health and value), plans (value alone), and at the end a
  // varint of several bytes and a run again.
  auto message = [](int32_t v) {
    EntityDeltaWriter w;
    for (uint32_t i = 1; i <= 30; ++i)
      w.update(i, i % 3 == 0 ? Fields{{{kValue}, value::f32(float(v) + float(i))}}
                             : Fields{{{kHealth}, value::zigzag(v * int32_t(i))},
                                      {{kValue}, value::f32(0.5f * float(i))}});
    // For v = 3 this is 3000009, which takes four varint bytes, so some cuts fall inside a single
    // value.
    w.update(31, {{{0}, value::varint(uint64_t(v) * 1000003u)}});
    w.update(32, {{{kHealth}, value::zigzag(-v)}, {{kValue}, value::f32(float(v))}});
    return w;
  };
  auto dump = [](const Session& s) {
    std::vector<std::tuple<uint32_t, FieldKey, FieldValue>> out;
    for (uint32_t i = 1; i <= 32; ++i)
      s.at(i)->fields.for_each([&](FieldKey k, const FieldValue& v) { out.emplace_back(i, k, v); });
    std::sort(out.begin(), out.end(),
              [](const auto& a, const auto& b) { return std::tie(std::get<0>(a), std::get<1>(a)) <
                                                        std::tie(std::get<0>(b), std::get<1>(b)); });
    return out;
  };
  for (const bool filtered : {false, true}) {
    for (size_t cut = 0; cut <= 24; ++cut) {
      SCOPED_TRACE(::testing::Message() << (filtered ? "filtered" : "plain") << ", cut " << cut);
      // New sessions for each cut, since a message that fails midway leaves its earlier updates
      // applied.
      Session fast, checked;
      checked.mc.checked_only = true;
      const std::vector<uint8_t> bytes = message(3).entity_data();
      // Keeps the message much longer than the largest cut, so most updates are still read before
      // the end comes into play.
      ASSERT_GT(bytes.size(), 200u);
      const std::vector<uint8_t> data(bytes.begin(), bytes.end() - static_cast<std::ptrdiff_t>(cut));
      DemoResult results[2];
      for (Session* s : {&fast, &checked}) {
        if (filtered) {
          ASSERT_TRUE(apply_property_filter(
              s->state, build_property_filter(*s->state.serializers, {{"CThing", {"m_flValue"}}}),
              s->state.serializers->schema));
        }
        EntityDeltaWriter create;
        // Only entity 31 is a COther, to match the varint that message() writes for it.
        for (uint32_t i = 1; i <= 32; ++i) create.create(i, i == 31 ? 1 : 0, i, {});
        ASSERT_TRUE(s->apply(create));
        for (int32_t v : {1, 2}) ASSERT_TRUE(s->apply(message(v)));  // the plans are known
        reset_entity_state(s->state);
        DecodeContext ctx{s->state, s->mc, s->scratch, s->mc.limits, nullptr};
        // The comparison picks the index: 0 for the quick session and 1 for the checked one.
        results[s == &checked] = on_packet_entities(ctx, message(3).updated_entries(), 0, data);
      }
      ASSERT_EQ(results[0].has_value(), results[1].has_value());
      if (!results[0]) {
        EXPECT_EQ(results[0].error().display(), results[1].error().display());
      }
      // Even one missing byte must make the message fail, because the last byte holds bits of the
      // final value.
      EXPECT_EQ(cut == 0, results[0].has_value());
      // Compared after failures too: both paths must have applied the same updates before they
      // stopped.
      EXPECT_EQ(dump(fast), dump(checked));
      EXPECT_EQ(fast.events(), checked.events());
      EXPECT_TRUE(fast.state.entities.changed == checked.state.entities.changed);
    }
  }
}

// The short path guesses that an entity's update takes the plan one of its last two took. Each
// case changes what the guesses were made under after they were made (the entity's class, the
// class entries, the plan's drop bits under another table's filter), and the update that
// follows must then decode as on the checked path. The updates before a change alternate
// between two plans and end on the one the update after it does not take, so that the stale
// guess whose bits fit is the second.
TEST(packet_entities, PlanGuessesFollowTheirClassEntries) {
  // The type of m_b is the only thing that varies, so the paths keep their bits while the decoder
  // behind them changes.
  auto schema_with = [](const char* b_type) {
    testkit::SerializerBuilder b;
    b.serializer("CA", {b.field({"int32", "m_a"}), b.field({b_type, "m_b"}), b.field({"float32", "m_c"})});
    b.serializer("CB", {b.field({"int32", "m_a"}), b.field({"int32", "m_b"})});
    return b;
  };
  const testkit::SerializerBuilder schema = schema_with("float32");
  auto session = [&](bool checked) {
    auto s = std::make_unique<Session>();
    s->state = *testkit::EntityStateBuilder::build(schema.message(), {{"CA", 0}, {"CB", 1}}, {});
    s->mc.checked_only = checked;
    EntityDeltaWriter create;
    create.create(1, 0, 1, {});
    create.create(2, 0, 1, {});
    EXPECT_TRUE(s->apply(create));
    return s;
  };
  // Entity 1's one field (a field plan, not a PlusOne run) and behind it entity 2's fields, so
  // that the plan is made from a list with a window's data behind it. Whole floats keep alike
  // the bits after the list that the plan table hashes with it.
  auto update = [](int32_t field, testkit::ValueBits b) {
    EntityDeltaWriter w;
    w.update(1, {{{field}, std::move(b)}});
    w.update(2, {{{0}, value::zigzag(1 << 20)}, {{1}, value::f32(1.0f)}});
    return w;
  };
  auto float_b = [&](int32_t v) { return update(1, value::f32(float(v))); };
  // Has the same path as float_b but a varint behind it. A stale plan would read 32 bits of float
  // here and lose its place.
  auto int_b = [&](int32_t v) { return update(1, value::zigzag(v)); };
  auto float_c = [&](int32_t v) { return update(2, value::f32(float(v))); };
  auto dump = [](const Session& s) {
    std::vector<std::pair<FieldKey, FieldValue>> out;
    s.at(1)->fields.for_each([&](FieldKey k, const FieldValue& v) { out.emplace_back(k, v); });
    std::sort(out.begin(), out.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    return out;
  };
  // Applies `w` to both and compares.
  auto both = [&](Session& fast, Session& checked, const EntityDeltaWriter& w) {
    const DemoResult a = fast.apply(w), b = checked.apply(w);
    ASSERT_EQ(a.has_value(), b.has_value());
    if (!a) {
      EXPECT_EQ(a.error().display(), b.error().display());
    }
    EXPECT_EQ(dump(fast), dump(checked));
  };
  {
    SCOPED_TRACE("the entity is made again of another class");
    auto fast = session(false), checked = session(true);
    // Each round ends on m_c, so the plan for m_b is the older of the two guesses when int_b
    // follows.
    for (int32_t v = 1; v <= 3; ++v) both(*fast, *checked, float_b(v)), both(*fast, *checked, float_c(v));
    EntityDeltaWriter again;
    // Class 1 has an int32 in field 1 where class 0 has a float, so the same path now needs
    // another decoder.
    again.create(1, 1, 2, {});
    both(*fast, *checked, again);
    for (int32_t v = 4; v <= 5; ++v) both(*fast, *checked, int_b(v));
  }
  {
    SCOPED_TRACE("new serializers change the class's field");
    auto fast = session(false), checked = session(true);
    for (int32_t v = 1; v <= 3; ++v) both(*fast, *checked, float_b(v)), both(*fast, *checked, float_c(v));
    const testkit::SerializerBuilder changed = schema_with("int32");
    for (Session* s : {fast.get(), checked.get()})
      ASSERT_TRUE(install_serializers(s->state, DecodeLimits{}, changed.message(), {}));
    for (int32_t v = 4; v <= 5; ++v) both(*fast, *checked, int_b(v));
  }
  {
    SCOPED_TRACE("a table with a filter uses the same plan");
    auto fast = session(false), checked = session(true);
    for (int32_t v = 1; v <= 3; ++v) both(*fast, *checked, float_b(v));
    // Copies share the serializers, so their updates find the same plans.
    Session fast_kept, checked_kept;
    fast_kept.state = fast->state;
    checked_kept.state = checked->state;
    checked_kept.mc.checked_only = true;
    for (Session* s : {&fast_kept, &checked_kept})
      ASSERT_TRUE(apply_property_filter(s->state, build_property_filter(*s->state.serializers, {{"CA", {"m_a"}}}),
                                        s->state.serializers->schema));
    // The plan's drop bits go back and forth between the tables: the plain one takes another
    // plan in between, so that it finds the plan fit for its entry again.
    for (int32_t v = 4; v <= 7; ++v) {
      both(fast_kept, checked_kept, float_b(v));
      both(*fast, *checked, float_c(v));
      both(*fast, *checked, float_b(v));
    }
    // The plain table must hold the last value, while the filtered one must not have m_b at all,
    // neither from before the filter nor from later updates.
    EXPECT_EQ(fast->at(1)->fields.find(FieldKey(1))->as_f32(), 7.0f);
    EXPECT_EQ(fast_kept.at(1)->fields.find(FieldKey(1)), nullptr);
  }
}

TEST(packet_entities, SteadyStateUpdatesDoNotAllocate) {
  Session s;
  EntityDeltaWriter create;
  create.create(1, 0, 1, {{{kHealth}, value::zigzag(1)}, {{kValue}, value::f32(2.0f)}});
  create.create(2, 1, 1, {{{0}, value::varint(1)}});
  ASSERT_TRUE(s.apply(create));
  // The message is built before counting starts and applied over and over, so building it is not
  // part of the measurement.
  EntityDeltaWriter upd;
  upd.update(1, {{{kHealth}, value::zigzag(7)}, {{kValue}, value::f32(3.0f)}});
  upd.update(2, {{{0}, value::varint(8)}});
  ASSERT_TRUE(s.apply(upd));  // warms the scratch lists
  reset_entity_state(s.state);
  g_allocs = 0;
  g_count_allocs = true;
  bool ok = true;
  // The result goes into a flag that is checked after counting stops, so that nothing the test
  // macros allocate is counted.
  for (int i = 0; i < 100 && ok; ++i) {
    ok = s.apply(upd).has_value();
    reset_entity_state(s.state);
  }
  g_count_allocs = false;
  EXPECT_TRUE(ok);
  EXPECT_EQ(g_allocs.load(), 0u);
}

TEST(property_filter, StoresAdmittedKeysAndStaysInStep) {
  Session plain, filtered;
  // m_vec is listed twice, and nope and CMissing do not exist. Duplicates collapse and unknown
  // names are ignored without an error, which leaves two keys.
  auto filter = build_property_filter(*filtered.state.serializers, {{"CThing", {"m_flValue", "m_vec", "m_vec", "nope"}},
                                                                  {"CMissing", {"x"}}});
  ASSERT_EQ(filter->classes.at("CThing").keys.size(), 2u);
  // The one prefix rule belongs to m_vec and admits its elements, whose keys are not in the list.
  EXPECT_EQ(filter->classes.at("CThing").prefix_rules.size(), 1u);
  ASSERT_TRUE(apply_property_filter(filtered.state, filter, filtered.state.serializers->schema));
  std::vector<EntityDeltaWriter> messages(2);
  messages[0].create(1, 0, 1,
                     {{{kHealth}, value::zigzag(9)},
                      {{kValue}, value::f32(1.0f)},
                      {{kVec}, value::varint(2)},
                      {{kVec, 0}, value::zigzag(1)},
                      {{kVec, 1}, value::zigzag(2)},
                      {{kInner}, value::boolean(true)},
                      {{kInner, 1}, value::zigzag(4)},
                      {{kName}, value::text("abc")}});
  messages[0].create(2, 1, 1, {{{0}, value::varint(6)}});  // a class without a filter: stored whole
  // Starts with fields that are dropped. Their values still have to be read in full, or the vector
  // element behind them would be decoded from the wrong bits.
  messages[1].update(1, {{{kName}, value::text("zz")}, {{kHealth}, value::zigzag(2)}, {{kVec, 1}, value::zigzag(5)}});
  messages[1].update(2, {{{0}, value::varint(7)}});
  const ClassFilter& cf = filter->classes.at("CThing");
  auto thing = serializer_by_name(*plain.state.serializers, "CThing");
  for (const auto& m : messages) {
    ASSERT_TRUE(plain.apply(m));
    ASSERT_TRUE(filtered.apply(m));
    size_t admitted = 0;
    plain.at(1)->fields.for_each([&](FieldKey k, const FieldValue& v) {
      // Turns the key back into a path and finds its field, because field_admitted needs the field
      // as well as the key.
      auto f = resolve_field(*thing, *unpack_field_key(k));
      ASSERT_TRUE(f);
      const FieldValue* got = filtered.at(1)->fields.find(k);
      if (field_admitted(cf, k, **f)) {
        ++admitted;
        ASSERT_NE(got, nullptr) << k;
        EXPECT_TRUE(*got == v);
      } else {
        EXPECT_EQ(got, nullptr) << k;
      }
    });
    // The loop visits only keys of the plain session; equal sizes show that the filtered one holds
    // no others.
    EXPECT_EQ(filtered.at(1)->fields.size(), admitted);
    EXPECT_TRUE(*filtered.at(2)->fields.find(0) == *plain.at(2)->fields.find(0));
  }
  EXPECT_EQ(entity_field(*filtered.at(1), kHealth), nullptr);
  EXPECT_NE(entity_field(*filtered.at(1), key2(kVec, 1)), nullptr);

  // Even the same filter is refused once one is in place and entities exist, since fields already
  // dropped could not be brought back.
  auto again = apply_property_filter(filtered.state, filter, filtered.state.serializers->schema);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().display(), "parse error: cannot change a property filter on existing entity state");
  // Built from the other session's serializers. The content is the same but the schema is another,
  // and that mismatch is reported ahead of the existing state.
  auto other = build_property_filter(*plain.state.serializers, {});
  auto mismatch = apply_property_filter(filtered.state, other, filtered.state.serializers->schema);
  EXPECT_EQ(mismatch.error().display(), std::string("parse error: ") + kPropertyFilterSchemaMismatch);
  // Parsing the same message again makes a new schema, so installing it would leave the filter
  // pointing at fields of the old one.
  auto reinstall = install_serializers(filtered.state, DecodeLimits{}, filtered.builder.message(), {});
  ASSERT_FALSE(reinstall);
  EXPECT_EQ(reinstall.error().display(), std::string("parse error: ") + kPropertyFilterSchemaMismatch);
}

TEST(property_filter, ExistingEntitiesLoseUnwantedFields) {
  Session s;
  EntityDeltaWriter m;
  m.create(1, 0, 1, {{{kHealth}, value::zigzag(9)}, {{kValue}, value::f32(1.0f)}, {{kInner}, value::boolean(true)}});
  m.create(2, 1, 1, {{{0}, value::varint(6)}});
  ASSERT_TRUE(s.apply(m));
  // COther is named with an empty list, which admits nothing. A class that is not named at all
  // would keep its fields.
  auto filter = build_property_filter(*s.state.serializers, {{"CThing", {"m_flValue"}}, {"COther", {}}});
  ASSERT_TRUE(apply_property_filter(s.state, filter, s.state.serializers->schema));
  EXPECT_EQ(s.at(1)->fields.size(), 2u);  // m_flValue and the pointer
  EXPECT_EQ(s.at(2)->fields.size(), 0u);  // a requested class with no admitted keys
}

TEST(packet_entities, StringTableHandlersRefreshBaselines) {
  Session s;
  DecodeContext ctx{s.state, s.mc, s.scratch, s.mc.limits, nullptr};
  CsvcMsgUpdateStringTable upd;
  upd.table_id = 0;
  // No table has been created yet, so even id 0 does not exist and the update must be refused.
  auto r = on_update_string_table(ctx, upd);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "parse error: string table update for non-existent table 0");
  CsvcMsgCreateStringTable create;
  // The name that marks the table of class baselines. With no entries it still has to be
  // registered without an error.
  create.name = "instancebaseline";
  create.num_entries = 0;
  ASSERT_TRUE(on_create_string_table(ctx, create));
  EXPECT_EQ(s.state.string_tables.tables.size(), 1u);
}

}  // namespace
}  // namespace vv::demo
