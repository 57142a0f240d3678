#pragma once
// The string tables of a playback, their bit-packed entry format, per-tick change lists and the
// instance baselines taken from the "instancebaseline" table.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "demo/errors/demo_error.h"
#include "demo/io/bitreader.h"
#include "demo/messages/net_messages.h"

namespace vv::demo {

inline constexpr const char* kInstanceBaselineTable = "instancebaseline";
inline constexpr const char* kRecordedChangesTable = "ActiveModifiers";
inline constexpr uint64_t kMaxStringTableValueBytes = 131072;

struct StringTableEntry {
  std::optional<std::string> key;
  std::optional<std::vector<uint8_t>> value;
};

struct StringTableChange {
  std::optional<std::vector<uint8_t>> key;
  std::optional<std::vector<uint8_t>> value;
  uint64_t index = 0;
  uint8_t source = 0;  // 0: create/update message, 1: full snapshot
};

struct StringTable {
  std::string name;
  std::vector<StringTableEntry> entries;
  std::vector<uint64_t> changed_indices;
  std::vector<StringTableChange> change_log;
  int32_t user_data_size = 0;
  int32_t user_data_size_bits = 0;
  int32_t flags = 0;
  bool user_data_fixed_size = false;
  bool using_varint_bitcounts = false;
  bool record_changes = false;
};

// Identity token of one instance-baseline set; compared by address.
struct BaselineEpoch {};

struct StringTables {
  std::vector<StringTable> tables;
  std::unordered_map<int32_t, std::vector<uint8_t>> instance_baselines;
  std::shared_ptr<const BaselineEpoch> baseline_epoch;
};

StringTables new_string_tables();

// Whether the new table is named "instancebaseline". `record_changes` is the dispatcher's choice.
DemoExpected<bool> create_string_table(StringTables& tables, const CsvcMsgCreateStringTable& message,
                                       const DecodeLimits& limits, bool record_changes = false);
// Whether the updated table is named "instancebaseline".
DemoExpected<bool> update_string_table(StringTables& tables, const CsvcMsgUpdateStringTable& message,
                                       const DecodeLimits& limits);

// Entries decoded before a failure stay in the table.
DemoResult decode_string_table_entries(StringTable& table, BitReader& reader, int32_t count,
                                       const DecodeLimits& limits);

void record_string_table_change(StringTable& table, uint64_t index, uint8_t source,
                                const std::optional<std::string>& key,
                                const std::optional<std::vector<uint8_t>>& value);

void refresh_instance_baselines(StringTables& tables);

// Empties every table's per-tick lists, keeping their capacity.
void clear_string_table_changes(StringTables& tables);

}  // namespace vv::demo
