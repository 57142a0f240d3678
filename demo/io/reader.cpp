/*
 * Opens demo files, whole or as a window, and reads the parts needed before playback. The readers
 * ask the window for a range before they touch it, and check lengths before they move a cursor. A
 * command is a header of three varints followed by its body, which is copied or decompressed into
 * a buffer and then decoded. The last two functions judge from trailing zeros and the file info
 * offset whether a file was cut short.
 */
#include "demo/io/reader.h"

#include <cstring>

#include <fmt/format.h>

#include "demo/io/decompress.h"

namespace vv::demo {

PlaybackExpected<std::unique_ptr<DemoFileBytes>> read_demo_file(const std::filesystem::path& path,
                                                                uint64_t max_bytes) {
  auto file = platform::FileBytes::read(path, max_bytes);
  if (!file) return playback_fail(PlaybackError::io(file.error()));
  return std::make_unique<DemoFileBytes>(std::move(*file));
}

PlaybackExpected<std::unique_ptr<DemoFileBytes>> read_demo_file_window(const std::filesystem::path& path,
                                                                       uint64_t max_bytes) {
  auto window = platform::FileWindow::open(path, max_bytes);
  if (!window) return playback_fail(PlaybackError::io(window.error()));
  return std::make_unique<DemoFileBytes>(std::move(*window));
}

namespace {

uint32_t read_u32le(const uint8_t* p) {
  // Copied rather than cast, so `p` may have any alignment.
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The caller must have made sure of at least 8 bytes.
bool magic_ok(std::span<const uint8_t> bytes) { return std::memcmp(bytes.data(), kDemoMagic, 8) == 0; }

DemoResult check_header_offset(const char* which, uint32_t offset, size_t len) {
  // With a length of 100, offsets 16 to 99 pass; 100 is already past the last byte.
  if (offset < kDemoHeaderSize || offset >= len)
    return demo_fail(DemoError::parse(
        fmt::format("{} header offset {} outside command stream {}..{}", which, offset, kDemoHeaderSize, len)));
  return {};
}

// Shared opening check of the two readers.
PlaybackExpected<void> check_reader_start(std::span<const uint8_t> bytes) {
  // Passing this guarantees the full 16-byte header, so the readers can fetch its offsets and
  // subtract kDemoHeaderSize from the length without wrapping.
  if (bytes.size() <= 15) return playback_fail(PlaybackError::parse("file too small for demo header"));
  if (!magic_ok(bytes)) return playback_fail(PlaybackError::magic_mismatch(bytes.data()));
  return {};
}

}  // namespace

DemoExpected<DemoHeader> parse_demo_header(std::span<const uint8_t> bytes) {
  const size_t len = bytes.size();
  if (len < kDemoHeaderSize)
    return demo_fail(DemoError::parse(fmt::format(
        "file too small for demo header: expected at least {} bytes, got {}", kDemoHeaderSize, len)));
  if (!magic_ok(bytes)) return demo_fail(DemoError::magic_mismatch(bytes.data()));
  DemoHeader h;
  uint32_t fi = read_u32le(bytes.data() + 8);
  // Zero means the header names no such place, so the field stays unset instead of failing the
  // range check.
  if (fi != 0) {
    if (auto s = check_header_offset("file-info", fi, len); !s) return demo_fail(std::move(s.error()));
    h.file_info_offset = fi;
  }
  uint32_t sg = read_u32le(bytes.data() + 12);
  if (sg != 0) {
    if (auto s = check_header_offset("spawn-groups", sg, len); !s) return demo_fail(std::move(s.error()));
    h.spawn_groups_offset = sg;
  }
  return h;
}

DemoExpected<CommandHeader> read_command_header(ByteCursor& cursor) {
  uint32_t v[3];
  for (auto& x : v) {
    auto r = read_varint_u32(cursor);
    if (!r) return demo_fail(std::move(r.error()));
    x = *r;
  }
  CommandHeader h;
  // The flag shares the first varint with the kind: 0x47 is a compressed command of kind 7,
  // DEM_Packet.
  h.compressed = (v[0] & kCompressedFlag) != 0;
  h.kind = v[0] & ~kCompressedFlag;
  h.tick = v[1];
  h.size = v[2];
  return h;
}

PlaybackExpected<void> read_playback_command_body(ByteCursor& cursor, uint32_t size, bool compressed,
                                                  ByteBuffer& out) {
  const DecodeLimits limits;
  const size_t left = cursor.remaining();
  // This and the limit check come before the cursor moves, so a refused body is not consumed. The
  // error counts bits: 10 missing-from-view bytes are reported as 80.
  if (left < size) return playback_fail(DemoError::unexpected_end(uint64_t(size) * 8, uint64_t(left) * 8));
  if (auto s = check_limit(size, limits.max_encoded_command_body, "encoded command body"); !s)
    return playback_fail(std::move(s.error()));
  std::span<const uint8_t> body(cursor.data + cursor.pos, size);
  // Moved before decompression, so the cursor stands on the next command even if the body turns
  // out corrupt.
  cursor.pos += size;
  if (!compressed) {
    if (!out.assign(body)) return playback_fail(DemoError::reserve(size, "command body"));
    return {};
  }
  // The same order as decompress_block, but the failures become playback errors: length, limit,
  // room, then the bytes.
  auto len = snappy_decompressed_length(body);
  if (!len) return playback_fail(PlaybackError::decompression(std::move(len.error())));
  if (auto s = check_limit(*len, limits.max_decompressed_command_body, "decompressed command body"); !s)
    return playback_fail(std::move(s.error()));
  out.clear();
  if (!out.reserve(static_cast<size_t>(*len)))
    return playback_fail(DemoError::reserve(*len, "decompressed command body"));
  out.resize_uninitialized(static_cast<size_t>(*len));
  if (auto s = snappy_decompress_into(body, out); !s)
    return playback_fail(PlaybackError::decompression(std::move(s.error())));
  return {};
}

// Walks the commands from the end of the 16-byte header until it meets DEM_FileHeader, passing
// over other bodies without decoding them. A stop command or the end of the bytes ends the search
// with an error.
PlaybackExpected<CDemoFileHeader> read_demo_file_header(std::span<const uint8_t> bytes,
                                                        const platform::FileWindow* window) {
  need_demo_bytes(window, 0, kDemoHeaderSize);
  if (auto s = check_reader_start(bytes); !s) return playback_fail(std::move(s.error()));
  ByteBuffer body;
  // A body of up to 2 MiB then needs no further allocation.
  if (!body.reserve(2097152)) return playback_fail(DemoError::reserve(2097152, "command body"));
  ByteCursor c(bytes.data(), bytes.size(), kDemoHeaderSize);
  CommandHeader h;
  size_t start = c.pos;
  for (;;) {
    if (c.remaining() == 0) return playback_fail(PlaybackError::parse("DEM_FileHeader not found"));
    need_demo_bytes(window, c.pos, c.pos + kCommandHeaderRoom);
    // Remembers where the command's own header begins, which is the place at_command is given, not
    // the start of the body.
    start = c.pos;
    auto next = read_command_header(c);
    if (!next) return playback_fail(std::move(next.error()));
    h = *next;
    if (h.kind == DEM_Stop) return playback_fail(PlaybackError::parse("DEM_FileHeader not found"));
    if (h.kind == DEM_FileHeader) break;
    // Checked before the step, so the cursor cannot pass the end and the loop's test for 0
    // remaining holds.
    if (c.remaining() < h.size)
      return playback_fail(DemoError::unexpected_end(uint64_t(h.size) * 8, uint64_t(c.remaining()) * 8));
    c.pos += h.size;
  }
  need_demo_bytes(window, c.pos, c.pos + h.size);
  // Used once the command is found: body and decoding errors carry its position, kind and tick.
  const auto placed = [&](PlaybackError e) {
    return playback_fail(at_command(start, int32_t(h.kind), int32_t(h.tick), std::move(e)));
  };
  if (auto s = read_playback_command_body(c, h.size, h.compressed, body); !s) return placed(std::move(s.error()));
  auto header = decode_demo_file_header(body.view());
  if (!header) return placed(std::move(header.error()));
  return std::move(*header);
}

// Goes straight to the offset in the file header instead of walking the commands, then insists
// that the command there is DEM_FileInfo.
PlaybackExpected<CDemoFileInfo> read_demo_file_info(std::span<const uint8_t> bytes,
                                                    const platform::FileWindow* window) {
  need_demo_bytes(window, 0, kDemoHeaderSize);
  if (auto s = check_reader_start(bytes); !s) return playback_fail(std::move(s.error()));
  const size_t len = bytes.size();
  const uint32_t offset = read_u32le(bytes.data() + 8);
  // An offset inside the header, 0 included, becomes the first command: 0 gives rel 0 and position
  // 16, while 500 gives rel 484 and position 500.
  const uint64_t rel = offset < kDemoHeaderSize ? 0 : offset - kDemoHeaderSize;
  // A rel equal to the rest is let through; the cursor is then at the end and the command header
  // read fails.
  if (rel > len - kDemoHeaderSize)
    return playback_fail(DemoError::unexpected_end(rel * 8, uint64_t(len - kDemoHeaderSize) * 8));
  ByteCursor c(bytes.data(), len, kDemoHeaderSize + static_cast<size_t>(rel));
  need_demo_bytes(window, c.pos, c.pos + kCommandHeaderRoom);
  auto h = read_command_header(c);
  if (!h) return playback_fail(std::move(h.error()));
  if (h->kind != DEM_FileInfo)
    return playback_fail(PlaybackError::parse(fmt::format("expected DEM_FileInfo at offset {}, found command {}",
                                                          offset, static_cast<int32_t>(h->kind))));
  ByteBuffer body;
  const size_t start = kDemoHeaderSize + static_cast<size_t>(rel);
  const auto placed = [&](PlaybackError e) {
    return playback_fail(at_command(start, int32_t(h->kind), int32_t(h->tick), std::move(e)));
  };
  need_demo_bytes(window, c.pos, c.pos + h->size);
  if (auto s = read_playback_command_body(c, h->size, h->compressed, body); !s) return placed(std::move(s.error()));
  auto info = decode_demo_file_info(body.view());
  if (!info) return placed(std::move(info.error()));
  return std::move(*info);
}

namespace {

// The first byte of the run of zeros that ends the file (its length when the last byte is not 0).
uint64_t trailing_zeros_from(std::span<const uint8_t> bytes, const platform::FileWindow* window) {
  // Searches backwards in steps of 1 MiB, so a window is asked only for the tail up to the last
  // byte that is not zero.
  constexpr size_t kStep = size_t(1) << 20;
  size_t end = bytes.size();
  while (end > 0) {
    const size_t begin = end > kStep ? end - kStep : 0;
    need_demo_bytes(window, begin, end);
    for (size_t i = end; i > begin; --i)
      if (bytes[i - 1] != 0) return i;
    end = begin;
  }
  return 0;
}

}  // namespace

std::optional<uint64_t> zero_filled_magic_at(std::span<const uint8_t> bytes, const platform::FileWindow* window) {
  const uint64_t zeros = trailing_zeros_from(bytes, window);
  need_demo_bytes(window, 0, 8);
  // The bound of 8 comes before the memcmp and keeps it inside the magic. A file holding "PBDEM"
  // and then zeros gives 5; one that is all zeros gives 0, as nothing precedes them.
  if (zeros >= bytes.size() || zeros > 8 || std::memcmp(bytes.data(), kDemoMagic, size_t(zeros)) != 0)
    return std::nullopt;
  return zeros;
}

// Take 1000 bytes with the file info at 900. Zeros from 600 on give 600; with a nonzero last byte,
// a file info body running past the end gives 1000. An offset of 1200 also gives 1000.
std::optional<uint64_t> demo_file_cut_at(std::span<const uint8_t> bytes, const platform::FileWindow* window) {
  if (bytes.size() < kDemoHeaderSize) return std::nullopt;
  const uint64_t zeros = trailing_zeros_from(bytes, window);
  // The zeros reach into the header, so the offset stored there cannot be relied on.
  if (zeros < kDemoHeaderSize) return zeros;
  need_demo_bytes(window, 0, kDemoHeaderSize);
  const uint32_t offset = read_u32le(bytes.data() + 8);
  // No file info is named, so there is nothing to measure the file against.
  if (offset == 0) return std::nullopt;
  if (offset >= bytes.size()) return bytes.size();
  if (zeros <= offset) return zeros;
  ByteCursor c(bytes.data(), bytes.size(), offset);
  need_demo_bytes(window, c.pos, c.pos + kCommandHeaderRoom);
  auto h = read_command_header(c);
  // An unreadable command header counts as cut. A readable command of another kind does not, and
  // gives no answer.
  if (!h || (h->kind == DEM_FileInfo && h->size > bytes.size() - c.pos)) return bytes.size();
  return std::nullopt;
}

}  // namespace vv::demo
