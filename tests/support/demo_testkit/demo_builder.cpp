/*
 * Builds a demo file in memory: a 16-byte header, then commands, each made of three varints (kind,
 * tick, size) and a body. Commands are appended as they are called, and finish() fills the two
 * header offsets into a copy, so the builder can be extended and finished again.
 */
#include "tests/support/demo_testkit/demo_builder.h"

#include <cstring>
#include <fstream>
#include <string>

#include <snappy.h>

namespace vv::demo::testkit {

std::vector<uint8_t> snappy_compress(std::span<const uint8_t> bytes) {
  std::string out;
  snappy::Compress(reinterpret_cast<const char*>(bytes.data()), bytes.size(), &out);
  return {out.begin(), out.end()};
}

void write_varint(std::vector<uint8_t>& out, uint64_t v) {
  do {
    uint8_t b = v & 0x7F;
    v >>= 7;
    out.push_back(b | (v ? 0x80 : 0));
  } while (v);
}

DemoBuilder::DemoBuilder() {
  const uint8_t magic[8] = {'P', 'B', 'D', 'E', 'M', 'S', '2', 0};
  out_.assign(magic, magic + 8);
  // Bytes 8 to 15 hold the two offsets and stay zero until finish().
  out_.resize(16, 0);
}

DemoBuilder& DemoBuilder::file_info_offset(uint32_t o) {
  file_info_offset_ = o;
  return *this;
}
DemoBuilder& DemoBuilder::spawn_groups_offset(uint32_t o) {
  spawn_groups_offset_ = o;
  return *this;
}
DemoBuilder& DemoBuilder::magic(std::span<const uint8_t> m) {
  // Copies exactly 8 bytes, so the span must hold at least that many.
  std::memcpy(out_.data(), m.data(), 8);
  return *this;
}
DemoBuilder& DemoBuilder::file_info() {
  // Marks the next command, whose start becomes the file info offset; raw() does not use up the
  // mark.
  mark_next_ = true;
  return *this;
}

// Returns the offset at which the command starts. A given size replaces the body's length in the
// header only, so a test can declare a length that does not match the body.
uint64_t DemoBuilder::command_raw(uint32_t stored_kind, uint32_t tick, std::span<const uint8_t> body,
                                  std::optional<uint32_t> size) {
  const uint64_t at = out_.size();
  if (mark_next_) {
    marked_file_info_ = at;
    mark_next_ = false;
  }
  write_varint(out_, stored_kind);
  write_varint(out_, tick);
  write_varint(out_, size.value_or(static_cast<uint32_t>(body.size())));
  out_.insert(out_.end(), body.begin(), body.end());
  return at;
}

uint64_t DemoBuilder::command(uint32_t kind, uint32_t tick, std::span<const uint8_t> body, bool compress) {
  if (!compress) return command_raw(kind, tick, body);
  auto packed = snappy_compress(body);
  // The 0x40 bit marks a compressed body, and the size written is that of the packed bytes.
  return command_raw(kind | 0x40, tick, packed);
}

DemoBuilder& DemoBuilder::raw(std::span<const uint8_t> bytes) {
  out_.insert(out_.end(), bytes.begin(), bytes.end());
  return *this;
}

std::vector<uint8_t> DemoBuilder::finish() const {
  std::vector<uint8_t> out = out_;
  // An offset set by hand wins over the marked command; with neither, the field is 0.
  uint32_t fi = file_info_offset_.value_or(marked_file_info_ ? static_cast<uint32_t>(*marked_file_info_) : 0);
  uint32_t sg = spawn_groups_offset_.value_or(0);
  std::memcpy(out.data() + 8, &fi, 4);
  std::memcpy(out.data() + 12, &sg, 4);
  return out;
}

std::filesystem::path DemoBuilder::write(const std::filesystem::path& folder, const std::string& name) const {
  auto path = folder / name;
  auto bytes = finish();
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

}  // namespace vv::demo::testkit
