// The ahead walk (commands read and decompressed on a worker thread) against the plain walk:
// the same commands, bodies, errors and order, on whole, cut and damaged streams, and the same
// playback results.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <vector>

#include "demo/stream/command_walk.h"
#include "src/platform/processors.h"
#include "tests/support/demo_testkit/demo_builder.h"
#include "tests/support/demo_testkit/packet_writer.h"
#include "tests/support/demo_testkit/proto_writer.h"
#include "tests/support/one_processor.h"
#include "tests/support/playback_kit/play_through.h"
#include "tests/support/synth_demo/synth_demo.h"

namespace vv::demo {
namespace {

using testkit::DemoBuilder;
using Bytes = std::vector<uint8_t>;

// Every command with its body (or body error), then the walk's error, one line each.
std::vector<std::string> walked(std::span<const uint8_t> bytes, CommandWalkMode mode) {
  auto s = open_demo_stream(bytes);
  if (!s) return {"open: " + s.error().display()};
  auto cursor = demo_stream_at(*s, kDemoHeaderSize).value();
  CommandWalk walk(cursor, mode);
  EXPECT_EQ(walk.ahead(), mode != CommandWalkMode::Plain);
  std::vector<std::string> lines;
  for (;;) {
    auto next = walk.next();
    if (!next) {
      lines.push_back("walk: " + next.error().display());
      break;
    }
    if (!*next) break;
    const DemoCommand& c = **next;
    std::string line = fmt::format("#{} kind {} tick {} at {}..{} ", c.index, c.kind, c.signed_tick(), c.byte_offset,
                                   c.end_offset);
    if (auto body = walk.body())
      line.append(reinterpret_cast<const char*>(body->data()), body->size());
    else
      line += "body: " + body.error().display();
    lines.push_back(std::move(line));
  }
  auto again = walk.next();
  EXPECT_TRUE(again && !*again) << "a finished walk stays finished";
  return lines;
}

// `n` commands, compressed and stored ones in turn, some too large to be read ahead; the one at
// `corrupt_at` holds damaged Snappy data, and `cut_tail` ends the stream inside a header.
Bytes many_commands(size_t n, size_t corrupt_at = SIZE_MAX, bool cut_tail = false) {
  DemoBuilder b;
  const uint8_t garbage[] = {0x10, 0xFF, 0xFF};
  for (size_t i = 0; i < n; ++i) {
    Bytes body(i % 37 == 5 ? 400000 : 1 + i % 300, uint8_t(i));
    if (i == corrupt_at)
      b.command_raw(0x47, uint32_t(i), garbage);
    else
      b.command(7, uint32_t(i / 3), body, i % 2 == 0);
  }
  if (cut_tail) {
    const uint8_t tail[] = {7, 0x7F, 9, 1};
    b.raw(tail);
  }
  return b.finish();
}

Bytes cut(const Bytes& bytes, size_t n) { return Bytes(bytes.begin(), bytes.begin() + ptrdiff_t(n)); }

// The bytes with the header's file-info offset cleared (for streams cut or changed before it).
Bytes without_file_info(Bytes bytes) {
  std::fill(bytes.begin() + 8, bytes.begin() + 12, uint8_t{0});
  return bytes;
}

// Where command `k` and its stored body lie; SIZE_MAX offsets when there are fewer commands.
struct StoredCommand {
  size_t start = SIZE_MAX, body = SIZE_MAX, end = SIZE_MAX;
  uint32_t kind = 0;
  uint32_t tick = 0;
  bool compressed = false;
};
StoredCommand stored_command(const Bytes& bytes, uint64_t k) {
  auto s = open_demo_stream(bytes).value();
  auto cursor = demo_stream_at(s, kDemoHeaderSize).value();
  while (auto next = next_demo_command(cursor)) {
    if (!*next) break;
    const DemoCommand& c = **next;
    if (c.index == k)
      return {size_t(c.byte_offset), size_t(c.body.data() - bytes.data()), size_t(c.end_offset), c.kind, c.tick, c.compressed};
  }
  return {};
}

// The first compressed packet at or after command `k`.
StoredCommand compressed_packet_from(const Bytes& bytes, uint64_t k) {
  for (;; ++k) {
    StoredCommand c = stored_command(bytes, k);
    if (c.start == SIZE_MAX || (c.kind == DEM_Packet && c.compressed)) return c;
  }
}

TEST(CommandWalk, AheadGivesWhatThePlainWalkGives) {
  const synth::Scenario stress = synth::build_stress_scenario(4, 40);
  const synth::Scenario busy = synth::build_busy_scenario(5, 20);
  const synth::Scenario small = synth::build_scenario("small").value();
  Bytes corrupt_stress = stress.bytes;
  const StoredCommand mid = compressed_packet_from(stress.bytes, 1500);
  ASSERT_NE(mid.start, SIZE_MAX);
  for (size_t i = mid.body + 3; i < mid.end; ++i) corrupt_stress[i] = 0xFF;
  const struct {
    std::string name;
    Bytes bytes;
  } cases[] = {
      {"small", small.bytes},
      {"stress cut", stress.bytes},
      {"busy cut", busy.bytes},
      {"stress cut short", cut(stress.bytes, stress.bytes.size() * 2 / 3)},
      {"stress cut in the first commands", cut(stress.bytes, 300)},
      {"stress with damaged Snappy data mid-stream", corrupt_stress},
      {"empty stream", DemoBuilder().finish()},
      {"one command", many_commands(1)},
      {"many commands, large bodies among them", many_commands(1000)},
      {"damaged body, walk goes on", many_commands(400, 200)},
      {"damaged body and a cut tail", many_commands(300, 64, true)},
      {"cut after a full batch", many_commands(64, SIZE_MAX, true)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto plain = walked(c.bytes, CommandWalkMode::Plain);
    for (CommandWalkMode mode : {CommandWalkMode::Ahead, CommandWalkMode::WorkerOnly}) {
      const auto ahead = walked(c.bytes, mode);
      ASSERT_EQ(plain.size(), ahead.size());
      for (size_t i = 0; i < plain.size(); ++i) ASSERT_EQ(plain[i], ahead[i]) << "line " << i;
    }
  }
}

TEST(CommandWalk, AutoReadsAheadOnlyOnBigStreamsWithAProcessorToSpare) {
  const Bytes small = many_commands(10);
  auto s = open_demo_stream(small).value();
  EXPECT_FALSE(CommandWalk(demo_stream_at(s, kDemoHeaderSize).value(), CommandWalkMode::Auto).ahead());
  const Bytes big = many_commands(1500);
  ASSERT_GE(big.size(), kAheadMinBytes);
  auto b = open_demo_stream(big).value();
  EXPECT_EQ(CommandWalk(demo_stream_at(b, kDemoHeaderSize).value(), CommandWalkMode::Auto).ahead(),
            platform::allowed_processors() >= 2);
  // Pinned to one processor (as under taskset) a worker would only take turns with this thread.
  vv::testkit::OneProcessor one;
  ASSERT_TRUE(one.pinned());
  ASSERT_EQ(platform::allowed_processors(), 1u);
  const size_t threads = vv::testkit::thread_count();
  CommandWalk walk(demo_stream_at(b, kDemoHeaderSize).value(), CommandWalkMode::Auto);
  EXPECT_FALSE(walk.ahead());
  EXPECT_EQ(vv::testkit::thread_count(), threads);
  size_t commands = 0;
  for (auto next = walk.next(); next && *next; next = walk.next()) ++commands;
  EXPECT_EQ(commands, walked(big, CommandWalkMode::Plain).size());
}

TEST(CommandWalk, StopsCleanlyWhenLeftEarly) {
  const Bytes bytes = many_commands(2000);
  auto s = open_demo_stream(bytes).value();
  for (int taken : {0, 1, 70, 500}) {
    CommandWalk walk(demo_stream_at(s, kDemoHeaderSize).value(), CommandWalkMode::Ahead);
    for (int i = 0; i < taken; ++i) {
      auto next = walk.next();
      ASSERT_TRUE(next && *next);
      EXPECT_EQ((*next)->index, uint64_t(i));
      ASSERT_TRUE(walk.body());
    }
  }  // each destructor stops and joins the worker, wherever it was
}

// A compressed packet command of the given messages, without the file header.
Bytes packet_command(uint32_t tick, testkit::PacketWriter& messages) {
  testkit::ProtoWriter packet;
  packet.field_bytes(3, messages.finish());
  DemoBuilder b;
  b.command(DEM_Packet, tick, packet.bytes(), true);
  const Bytes all = b.finish();
  return Bytes(all.begin() + ptrdiff_t(kDemoHeaderSize), all.end());
}

// `bytes` with the stored command `c` replaced by `command`.
Bytes replaced(const Bytes& bytes, const StoredCommand& c, const Bytes& command) {
  Bytes out(bytes.begin(), bytes.begin() + ptrdiff_t(c.start));
  out.insert(out.end(), command.begin(), command.end());
  out.insert(out.end(), bytes.begin() + ptrdiff_t(c.end), bytes.end());
  return without_file_info(std::move(out));
}

Bytes user_message(int32_t type, const Bytes& data) {
  testkit::ProtoWriter w;
  w.field_int32(1, type).field_bytes(2, data);
  return w.bytes();
}
Bytes server_info(float interval) {
  testkit::ProtoWriter w;
  w.field_varint(1, 47).field_float(13, interval);
  return w.bytes();
}

// Playback results, tick by tick, the same on both walks, whole and damaged.
TEST(CommandWalk, PlaybackIsTheSameEitherWay) {
  const synth::Scenario stress = synth::build_stress_scenario(6, 40);
  const StoredCommand mid = compressed_packet_from(stress.bytes, 1200);
  ASSERT_NE(mid.start, SIZE_MAX);
  Bytes corrupt = stress.bytes;
  for (size_t i = mid.body + 3; i < mid.end; ++i) corrupt[i] = 0xFF;
  const uint32_t tick = mid.tick;
  // Framing that fails at the third message, after two handled ones; and a handler that fails
  // before the framing would.
  testkit::PacketWriter framing;
  framing.message(72, user_message(300, {1, 2, 3}));
  framing.message(72, user_message(309, {4}));
  framing.message_with_size(72, 4000, user_message(300, {5}));
  testkit::PacketWriter handler_first;
  handler_first.message(72, user_message(300, {1}));
  handler_first.message(40, server_info(0.0f));
  handler_first.message_with_size(72, 4000, user_message(300, {5}));
  // User messages and packet entities the reader ahead leaves to the playing thread: other
  // shapes, and bodies that do not decode.
  testkit::PacketWriter other_shapes;
  other_shapes.message(72, Bytes{0x12, 0x01, 0x07, 0x08, 0xAC, 0x02});  // bytes first
  other_shapes.message(72, Bytes{0x08, 0xAC, 0x02});                    // no bytes
  other_shapes.message(72, Bytes{0x08, 0x80, 0x80, 0x01, 0x12, 0x00});  // a long type
  other_shapes.message(55, Bytes{0x10, 0x00, 0x10, 0x00});              // counts only, twice
  testkit::PacketWriter bad_user_message;
  bad_user_message.message(72, user_message(300, {1}));
  bad_user_message.message(72, Bytes{0x08});
  testkit::PacketWriter bad_entities;
  bad_entities.message(72, user_message(300, {1}));
  bad_entities.message(55, Bytes{0x10});
  const struct {
    std::string name;
    Bytes bytes;
    std::string error;  // a part of the plain walk's error, or empty
    size_t end = SIZE_MAX;
  } cases[] = {
      {"other shapes", replaced(stress.bytes, mid, packet_command(tick, other_shapes)), ""},
      {"a damaged user message", replaced(stress.bytes, mid, packet_command(tick, bad_user_message)),
       "CsvcMsgUserMessage.msg_type: invalid varint"},
      {"damaged packet entities", replaced(stress.bytes, mid, packet_command(tick, bad_entities)),
       "CsvcMsgPacketEntities.updated_entries: invalid varint"},
      {"stress cut", stress.bytes, ""},
      {"cut short", stress.bytes, "unexpected end of data", mid.body + 5},
      {"damaged Snappy data mid-stream", corrupt, "Snappy"},
      {"bad framing mid-packet", replaced(stress.bytes, mid, packet_command(tick, framing)), " at bit "},
      {"handler fails before the framing", replaced(stress.bytes, mid, packet_command(tick, handler_first)),
       "invalid tick interval 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> ticks[2];
    std::string ends[2];
    const CommandWalkMode modes[2] = {CommandWalkMode::Plain, CommandWalkMode::Ahead};
    for (int side = 0; side < 2; ++side) {
      playback_kit::PlayOptions options;
      options.walk = modes[side];
      options.wanted_types = stress.wanted_types;
      options.on_tick = [&, side](int32_t t, PlaybackSession& s) {
        std::string line = fmt::format("{}: {} events,", t, s.entity_state.entities.events.size());
        for (const WantedMessage& m : s.filter.collected)
          line += fmt::format(" {}@{}/{}", m.name, m.tick, m.payload.size());
        ticks[side].push_back(std::move(line));
      };
      options.stream_end = c.end;
      auto played = playback_kit::play_bytes(c.bytes, options);
      ends[side] = played ? fmt::format("{} commands, {} ticks, {} updates, {} messages", played->commands,
                                        played->ticks, played->entity_updates, played->messages)
                          : played.error();
    }
    EXPECT_EQ(ends[0], ends[1]);
    if (c.error.empty())
      EXPECT_TRUE(ends[0].ends_with("messages")) << ends[0];
    else
      EXPECT_NE(ends[0].find(c.error), std::string::npos) << ends[0];
    EXPECT_GT(ticks[0].size(), 500u);
    EXPECT_EQ(ticks[0], ticks[1]);
  }
}

}  // namespace
}  // namespace vv::demo
