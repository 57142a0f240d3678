#pragma once
// Builds synthetic demo files: header, commands (optionally Snappy-compressed), raw bytes.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace vv::demo::testkit {

std::vector<uint8_t> snappy_compress(std::span<const uint8_t> bytes);

class DemoBuilder {
 public:
  DemoBuilder();

  // Header offsets; when unset, finish() points the file-info offset at the command marked by
  // file_info() (or leaves 0).
  DemoBuilder& file_info_offset(uint32_t offset);
  DemoBuilder& spawn_groups_offset(uint32_t offset);
  DemoBuilder& magic(std::span<const uint8_t> eight_bytes);

  // Appends a command; returns its byte offset. `kind` is stored as given, plus 0x40 when
  // `compress` is set (the body is then Snappy-compressed).
  uint64_t command(uint32_t kind, uint32_t tick, std::span<const uint8_t> body, bool compress = false);
  // A command whose stored body is given as is (for damaged bodies); `size` defaults to its length.
  uint64_t command_raw(uint32_t stored_kind, uint32_t tick, std::span<const uint8_t> stored_body,
                       std::optional<uint32_t> size = std::nullopt);
  // The next command becomes the file-info target.
  DemoBuilder& file_info();
  DemoBuilder& raw(std::span<const uint8_t> bytes);

  uint64_t size() const { return out_.size(); }
  std::vector<uint8_t> finish() const;
  // Writes finish() to `folder`/`name` and returns the path.
  std::filesystem::path write(const std::filesystem::path& folder, const std::string& name) const;

 private:
  std::vector<uint8_t> out_;
  std::optional<uint32_t> file_info_offset_;
  std::optional<uint32_t> spawn_groups_offset_;
  std::optional<uint64_t> marked_file_info_;
  bool mark_next_ = false;
};

void write_varint(std::vector<uint8_t>& out, uint64_t v);

}  // namespace vv::demo::testkit
