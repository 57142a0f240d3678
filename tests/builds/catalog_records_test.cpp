/*
 * Fixes the reading rules of the single catalog records: number ranges, optional and required
 * fields, duplicates, and the array form in which values stand in field order. Most checks start
 * from a valid text, change one spot and expect either success or a certain piece of the error
 * message. The last test compares the field counts of the types with those in the record registry.
 */
#include "src/builds/catalog/catalog_records.h"

#include <gtest/gtest.h>

namespace vv {
namespace {

// A read that fails with a message containing `part`, or succeeds when `part` is empty.
template <class T>
::testing::AssertionResult reads(std::string_view json, std::string_view part) {
  auto r = json::read_json<T>(json);
  if (part.empty()) {
    if (r) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "failed: " << r.error();
  }
  if (r) return ::testing::AssertionFailure() << "read, expected a failure containing \"" << part << "\"";
  if (r.error().find(part) == std::string::npos)
    return ::testing::AssertionFailure() << "error \"" << r.error() << "\" lacks \"" << part << "\"";
  return ::testing::AssertionSuccess();
}

// It leaves out the optional scale and writes the float value as an integer, both of which must
// read. The tests cut off the closing brace to append further members.
constexpr std::string_view kStat = R"({"key":"K","label":"L","value":3,"postfix":"","innate":true,"important":false})";
// Six of the seven values. The last field, tier_upgrades, may be missing, so this must read.
constexpr std::string_view kAbility6 = R"([201,"ability_zap","Zap","","",[]])";

// Gives the first values of a hero in field order. The argument must not exceed 25, the length of
// the table, or the loop reads past its end.
std::string hero_array(size_t values) {
  const char* all[] = {"7",  R"("Tester")", R"("hero_test")", R"("")", R"("")", "550", "6.5", "1",  "2",
                       "3",  "0",          "0",             "10",    "1",     "20",  "0.15", "0", "0",
                       "0",  "0",          "0",             "0",     "0",     "[[1,0]]", "[]"};
  std::string out = "[";
  for (size_t i = 0; i < values; ++i) out += std::string(i ? "," : "") + all[i];
  return out + "]";
}

TEST(CatalogRecords, ReadingRules) {
  const std::string item =
      R"({"id":101,"class_name":"c","name":"n","slot":"Weapon","tier":1,"cost":800,"is_active":false,)"
      R"("image_url":"","description":"","stats":[],"component_items":[]})";
  // Replaces the value of a key, or appends the key before the closing brace if the item lacks it,
  // as with imbue.
  const auto item_with = [&](std::string_view key, std::string_view value) {
    std::string s = item;
    const size_t at = s.find("\"" + std::string(key) + "\":");
    if (at == std::string::npos) return s.substr(0, s.size() - 1) + ",\"" + std::string(key) + "\":" + std::string(value) + "}";
    // The 3 covers two quotes and the colon: "id" is found at 1, so its value starts at 1 + 2 + 3
    // = 6.
    const size_t start = at + key.size() + 3;
    size_t end = start;
    // Counting brackets keeps a comma inside a nested value from ending the search. Brackets and
    // commas inside strings would be miscounted, so the base item has none there.
    int depth = 0;
    while (end < s.size() && !(depth == 0 && (s[end] == ',' || s[end] == '}'))) {
      if (s[end] == '[' || s[end] == '{') ++depth;
      if (s[end] == ']' || s[end] == '}') --depth;
      ++end;
    }
    return s.substr(0, start) + std::string(value) + s.substr(end);
  };
  // Removes a member together with the comma after it. The key must exist and must not be the last
  // one, since the end is found by the next comma and quote.
  const auto without = [&](std::string_view key) {
    std::string s = item;
    const size_t at = s.find("\"" + std::string(key) + "\":");
    const size_t end = s.find(",\"", at + 1);
    return s.erase(at, end - at + 1);
  };

  EXPECT_TRUE(reads<ShopItem>(item, ""));
  EXPECT_TRUE(reads<ShopItem>(item_with("imbue", "null"), ""));
  EXPECT_TRUE(reads<ShopItem>(item_with("imbue", R"("x")"), ""));
  EXPECT_TRUE(reads<ShopItem>(item_with("shop_image", R"({"any":[1]})"), ""));  // unknown key skipped
  EXPECT_TRUE(reads<ShopItem>(item_with("id", "4294967295"), ""));
  EXPECT_TRUE(reads<ShopItem>(item_with("tier", "255"), ""));
  // The variant may also be written as an object with one key and a null value.
  EXPECT_TRUE(reads<ShopItem>(item_with("slot", R"({"Vitality":null})"), ""));
  EXPECT_TRUE(reads<ShopItem>(item_with("slot", R"("weapon")"), "unknown variant `weapon`, expected one of `Weapon`, `Spirit`, `Vitality`"));
  EXPECT_TRUE(reads<ShopItem>(item_with("id", "4294967296"), "expected u32"));
  EXPECT_TRUE(reads<ShopItem>(item_with("id", "-1"), "expected u32"));
  // A whole number in float form is refused for an integer field, although a float field accepts
  // an integer.
  EXPECT_TRUE(reads<ShopItem>(item_with("id", "7.0"), "expected u32"));
  EXPECT_TRUE(reads<ShopItem>(item_with("cost", "-800"), "expected u32"));
  EXPECT_TRUE(reads<ShopItem>(item_with("tier", "256"), "expected u8"));
  EXPECT_TRUE(reads<ShopItem>(item_with("name", "null"), "expected a string"));
  EXPECT_TRUE(reads<ShopItem>(item_with("is_active", "0"), "expected a boolean"));
  EXPECT_TRUE(reads<ShopItem>(item.substr(0, item.size() - 1) + R"(,"id":101})", "duplicate field `id`"));
  EXPECT_TRUE(reads<ShopItem>(without("stats"), "missing field `stats`"));
  EXPECT_TRUE(reads<ShopItem>(R"([101,"c","n","Spirit",1,800,false,null,"","",[],[]])", ""));
  // Without the null, the values move up one place: imbue takes the first empty text, image_url
  // the second, and description meets a list. So the type error comes before the reader can notice
  // that there are 11 values.
  EXPECT_TRUE(reads<ShopItem>(R"([101,"c","n","Spirit",1,800,false,"","",[],[]])", "invalid type"));
  EXPECT_TRUE(reads<ShopItem>(R"([101,"c","n","Spirit",1,800,false,null,"","",[]])",
                              "invalid length 11, expected struct ShopItem with 12 elements"));

  std::string stat(kStat);
  EXPECT_TRUE(reads<ItemStatEntry>(stat, ""));
  EXPECT_EQ(json::read_json<ItemStatEntry>(stat)->value, 3.0f);
  EXPECT_TRUE(reads<ItemStatEntry>(stat.substr(0, stat.size() - 1) + R"(,"scale":null})", ""));
  EXPECT_TRUE(reads<ItemStatEntry>(stat.substr(0, stat.size() - 1) +
                                       R"(,"scale":{"class_name":"s","specific_stat_scale_type":"","stat_scale":1,"scaling_stats":[]}})",
                                   ""));
  // A null is no float, so a non-finite number could not be stored as null and read back.
  EXPECT_TRUE(reads<ItemStatEntry>(R"({"key":"K","label":"L","value":null,"postfix":"","innate":true,"important":false})",
                                   "expected f32"));

  // Missing tier_upgrades are accepted, missing stats are not. The array form follows the same
  // rule: six values read, five fail.
  EXPECT_TRUE(reads<HeroAbility>(R"({"id":1,"class_name":"c","name":"n","image_url":"","description":"","stats":[]})", ""));
  EXPECT_TRUE(reads<HeroAbility>(R"({"id":1,"class_name":"c","name":"n","image_url":"","description":"","tier_upgrades":[]})",
                                 "missing field `stats`"));
  EXPECT_TRUE(reads<HeroAbility>(kAbility6, ""));
  EXPECT_TRUE(reads<HeroAbility>(R"([201,"ability_zap","Zap","","",[],[[1,1,["+1 X"]]]])", ""));
  EXPECT_TRUE(reads<HeroAbility>(R"([201,"ability_zap","Zap","",""])",
                                 "invalid length 5, expected struct HeroAbility with 7 elements"));
  EXPECT_TRUE(reads<AbilityTierUpgrade>(R"({"tier":256,"ap_cost":1,"benefits":[]})", "expected u8"));
  EXPECT_TRUE(reads<AbilityTierUpgrade>(R"([1,1])", "struct AbilityTierUpgrade with 3 elements"));

  EXPECT_TRUE(reads<HeroCatalogEntry>(hero_array(25), ""));
  EXPECT_TRUE(reads<HeroCatalogEntry>(hero_array(24), "invalid length 24, expected struct HeroCatalogEntry with 25 elements"));
  std::string one_value = hero_array(25);
  // The 7 is the length of "[[1,0]]", the level list, which occurs once in the text.
  one_value.replace(one_value.find("[[1,0]]"), 7, "[[1]]");
  EXPECT_TRUE(reads<HeroCatalogEntry>(one_value, "invalid length 1, expected a tuple of size 2"));
  std::string three_values = hero_array(25);
  three_values.replace(three_values.find("[[1,0]]"), 7, "[[1,0,2]]");
  // A third value is reported as trailing characters, not as a wrong length, because the pair is
  // complete after two.
  EXPECT_TRUE(reads<HeroCatalogEntry>(three_values, "trailing characters"));
  std::string object_pair = hero_array(25);
  object_pair.replace(object_pair.find("[[1,0]]"), 7, R"([{"0":1,"1":0}])");
  EXPECT_TRUE(reads<HeroCatalogEntry>(object_pair, "expected a tuple of size 2"));
  std::string clip_float = hero_array(25);
  // The commas on both sides pick out the clip size as a whole value.
  clip_float.replace(clip_float.find(",20,"), 4, ",20.0,");
  EXPECT_TRUE(reads<HeroCatalogEntry>(clip_float, "expected u32"));

  EXPECT_TRUE(reads<BuildTagAsset>(R"({"id":3,"class_name":"t","label":"L"})", "missing field `icon_url`"));
  EXPECT_TRUE(reads<BuildTagAsset>(R"([3,"t","L",""])", ""));
}

// The registry keeps its own field count under the type's name, so a field added on one side alone
// fails here.
TEST(CatalogRecords, FieldCountsMatchTheRegistry) {
  const std::pair<std::string_view, size_t> counts[] = {
      {"BuildsCatalog", json::descriptor_of<BuildsCatalog>().field_count()},
      {"HeroCatalogEntry", json::descriptor_of<HeroCatalogEntry>().field_count()},
      {"HeroAbility", json::descriptor_of<HeroAbility>().field_count()},
      {"AbilityTierUpgrade", json::descriptor_of<AbilityTierUpgrade>().field_count()},
      {"ShopItem", json::descriptor_of<ShopItem>().field_count()},
      {"ItemStatEntry", json::descriptor_of<ItemStatEntry>().field_count()},
      {"StatScaleSpec", json::descriptor_of<StatScaleSpec>().field_count()},
      {"BuildTagAsset", json::descriptor_of<BuildTagAsset>().field_count()},
  };
  for (const auto& [name, count] : counts) {
    const auto* registered = json::find_registered_record(name);
    // This must stop the test, as the next line reads through the pointer.
    ASSERT_NE(registered, nullptr) << name;
    EXPECT_EQ(static_cast<size_t>(registered->fields), count) << name;
  }
}

}  // namespace
}  // namespace vv
