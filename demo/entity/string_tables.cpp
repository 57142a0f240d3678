/*
 * Decodes bit-packed string-table messages into StringTables and derives the per-class baselines
 * from them. Creating and updating share one entry decoder, which writes the entries, notes the
 * touched indices and, where enabled, fills a change log. The returned bool tells the caller that
 * refresh_instance_baselines has to follow. Updates address a table by its position in the vector,
 * so the order of creation decides the IDs. The per-tick lists grow until
 * clear_string_table_changes runs.
 */
#include "demo/entity/string_tables.h"

#include <algorithm>
#include <array>
#include <cstring>

#include <fmt/format.h>

#include "demo/io/byte_buffer.h"
#include "demo/io/decompress.h"
#include "src/core/text.h"

namespace vv::demo {

namespace {

constexpr size_t kKeyBufferBytes = 1024;
constexpr size_t kHistorySlots = 32;
constexpr size_t kHistoryBytes = 32;

// A negative size becomes the largest uint64, so it fails the size checks that follow; as a bit
// count it still rounds up to 2^61 bytes.
uint64_t as_size(int32_t v) { return v < 0 ? ~uint64_t(0) : static_cast<uint64_t>(v); }

// Takes an optional sign and decimal digits only: empty text, a lone sign, spaces or an
// out-of-range number give nullopt. Leading zeros are accepted, so "7", "+7" and "007" all yield
// 7.
std::optional<int32_t> parse_class_id(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
    // Stopping here keeps v far from int64 overflow however long the text is. The bound is one
    // above INT32_MAX so that "-2147483648" gets through; the range check after the sign drops the
    // positive form.
    if (v > int64_t(INT32_MAX) + 1) return std::nullopt;
  }
  if (negative) v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(v);
}

}  // namespace

StringTables new_string_tables() {
  StringTables t;
  // The token exists before any baseline arrives, so the pointer is non-null from the start.
  t.baseline_epoch = std::make_shared<const BaselineEpoch>();
  return t;
}

// Copies key and value, so it has to run before the decoder moves them into the entry. One that
// the message left out stays absent in the log, even if the table holds an older one.
void record_string_table_change(StringTable& table, uint64_t index, uint8_t source,
                                const std::optional<std::string>& key,
                                const std::optional<std::vector<uint8_t>>& value) {
  if (!table.record_changes) return;
  StringTableChange c;
  if (key) c.key.emplace(key->begin(), key->end());
  c.value = value;
  c.index = index;
  c.source = source;
  table.change_log.push_back(std::move(c));
}

// Each entry is an index step, an optional key and an optional value, in that bit order. The index
// and the key history start afresh on each call, so a key can refer back only to keys of the same
// message.
DemoResult decode_string_table_entries(StringTable& table, BitReader& r, int32_t count, const DecodeLimits& limits) {
  if (count < 0) return demo_fail(DemoError::parse(fmt::format("negative string-table entry count {}", count)));
  if (auto s = check_limit(static_cast<uint64_t>(count), limits.max_string_table_entries, "string table entries"); !s)
    return s;

  // One before the first entry, so that a leading set bit selects index 0.
  int64_t index = -1;
  std::array<std::array<uint8_t, kHistoryBytes>, kHistorySlots> history{};
  uint64_t keys_read = 0;
  std::array<uint8_t, kKeyBufferBytes> key_buf;
  std::vector<uint8_t> user_data;
  ByteBuffer decompressed;

  for (int32_t n = 0; n < count; ++n) {
    // Index.
    auto inc = r.read_bit();
    if (!inc) return demo_fail(std::move(inc.error()));
    if (*inc) {
      index += 1;
    } else {
      auto delta = r.read_varint_u32_bits();
      if (!delta) return demo_fail(std::move(delta.error()));
      // A step of 1 has its own one-bit form, so a delta of 0 means 2. From index 4, a delta of 3
      // gives 9. Indices therefore rise strictly within a message.
      index += int64_t(*delta) + 2;
    }
    const auto uindex = static_cast<uint64_t>(index);
    // Has to precede the resize below, which would otherwise grow the table to whatever index a
    // large delta reaches.
    if (uindex >= limits.max_string_table_entries)
      return demo_fail(DemoError::limit_exceeded(limits.max_string_table_entries, uindex + 1, "string table entry index"));

    // Key.
    std::optional<std::string> key;
    auto has_key = r.read_bit();
    if (!has_key) return demo_fail(std::move(has_key.error()));
    if (*has_key) {
      auto from_history = r.read_bit();
      if (!from_history) return demo_fail(std::move(from_history.error()));
      size_t len = 0;
      if (*from_history) {
        auto p = r.read_bits(5);
        if (!p) return demo_fail(std::move(p.error()));
        auto l = r.read_bits(5);
        if (!l) return demo_fail(std::move(l.error()));
        // Position 0 is the oldest key kept once the ring is full. With 3 keys read, position 2
        // gives (32 + 2) % 32 = slot 2; with 40 read, position 0 gives 40 % 32 = slot 8, the next
        // to be overwritten.
        const size_t slot = static_cast<size_t>((std::max<uint64_t>(keys_read, kHistorySlots) + *p) % kHistorySlots);
        len = static_cast<size_t>(*l);
        // Five bits hold at most 31, so the prefix copy stays inside a 32-byte slot. A prefix
        // longer than the stored key picks up zero bytes.
        std::memcpy(key_buf.data(), history[slot].data(), len);
        auto rest = r.read_cstring_into(std::span<uint8_t>(key_buf.data() + len, kKeyBufferBytes - len));
        if (!rest) return demo_fail(std::move(rest.error()));
        len += *rest;
      } else {
        auto kept = r.read_cstring_into(key_buf);
        if (!kept) return demo_fail(std::move(kept.error()));
        len = *kept;
      }
      // The raw bytes go into the history, before the UTF-8 conversion, because later prefixes are
      // counted in bytes.
      auto& slot = history[keys_read % kHistorySlots];
      // Without this, the tail of a longer, older key would show up in prefixes taken from the
      // slot.
      slot.fill(0);
      std::memcpy(slot.data(), key_buf.data(), std::min(len, kHistoryBytes));
      ++keys_read;
      key = utf8_lossy(std::string_view(reinterpret_cast<const char*>(key_buf.data()), len));
    }

    // Value.
    std::optional<std::vector<uint8_t>> value;
    auto has_value = r.read_bit();
    if (!has_value) return demo_fail(std::move(has_value.error()));
    if (*has_value) {
      const uint64_t limit = limits.max_string_table_user_data;
      if (table.user_data_fixed_size) {
        const uint64_t size = as_size(table.user_data_size);
        const uint64_t bits = as_size(table.user_data_size_bits);
        // Rounds up to whole bytes, so 12 bits need 1 + 1 = 2. Adding 7 before dividing would wrap
        // for the value as_size gives a negative count.
        const uint64_t bit_bytes = bits / 8 + (bits % 8 != 0);
        if (auto s = check_limit(size, limit, "string-table fixed user data"); !s) return s;
        if (auto s = check_limit(bit_bytes, limit, "string-table fixed user data bits"); !s) return s;
        if (std::max(size, bit_bytes) > kMaxStringTableValueBytes)
          return demo_fail(DemoError::parse(fmt::format("string-table fixed user data ({} bytes / {} bits) exceeds {} bytes",
                                                        size, bits, kMaxStringTableValueBytes)));
        // The buffer fits the larger of the two sizes. With size 4 and 12 bits, the last two bytes
        // stay zero; with size 1 and 12 bits, all 12 bits are consumed to keep the reader in step,
        // but only the first byte becomes the value.
        user_data.assign(static_cast<size_t>(std::max(size, bit_bytes)), 0);
        if (auto s = r.read_bits_into(user_data.data(), bits); !s) return s;
        value.emplace(user_data.begin(), user_data.begin() + static_cast<ptrdiff_t>(size));
      } else {
        bool compressed = false;
        // With bit 0 of the flags set, each variable-size value is preceded by a bit telling
        // whether it is compressed.
        if (table.flags & 1) {
          auto c = r.read_bit();
          if (!c) return demo_fail(std::move(c.error()));
          compressed = *c;
        }
        uint64_t size;
        if (table.using_varint_bitcounts) {
          auto z = r.read_ubit_var();
          if (!z) return demo_fail(std::move(z.error()));
          size = *z;
        } else {
          auto z = r.read_bits(17);
          if (!z) return demo_fail(std::move(z.error()));
          size = *z;
        }
        if (auto s = check_limit(size, limit, "string-table user data"); !s) return s;
        // A 17-bit size is at most 131071, so only the variable-width form can exceed this cap. It
        // applies to the size as sent, before decompression.
        if (size > kMaxStringTableValueBytes)
          return demo_fail(DemoError::parse(
              fmt::format("string-table user data size {} exceeds {} bytes", size, kMaxStringTableValueBytes)));
        // Checked before the resize, so a size the message can't back allocates nothing. The cap
        // above keeps size * 8 from overflowing.
        if (r.remaining() < size * 8) return demo_fail(DemoError::unexpected_end(size * 8, r.remaining()));
        user_data.resize(static_cast<size_t>(size));
        if (auto s = r.read_byte_run(user_data.data(), size); !s) return s;
        if (compressed) {
          if (auto s = decompress_block(user_data, limit, "decompressed string-table user data", decompressed); !s)
            return s;
          value.emplace(decompressed.data(), decompressed.data() + decompressed.size());
        } else {
          value.emplace(user_data.begin(), user_data.end());
        }
      }
    }

    record_string_table_change(table, uindex, 0, key, value);

    if (uindex < table.entries.size()) {
      auto& e = table.entries[static_cast<size_t>(uindex)];
      // A part that was not sent keeps its earlier content, so an update may change the value
      // alone.
      if (value) e.value = std::move(value);
      if (key) e.key = std::move(key);
    } else {
      // Skipped indices become entries without key or value, and the push then lands exactly on
      // uindex. In a table of 2 entries, index 5 first adds blanks at 2, 3 and 4.
      table.entries.resize(static_cast<size_t>(uindex));
      table.entries.push_back(StringTableEntry{std::move(key), std::move(value)});
    }
    // Not deduplicated: an index touched by two messages in one tick is listed twice.
    table.changed_indices.push_back(uindex);
  }
  return {};
}

// The table is built locally and appended only after all entries decode, so a failure adds no
// table and takes up no ID.
DemoExpected<bool> create_string_table(StringTables& tables, const CsvcMsgCreateStringTable& m,
                                       const DecodeLimits& limits, bool record_changes) {
  const std::span<const uint8_t> data = m.string_data.value_or(std::span<const uint8_t>{});
  if (auto s = check_limit(data.size(), limits.max_string_table_data, "string-table data"); !s)
    return demo_fail(std::move(s.error()));
  StringTable t;
  t.name = std::string(m.name.value_or(std::string_view{}));
  t.user_data_fixed_size = m.user_data_fixed_size.value_or(false);
  t.user_data_size = m.user_data_size.value_or(0);
  t.user_data_size_bits = m.user_data_size_bits.value_or(0);
  t.flags = m.flags.value_or(0);
  t.using_varint_bitcounts = m.using_varint_bitcounts.value_or(false);
  t.record_changes = record_changes;

  ByteBuffer decompressed;
  std::span<const uint8_t> entries = data;
  if (m.data_compressed.value_or(false)) {
    if (auto s = decompress_block(data, limits.max_decompressed_string_table_data, "decompressed string-table data",
                                  decompressed);
        !s)
      return demo_fail(std::move(s.error()));
    entries = decompressed.view();
  }
  // The reader works on the message bytes or on the decompressed buffer, so that buffer is
  // declared outside the branch to outlive it.
  BitReader r(entries);
  if (auto s = decode_string_table_entries(t, r, m.num_entries.value_or(0), limits); !s)
    return demo_fail(std::move(s.error()));
  // Has to be read before the move, which empties the name.
  const bool baseline = t.name == kInstanceBaselineTable;
  tables.tables.push_back(std::move(t));
  return baseline;
}

// Decodes straight into the live table. The value layout comes from the settings stored at
// creation, not from this message. An absent table ID counts as 0.
DemoExpected<bool> update_string_table(StringTables& tables, const CsvcMsgUpdateStringTable& m,
                                       const DecodeLimits& limits) {
  const std::span<const uint8_t> data = m.string_data.value_or(std::span<const uint8_t>{});
  if (auto s = check_limit(data.size(), limits.max_string_table_data, "string-table data"); !s)
    return demo_fail(std::move(s.error()));
  const int32_t id = m.table_id.value_or(0);
  if (id < 0) return demo_fail(DemoError::parse(fmt::format("invalid negative string table ID {}", id)));
  if (static_cast<size_t>(id) >= tables.tables.size())
    return demo_fail(DemoError::parse(fmt::format("string table update for non-existent table {}", id)));
  StringTable& t = tables.tables[static_cast<size_t>(id)];
  BitReader r(data);
  if (auto s = decode_string_table_entries(t, r, m.num_changed_entries.value_or(0), limits); !s)
    return demo_fail(std::move(s.error()));
  return t.name == kInstanceBaselineTable;
}

// Adds or replaces baselines from the first table with the baseline name; it never erases one.
// Entries lacking a key or value, or whose key isn't a number, are passed over.
void refresh_instance_baselines(StringTables& tables) {
  auto it = std::find_if(tables.tables.begin(), tables.tables.end(),
                         [](const StringTable& t) { return t.name == kInstanceBaselineTable; });
  if (it == tables.tables.end() || it->entries.empty()) return;
  bool changed = false;
  for (const auto& e : it->entries) {
    if (!e.key || !e.value) continue;
    auto id = parse_class_id(*e.key);
    if (!id) continue;
    auto [slot, inserted] = tables.instance_baselines.try_emplace(*id, *e.value);
    if (inserted) {
      changed = true;
    } else if (slot->second != *e.value) {
      slot->second = *e.value;
      changed = true;
    }
  }
  // A new token is issued only when a baseline was added or its bytes differ, so resending equal
  // data keeps the current one. It is allocated before the old one is released, so the two
  // addresses can't coincide.
  if (changed) tables.baseline_epoch = std::make_shared<const BaselineEpoch>();
}

// Entries and baselines stay as they are; the lists must be consumed before this call.
void clear_string_table_changes(StringTables& tables) {
  for (auto& t : tables.tables) {
    t.changed_indices.clear();
    t.change_log.clear();
  }
}

}  // namespace vv::demo
