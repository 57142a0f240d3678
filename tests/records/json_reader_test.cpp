/*
 * Fixes the exact behaviour of the JSON layer: messages with line and column, how records, values,
 * enums and pairs read, and how damaged arrays and objects are split. The first tests go through
 * `read_json` or `parse_json_value`, which fail on the first fault. The later ones use the
 * structural splitters, which find where entries and members begin and end and leave their content
 * to a second read, so that one bad element need not cost the others. Much of the file is tables
 * of documents with the expected text, so a change of wording or position shows up here.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "src/records/json/array_entries.h"
#include "src/records/json/json_value.h"
#include "src/records/json/record_descriptor.h"
#include "tests/support/json_test_records.h"

namespace vv::json {
namespace {

using namespace vv::json::testing;

// Folds a result into one string, "ok" or the error, so that a table can compare successes and
// failures alike. The record that was read is dropped.
template <class T>
std::string error_of(std::string_view doc) {
  auto r = read_json<T>(doc);
  return r ? std::string("ok") : r.error();
}

// The same folding for a parse into a `JsonValue` tree, where no record type adds rules of its
// own.
std::string value_error(std::string_view doc) {
  auto r = parse_json_value(doc);
  return r ? std::string("ok") : r.error();
}

struct MessageCase {
  std::string doc;
  // Holds `value_error` or one instance of `error_of`, which lets rows for different record types
  // share one table.
  std::function<std::string(std::string_view)> read;
  std::string expected;
};

// Columns count bytes from 1 and start again after a newline; column 0 means nothing has been read
// on that line. An unfinished text is reported at its last byte. A wrong scalar is reported at its
// end but a wrong list or map at its opening bracket: in `{"v":4294967296}` the last digit is
// column 15, in `{"v":[1]}` the bracket is column 6. A missing field shows only at the closing
// bracket, and a duplicate one at the end of its second key.
TEST(JsonReader, MessagesAndPositions) {
  const auto value = value_error;
  const auto id_name = error_of<IdName>;
  const auto box = error_of<U32Box>;
  const auto row = error_of<MatchRow>;
  const auto store = error_of<MatchesStore>;
  // One bracket more than the reader allows, since 127 nested levels read and the 128th fails.
  // Inside `{"x":` the object takes a level itself, so the 127th bracket fails: 5 bytes before it
  // plus 127 gives column 132.
  const std::string deep(128, '[');
  // Some rows depend on which check comes first. `{"v":[1,` reports the wrong type, not the end of
  // the text, because the bracket is refused before its content is read. Skipped keys still need
  // valid syntax and limited depth, but 1e999 passes there although 1e400 fails as a value. `-0`
  // counts as floating point, so a u32 refuses it.
  const MessageCase cases[] = {
      // syntax
      {R"({"a":1,})", value, "trailing comma at line 1 column 8"},
      {"{\n\"a\":1,\n}", value, "trailing comma at line 3 column 1"},
      {"[1,]", value, "trailing comma at line 1 column 4"},
      {"\xEF\xBB\xBF{}", value, "expected value at line 1 column 1"},
      {"+1", value, "expected value at line 1 column 1"},
      {"[,1]", value, "expected value at line 1 column 2"},
      {"tru", value, "expected ident at line 1 column 3"},
      {"[nul]", value, "expected ident at line 1 column 5"},
      {R"({"a" 1})", value, "expected `:` at line 1 column 6"},
      {"[1 2]", value, "expected `,` or `]` at line 1 column 4"},
      {R"({"a":1 "b":2})", value, "expected `,` or `}` at line 1 column 8"},
      {"{1:2}", value, "key must be a string at line 1 column 2"},
      {"{\"v\":1} x", box, "trailing characters at line 1 column 9"},
      {"{} {}", value, "trailing characters at line 1 column 4"},
      // end of text
      {"", value, "EOF while parsing a value at line 1 column 0"},
      {"  \n", value, "EOF while parsing a value at line 2 column 0"},
      {"[1,", value, "EOF while parsing a value at line 1 column 3"},
      {R"({"a":)", value, "EOF while parsing a value at line 1 column 5"},
      {"[", value, "EOF while parsing a list at line 1 column 1"},
      {"[1", value, "EOF while parsing a list at line 1 column 2"},
      {"{", value, "EOF while parsing an object at line 1 column 1"},
      {R"({"a")", value, "EOF while parsing an object at line 1 column 4"},
      {R"({"a":1,)", value, "EOF while parsing an object at line 1 column 7"},
      {R"("ab)", value, "EOF while parsing a string at line 1 column 3"},
      {R"({"v":[1,)", box, "invalid type: sequence, expected u32 at line 1 column 6"},
      // numbers
      {"-", value, "invalid number at line 1 column 1"},
      {"[-x]", value, "invalid number at line 1 column 3"},
      {"01", value, "invalid number at line 1 column 2"},
      {"1.", value, "invalid number at line 1 column 2"},
      {"[1.]", value, "invalid number at line 1 column 4"},
      {"1e", value, "invalid number at line 1 column 2"},
      {"[1e+]", value, "invalid number at line 1 column 5"},
      {"1e400", value, "number out of range at line 1 column 5"},
      {"-1.5e309", value, "number out of range at line 1 column 8"},
      // strings
      {R"("\x")", value, "invalid escape at line 1 column 3"},
      {R"("\u12G4")", value, "invalid escape at line 1 column 6"},
      {R"("\uD800")", value, "unexpected end of hex escape at line 1 column 8"},
      {R"("\uD800\n")", value, "unexpected end of hex escape at line 1 column 9"},
      {R"("\uD800\u0041")", value, "lone leading surrogate in hex escape at line 1 column 13"},
      {R"("\uDC00")", value, "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"a\tb\"", value, "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"a\xFF\"", value, "invalid unicode code point at line 1 column 3"},
      {"\"\xE2\x28\xA1\"", value, "invalid unicode code point at line 1 column 3"},
      {"\"\xED\xA0\x80\"", value, "invalid unicode code point at line 1 column 3"},
      // record matching
      {R"({"match_id":1,"match_id":2})", row, "duplicate field `match_id` at line 1 column 24"},
      {R"({"x":1,"x":2,"match_id":1})", row, "ok"},
      {R"({"id":1})", id_name, "missing field `name` at line 1 column 8"},
      {"{}", id_name, "missing field `id` at line 1 column 2"},
      {R"({"ID":1,"name":"n"})", id_name, "missing field `id` at line 1 column 19"},
      {"[1]", id_name, "invalid length 1, expected struct IdName with 2 elements at line 1 column 3"},
      {"[]", box, "invalid length 0, expected struct U32Box with 1 element at line 1 column 2"},
      {R"([1, "n", 3])", id_name, "trailing characters at line 1 column 10"},
      {R"([1,"n",])", id_name, "trailing comma at line 1 column 8"},
      {"[1]", row, "ok"},
      {"5", row, "invalid type: integer `5`, expected struct MatchRow at line 1 column 1"},
      {"\"x\"", row, "invalid type: string \"x\", expected struct MatchRow at line 1 column 3"},
      // field types
      {R"({"v":4294967296})", box, "invalid value: integer `4294967296`, expected u32 at line 1 column 15"},
      {R"({"v":-1})", box, "invalid value: integer `-1`, expected u32 at line 1 column 7"},
      {R"({"v":3.0})", box, "invalid type: floating point `3.0`, expected u32 at line 1 column 8"},
      {R"({"v":7e0})", box, "invalid type: floating point `7.0`, expected u32 at line 1 column 8"},
      {R"({"v":-0})", box, "invalid type: floating point `-0.0`, expected u32 at line 1 column 7"},
      {R"({"v":"7"})", box, "invalid type: string \"7\", expected u32 at line 1 column 8"},
      {R"({"v":null})", box, "invalid type: null, expected u32 at line 1 column 9"},
      {R"({"v":[1]})", box, "invalid type: sequence, expected u32 at line 1 column 6"},
      {R"({"v":{"a":1}})", box, "invalid type: map, expected u32 at line 1 column 6"},
      {R"({"id":1,"name":true})", id_name, "invalid type: boolean `true`, expected a string at line 1 column 19"},
      {R"({"matches":null})", store, "invalid type: null, expected a sequence at line 1 column 15"},
      {R"({"matches":{}})", store, "invalid type: map, expected a sequence at line 1 column 12"},
      {R"({"matches":[{"match_id":1,"players":[{"account_id":1,"name":5}]}]})", store,
       "invalid type: integer `5`, expected a string at line 1 column 61"},
      // skipped keys
      {R"({"x":[[[{"y":[{"z":"\u00e9"}]}]], 1e999],"v":5})", box, "ok"},
      {R"({"x":[1,],"v":5})", box, "trailing comma at line 1 column 9"},
      {"{\"x\":" + deep + ",\"v\":5}", box, "recursion limit exceeded at line 1 column 132"},
      // nesting
      {deep, value, "recursion limit exceeded at line 1 column 128"},
      {std::string(127, '[') + std::string(127, ']'), value, "ok"},
  };
  // A mismatch does not stop the loop, so one run shows all rows that differ.
  for (const auto& c : cases) EXPECT_EQ(c.read(c.doc), c.expected) << "document: " << c.doc;
}

// Reads one document that puts integers at the ends of their ranges, then three with a single bad
// value. A float field takes the integer token 1, although an integer field refuses 3.0. Field
// order in the text is free, and unknown keys are skipped with all they contain.
TEST(JsonReader, RecordsReadFieldsDefaultsAndIgnoreExtraKeys) {
  auto r = read_json<AllTypes>(R"({"s":"\u00e9\ud83d\ude00\n","b":true,"u8":255,"u16":65535,"u32":4294967295,
    "u64":18446744073709551615,"i32":-2147483648,"i64":-9223372036854775808,"f32":0.1,"f64":1,
    "extra":{"deep":[1,2,{"x":null}]},"opt_u32":null,"by_id":{"10":"ten","2":"two","2":"again"},
    "any":[1,-1,1.5,18446744073709551616,"s",{"k":1,"k":2}],"loose_id":"123","local_only":true})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->s, "\xC3\xA9\xF0\x9F\x98\x80\n");
  EXPECT_EQ(r->u64, UINT64_MAX);
  EXPECT_EQ(r->i64, INT64_MIN);
  EXPECT_EQ(r->f32, 0.1f);
  EXPECT_EQ(r->f64, 1.0);
  EXPECT_FALSE(r->opt_u32.has_value());
  EXPECT_EQ(r->nested, Defaults{});  // an absent record field is the record's T{}
  EXPECT_EQ(r->by_id.at(2), "again");             // a repeated map key: the later wins
  // The text holds the string "123"; this field reads decimal digits out of a string into a
  // number.
  EXPECT_EQ(r->loose_id, 123u);
  EXPECT_TRUE(r->local_only);
  // Asserted first, because the lines below index up to element 5.
  ASSERT_EQ(r->any.items.size(), 6u);
  EXPECT_EQ(r->any.items[0].kind, JsonKind::Unsigned);
  EXPECT_EQ(r->any.items[1].kind, JsonKind::Negative);
  EXPECT_EQ(r->any.items[2].kind, JsonKind::Float);
  // The number is 18446744073709551616, one more than the largest u64, so it falls back to a float
  // instead of failing.
  EXPECT_EQ(r->any.items[3].kind, JsonKind::Float);  // beyond u64
  EXPECT_EQ(r->any.items[5].members.size(), 2u);      // duplicates kept in a value
  EXPECT_FALSE(r->opt_any.has_value());

  // 256 is one past the u8 range. The error comes as soon as the value is read, so the fields
  // still absent from this short document are not reported.
  EXPECT_EQ(error_of<AllTypes>(R"({"s":"","b":false,"u8":256})"),
            "invalid value: integer `256`, expected u8 at line 1 column 26");
  EXPECT_EQ(error_of<AllTypes>(R"({"loose_id":"12x"})"),
            "invalid value: string \"12x\", expected a decimal id at line 1 column 17");
  // Map keys are strings in JSON, and a u32 key is parsed from its text. "x" has no number in it
  // and is reported as a wrong type, at the end of the key.
  EXPECT_EQ(error_of<AllTypes>(R"({"by_id":{"x":"a"}})"),
            "invalid type: string \"x\", expected u32 at line 1 column 13");
}

// With no required field, `{}` and `[]` both give the defaults, and a short array such as
// `[3,["a"]]` replaces only the leading fields. A default stands in for an absent field, not for
// null.
TEST(JsonReader, WhollyDefaultedRecords) {
  EXPECT_EQ(read_json<Defaults>("{}").value(), (Defaults{7, {}, true}));
  EXPECT_EQ(read_json<Defaults>("[]").value(), (Defaults{7, {}, true}));
  EXPECT_EQ(read_json<Defaults>(R"([3,["a"]])").value(), (Defaults{3, {"a"}, true}));
  EXPECT_EQ(error_of<Defaults>(R"({"tags":null})"), "invalid type: null, expected a sequence at line 1 column 12");
  // The null pointer only carries a type, which selects the descriptor overload; there is no
  // record behind it.
  const auto& d = json_descriptor(static_cast<const Defaults*>(nullptr));
  EXPECT_TRUE(d.wholly_defaulted());
  // A descriptor can carry its own display text in place of the struct name, and a count of one
  // gives the singular "element".
  EXPECT_EQ(json_descriptor(static_cast<const SaltsWrapped*>(nullptr)).length_text(),
            "struct variant TestEnvelope::Wrapped with 1 element");
}

// A value tree keeps what a record read would fold away: member order, repeated keys and the kind
// of each number. Whitespace around the document is allowed.
TEST(JsonReader, ValuesKeepKindsAndOrder) {
  auto v = parse_json_value(" {\"b\":[1,-1,-0,2.5e-3,true,null,\"\\/\\u0000\"],\"a\":{},\"b\":0}\r\n\t");
  ASSERT_TRUE(v) << v.error();
  ASSERT_EQ(v->members.size(), 3u);
  EXPECT_EQ(v->members[0].first, "b");
  // Compares addresses, not contents: with two members named "b", `find` must return the first,
  // whereas a map field keeps the last.
  EXPECT_EQ(v->find("b"), &v->members[0].second);
  const auto& items = v->members[0].second.items;
  EXPECT_EQ(items[1].negative_value, -1);
  EXPECT_EQ(items[2].kind, JsonKind::Float);
  // -0.0 equals 0.0, so only the sign bit shows that the minus survived.
  EXPECT_TRUE(std::signbit(items[2].float_value));
  EXPECT_EQ(items[3].float_value, 2.5e-3);
  // The length is given because the text holds a zero byte, at which a plain C string would end.
  EXPECT_EQ(items[6].string, std::string("/\0", 2));
  // Too small a number rounds to zero, while too large a one, such as 1e400, is an error.
  EXPECT_EQ(parse_json_value("1e-400").value().float_value, 0.0);
  // One below the smallest i64, so it becomes a float, as numbers above the u64 range do.
  EXPECT_EQ(parse_json_value("-9223372036854775809").value().kind, JsonKind::Float);
}

// Records read from a parsed tree follow the same rules as from text, but the tree holds no line
// or column, so the messages end without one. The array form and its length check apply here too.
TEST(JsonReader, TreeReadsCarryNoPosition) {
  auto tree = parse_json_value(R"({"v":-1})").value();
  EXPECT_EQ(read_json<U32Box>(tree).error(), "invalid value: integer `-1`, expected u32");
  auto ok = parse_json_value(R"({"id":3,"name":"n","x":[{}]})").value();
  EXPECT_EQ(read_json<IdName>(ok).value(), (IdName{3, "n"}));
  EXPECT_EQ(read_json<IdName>(parse_json_value("[3]").value()).error(),
            "invalid length 1, expected struct IdName with 2 elements");
}

enum class Mode { Default, Stats };

TEST(JsonReader, StringEnums) {
  // The text of each pair is matched exactly, and the error lists the names in the order of this
  // table.
  static constexpr std::pair<std::string_view, Mode> kNames[] = {{"Default", Mode::Default}, {"Stats", Mode::Stats}};
  TextSource src(R"("Stats")");
  Mode m = Mode::Default;
  ASSERT_TRUE(read_string_enum<Mode>(src, m, kNames));
  EXPECT_EQ(m, Mode::Stats);
  TextSource bad(R"("Nope")");
  // The position is the closing quote of "Nope", the sixth byte.
  EXPECT_EQ(read_string_enum<Mode>(bad, m, kNames).error(),
            "unknown variant `Nope`, expected `Default` or `Stats` at line 1 column 6");
}

// A variant without content can be written as its bare name or as an object with that name and
// null. Names are case sensitive. An object must have exactly one member: an empty one fails at
// its closing brace, and a second one fails at the end of its key, before its value is looked at.
TEST(JsonReader, UnitVariants) {
  static constexpr std::pair<std::string_view, Mode> kNames[] = {{"Default", Mode::Default}, {"Stats", Mode::Stats}};
  const struct {
    std::string_view in;
    // Empty when the read must fail; `error` then holds the whole message.
    std::optional<Mode> mode;
    std::string error;
  } cases[] = {
      {R"("Stats")", Mode::Stats, ""},
      {R"({"Stats": null})", Mode::Stats, ""},
      {R"( { "Default" : null } )", Mode::Default, ""},
      {R"("stats")", std::nullopt, "unknown variant `stats`, expected `Default` or `Stats` at line 1 column 7"},
      {R"({"Nope": null})", std::nullopt, "unknown variant `Nope`, expected `Default` or `Stats` at line 1 column 7"},
      {R"({"Stats": 1})", std::nullopt, "invalid type: integer `1`, expected unit variant at line 1 column 11"},
      {R"({"Stats": null, "Default": null})", std::nullopt,
       "invalid type: map with more than one member, expected enum Mode at line 1 column 25"},
      {R"({})", std::nullopt, "invalid type: empty map, expected enum Mode at line 1 column 2"},
      {R"(3)", std::nullopt, "invalid type: integer `3`, expected enum Mode at line 1 column 1"},
  };
  for (const auto& c : cases) {
    TextSource src(c.in);
    Mode m = Mode::Default;
    // The last argument is the type name used when the input has the wrong shape, as for 3 or
    // `{}`. Unknown names list the variants instead.
    auto r = read_unit_variant<Mode>(src, m, kNames, "enum Mode");
    if (c.mode) {
      ASSERT_TRUE(r) << c.in << ": " << r.error();
      EXPECT_EQ(m, *c.mode) << c.in;
    } else {
      ASSERT_FALSE(r) << c.in;
      EXPECT_EQ(r.error(), c.error) << c.in;
    }
  }
}

// A pair is an array of exactly two elements. One element too few is reported at the closing
// bracket, one too many at the extra element, and an object with the keys "0" and "1" is not
// accepted in its place.
TEST(JsonReader, Pairs) {
  using Pair = std::pair<uint32_t, uint32_t>;
  EXPECT_EQ(read_json<std::vector<Pair>>("[[1,500],[2,1000]]").value(), (std::vector<Pair>{{1, 500}, {2, 1000}}));
  EXPECT_EQ(write_json(std::vector<Pair>{{1, 500}, {2, 1000}}), "[[1,500],[2,1000]]");
  EXPECT_EQ(read_json<Pair>("[1]").error(), "invalid length 1, expected a tuple of size 2 at line 1 column 3");
  EXPECT_EQ(read_json<Pair>("[1,2,3]").error(), "trailing characters at line 1 column 6");
  EXPECT_EQ(read_json<Pair>(R"({"0":1,"1":2})").error(),
            "invalid type: map, expected a tuple of size 2 at line 1 column 1");
  EXPECT_EQ(read_json<Pair>("[1,-2]").error(), "invalid value: integer `-2`, expected u32 at line 1 column 5");
}

// Entries are found by structure alone: brackets and quotes inside strings, escaped quotes and
// bytes that are not UTF-8 do not end an entry early; a bracket that never closes fails the list.
TEST(JsonArrayEntries, SplitByStructure) {
  struct Case {
    std::string doc;
    // The raw text of each entry, with quotes and escapes as they stand in the document and
    // without the space around it.
    std::vector<std::string> entries;  // empty with `error`
    std::string error;
  };
  const Case cases[] = {
      {" [ ] ", {}, ""},
      {R"([1, "a,]\"b", {"k":[1,{"x":"}"}]}, null])", {"1", R"("a,]\"b")", R"({"k":[1,{"x":"}"}]})", "null"}, ""},
      {"[\"\xFF\", [[]]]", {"\"\xFF\"", "[[]]"}, ""},
      {"[1,]", {}, "expected value at line 1 column 4"},
      {"[1 2]", {}, "expected `,` or `]` at line 1 column 4"},
      {R"([{"a":1])", {}, "EOF while parsing a list at line 1 column 8"},
      {R"(["open])", {}, "EOF while parsing a string at line 1 column 7"},
      {"[1] x", {}, "trailing characters at line 1 column 5"},
      {"{}", {}, "invalid type: expected a sequence at line 1 column 1"},
  };
  for (const Case& c : cases) {
    // Gives either all entries or an error. Its messages differ in places from the full reader's:
    // `[1,]` is a missing value here, not a trailing comma.
    auto got = split_json_array(c.doc);
    if (!c.error.empty()) {
      ASSERT_FALSE(got) << c.doc;
      EXPECT_EQ(got.error(), c.error) << c.doc;
      continue;
    }
    ASSERT_TRUE(got) << c.doc << ": " << got.error();
    // The entries are copied into strings so that they can be compared with the expected list.
    EXPECT_EQ(std::vector<std::string>(got->begin(), got->end()), c.entries) << c.doc;
  }
}

// A text cut short or broken keeps the entries that closed before the fault, never one cut at
// its end; an object's member cut inside its value is named, its value up to the text's end.
TEST(JsonArrayEntries, KeptUpToAFault) {
  struct Case {
    std::string doc;
    std::vector<std::string> entries;
    // Only whether a fault was reported is compared, not its text.
    bool fault;
  };
  // A number has no closing mark, so in `[1, 22` the 22 could be the start of 220 and is dropped.
  // In `[1, 2 3]` the 2 is dropped as well, because neither a comma nor a bracket follows it.
  const Case cases[] = {
      {R"([1, {"a":[2]}, 3])", {"1", R"({"a":[2]})", "3"}, false},
      {R"([1, {"a":[2]}, {"b":)", {"1", R"({"a":[2]})"}, true},
      {R"([1, 22)", {"1"}, true},
      {R"([1, 2 3])", {"1"}, true},
      {"", {}, true},
  };
  for (const Case& c : cases) {
    const JsonArrayEntries got = scan_json_array(c.doc);
    EXPECT_EQ(std::vector<std::string>(got.entries.begin(), got.entries.end()), c.entries) << c.doc;
    EXPECT_EQ(!got.fault.empty(), c.fault) << c.doc;
  }
  const std::string doc = R"({"a": 1, "b": [1, [2)";
  const JsonObjectMembers members = split_json_object(doc);
  ASSERT_TRUE(members.cut);
  EXPECT_EQ(members.cut->key, "b");
  // The range is half open and counts bytes from 0: the value begins at 14 and ends at 20, the
  // length of the document.
  EXPECT_EQ(doc.substr(members.cut->value_begin, members.cut->value_end - members.cut->value_begin), "[1, [2");
  // The text stops after the key, before any value has begun, so there is no cut member to name.
  EXPECT_FALSE(split_json_object(R"({"a": 1, "b")").cut);
}

// The list is split first and each entry is then read as a record. A failing entry goes to the
// callback with its index and reason, and the others keep their order in the result.
TEST(JsonArrayEntries, AnEntryThatDoesNotReadCostsOnlyItself) {
  std::vector<std::string> skipped;
  auto got = read_json_entries<IdName>(R"([{"id":1,"name":"a"},{"id":"2"},{"id":3,"name":"\udc00"},{"id":4,"name":""}])",
                                       [&](const std::string& why) { skipped.push_back(why); });
  ASSERT_TRUE(got) << got.error();
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ((*got)[0].id, 1u);
  EXPECT_EQ((*got)[1].id, 4u);
  ASSERT_EQ(skipped.size(), 2u);
  // Indexes count from 0 over the whole list, so the skipped entries are 1 and 2, while the
  // records kept from entries 0 and 3 sit next to each other in `got`.
  EXPECT_TRUE(skipped[0].starts_with("entry 1: invalid type: string")) << skipped[0];
  EXPECT_TRUE(skipped[1].starts_with("entry 2: lone leading surrogate")) << skipped[1];
}

// Members are found by structure too; one counts only once its `,` or `}` follows it, so a text
// cut or broken anywhere keeps exactly the members that closed before the fault.
TEST(JsonObjectMembers, SplitByStructureAndKeptUpToAFault) {
  struct Case {
    std::string doc;
    std::vector<std::pair<std::string, std::string>> members;  // key, value text
    std::string fault;
  };
  const Case cases[] = {
      {" { } ", {}, ""},
      {R"({"a\u0041": "x}\"", "b": [1, {"c": "]"}], "a\u0041": null, "d": 12})",
       {{"aA", R"("x}\"")"}, {"b", R"([1, {"c": "]"}])"}, {"aA", "null"}, {"d", "12"}}, ""},
      {R"({"a": 1, "b": 12)", {{"a", "1"}}, "EOF while parsing an object at line 1 column 16"},
      {R"({"a": 1, "b": "cut)", {{"a", "1"}}, "EOF while parsing a string at line 1 column 18"},
      {R"({"a": [1}, "b": 2})", {}, "expected `,` or `]` at line 1 column 9"},
      {R"({"a": 1 "b": 2})", {}, "expected `,` or `}` at line 1 column 9"},
      {R"({"a": 1, })", {{"a", "1"}}, "trailing comma at line 1 column 10"},
      {R"({"a": 1} x)", {{"a", "1"}}, "trailing characters at line 1 column 10"},
      {R"({"a": 1, 5: 2})", {{"a", "1"}}, "key must be a string at line 1 column 10"},
      {R"({"a": , "b": 2})", {}, "expected value at line 1 column 7"},
      {"[1]", {}, "invalid type: expected a map at line 1 column 1"},
      {"", {}, "EOF while parsing a value at line 1 column 0"},
  };
  for (const Case& c : cases) {
    const JsonObjectMembers got = split_json_object(c.doc);
    std::vector<std::pair<std::string, std::string>> members;
    // Members hold offsets into the document instead of copies of their values, so the same text
    // is needed to cut them out.
    for (const auto& m : got.members) members.emplace_back(m.key, c.doc.substr(m.value_begin, m.value_end - m.value_begin));
    EXPECT_EQ(members, c.members) << c.doc;
    EXPECT_EQ(got.fault, c.fault) << c.doc;
  }
}

// Each value reads on its own as strictly as the whole text would, with positions in the text;
// nesting too deep costs only its member.
TEST(JsonObjectMembers, AValueThatDoesNotReadCostsOnlyItself) {
  // Far deeper than the 127 levels a value may have, yet brackets that balance, so the split
  // itself must succeed and only the later read may fail.
  const std::string deep = std::string(5000, '[') + std::string(5000, ']');
  const std::string doc = "{\n  \"a\": \"\\q\",\n  \"b\": " + deep + ",\n  \"c\": 1x,\n  \"d\": \"ok\"\n}";
  const JsonObjectMembers got = split_json_object(doc);
  // None of the bad values breaks the structure: `\q` stays inside its string, and `1x` runs up to
  // the comma. All four members are therefore found.
  ASSERT_EQ(got.fault, "");
  ASSERT_EQ(got.members.size(), 4u);
  EXPECT_EQ(read_member_value(doc, got.members[0]).error(), "invalid escape at line 2 column 10");
  EXPECT_EQ(read_member_value(doc, got.members[1]).error(), "recursion limit exceeded at line 3 column 135");
  EXPECT_EQ(read_member_value(doc, got.members[2]).error(), "trailing characters at line 4 column 9");
  EXPECT_EQ(read_member_value(doc, got.members[3]).value(), JsonValue::from_string("ok"));
}

}  // namespace
}  // namespace vv::json
