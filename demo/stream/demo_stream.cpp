/*
 * Splits a demo buffer into commands without copying: a cursor keeps a view of the bytes, and each
 * step parses one header, checks its size and hands out a view of the stored body. A body is
 * copied or decompressed only on request, into the caller's buffer. The index is built in one pass
 * over the headers, which skips the bodies. Its quick header reader declines whatever it cannot
 * take plainly, and the checked reader then reads the same command and makes the errors. Streams
 * with a file window ask for bytes before reading them.
 */
#include "demo/stream/demo_stream.h"

#include <fmt/format.h>

#include <algorithm>

#include "demo/io/bitreader.h"
#include "demo/io/decompress.h"

namespace vv::demo {

DemoExpected<DemoStream> open_demo_stream(std::span<const uint8_t> buffer) {
  auto header = parse_demo_header(buffer);
  if (!header) return demo_fail(std::move(header.error()));
  DemoStream s;
  s.buffer = buffer;
  s.file_info_offset = header->file_info_offset;
  s.spawn_groups_offset = header->spawn_groups_offset;
  return s;
}

DemoExpected<CommandCursor> demo_stream_at(const DemoStream& stream, uint64_t offset) {
  const uint64_t len = stream.buffer.size();
  if (offset < kDemoHeaderSize || offset > len)
    return demo_fail(DemoError::parse(
        fmt::format("command offset {} outside valid range {}..={}", offset, kDemoHeaderSize, len)));
  CommandCursor c;
  // The window starts at `offset`, so positions count from there and base_offset + position is the
  // place in the whole buffer: offset 1000 and position 24 mean byte 1024.
  c.window = stream.buffer.subspan(static_cast<size_t>(offset));
  c.base_offset = offset;
  c.limits = stream.limits;
  c.file = stream.file;
  return c;
}

DemoExpected<std::optional<DemoCommand>> next_demo_command(CommandCursor& c) {
  // Once `done` is set by an error, later calls give the plain end, so the error is reported once.
  if (c.done || c.position >= c.window.size()) return std::optional<DemoCommand>{};
  const uint64_t start = c.base_offset + c.position;
  need_demo_bytes(c.file, start, start + kCommandHeaderRoom);
  ByteCursor bc(c.window.data(), c.window.size(), c.position);
  auto header = read_command_header(bc);
  if (!header) {
    c.position = bc.pos;
    c.done = true;
    return demo_fail(DemoError::command(start, std::nullopt, std::nullopt, std::move(header.error())));
  }
  const auto kind = static_cast<int32_t>(header->kind);
  const auto tick = static_cast<int32_t>(header->tick);
  // Checked before the bytes left, so a command both too large and cut short reports the limit.
  if (header->size > c.limits.max_encoded_command_body) {
    c.done = true;
    return demo_fail(DemoError::command(
        start, kind, tick,
        DemoError::limit_exceeded(c.limits.max_encoded_command_body, header->size, "encoded command body")));
  }
  const size_t left = bc.remaining();
  // The error counts bits: a body of 100 bytes with 40 left reports 800 and 320. The sizes are
  // widened first because 32 bits would overflow from 512 MiB on.
  if (left < header->size) {
    c.done = true;
    return demo_fail(DemoError::command(
        start, kind, tick, DemoError::unexpected_end(uint64_t(header->size) * 8, uint64_t(left) * 8)));
  }
  need_demo_bytes(c.file, c.base_offset + bc.pos, c.base_offset + bc.pos + header->size);
  DemoCommand cmd;
  cmd.kind = header->kind;
  cmd.compressed = header->compressed;
  cmd.tick = header->tick;
  cmd.size = header->size;
  cmd.body = c.window.subspan(bc.pos, header->size);
  // The cursor steps over the body, so end_offset below is also where the next command starts.
  c.position = bc.pos + header->size;
  cmd.index = c.counter++;
  cmd.byte_offset = start;
  cmd.end_offset = c.base_offset + c.position;
  cmd.limits = c.limits;
  return cmd;
}

DemoResult read_command_body(std::span<const uint8_t> body, uint32_t size, bool compressed, ByteBuffer& out,
                             const DecodeLimits& limits) {
  // `size` and `body` come separately here, so neither check can be left to next_demo_command.
  if (auto s = check_limit(size, limits.max_encoded_command_body, "encoded command body"); !s) return s;
  if (body.size() < size) return demo_fail(DemoError::unexpected_end(uint64_t(size) * 8, uint64_t(body.size()) * 8));
  // Bytes past `size` are cut off, or they would be copied or decompressed as part of the body.
  body = body.first(size);
  if (!compressed) {
    if (!out.assign(body)) return demo_fail(DemoError::reserve(size, "command body"));
    return {};
  }
  return decompress_block(body, limits.max_decompressed_command_body, "decompressed command body", out);
}

DemoResult command_body(const DemoCommand& command, ByteBuffer& out) {
  if (auto s = read_command_body(command.body, command.size, command.compressed, out, command.limits); !s)
    return demo_fail(DemoError::command(command.byte_offset, static_cast<int32_t>(command.kind),
                                        command.signed_tick(), std::move(s.error())));
  return {};
}

namespace {

constexpr size_t kIndexPrefetchAhead = 16384;
constexpr size_t kIndexPiecesAhead = 4;

// The header of the command at the cursor read straight from the bytes, when its three
// varints have room and its body is within the limit and the buffer; otherwise nothing, and
// next_demo_command reads it (and gives its error).
struct QuickCommand {
  uint32_t kind = 0;
  int32_t tick = 0;
  uint64_t byte_offset = 0;
  uint64_t end_offset = 0;
};
// Position and counter change only after the last check. When this gives nothing, the cursor is
// still at the start of the command and next_demo_command can read it again.
inline std::optional<QuickCommand> quick_next_command(CommandCursor& c) {
  constexpr size_t kHeaderRoom = kCommandHeaderRoom;
  const size_t n = c.window.size();
  // The order matters: position is known to be below n before the subtraction, which would
  // otherwise wrap. A short last command also lands here, even if well formed, and goes to the
  // checked reader.
  if (c.done || c.position >= n || n - c.position < kHeaderRoom) return std::nullopt;
  need_demo_bytes(c.file, c.base_offset + c.position, c.base_offset + c.position + kHeaderRoom);
  const uint8_t* p = c.window.data();
  size_t pos = c.position;
  const uint32_t kind = varint_u32_in_room(p, pos);
  const uint32_t tick = varint_u32_in_room(p, pos);
  const uint32_t size = varint_u32_in_room(p, pos);
  if (size > c.limits.max_encoded_command_body || n - pos < size) return std::nullopt;
  QuickCommand q;
  // The flag must go before the comparisons with the DEM_ kinds; the index reads no body and so
  // does not keep it.
  q.kind = kind & ~kCompressedFlag;
  q.tick = static_cast<int32_t>(tick);
  q.byte_offset = c.base_offset + c.position;
  c.position = pos + size;
  ++c.counter;
  q.end_offset = c.base_offset + c.position;
  return q;
}

// With `kQuick`, well-formed headers are read by quick_next_command.
template <bool kQuick>
DemoExpected<DemoStreamIndex> index_stream(const DemoStream& stream) {
  auto cursor = demo_stream_at(stream, kDemoHeaderSize);
  if (!cursor) return demo_fail(std::move(cursor.error()));
  DemoStreamIndex index;
  bool synced = false;
  std::optional<int32_t> last_tick;
  // Every line a little ahead of the walk is requested early: one header per command would
  // otherwise wait for memory one at a time. A window's pieces are read ahead of the walk by its
  // helpers and given back behind it (the walk keeps no view of them).
  size_t fetched = 0;
  // Zero makes the first round ask for pieces at once.
  uint64_t next_piece = 0;
  for (;;) {
    const size_t target = std::min(cursor->window.size(), cursor->position + kIndexPrefetchAhead);
    // `fetched` only moves forward, so each 64-byte step is requested once. A prefetch does not
    // fault, so it may run ahead of what the file window was asked for.
    for (; fetched < target; fetched += 64) __builtin_prefetch(cursor->window.data() + fetched);
    if (const uint64_t at = cursor->base_offset + cursor->position; cursor->file && at >= next_piece) {
      cursor->file->release_before(at);
      cursor->file->read_ahead(at, kIndexPiecesAhead);
      // Rounded up to the next piece boundary: a walk two and a half pieces in asks again at the
      // start of the third piece's successor, and not for each command between.
      next_piece = (at / platform::FileWindow::kPieceBytes + 1) * platform::FileWindow::kPieceBytes;
    }
    QuickCommand cmd;
    std::optional<QuickCommand> quick;
    if constexpr (kQuick) quick = quick_next_command(*cursor);
    if (quick) {
      cmd = *quick;
    } else {
      auto next = next_demo_command(*cursor);
      if (!next) return demo_fail(std::move(next.error()));
      if (!*next) return index;
      cmd.kind = (*next)->kind;
      cmd.tick = (*next)->signed_tick();
      cmd.byte_offset = (*next)->byte_offset;
      cmd.end_offset = (*next)->end_offset;
    }
    if (cmd.kind == DEM_Stop) return index;
    if (cmd.kind == DEM_SyncTick) {
      // Only the first sync tick ends the signon. Later ones are skipped, and no sync tick adds
      // its own tick to the list.
      if (!synced) index.signon_end = cmd.end_offset;
      synced = true;
      continue;
    }
    // Until the first sync, commands leave no trace in the index.
    if (!synced) continue;
    if (cmd.kind == DEM_SendTables || cmd.kind == DEM_ClassInfo) index.signon_after_sync = true;
    const int32_t tick = cmd.tick;
    if (cmd.kind == DEM_FullPacket) index.full_packets.emplace_back(cmd.byte_offset, tick);
    // Compared with the last recorded tick only, so 5, 5, 6, 5 gives 5, 6, 5. Negative ticks are
    // neither recorded nor remembered: 5, -1, 5 gives a single 5. A full packet above keeps its
    // tick even when negative.
    if (tick >= 0 && last_tick != tick) {
      index.ticks.push_back(tick);
      last_tick = tick;
    }
  }
}

}  // namespace

DemoExpected<DemoStreamIndex> index_demo_stream(const DemoStream& stream) { return index_stream<true>(stream); }
DemoExpected<DemoStreamIndex> index_demo_stream_walked(const DemoStream& stream) {
  return index_stream<false>(stream);
}

}  // namespace vv::demo
