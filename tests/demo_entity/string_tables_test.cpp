/*
 * Encodes string-table messages with a writer, decodes them again and checks the tables, change
 * lists, baselines and exact error texts that result. The `create` and `update` helpers carry the
 * shared path: writer to message bytes, bytes to a decoded message, message applied to a
 * `StringTables` object. That object holds the state between calls, so a create has to come before
 * the updates that address its table by number. Two checks near the end of the error test skip the
 * writer and pass a hand-filled message straight to `update_string_table`.
 */
#include <gtest/gtest.h>

#include "demo/entity/string_tables.h"
#include "demo/messages/net_messages.h"
#include "tests/support/demo_testkit/string_table_writer.h"

namespace vv::demo {
namespace {

using testkit::EntrySpec;
using testkit::StringTableWriter;
using testkit::TableSettings;
using Bytes = std::vector<uint8_t>;

// Runs a create message through the decoder; the body must outlive the call only.
DemoExpected<bool> create(StringTables& tables, const StringTableWriter& w, const std::string& name,
                          bool compress = false, const DecodeLimits& limits = {}, bool record = false) {
  auto body = w.create_message(name, compress);
  auto msg = decode_create_string_table(body);
  EXPECT_TRUE(msg) << msg.error().display();
  return create_string_table(tables, *msg, limits, record);
}

// Applies the writer's entries to the table at position `id`; no name is involved, so the first
// table created is 0. Entry numbering starts over at -1 for the new message, which is why a plain
// first entry lands on index 0 again and overwrites it.
DemoExpected<bool> update(StringTables& tables, const StringTableWriter& w, int32_t id,
                          const DecodeLimits& limits = {}) {
  auto body = w.update_message(id);
  auto msg = decode_update_string_table(body);
  EXPECT_TRUE(msg) << msg.error().display();
  return update_string_table(tables, *msg, limits);
}

// An unset value makes an entry with no user data, which differs from a present but empty one. An
// unset delta places the entry right after the previous index; a set delta places it at previous +
// delta + 2.
EntrySpec keyed(std::string key, std::optional<Bytes> value = std::nullopt, std::optional<uint32_t> delta = {}) {
  EntrySpec e;
  e.key = std::move(key);
  e.value = std::move(value);
  e.delta = delta;
  return e;
}

TEST(StringTablesTest, IndicesKeysAndUpdates) {
  StringTables tables = new_string_tables();
  StringTableWriter w;
  w.add("a", Bytes{1}).add("b").add("c", Bytes{3});
  // The result is false for an ordinary table name; the baseline test gets true for
  // "instancebaseline".
  ASSERT_EQ(create(tables, w, "t").value(), false);
  // This reference is read after the later updates, so it shows their effects. The next create
  // goes to the separate `other` object, and no table is added to `tables` while the reference is
  // in use.
  const auto& t = tables.tables.at(0);
  ASSERT_EQ(t.entries.size(), 3u);
  EXPECT_EQ(t.entries[1].key, "b");
  EXPECT_FALSE(t.entries[1].value);
  EXPECT_EQ(t.changed_indices, (std::vector<uint64_t>{0, 1, 2}));

  StringTableWriter u;
  u.entry(keyed("ten", Bytes{10}, 9));  // -1 + 9 + 2 = 10
  ASSERT_EQ(update(tables, u, 0).value(), false);
  ASSERT_EQ(t.entries.size(), 11u);
  // Index 10 grows the table from 3 to 11 entries, and the skipped slots 3 to 9 exist with neither
  // key nor value.
  for (size_t i = 3; i < 10; ++i) EXPECT_FALSE(t.entries[i].key || t.entries[i].value) << i;
  EXPECT_EQ(t.entries[10].key, "ten");

  // An entry without a key keeps the old key and takes the new value.
  StringTableWriter v;
  EntrySpec e;
  e.delta = 0;  // -1 + 0 + 2 = 1
  e.value = Bytes{42};
  v.entry(e);
  ASSERT_TRUE(update(tables, v, 0));
  EXPECT_EQ(t.entries[1].key, "b");
  EXPECT_EQ(t.entries[1].value, Bytes{42});
  // Indices are appended in decode order across create and updates without removing duplicates, so
  // 1 appears twice. The list grows until `clear_string_table_changes` empties it.
  EXPECT_EQ(t.changed_indices, (std::vector<uint64_t>{0, 1, 2, 10, 1}));

  // A first entry with delta 3 is index 4.
  StringTables other = new_string_tables();
  StringTableWriter d;
  d.entry(keyed("four", std::nullopt, 3));
  ASSERT_TRUE(create(other, d, "d"));
  EXPECT_EQ(other.tables[0].entries.size(), 5u);
  EXPECT_EQ(other.tables[0].entries[4].key, "four");

  clear_string_table_changes(tables);
  EXPECT_TRUE(t.changed_indices.empty());
}

TEST(StringTablesTest, KeyHistoryAndLongKeys) {
  StringTables tables = new_string_tables();
  StringTableWriter w;
  // More keys than the 32 history slots, so the first eight are overwritten before the history is
  // used.
  for (int i = 0; i < 40; ++i) w.add("k" + std::to_string(i));
  EntrySpec h;
  h.key = "X";
  // With 40 keys read, slot (40 + 0) % 32 = 8 holds "k8"; its first 2 bytes plus "X" give "k8X".
  h.history = std::make_pair(0u, 2u);  // the oldest of the last 32: the ninth key read
  w.entry(h);
  w.add("0123456789");
  EntrySpec long_prefix;
  long_prefix.key = "Y";
  long_prefix.history = std::make_pair(31u, 31u);  // the newest key
  w.entry(long_prefix);
  // Only 1024 bytes of this key are kept, but the rest must still be consumed, or "after" would be
  // read from the middle of it.
  w.add(std::string(1500, 'z'));
  w.add("after");
  ASSERT_TRUE(create(tables, w, "keys"));
  const auto& e = tables.tables[0].entries;
  ASSERT_EQ(e.size(), 45u);
  EXPECT_EQ(e[40].key, "k8X");
  // 42 keys read before it: slot (42 + 31) % 32 = 9 holds key 41, "0123456789" (10 bytes),
  // so the 31-byte prefix is those 10 bytes and 21 zero bytes.
  EXPECT_EQ(*e[42].key, std::string("0123456789") + std::string(21, '\0') + "Y");
  EXPECT_EQ(e[43].key->size(), 1024u);
  EXPECT_EQ(e[44].key, "after");
}

TEST(StringTablesTest, UserDataForms) {
  {  // fixed size: 4 bytes of 30 bits
    StringTables tables = new_string_tables();
    TableSettings s;
    s.user_data_fixed_size = true;
    s.user_data_size = 4;
    s.user_data_size_bits = 30;
    StringTableWriter w(s);
    // 30 bits are three whole bytes and 6 bits of the fourth, so 0xFF comes back as 0x3F.
    w.add("a", Bytes{0x11, 0x22, 0x33, 0xFF});
    ASSERT_TRUE(create(tables, w, "fixed"));
    EXPECT_EQ(tables.tables[0].entries[0].value, (Bytes{0x11, 0x22, 0x33, 0x3F}));
  }
  {  // compressed values and a compressed table, with change recording
    StringTables tables = new_string_tables();
    TableSettings s;
    s.flags = 1;
    StringTableWriter w(s);
    EntrySpec e = keyed("c", Bytes(300, 7));
    // Only this value is compressed, and "p" stays plain, so both kinds must decode side by side
    // inside the compressed table.
    e.compress_value = true;
    w.entry(e).add("p", Bytes{1, 2});
    ASSERT_TRUE(create(tables, w, "ActiveModifiers", true, {}, true));
    const auto& t = tables.tables[0];
    EXPECT_EQ(t.entries[0].value, Bytes(300, 7));
    EXPECT_EQ(t.entries[1].value, (Bytes{1, 2}));
    ASSERT_EQ(t.change_log.size(), 2u);
    EXPECT_EQ(t.change_log[1].key, (Bytes{'p'}));
    EXPECT_EQ(t.change_log[1].source, 0);
  }
  {  // value size: exactly 131072 passes, one more fails
    TableSettings s;
    s.using_varint_bitcounts = true;
    StringTables tables = new_string_tables();
    StringTableWriter ok(s);
    ok.add("v", Bytes(131072, 1));
    ASSERT_TRUE(create(tables, ok, "big"));
    StringTableWriter bad(s);
    EntrySpec e = keyed("v", Bytes{1});
    // Announces 131073 bytes while the value has one. The size error, rather than an end-of-data
    // error, shows that the size is checked before the bytes are read.
    e.size_override = 131073;
    bad.entry(e);
    EXPECT_EQ(create(tables, bad, "big").error().display(),
              "parse error: string-table user data size 131073 exceeds 131072 bytes");
    EXPECT_EQ(tables.tables.size(), 1u);  // a failed create adds no table
  }
}

TEST(StringTablesTest, Errors) {
  DecodeLimits small;
  small.max_string_table_entries = 4;
  small.max_string_table_user_data = 8;
  struct Case {
    const char* name;
    StringTableWriter writer;
    TableSettings settings;
    DecodeLimits limits;
    std::string text;
  };
  std::vector<Case> cases;
  {
    StringTableWriter w;
    // Repeated keys still count as separate entries. The text names the entry count, not an index,
    // so the announced count is checked before a fifth entry could fail on its index.
    for (int i = 0; i < 5; ++i) w.add("k");
    cases.push_back({"entry count", w, {}, small, "string table entries exceeds decode limit: 5 > 4"});
  }
  {
    StringTableWriter w;
    w.entry(keyed("x", std::nullopt, 2));  // index 3 passes
    w.entry(keyed("y", std::nullopt, 0));  // index 5 reaches the limit
    cases.push_back({"entry index", w, {}, small, "string table entry index exceeds decode limit: 6 > 4"});
  }
  {  // index + delta + 2 computed wide: the true index is reported.
    StringTableWriter w;
    // -1 + 4294967295 + 2 = 4294967296, and the text reports the entries needed, one more:
    // 4294967297. In 32 bits the index would wrap to 0 and pass.
    w.entry(keyed("x", std::nullopt, 0xFFFFFFFFu));
    cases.push_back({"index overflow", w, {}, {},
                     "string table entry index exceeds decode limit: 4294967297 > 1048576"});
  }
  {
    StringTableWriter w;
    w.add("k", Bytes(9, 1));
    cases.push_back({"user data", w, {}, small, "string-table user data exceeds decode limit: 9 > 8"});
  }
  {
    TableSettings s;
    s.user_data_fixed_size = true;
    // The byte size alone is enough to fail here, although the 8 bits are well within range.
    s.user_data_size = 200000;
    s.user_data_size_bits = 8;
    StringTableWriter w(s);
    w.add("k", Bytes{1});
    cases.push_back({"fixed size text", w, s, {},
                     "parse error: string-table fixed user data (200000 bytes / 8 bits) exceeds 131072 bytes"});
  }
  {
    TableSettings s;
    s.user_data_fixed_size = true;
    s.user_data_size = 1;
    s.user_data_size_bits = -1;  // counts as the largest size
    StringTableWriter w(s);
    EntrySpec e;
    // Present but empty, so the entry announces user data and the decoder reaches the size check.
    // Taken as unsigned 64-bit, -1 is 2^64 - 1 bits, which rounds up to 2^61 bytes, the number in
    // the text.
    e.value = Bytes{};
    w.entry(e);
    cases.push_back({"negative bit count", w, s, small,
                     "string-table fixed user data bits exceeds decode limit: 2305843009213693952 > 8"});
  }
  for (auto& c : cases) {
    // Fresh tables for each case, so the emptiness check below proves that this failed create left
    // nothing behind.
    StringTables tables = new_string_tables();
    auto r = create(tables, c.writer, "t", false, c.limits);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().display(), c.text) << c.name;
    EXPECT_TRUE(tables.tables.empty()) << c.name;
  }

  StringTables tables = new_string_tables();
  StringTableWriter one;
  one.add("a");
  ASSERT_TRUE(create(tables, one, "t"));
  EXPECT_EQ(update(tables, one, -1).error().display(), "parse error: invalid negative string table ID -1");
  EXPECT_EQ(update(tables, one, 1).error().display(), "parse error: string table update for non-existent table 1");
  DecodeLimits tiny_data;
  tiny_data.max_string_table_data = 1;
  EXPECT_EQ(update(tables, one, 0, tiny_data).error().display(), "string-table data exceeds decode limit: 3 > 1");
  EXPECT_EQ(create(tables, one, "t", false, tiny_data).error().display(),
            "string-table data exceeds decode limit: 3 > 1");
  // A failed update keeps the entries decoded before the failure.
  StringTableWriter partial;
  // "b" replaces "a" at index 0, then the second entry asks for 0 + 4294967295 + 2 and fails. The
  // table keeps its size of 1 with the new key.
  partial.add("b").entry(keyed("c", std::nullopt, 0xFFFFFFFFu));
  auto r = update(tables, partial, 0);
  ASSERT_FALSE(r);
  ASSERT_EQ(tables.tables[0].entries.size(), 1u);
  EXPECT_EQ(tables.tables[0].entries[0].key, "b");
  EXPECT_EQ(tables.tables[0].changed_indices.back(), 0u);

  // A negative entry count.
  CsvcMsgUpdateStringTable neg;
  neg.table_id = 0;
  neg.num_changed_entries = -2;
  EXPECT_EQ(update_string_table(tables, neg, {}).error().display(), "parse error: negative string-table entry count -2");
  // A stream shorter than the announced entries.
  neg.num_changed_entries = 1;
  EXPECT_EQ(update_string_table(tables, neg, {}).error().display(), "unexpected end of data: needed 1 bits, have 0");
}

TEST(StringTablesTest, InstanceBaselines) {
  StringTables tables = new_string_tables();
  StringTableWriter w;
  // Only "1", "+2" and "-3" become baselines: a key must be a whole number, with an optional sign,
  // and the entry must have a value. "x", "" and "+" are no numbers, "4" has no value, and
  // 99999999999 does not fit in 32 bits.
  w.add("1", Bytes{1}).add("+2", Bytes{2}).add("x", Bytes{9}).add("-3", Bytes{3}).add("4").add("", Bytes{5});
  w.add("99999999999", Bytes{6}).add("+", Bytes{7});
  ASSERT_EQ(create(tables, w, "instancebaseline").value(), true);
  // Taken after the create and before the refresh, so the difference checked below comes from the
  // refresh itself.
  const auto epoch0 = tables.baseline_epoch;
  refresh_instance_baselines(tables);
  ASSERT_EQ(tables.instance_baselines.size(), 3u);
  EXPECT_EQ(tables.instance_baselines.at(1), Bytes{1});
  EXPECT_EQ(tables.instance_baselines.at(2), Bytes{2});
  EXPECT_EQ(tables.instance_baselines.at(-3), Bytes{3});
  const auto epoch1 = tables.baseline_epoch;
  EXPECT_NE(epoch0, epoch1);
  refresh_instance_baselines(tables);
  EXPECT_EQ(tables.baseline_epoch, epoch1);  // identical entries change nothing

  StringTableWriter u;
  // Lands on index 0, which already has key "1", and replaces its value; the next refresh must
  // then replace the stored baseline and leave a different epoch.
  u.add("1", Bytes{1, 1});
  ASSERT_EQ(update(tables, u, 0).value(), true);
  refresh_instance_baselines(tables);
  EXPECT_EQ(tables.instance_baselines.at(1), (Bytes{1, 1}));
  EXPECT_NE(tables.baseline_epoch, epoch1);
}

}  // namespace
}  // namespace vv::demo
