/*
 * Checks the two layers of entity decoding: field values read from a bit stream, and the tables
 * that hold entities, their fields and their events. The value tests write bits with BitWriter,
 * then decode and skip the same stream through separate readers, which must stop at the same bit.
 * The entity tests drive slots through insert, leave and delete and compare the events, counters
 * and lookups that result. The field map is run against a std::map with random operations,
 * together with the layout stamp that tells a reader whether remembered places still hold.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>

#include "demo/entity/entities.h"
#include "demo/entity/field_value.h"
#include "tests/support/demo_testkit/bit_writer.h"

namespace vv::demo {
namespace {

using testkit::BitWriter;
using K = FieldDecoderKind;

// The end is set to the bits actually written, not to the rounded-up bytes, so a read into the
// padding counts as running out of data. The reader is given a pointer to the writer's bytes, so
// the writer has to outlive it and stay unchanged.
BitReader state_reader(const BitWriter& w) {
  BitReader r(w.bytes().data(), w.bytes().size());
  r.end = w.bit_count();
  return r;
}

uint32_t float_bits(float f) { return std::bit_cast<uint32_t>(f); }

// The context's tick interval of 1/30 matters for the simulation time row: 100 ticks give
// 3.3333335 seconds.
TEST(field_values, DecodeTable) {
  MessageContext ctx = new_message_context(1.0f / 30.0f, DecodeLimits{});
  const FieldDecoder f32 = FieldDecoder::of(K::F32NoScale);
  struct Case {
    const char* name;
    FieldDecoder decoder;
    std::function<void(BitWriter&)> write;
    FieldValue want;
  };
  // Ammo is stored plus one and never falls below zero: 0 and 1 both give 0, and 5 gives 4. I64 is
  // zigzag coded, so 1, 2 and 3 mean -1, 1 and -2, while the fixed 8-bit form sign-extends 0xFF to
  // -1. A vector with U64 parts consumes its three varints but yields zeros.
  const Case cases[] = {
      {"ammo 0", FieldDecoder::of(K::Ammo), [](BitWriter& w) { w.varint_u32(0); }, FieldValue::of_i32(0)},
      {"ammo 1", FieldDecoder::of(K::Ammo), [](BitWriter& w) { w.varint_u32(1); }, FieldValue::of_i32(0)},
      {"ammo 5", FieldDecoder::of(K::Ammo), [](BitWriter& w) { w.varint_u32(5); }, FieldValue::of_i32(4)},
      {"i64 1", FieldDecoder::of(K::I64), [](BitWriter& w) { w.varint_u64(1); }, FieldValue::of_i64(-1)},
      {"i64 2", FieldDecoder::of(K::I64), [](BitWriter& w) { w.varint_u64(2); }, FieldValue::of_i64(1)},
      {"i64 3", FieldDecoder::of(K::I64), [](BitWriter& w) { w.varint_u64(3); }, FieldValue::of_i64(-2)},
      {"fixed8", FieldDecoder::of(K::I64Fixed8), [](BitWriter& w) { w.bits(0xFF, 8); }, FieldValue::of_i64(-1)},
      {"simtime", FieldDecoder::of(K::F32SimulationTime), [](BitWriter& w) { w.varint_u32(100); },
       FieldValue::of_f32(3.3333335f)},
      {"precise raw", FieldDecoder::of(K::QAnglePreciseRaw),
       [](BitWriter& w) {
         // Three presence bits come first; the value 2 sets the second one, so just the middle
         // angle follows. Its 20 bits are scaled by 360 / 2^20: 1048575 gives 359.99966.
         w.bits(2, 3);
         w.bits(1048575, 20);
       },
       FieldValue::of_floats(FieldValueKind::QAngle, 0.0f, 359.99966f, 0.0f)},
      {"precise yaw", FieldDecoder::of(K::QAnglePrecise),
       [](BitWriter& w) {
         w.bits(2, 3);
         // 524288 is half of 2^20, or 180 degrees, yet 0 is expected: this form shifts the angle
         // by 180, which the raw form above does not.
         w.bits(524288, 20);
       },
       FieldValue::of_floats(FieldValueKind::QAngle, 0.0f, 0.0f, 0.0f)},
      {"vector of u64", FieldDecoder::vector(K::Vector3, FieldDecoder::of(K::U64)),
       [](BitWriter& w) { w.varint_u64(5).varint_u64(6).varint_u64(7); },
       FieldValue::of_floats(FieldValueKind::Vec3, 0.0f, 0.0f, 0.0f)},
      {"vector2", FieldDecoder::vector(K::Vector2, f32),
       [](BitWriter& w) { w.bits(float_bits(1.5f), 32).bits(float_bits(-2.0f), 32); },
       FieldValue::of_floats(FieldValueKind::Vec2, 1.5f, -2.0f)},
      {"quaternion", FieldDecoder::vector(K::FloatVecN, f32, 4),
       [](BitWriter& w) {
         for (float f : {1.0f, 2.0f, 3.0f, 4.0f}) w.bits(float_bits(f), 32);
       },
       FieldValue::of_float_list(std::vector<float>{1.0f, 2.0f, 3.0f, 4.0f})},
      {"poly", FieldDecoder::of(K::Poly), [](BitWriter& w) { w.bit(false).ubit_var(40); }, FieldValue::of_bool(false)},
      {"string", FieldDecoder::of(K::String), [](BitWriter& w) { w.cstring("abc"); },
       FieldValue::of_bytes(std::vector<uint8_t>{'a', 'b', 'c'})},
      {"block", FieldDecoder::of(K::BinaryBlock), [](BitWriter& w) { w.varint_u32(0); }, FieldValue::of_bytes({})},
      {"fixed64", FieldDecoder::of(K::U64Fixed64), [](BitWriter& w) { w.bits(~uint64_t(0), 64); },
       FieldValue::of_u64(~uint64_t(0))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BitWriter w;
    c.write(w);
    auto r = state_reader(w);
    auto v = decode_field_value(c.decoder, ctx, r);
    ASSERT_TRUE(v) << v.error().display();
    // A mismatch prints the kind and the second float, the one that differs from zero in the raw
    // angle row.
    EXPECT_TRUE(*v == c.want) << int(v->kind()) << " " << v->floats()[1];
    // A right value is not enough: a decoder that leaves or takes one bit too many would spoil the
    // fields that follow it in a stream.
    EXPECT_EQ(r.pos, w.bit_count());
    auto s = state_reader(w);
    ASSERT_TRUE(skip_field_value(c.decoder, ctx, s));
    EXPECT_EQ(s.pos, w.bit_count());
  }
}

TEST(field_values, TextLimitAppliesToDecodeAndSkip) {
  MessageContext ctx = new_message_context(1.0f / 30.0f, DecodeLimits{});
  ctx.limits.max_decoded_field_bytes = 4;
  const auto dec = FieldDecoder::of(K::String);
  // The limit of 4 counts the text without its terminator: abcd passes, abcde fails with 5 > 4.
  for (const char* text : {"abcd", "abcde"}) {
    BitWriter w;
    // Zero bits follow the text so that the failure comes from the limit and not from the end of
    // the data.
    w.cstring(text).bits(0, 64);
    auto r = state_reader(w);
    auto v = decode_field_value(dec, ctx, r);
    auto s = state_reader(w);
    auto k = skip_field_value(dec, ctx, s);
    EXPECT_EQ(v.has_value(), k.has_value()) << text;
    if (!v) {
      EXPECT_EQ(v.error().display(), "decoded field string exceeds decode limit: 5 > 4");
      // Skipping has to report the same error as decoding, so a caller sees no difference between
      // reading a field and passing over it.
      EXPECT_EQ(k.error().display(), v.error().display());
    } else {
      EXPECT_EQ(r.pos, s.pos);
    }
  }
}

// For random values of every decoder kind, skipping consumes exactly the bits decoding does,
// and both fail on the same cut streams.
TEST(field_values, SkipConsumesExactlyWhatDecodeReads) {
  // The seed is fixed, so a failing round comes back on the next run.
  std::mt19937_64 rng(11);
  MessageContext ctx = new_message_context(1.0f / 64.0f, DecodeLimits{});
  std::vector<FieldDecoder> decoders;
  // The loop runs up to and including Default; a kind numbered above it would not be covered.
  for (int k = 0; k <= int(K::Default); ++k) {
    const K kind = static_cast<K>(k);
    // A quantized float needs parameters that FieldDecoder::of has no place for; such decoders are
    // added further down.
    if (kind == K::F32Quantized) continue;
    decoders.push_back(FieldDecoder::of(kind));
  }
  // Vectors hand the work to an inner decoder, so they are paired with inner kinds of different
  // encodings, some of which take a varying number of bits.
  for (K inner : {K::F32NoScale, K::F32Coord, K::F32Normal, K::F32SimulationTime}) {
    decoders.push_back(FieldDecoder::vector(K::Vector3, FieldDecoder::of(inner)));
    decoders.push_back(FieldDecoder::vector(K::Vector2, FieldDecoder::of(inner)));
    decoders.push_back(FieldDecoder::vector(K::FloatVecN, FieldDecoder::of(inner), 6));
  }
  for (auto [bc, fl, lo, hi] : {std::tuple{8, 0, 0.0f, 1.0f}, {4, 4, -1.0f, 1.0f}, {10, 3, -5.0f, 5.0f}}) {
    // The result is dereferenced unchecked, so the parameters in this list must be ones that
    // quantized_float_decoder accepts.
    auto q = FieldDecoder::quantized_float(*quantized_float_decoder(bc, fl, lo, hi));
    decoders.push_back(q);
    decoders.push_back(FieldDecoder::vector(K::Vector3, q));
  }
  decoders.push_back(FieldDecoder::angle(K::QAnglePitchYaw, 11));
  decoders.push_back(FieldDecoder::angle(K::QAngleBitCount, 7));
  for (int round = 0; round < 400; ++round) {
    BitWriter w;
    // Lengths run from 0 to 23 bytes, so empty streams and streams that end inside a value come up
    // as well.
    const size_t nbytes = rng() % 24;
    for (size_t i = 0; i < nbytes; ++i) {
      // Bias toward small bytes so texts and varints end within the stream.
      uint64_t b = rng() % 4 == 0 ? 0 : rng() & 0xFF;
      w.bits(b, 8);
    }
    // Each decoder reads the same bytes from the start with fresh readers, so one that fails
    // doesn't affect the next.
    for (const FieldDecoder& d : decoders) {
      SCOPED_TRACE(field_decoder_debug(d));
      auto r = state_reader(w);
      auto s = state_reader(w);
      auto v = decode_field_value(d, ctx, r);
      auto k = skip_field_value(d, ctx, s);
      ASSERT_EQ(v.has_value(), k.has_value()) << round;
      // Positions are compared after success alone; where a failed read leaves its reader is not
      // part of the agreement.
      if (v) {
        EXPECT_EQ(r.pos, s.pos);
      }
    }
  }
}

TEST(entity_state, TickIntervals) {
  for (float bad : {0.0f, -0.0f, -0.015625f, std::numeric_limits<float>::infinity(),
                    std::numeric_limits<float>::quiet_NaN()}) {
    auto s = new_entity_state(bad);
    ASSERT_FALSE(s);
    // rfind with position 0 can match just at the start, which makes this a prefix test.
    EXPECT_EQ(s.error().display().rfind("parse error: invalid tick interval ", 0), 0u);
  }
  EXPECT_EQ(new_entity_state(0.0f).error().display(), "parse error: invalid tick interval 0");
  EXPECT_EQ(new_entity_state(-0.015625f).error().display(), "parse error: invalid tick interval -0.015625");
  EXPECT_EQ(new_entity_state(std::numeric_limits<float>::infinity()).error().display(),
            "parse error: invalid tick interval inf");
  EXPECT_EQ(new_entity_state(std::numeric_limits<float>::quiet_NaN()).error().display(),
            "parse error: invalid tick interval NaN");
  EXPECT_TRUE(new_entity_state(1.0f / 30.0f));
  // There is no lower bound above zero: even the smallest subnormal float is a valid interval.
  EXPECT_TRUE(new_entity_state(std::numeric_limits<float>::denorm_min()));
  auto s = *new_entity_state(1.0f / 30.0f);
  // A fresh state counts one class id bit, and its tick of -1 lies before tick 0.
  EXPECT_EQ(s.class_id_bits, 1u);
  EXPECT_EQ(s.tick, -1);
}

// The index is stored in the entity and also passed to insert_entity as the slot, so callers give
// the same number twice. The class id is a fixed 3, as no test here depends on it.
Entity make_entity(uint32_t index, uint32_t serial, ClassName name) {
  Entity e;
  e.class_name = std::move(name);
  e.index = index;
  e.serial = serial;
  e.class_id = 3;
  return e;
}

TEST(entity_state, SlotTransitionsAndEvents) {
  using E = EntityEventKind;
  auto name = std::make_shared<const std::string>("CThing");
  EntityTable t;
  std::vector<E> kinds;
  // Returns the kinds gathered since the last call and empties the list, so each expectation below
  // sees just the events of the step before it.
  auto take = [&] {
    std::vector<E> k;
    for (const auto& e : t.events) k.push_back(e.kind);
    t.events.clear();
    return k;
  };
  insert_entity(t, 5, make_entity(5, 1, name));
  EXPECT_EQ(take(), (std::vector<E>{E::Created}));
  EXPECT_EQ(t.live_count, 1u);
  // Inserting into an occupied slot reports the old entity as deleted before the new one is
  // created. The live count stays at 1.
  insert_entity(t, 5, make_entity(5, 2, name));
  EXPECT_EQ(take(), (std::vector<E>{E::Deleted, E::Created}));
  EXPECT_EQ(t.live_count, 1u);
  // Leaving without deletion keeps the entity in its slot and marks it inactive; a second such
  // leave changes nothing and so raises no event.
  leave_entity(t, 5, false);
  EXPECT_EQ(take(), (std::vector<E>{E::Left}));
  EXPECT_FALSE(t.slots[5]->active);
  leave_entity(t, 5, false);
  EXPECT_TRUE(take().empty());
  // A dormant entity can still be deleted. It gives Deleted alone, with no second Left, and only
  // now does the live count drop to 0.
  leave_entity(t, 5, true);
  EXPECT_EQ(take(), (std::vector<E>{E::Deleted}));
  EXPECT_EQ(t.live_count, 0u);
  leave_entity(t, 5, true);
  leave_entity(t, 9000, true);  // beyond the skipped list: nothing
  EXPECT_TRUE(take().empty());
  record_skipped_class(t, 7, 4);
  leave_entity(t, 7, true);
  // Deleting a slot whose class was skipped sets its record back to -1, so the old class can't be
  // taken for that of a later entity there.
  EXPECT_EQ(t.skipped_classes[7], -1);
  // take empties the events but not this list, which has grown since the start. Duplicates are
  // kept: slot 5 stands in it twice.
  EXPECT_EQ(t.changed, (std::vector<uint32_t>{5, 5}));
}

// Events point at their entity's class name: a deleted or replaced entity's name lives until
// the events are cleared, even when nothing else holds it.
TEST(entity_state, EventNamesOutliveDeletedEntities) {
  using E = EntityEventKind;
  const std::vector<std::pair<const char*, std::function<void(EntityTable&)>>> cases = {
      {"deleted", [](EntityTable& t) { leave_entity(t, 6, true); }},
      {"replaced", [](EntityTable& t) { insert_entity(t, 6, make_entity(6, 2, nullptr)); }},
  };
  for (const auto& [label, drop] : cases) {
    SCOPED_TRACE(label);
    EntityTable t;
    auto only = std::make_shared<const std::string>("CGone");
    // A weak pointer watches the name without owning it. The strong one is moved into the entity
    // on the next line, which leaves the table as the sole holder.
    const std::weak_ptr<const std::string> watch = only;
    insert_entity(t, 6, make_entity(6, 1, std::move(only)));
    drop(t);
    ASSERT_GE(t.events.size(), 2u);
    // Both cases put Created at 0 and Deleted at 1; a replacement adds another Created after them.
    EXPECT_EQ(t.events[1].kind, E::Deleted);
    // Has to stop the test before the name is read, since the event only points at it and would
    // dangle if the string were gone.
    ASSERT_FALSE(watch.expired());
    EXPECT_EQ(*t.events[1].class_name, "CGone");
    // Clearing the events is what releases the name. Until then a reader of the list may follow
    // its class name pointers.
    clear_entity_events(t);
    EXPECT_TRUE(watch.expired());
  }
}

// The tick's event list keeps its order through growth, copies and moves; a list moved from
// is empty and still takes events.
TEST(entity_state, EventListGrowsCopiesAndMoves) {
  auto indices = [](const EntityEventList& l) {
    std::vector<uint32_t> out;
    for (const EntityEvent& e : l) out.push_back(e.index);
    return out;
  };
  EntityEventList a;
  std::vector<uint32_t> want;
  // 200 entries are meant to force the list to grow more than once; the names are null because
  // just the order of the indices is compared.
  for (uint32_t i = 0; i < 200; ++i) {
    a.push_back(EntityEvent{nullptr, i});
    want.push_back(i);
  }
  ASSERT_EQ(indices(a), want);
  // The copy is taken before the move, so it shows that it has its own entries and loses nothing
  // when the source is emptied.
  EntityEventList copy = a;
  EntityEventList moved = std::move(a);
  EXPECT_EQ(indices(copy), want);
  EXPECT_EQ(indices(moved), want);
  EXPECT_TRUE(a.empty());  // NOLINT(bugprone-use-after-move): a moved-from list is reusable
  a.push_back(EntityEvent{nullptr, 7});
  // Assigning over a list of 200 entries has to drop all of them: one entry remains, not 200 with
  // the first replaced.
  copy = a;
  EXPECT_EQ(indices(copy), std::vector<uint32_t>{7});
  moved.clear();
  EXPECT_TRUE(moved.empty());
  moved.push_back(EntityEvent{nullptr, 9});
  EXPECT_EQ(moved[0].index, 9u);
}

TEST(entity_state, HandlesAndReaders) {
  auto st = *new_entity_state(1.0f / 30.0f);
  auto name = std::make_shared<const std::string>("CThing");
  // 16383 is the highest index that fits the 14 index bits of a handle, so an index mask that is
  // too narrow would show here.
  Entity e = make_entity(16383, 3, name);
  e.fields.insert_or_assign(1, FieldValue::of_i64(0x100000005ll));
  e.fields.insert_or_assign(2, FieldValue::of_f32(1.0f));
  e.fields.insert_or_assign(3, FieldValue::of_u32(0xFFFFFFFFu));
  e.fields.insert_or_assign(4, FieldValue::of_i32(-1));
  e.fields.insert_or_assign(5, FieldValue::of_bool(true));
  e.fields.insert_or_assign(10, FieldValue::of_u32(32));
  e.fields.insert_or_assign(11, FieldValue::of_f32(12.5f));
  insert_entity(st.entities, 16383, std::move(e));
  EXPECT_EQ(entity_by_handle(st, kNoEntityHandle), nullptr);
  EXPECT_EQ(entity_by_handle(st, kNoEntityHandleAlt), nullptr);
  // A handle holds the index in its low 14 bits and the serial above them: 16383 + 3 * 16384 =
  // 65535.
  const uint32_t handle = 16383 | (3u << 14);
  const Entity* got = entity_by_handle(st, handle);
  ASSERT_NE(got, nullptr);
  // The index fits but the serial is 4 instead of 3, so a handle to an earlier or later entity of
  // the same slot finds nothing.
  EXPECT_EQ(entity_by_handle(st, 16383 | (4u << 14)), nullptr);
  // An integer that is too wide is cut to its low 32 bits: 0x100000005 gives 5. Floats and bools
  // are not converted and give nullopt.
  EXPECT_EQ(entity_field_u32(*got, 1), 5u);
  EXPECT_EQ(entity_field_u32(*got, 2), std::nullopt);
  EXPECT_EQ(entity_field_u32(*got, 5), std::nullopt);
  // The unsigned value widens without a sign and stays 4294967295, while the signed -1 stays -1.
  EXPECT_EQ(entity_field_i64(*got, 3), 4294967295ll);
  EXPECT_EQ(entity_field_i64(*got, 4), -1);
  // A key that is absent from the entity and a key that is not known at all both read as zero.
  EXPECT_EQ(entity_field_i64_or_zero(*got, 99), 0);
  EXPECT_EQ(entity_field_i64_or_zero(*got, std::nullopt), 0);
  // Without keys each axis falls back to cell 0 and offset 0, which is (0 - 32) * 512 = -16384.
  auto none = entity_cell_position(*got, {});
  EXPECT_EQ(none, (std::array<float, 3>{-16384.0f, -16384.0f, -16384.0f}));
  CellPositionKeys keys;
  keys.cell[1] = 10;
  keys.offset[1] = 11;
  EXPECT_EQ(entity_cell_position(*got, keys)[1], 12.5f);  // cell 32 starts at the origin
  leave_entity(st.entities, 16383, false);
  EXPECT_NE(entity_by_handle(st, handle), nullptr);  // dormant entities are still found
  // A reset clears the events and the changed list of the tick but keeps the entities: the dormant
  // one still counts as live.
  reset_entity_state(st);
  EXPECT_TRUE(st.entities.events.empty());
  EXPECT_TRUE(st.entities.changed.empty());
  EXPECT_EQ(st.entities.live_count, 1u);
}

// Cells and offsets as a replay the game recorded holds them (the world entity, a hero, a base).
TEST(entity_state, CellCoordinatesFollowTheGame) {
  // The coordinate is (cell - 32) * 512 + offset. Cell 34 with 416 gives 1024 + 416 = 1440, and
  // cell 28 with 752 gives -2048 + 752 = -1296.
  struct Case {
    uint32_t cell;
    float offset;
    float want;
  } cases[] = {{32, 0.0f, 0.0f}, {34, 416.0f, 1440.0f}, {28, 752.0f, -1296.0f},
               {30, 1023.75f, -0.25f}, {42, 256.0f, 5376.0f}, {0, 0.0f, -16384.0f}};
  for (const Case& c : cases) {
    const FieldValue cell = FieldValue::of_u32(c.cell), offset = FieldValue::of_f32(c.offset);
    EXPECT_EQ(cell_coordinate(&cell, &offset), c.want) << c.cell << " " << c.offset;
  }
  const FieldValue cell = FieldValue::of_u32(33);
  // A missing offset counts as 0, so cell 33 alone gives 512.
  EXPECT_EQ(cell_coordinate(&cell, nullptr), 512.0f);
}

TEST(entity_state, PruneFieldChildren) {
  // last is the index of the final component, not the count, so an empty list would wrap around.
  // The key is dereferenced unchecked and needs a path that can be packed.
  auto key = [](std::vector<int> c) {
    FieldPath p;
    p.last = uint16_t(c.size() - 1);
    for (size_t i = 0; i < c.size(); ++i) p.components[i] = int16_t(c[i]);
    return *pack_field_key(p);
  };
  FieldMap m;
  const std::vector<std::vector<int>> all = {{5, 3}, {5, 3, 1}, {5, 3, 2}, {5, 3, 7, 1}, {5, 4, 2}};
  for (const auto& c : all) m.insert_or_assign(key(c), FieldValue::of_bytes(std::vector<uint8_t>{1, 2}));
  // Removes what lies under {5, 3} from child 2 on, at any depth: {5, 3, 2} and {5, 3, 7, 1} go.
  // The parent itself, child 1 and the sibling branch {5, 4} stay.
  prune_field_children(m, key({5, 3}), 2);
  EXPECT_EQ(m.size(), 3u);
  for (const auto& c : {std::vector<int>{5, 3}, {5, 3, 1}, {5, 4, 2}}) EXPECT_NE(m.find(key(c)), nullptr);
  EXPECT_EQ(m.find(key({5, 3, 2})), nullptr);
  EXPECT_EQ(m.find(key({5, 3, 7, 1})), nullptr);
  // With a first child of 0 the whole subtree goes, which here is all that was left.
  prune_field_children(m, key({5}), 0);
  EXPECT_EQ(m.size(), 0u);
}

// Also a reader keeping the places of some keys under the map's layout stamp: while the stamp
// stands, the kept places are where the keys are (or none, for absent keys).
TEST(entity_state, FieldMapKeepsEntriesThroughRemovals) {
  std::mt19937_64 rng(3);
  FieldMap m;
  // The reference model: each change to the map is repeated here, and the two are compared at the
  // end.
  std::map<FieldKey, uint64_t> ref;
  std::array<const FieldValue*, 40> kept{};
  uint64_t kept_stamp = 0;
  int reuses = 0;
  // Compares the remembered places with fresh lookups if the stamp is unchanged, then takes new
  // ones. A failed ASSERT_EQ leaves just this lambda, not the test.
  const auto check_kept = [&] {
    if (m.layout_stamp() == kept_stamp) {
      ++reuses;
      for (FieldKey k = 0; k < kept.size(); ++k) ASSERT_EQ(kept[k], m.find(k)) << "key " << k;
    }
    kept_stamp = m.layout_stamp();
    for (FieldKey k = 0; k < kept.size(); ++k) kept[k] = m.find(k);
  };
  // Slot guesses (byte offsets) shared by all keys, so most are stale: pointing at other keys,
  // empty slots or past the end.
  constexpr uint32_t kSlot = sizeof(FieldMap::Slot);
  std::array<uint32_t, 4> hints = {0, 7 * kSlot, kSlot << 25, 3 * kSlot};
  for (int i = 0; i < 5000; ++i) {
    // 300 keys over 5000 rounds make repeats common, so operations meet both present and absent
    // keys. Erasing, inserting and hinted writing each get a third of the rounds.
    const FieldKey k = rng() % 300;
    const uint64_t op = rng() % 6;
    if (op < 2) {
      EXPECT_EQ(m.erase(k), ref.erase(k) == 1);
    } else if (op < 4) {
      m.insert_or_assign(k, FieldValue::of_u64(i));
      ref[k] = uint64_t(i);
    } else {
      // The hint is just a guess at where the key lies. A wrong one must still lead to the slot of
      // k, which is made if the key is absent.
      m.value_slot_hinted(k, hints[rng() % hints.size()]) = FieldValue::of_u64(i);
      ref[k] = uint64_t(i);
    }
    // Bulk removal runs in ten of the rounds, the first included, and drops several keys in one
    // go.
    if (i % 500 == 0) {
      m.erase_if([](FieldKey k2, const FieldValue&) { return k2 % 7 == 0; });
      std::erase_if(ref, [](const auto& kv) { return kv.first % 7 == 0; });
    }
    check_kept();
  }
  // Guards against an empty check: if the stamp changed on each write, the comparison in
  // check_kept would never run.
  EXPECT_GT(reuses, 1000);  // writes in place keep the stamp
  ASSERT_EQ(m.size(), ref.size());
  // With equal sizes, finding each reference key in the map also proves that the map holds no
  // extra ones.
  for (const auto& [k, v] : ref) {
    const FieldValue* f = m.find(k);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->as_u64(), v);
  }
  // Copies and moves give maps new stamps, also when one lands where another map was.
  const uint64_t before = m.layout_stamp();
  FieldMap copy(m);
  EXPECT_NE(copy.layout_stamp(), before);
  FieldMap moved(std::move(copy));
  EXPECT_NE(moved.layout_stamp(), before);
  // Assignment writes into a map that already has a stamp. If it kept that stamp, a reader would
  // go on using places that belong to the former contents.
  const uint64_t moved_stamp = moved.layout_stamp();
  moved = m;
  EXPECT_NE(moved.layout_stamp(), moved_stamp);
  // Clearing counts as a layout change too, since the remembered places no longer hold their keys.
  m.clear();
  EXPECT_NE(m.layout_stamp(), before);
}

}  // namespace
}  // namespace vv::demo
