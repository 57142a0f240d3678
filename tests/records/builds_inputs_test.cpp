/*
 * Pins how JSON text turns into the raw item, hero and build tag records, and which message a bad
 * document gives. Two tests fill tables of `Case` rows and hand them to `run`, which reads each
 * document and either compares the start of the error or calls the row's check on the record. The
 * remaining checks call the readers directly, where the whole message, a loosely typed value or a
 * record passed in by the caller matters. A record can be read from an object by key or from an
 * array by position, so several rows show both forms.
 */
#include <gtest/gtest.h>

#include <functional>

#include "src/records/builds_inputs.h"
#include "tests/support/records_test_util.h"

// Cases name only the fields they set.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace vv {
namespace {

using json::JsonValue;
using records_test::fails_with;

// Reads `doc` as T: checks the record, or that the error begins with `error`.
template <class T>
struct Case {
  const char* doc;
  const char* error;  // empty: must read
  // May stay empty: `run` then asks only that the document reads. Error rows leave it out, since
  // it is called only after a successful read.
  std::function<void(const T&)> check = {};
};

// The row's `error` picks the path. A wrong error is recorded and the loop goes on, but a document
// that should read and does not ends the whole table, because `ASSERT_TRUE` returns from this
// function.
template <class T>
void run(std::span<const Case<T>> cases) {
  for (const auto& c : cases) {
    // The rows share the same source lines, so the document is attached to failures below, also to
    // those raised inside `check`.
    SCOPED_TRACE(c.doc);
    auto r = json::read_json<T>(c.doc);
    // Tests the first character only: "" starts with its terminator and so takes the success path.
    // The pointer itself must not be null.
    if (*c.error) {
      EXPECT_TRUE(fails_with(r, c.error));
    } else {
      ASSERT_TRUE(r) << r.error();
      if (c.check) c.check(*r);
    }
  }
}

TEST(BuildsInputRecords, ItemTable) {
  // The expected record for both `{"id":7}` and `[7]`: a short array fills fields from the front
  // and leaves the rest at their defaults.
  const RawApiItem only_seven{.id = 7};
  // Only `id` is required, so `{}` and `[]` fail while `[7]` reads. Null is accepted for
  // `upgrades`, `weapon_info` and `description`, but not for `tooltip_sections`, which may be
  // absent yet not null. A repeated record field fails, whereas a repeated key in the `properties`
  // map keeps the later value. Unknown keys are skipped at any depth shown here. In the array form
  // of a property, the fifth element lies past its last field and fails as trailing characters.
  const Case<RawApiItem> cases[] = {
      {R"({"id":7})", "", [&](auto& v) { EXPECT_EQ(v, only_seven); }},
      {"[7]", "", [&](auto& v) { EXPECT_EQ(v, only_seven); }},
      {"{}", "missing field `id`"},
      {"[]", "invalid length 0, expected struct RawApiItem with 21 elements"},
      {R"([1,"cls","Name","upgrade","weapon",2,1600,true,false,null,"imb","s.png","s.webp","i.png","i.webp",
          {"desc":"d"},[],{},["a","b"],{"bullets":3},[{"property_upgrades":[]}]])",
       "",
       [](auto& v) {
         // The row gives all 21 elements, so these checks tie positions to fields: 1600 is the
         // seventh element and lands in `cost`, "s.png" is the twelfth and lands in `shop_image`.
         // Reordering the record's fields would break them.
         EXPECT_EQ(v.cost, 1600u);
         EXPECT_EQ(v.shop_image, "s.png");
         EXPECT_EQ(v.shop_image_webp, "s.webp");
         EXPECT_EQ(v.image, "i.png");
         EXPECT_EQ(v.image_webp, "i.webp");
         EXPECT_EQ(v.description->desc, "d");
         EXPECT_EQ(v.component_items, (std::vector<std::string>{"a", "b"}));
         EXPECT_EQ(v.weapon_info->bullets, 3u);
         // Must hold before the size is read through `->`. Inside a lambda the assertion returns
         // from the lambda alone, so the table goes on.
         ASSERT_TRUE(v.upgrades);
         EXPECT_EQ(v.upgrades->size(), 1u);
       }},
      {R"({"id":1,"upgrades":null,"weapon_info":null,"description":null})", "",
       [](auto& v) { EXPECT_EQ(v, RawApiItem{.id = 1}); }},
      {R"({"id":1,"tooltip_sections":null})", "invalid type: null, expected a sequence"},
      {R"({"id":1,"properties":[]})", "invalid type: sequence, expected a map"},
      {R"({"id":1,"shopable":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"id":1,"cost":800.0})", "invalid type: floating point `800.0`, expected u32"},
      {R"({"id":1,"cost":"800"})", "invalid type: string \"800\", expected u32"},
      {R"({"id":1,"weapon_info":{"bullet_damage":7}})", "",
       [](auto& v) { EXPECT_EQ(v.weapon_info->bullet_damage, 7.0f); }},
      {R"({"id":1,"weapon_info":{"bullets":1.5}})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"id":1,"tooltip_sections":[{"section_type":"innate","section_attributes":[["t",["p"],["e"],["i"]]]}]})",
       "",
       [](auto& v) {
         // `at` throws when a list is shorter than expected, where `[]` would read out of bounds.
         const auto& a = v.tooltip_sections.at(0).section_attributes.at(0);
         EXPECT_EQ(a, (RawTooltipAttr{"t", {"p"}, {"e"}, {"i"}}));
       }},
      {R"({"id":1,"properties":{"p":{"label":"a"},"p":{"label":"b"}}})", "",
       [](auto& v) { EXPECT_EQ(v.properties.at("p").label, "b"); }},
      {R"({"id":1,"name":"a","name":"b"})", "duplicate field `name`"},
      {R"({"id":1,"future":{"deep":[[[{}]]]},"tooltip_sections":[{"section_type":"x","more":1}]})", "",
       [](auto& v) { EXPECT_EQ(v.tooltip_sections.at(0).section_type, "x"); }},
      {R"({"id":1,"properties":{"p":30}})", "invalid type: integer `30`, expected struct RawItemProp"},
      {R"({"id":1,"properties":{"p":null}})", "invalid type: null, expected struct RawItemProp"},
      {R"({"id":1,"properties":{"p":[1,"l","p",null,5]}})", "trailing characters"},
      {R"({"id":1,"properties":{"p":{"scale_function":{"scaling_stats":null}}}})",
       "invalid type: null, expected a sequence"},
      {R"({"id":1,"properties":{"p":{"label":5}}})", "invalid type: integer `5`, expected a string"},
      {R"({"id":1,"description":{"desc":"a","desc":"b"}})", "duplicate field `desc`"},
      {R"({"id":1,"description":{"t2_desc":"two"}})", "",
       [](auto& v) { EXPECT_EQ(v.description, (RawItemDescription{.t2_desc = "two"})); }},
  };
  run<RawApiItem>(cases);
}

// Puts the same JSON text in three places, a property's `value`, an upgrade's `bonus` and a stat
// box's `value`, and expects the same result in each. An integer, a float and a numeric string
// must stay distinct: 30 is unsigned, -5 signed, and "12" remains a string.
TEST(BuildsInputRecords, JsonValuesKeepTheirKind) {
  struct Row {
    const char* text;
    // JSON null is expected as no value at all, not as a `JsonValue` of some null kind.
    std::optional<JsonValue> value;
  };
  const Row rows[] = {
      {"30", JsonValue::from_unsigned(30)},
      {"-5", JsonValue::from_signed(-5)},
      {"1.25", JsonValue::from_float(1.25)},
      {R"("12")", JsonValue::from_string("12")},
      {"true", JsonValue::from_bool(true)},
      {"[1]", JsonValue::array({JsonValue::from_unsigned(1)})},
      {R"({"a":0.5})", JsonValue::object({{"a", JsonValue::from_float(0.5)}})},
      {"null", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    // Doubled braces are literal braces to `fmt::format`, and each `{}` takes the row's text. For
    // 30 the first part becomes `{"id":1,"properties":{"p":{"value":30}},` and the second puts 30
    // in `bonus`.
    const std::string prop = fmt::format(R"({{"id":1,"properties":{{"p":{{"value":{}}}}},)"
                                         R"("upgrades":[{{"property_upgrades":[{{"name":"p","bonus":{}}}]}}]}})",
                                         row.text, row.text);
    auto item = json::read_json<RawApiItem>(prop);
    ASSERT_TRUE(item) << item.error();
    EXPECT_EQ(item->properties.at("p").value, row.value);
    EXPECT_EQ(item->upgrades->at(0).property_upgrades.at(0).bonus, row.value);
    auto stat = json::read_json<RawStatBox>(fmt::format(R"({{"value":{}}})", row.text));
    ASSERT_TRUE(stat) << stat.error();
    EXPECT_EQ(stat->value, row.value);
  }
  // A property in the array form: value, then label.
  auto prop = json::read_json<RawItemProp>(R"([30,"Bonus"])");
  ASSERT_TRUE(prop) << prop.error();
  EXPECT_EQ(prop->value, JsonValue::from_unsigned(30));
  EXPECT_EQ(prop->label, "Bonus");
  // No field of a property is required, so an empty array is a valid property with defaults
  // throughout, unlike `[]` for an item.
  EXPECT_EQ(json::read_json<RawItemProp>("[]"), RawItemProp{});
  auto scale = json::read_json<RawItemProp>(R"({"scale_function":{}})");
  ASSERT_TRUE(scale) << scale.error();
  EXPECT_EQ(scale->scale_function, RawScaleFunction{});
}

TEST(BuildsInputRecords, HeroAndTagTable) {
  // Inner records follow the same rule as outer ones: `{}` gives defaults, while null fails where
  // a record, map or number is expected. Null does pass for a stat's `value` and a scaling stat's
  // `scale`. For the u32 field, 1.5 is a wrong type but -1 is a wrong value, so the two messages
  // differ. The f32 map takes the integer 5 but refuses the string "5".
  const Case<RawApiHero> heroes[] = {
      {R"({"id":3})", "", [](auto& v) { EXPECT_EQ(v, RawApiHero{.id = 3}); }},
      {R"({"name":"x"})", "missing field `id`"},
      {"[]", "invalid length 0, expected struct RawApiHero with 14 elements"},
      {R"({"id":3,"images":{}})", "", [](auto& v) { EXPECT_EQ(v.images, RawHeroImages{}); }},
      {R"({"id":3,"images":null})", "invalid type: null, expected struct RawHeroImages"},
      {R"({"id":3,"starting_stats":{"a":{},"b":{"value":null},"c":[]}})", "",
       [](auto& v) {
         // An empty object, an explicit null and an empty array must all end as a box without a
         // value, and `at` also proves that the key was kept.
         for (const char* k : {"a", "b", "c"}) EXPECT_EQ(v.starting_stats.at(k).value, std::nullopt);
       }},
      {R"({"id":3,"starting_stats":{"a":{"value":1},"a":{"value":2}}})", "",
       [](auto& v) { EXPECT_EQ(v.starting_stats.at("a").value, JsonValue::from_unsigned(2)); }},
      {R"({"id":3,"starting_stats":{"a":5}})", "invalid type: integer `5`, expected struct RawStatBox"},
      {R"({"id":3,"level_info":{"2":{}, "3":{"required_gold":500}}})", "",
       [](auto& v) {
         // The level keys stay strings, and an empty level object still makes an entry, with 0
         // gold.
         EXPECT_EQ(v.level_info.at("2").required_gold, 0u);
         EXPECT_EQ(v.level_info.at("3").required_gold, 500u);
       }},
      {R"({"id":3,"level_info":{"2":{"required_gold":1.5}}})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"id":3,"level_info":{"2":{"required_gold":-1}}})", "invalid value: integer `-1`, expected u32"},
      {R"({"id":3,"level_info":{"2":null}})", "invalid type: null, expected struct RawHeroLevelInfo"},
      {R"({"id":3,"standard_level_up_upgrades":{"M":5}})", "",
       [](auto& v) { EXPECT_EQ(v.standard_level_up_upgrades.at("M"), 5.0f); }},
      {R"({"id":3,"standard_level_up_upgrades":{"M":"5"}})", "invalid type: string \"5\", expected f32"},
      {R"({"id":3,"standard_level_up_upgrades":{"M":null}})", "invalid type: null, expected f32"},
      {R"({"id":3,"scaling_stats":{"E":{"scaling_stat":"ETechPower","scale":null}}})", "",
       [](auto& v) { EXPECT_EQ(v.scaling_stats.at("E"), (RawHeroScalingStat{"ETechPower", std::nullopt})); }},
      {R"({"id":3,"items":null})", "invalid type: null, expected a map"},
      {R"({"id":3,"id":4})", "duplicate field `id`"},
  };
  run<RawApiHero>(heroes);

  auto tags = read_raw_api_build_tags(R"([{"id":5,"icon":"i"},[6,"c","L"]])");
  ASSERT_TRUE(tags) << tags.error();
  // The first tag comes from an object that sets only `id` and `icon`, the second from an array
  // that stops after three elements, so its `icon` stays empty.
  EXPECT_EQ(*tags, (std::vector<RawApiBuildTag>{{5, "", "", "i"}, {6, "c", "L", ""}}));
  EXPECT_TRUE(fails_with(read_raw_api_build_tags("[]x"), "trailing characters"));
  EXPECT_TRUE(fails_with(read_raw_api_build_tags(R"(["x"])"), "invalid type: string \"x\", expected struct RawApiBuildTag"));
  // The list readers want an array at the top, so a lone hero object fails even though it would
  // read as a single record.
  EXPECT_TRUE(fails_with(read_raw_api_heroes(R"({"id":1})"), "invalid type: map, expected a sequence"));
  EXPECT_TRUE(fails_with(read_raw_api_heroes(R"([{"id":1},{"name":"x"}])"), "missing field `id`"));
}

TEST(BuildsInputRecords, ItemListBody) {
  auto bad = read_raw_api_items("[[]]");
  ASSERT_FALSE(bad);
  // Compares the whole message, position included. In `[[]]` the inner array closes at column 3,
  // which is where its missing elements are noticed.
  EXPECT_EQ(bad.error(), "invalid length 0, expected struct RawApiItem with 21 elements at line 1 column 3");
  auto seven = read_raw_api_items("[[7]]");
  ASSERT_TRUE(seven) << seven.error();
  EXPECT_EQ(*seven, std::vector{RawApiItem{.id = 7}});
  // One bad element fails the whole answer.
  EXPECT_TRUE(fails_with(read_raw_api_items(R"([{"id":1},{"id":2,"cost":-1}])"),
                         "invalid value: integer `-1`, expected u32"));
  // The reader entry point over a source.
  json::TextSource src(R"({"id":4,"name":"Kit"})");
  RawApiItem item;
  // This entry point fills a record owned by the caller and returns only the status, so `item` is
  // looked at after success.
  ASSERT_TRUE(deserialize_raw_api_item(src, item));
  EXPECT_EQ(item.name, "Kit");
}

}  // namespace
}  // namespace vv
