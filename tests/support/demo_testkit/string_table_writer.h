#pragma once
// String-table entry streams in every form, and the create and update messages that carry them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/demo_testkit/bit_writer.h"

namespace vv::demo::testkit {

struct TableSettings {
  bool user_data_fixed_size = false;
  int32_t user_data_size = 0;
  int32_t user_data_size_bits = 0;
  int32_t flags = 0;
  bool using_varint_bitcounts = false;
};

struct EntrySpec {
  std::optional<uint32_t> delta;  // none: the increment bit
  // Key: none, plain text, or a prefix of a history slot followed by `key`.
  std::optional<std::string> key;
  std::optional<std::pair<uint32_t, uint32_t>> history;  // (position, prefix length)
  std::optional<std::vector<uint8_t>> value;
  bool compress_value = false;       // variable size with flags bit 0: Snappy-compress the value
  std::optional<uint32_t> size_override;  // variable size: announce this size instead
};

class StringTableWriter {
 public:
  explicit StringTableWriter(TableSettings settings = {}) : settings_(settings) {}
  StringTableWriter& entry(const EntrySpec& e);
  // Convenience: increment index, plain key, optional value.
  StringTableWriter& add(std::string key, std::optional<std::vector<uint8_t>> value = std::nullopt);

  int32_t count() const { return count_; }
  std::vector<uint8_t> string_data() const { return w_.bytes(); }

  // CsvcMsgCreateStringTable body; `compress` Snappy-compresses string_data.
  std::vector<uint8_t> create_message(const std::string& name, bool compress = false) const;
  // CsvcMsgUpdateStringTable body.
  std::vector<uint8_t> update_message(int32_t table_id) const;

 private:
  TableSettings settings_;
  BitWriter w_;
  int32_t count_ = 0;
};

}  // namespace vv::demo::testkit
