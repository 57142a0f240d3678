/*
 * Checks how a demo's signon becomes a PreparedPlayback and how a slot caches it. The first tests
 * cover which command sequences prepare and which errors the others give; later ones pass their
 * own builder to count or break the build behind the slot. A good build is kept and handed to
 * later callers, an error result leaves the slot empty for another try, and an exception closes it
 * for good. The last test covers the match between a prepared playback and a stream.
 */
#include "demo/parser/playback/prepared_playback.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <stdexcept>
#include <thread>

#include "tests/demo_playback/playback_fixture.h"
#include "tests/support/playback_kit/play_through.h"

namespace vv::demo {
namespace {

using namespace test;

TEST(prepared_playback, SignonOutcomes) {
  DemoBuilder bad_body;
  // The 0x40 bit marks the body as compressed, and these four bytes are no valid compressed data.
  // It is the first command, which is why the expected error places it at byte 16, right after the
  // demo's fixed header.
  bad_body.command_raw(DEM_FileHeader | 0x40, 0, Bytes{0xFF, 0xFF, 0xFF, 0xFF});
  Bytes bad_magic = good_demo();
  bad_magic[0] = 'X';
  // Serializers and class info are demanded when the sync tick arrives, and serializers are
  // checked first, so a demo missing both reports only them. A demo that stops before a sync still
  // prepares, without a signon end.
  const struct {
    const char* label;
    Bytes bytes;
    std::string error;  // empty: prepares
    bool signon_end = false;
  } cases[] = {
      {"signon then sync", good_demo(), "", true},
      {"stop before any sync",
       demo_of({Piece::SendTables, Piece::ClassInfo, Piece::Signon, Piece::Stop, Piece::Packet}), "", false},
      {"sync before send tables", demo_of({Piece::Sync, Piece::SendTables, Piece::ClassInfo, Piece::Stop}),
       "parse error: flattened serializers were not installed before DEM_SyncTick"},
      {"no class info", demo_of({Piece::SendTables, Piece::Signon, Piece::Sync}),
       "parse error: class information was not installed before DEM_SyncTick"},
      {"neither", demo_of({Piece::Signon, Piece::Sync}),
       "parse error: flattened serializers were not installed before DEM_SyncTick"},
      {"ignored kind that does not decompress", bad_body.finish(),
       "command 1 (file header) at byte 16, tick 0: decompression error: "},
      {"bad magic", bad_magic, "invalid demo file: magic bytes mismatch"},
  };
  for (const auto& c : cases) {
    PreparedPlaybackSlot slot;
    auto p = prepare_playback(slot, c.bytes);
    if (!c.error.empty()) {
      ASSERT_FALSE(p) << c.label;
      // Compares only the start, since the decompression case leaves the decoder's own detail
      // open.
      EXPECT_TRUE(error_text(p.error()).starts_with(c.error)) << c.label << ": " << error_text(p.error());
      EXPECT_EQ(slot.get(), nullptr) << c.label;
      // The next call builds again from the start and meets the same error.
      auto again = prepare_playback(slot, c.bytes);
      ASSERT_FALSE(again);
      EXPECT_EQ(error_text(again.error()), error_text(p.error()));
      continue;
    }
    ASSERT_TRUE(p) << c.label << ": " << error_text(p.error());
    const PreparedPlayback& pp = **p;
    EXPECT_EQ(pp.index.signon_end.has_value(), c.signon_end) << c.label;
    // The prepared playback records the address and size of the caller's buffer, so the bytes must
    // stay in place while it is used.
    EXPECT_EQ(pp.buffer_data, c.bytes.data());
    EXPECT_EQ(pp.buffer_size, c.bytes.size());
    EXPECT_TRUE(decode_limits_equal(pp.limits, DecodeLimits{}));
    EXPECT_FALSE(pp.filter.filter_on);
    EXPECT_FALSE(pp.filter.wanted_types.has_value());
    ASSERT_TRUE(pp.filter.event_descriptors.count(7)) << c.label;
    EXPECT_EQ(pp.filter.event_descriptors.at(7).key_names, (std::vector<std::string>{"userid", "attacker"}));
    EXPECT_EQ(pp.entity_state.tick_interval, 1.0f / 64.0f);
    EXPECT_TRUE(pp.entity_state.entities.events.empty());
    EXPECT_EQ(slot.get(), &pp);
  }
}

TEST(prepared_playback, FreshTickInterval) {
  const Bytes bytes = demo_of({Piece::SendTables, Piece::ClassInfo, Piece::Sync});
  PreparedPlaybackSlot slot;
  auto p = prepare_playback(slot, bytes);
  ASSERT_TRUE(p);
  // With no signon packet there is no server info to replace the starting interval, which is 1/30
  // s. Comparing the bits leaves no room for rounding.
  EXPECT_EQ(std::bit_cast<uint32_t>((*p)->entity_state.tick_interval), 0x3D088889u);
  EXPECT_TRUE((*p)->filter.event_descriptors.empty());
}

TEST(prepared_playback, DemoReadWholeBuildsOnce) {
  auto demo = playback_kit::map_bytes(good_demo());
  ASSERT_TRUE(demo) << demo.error();
  auto first = prepare_playback(**demo);
  auto second = prepare_playback(**demo);
  ASSERT_TRUE(first && second);
  // Equal pointers show that the second call was served from the first call's result.
  EXPECT_EQ(*first, *second);
  EXPECT_EQ((*first)->buffer_data, (*demo)->bytes().data());
}

TEST(prepared_playback, ConcurrentCallersShareOneBuild) {
  const Bytes bytes = good_demo();
  PreparedPlaybackSlot slot;
  std::atomic<int> builds{0};
  // Start gate: each thread counts down and spins until all eight have arrived, so the calls
  // overlap as far as possible.
  std::atomic<int> waiting{8};
  PreparedPlaybackBuilder counting = [&](std::span<const uint8_t> b) {
    ++builds;
    return build_prepared_playback(b);
  };
  // Each thread writes only its own element and the reads come after the joins, so no lock is
  // needed. A failed call leaves null, which the loop below catches.
  std::vector<const PreparedPlayback*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      --waiting;
      while (waiting.load() > 0) std::this_thread::yield();
      auto p = prepare_playback(slot, bytes, counting);
      if (p) seen[size_t(i)] = *p;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(builds.load(), 1);
  for (const PreparedPlayback* p : seen) {
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p, seen[0]);
  }
  // Later callers read the filled slot without building.
  ASSERT_TRUE(prepare_playback(slot, bytes, counting));
  EXPECT_EQ(builds.load(), 1);
}

TEST(prepared_playback, FaultsPoisonErrorsRetry) {
  const Bytes bytes = good_demo();
  int builds = 0;
  {
    // An exception leaving the build poisons the slot for good.
    PreparedPlaybackSlot slot;
    // The return type is spelled out because a body that only throws would be deduced as void.
    PreparedPlaybackBuilder throwing = [&](std::span<const uint8_t>) -> PlaybackExpected<PreparedPlayback> {
      ++builds;
      throw std::runtime_error("fault");
    };
    EXPECT_THROW((void)prepare_playback(slot, bytes, throwing), std::runtime_error);
    EXPECT_TRUE(slot.poisoned);
    // Uses the normal builder, which would succeed on these bytes, so the error can only come from
    // the poisoned slot.
    auto r = prepare_playback(slot, bytes);
    ASSERT_FALSE(r);
    EXPECT_EQ(error_text(r.error()), "parse error: prepared-playback cache lock poisoned");
    EXPECT_EQ(builds, 1);
    EXPECT_EQ(slot.get(), nullptr);
    EXPECT_TRUE(slot.mutex.try_lock());  // released, not held
    // The successful try_lock took the mutex, and destroying it while locked is undefined.
    slot.mutex.unlock();
  }
  {
    // An error result leaves the slot empty and unpoisoned; the next call builds again.
    PreparedPlaybackSlot slot;
    builds = 0;
    PreparedPlaybackBuilder flaky = [&](std::span<const uint8_t> b) -> PlaybackExpected<PreparedPlayback> {
      if (++builds == 1) return playback_fail(DemoError::parse("first try fails"));
      return build_prepared_playback(b);
    };
    auto r = prepare_playback(slot, bytes, flaky);
    ASSERT_FALSE(r);
    EXPECT_EQ(error_text(r.error()), "parse error: first try fails");
    EXPECT_FALSE(slot.poisoned);
    ASSERT_TRUE(prepare_playback(slot, bytes, flaky));
    EXPECT_EQ(builds, 2);
  }
}

TEST(prepared_playback, MatchesItsOwnBufferAndLimitsOnly) {
  const Bytes bytes = good_demo();
  PreparedPlaybackSlot slot;
  auto p = prepare_playback(slot, bytes);
  ASSERT_TRUE(p);
  auto stream = open_demo_stream(bytes);
  ASSERT_TRUE(stream);
  EXPECT_TRUE(prepared_playback_matches(**p, *stream));

  const Bytes copy = bytes;
  auto copy_stream = open_demo_stream(copy);
  ASSERT_TRUE(copy_stream);
  EXPECT_FALSE(prepared_playback_matches(**p, *copy_stream));

  auto shorter = *stream;
  // Same address, one byte shorter, so the size has to be compared too.
  shorter.buffer = shorter.buffer.first(shorter.buffer.size() - 1);
  EXPECT_FALSE(prepared_playback_matches(**p, shorter));

  // Changes one limit at a time from a matching stream, so a limit left out of the comparison
  // fails with its index.
  for (size_t i = 0; i < DecodeLimits::kSlots; ++i) {
    auto changed = *stream;
    changed.limits.slot(i) += 1;
    EXPECT_FALSE(prepared_playback_matches(**p, changed)) << "limit " << i;
  }
}

}  // namespace
}  // namespace vv::demo
