#pragma once
// The command stream of a demo: a walk that borrows bodies from the buffer, bodies produced on
// request into a reusable buffer, cursors at command boundaries, and the stream index.
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "demo/errors/demo_error.h"
#include "demo/io/byte_buffer.h"
#include "demo/io/reader.h"

namespace vv::demo {

struct DemoStream {
  std::span<const uint8_t> buffer;
  std::optional<uint32_t> file_info_offset;
  std::optional<uint32_t> spawn_groups_offset;
  DecodeLimits limits;
  // For a demo read as a window (DemoFileBytes::window): its cursors ask for each command's
  // bytes before they read them.
  const platform::FileWindow* file = nullptr;
};

struct CommandCursor {
  std::span<const uint8_t> window;  // from the start offset to the end of the buffer
  size_t position = 0;
  uint64_t base_offset = 0;
  uint64_t counter = 0;
  DecodeLimits limits;
  bool done = false;
  const platform::FileWindow* file = nullptr;  // the stream's
};

struct DemoCommand {
  uint32_t kind = 0;  // compression flag removed
  bool compressed = false;
  uint32_t tick = 0;  // used as i32
  uint32_t size = 0;
  std::span<const uint8_t> body;  // stored bytes, still compressed when `compressed`
  uint64_t index = 0;
  uint64_t byte_offset = 0;
  uint64_t end_offset = 0;
  DecodeLimits limits;

  int32_t signed_tick() const { return static_cast<int32_t>(tick); }
};

struct DemoStreamIndex {
  std::optional<uint64_t> signon_end;
  std::vector<std::pair<uint64_t, int32_t>> full_packets;  // (byte_offset, tick)
  std::vector<int32_t> ticks;
  bool signon_after_sync = false;
};

DemoExpected<DemoStream> open_demo_stream(std::span<const uint8_t> buffer);
DemoExpected<CommandCursor> demo_stream_at(const DemoStream& stream, uint64_t offset);
// Nothing at the end, the next command, or a `Command` error.
DemoExpected<std::optional<DemoCommand>> next_demo_command(CommandCursor& cursor);
// The body in `out`, decompressed when needed; errors are `Command` errors.
DemoResult command_body(const DemoCommand& command, ByteBuffer& out);

DemoResult read_command_body(std::span<const uint8_t> body, uint32_t size, bool compressed, ByteBuffer& out,
                             const DecodeLimits& limits);

DemoExpected<DemoStreamIndex> index_demo_stream(const DemoStream& stream);
// The same index from next_demo_command alone (index_demo_stream reads well-formed headers
// itself); for comparing the two.
DemoExpected<DemoStreamIndex> index_demo_stream_walked(const DemoStream& stream);

}  // namespace vv::demo
