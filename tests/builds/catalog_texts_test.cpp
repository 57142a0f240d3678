/*
 * Runs the catalogue's text helpers over tables of inputs and expected outputs: HTML cleaning,
 * line splitting, description building, asset URLs, property names and stat numbers. Each table
 * row is independent, and the input is streamed into the failure message so that the row can be
 * found. The description tests work differently: they feed one list or one item step by step, so
 * there the order of the calls decides the result.
 */
#include "src/builds/catalog/catalog_texts.h"

#include <gtest/gtest.h>

namespace vv {
namespace {

using json::JsonValue;

// Entities are decoded before tags are stripped, and `&amp;` before `&lt;`:
// `&amp;lt;b&amp;gt;bold` becomes `<b>bold` and then `bold`. For the same reason the decoded `<3`
// counts as a tag that never closes and is dropped. Only the lower-case `<br>` forms give a line
// break; `<BR/>` just vanishes.
TEST(CatalogTexts, CleanDescriptionHtml) {
  const struct {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"Fire<br>rate<BR/>up", "Fire\nrateup"},
      {"A&amp;B &lt;3", "A&B"},
      {"x<svg width=\"3\"><path d=\"M0\"/></svg>y", "xy"},
      {"x <svg a=\"1\"><g></g></sVg> y", "x y"},
      {"x<SVG class=\"i\">never closed", "x"},
      {"  a \u00A0 \t b\n\n c ", "a b\nc"},
      {"&#38; &nbsp;&nbsp;x", "&#38; x"},
      {"&amp;lt;b&amp;gt;bold", "bold"},
      {"a<br />b<br/>c", "a\nb\nc"},
      {"&quot;q&quot; &apos;a&#39;", "\"q\" 'a'"},
      {"1 > 0 <i>x</i>", "1 0 x"},
      {"<b>", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_description_html(c.in), c.out) << c.in;

  // The view is passed by reference and each call moves it past the line it returned. Blank lines
  // are skipped, also one holding only an ideographic space, so nullopt means the text is used up.
  std::string_view rest = "  a  b \n\n\u3000\n c";
  EXPECT_EQ(next_clean_line(rest), "a b");
  EXPECT_EQ(next_clean_line(rest), "c");
  EXPECT_EQ(next_clean_line(rest), std::nullopt);
}

TEST(CatalogTexts, DescribeItemText) {
  // Texts that differ only in case and closing punctuation share one entry. The longer one stays
  // and brings its own label, whichever comes first: here the second call replaces the first,
  // while below the shorter passive text is dropped together with its label.
  DescriptionList list;
  describe_item_text(list, "Grants +10% Weapon Damage", "");
  describe_item_text(list, "grants +10% weapon damage.", "active");
  EXPECT_EQ(list, (DescriptionList{{"grants +10% weapon damage.", "[Active] grants +10% weapon damage."}}));

  DescriptionList other;
  describe_item_text(other, "grants +10% weapon damage.", "");
  describe_item_text(other, "Grants +10% Weapon Damage", "passive");
  describe_item_text(other, "Heals", "");
  describe_item_text(other, "Heals!", "");
  EXPECT_EQ(other, (DescriptionList{{"grants +10% weapon damage.", "grants +10% weapon damage."}, {"heals!", "Heals!"}}));

  RawApiItem item;
  RawTooltipSection passive;
  passive.section_type = " Passive ";
  passive.section_attributes.push_back({"<b>Gain</b> shield on hit", {}, {}, {}});
  // A section attribute without text adds nothing to the description.
  passive.section_attributes.push_back({std::nullopt, {"X"}, {}, {}});
  item.tooltip_sections = {passive};
  // This equals the section's text once its tags are gone, so no second line appears; the
  // different text set below does get one.
  item.description = RawItemDescription{"Gain shield on hit", std::nullopt, std::nullopt, std::nullopt};
  EXPECT_EQ(build_item_description(item), "[Passive] Gain shield on hit");
  item.description->desc = "Also more text here";
  EXPECT_EQ(build_item_description(item), "[Passive] Gain shield on hit\nAlso more text here");
}

TEST(CatalogTexts, RewriteAssetUrl) {
  const std::string_view a = "https://api-assets.test/", b = "https://bucket.test/";
  const struct {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"", ""},
      {" \t ", ""},
      {" https://api-assets.test/images/x.png ", "https://bucket.test/assets-api-res/images/x.png"},
      {"https://bucket.test/images/x.png", "https://bucket.test/assets-api-res/images/x.png"},
      {"https://bucket.test/assets-api-res/x.png", "https://bucket.test/assets-api-res/x.png"},
      {" https://elsewhere.test/x.png", "https://elsewhere.test/x.png"},
  };
  for (const auto& c : cases) EXPECT_EQ(rewrite_asset_url(c.in, a, b), c.out) << c.in;
}

// The `Ability` prefix goes only when a capital follows it, so `Abilityx` and `Ability` stay
// whole. In a run of capitals the break falls before the last one: `HPRegen` gives `HP Regen`.
TEST(CatalogTexts, HumanizePropertyName) {
  const struct {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"AbilityCastRange", "Cast Range"}, {"MaxHP", "Max HP"},        {"HPRegen", "HP Regen"},
      {"Tier2Bonus", "Tier2 Bonus"},      {"channel_time", "channel time"}, {"BonusHealthRegen", "Bonus Health Regen"},
      {"_x", " x"},                       {"a__b", "a b"},            {"Ability", "Ability"},
      {"Ability_range", "Ability range"}, {" AbilityX ", "X"},        {"Abilityx", "Abilityx"},
  };
  for (const auto& c : cases) EXPECT_EQ(humanize_property_name(c.in), c.out) << c.in;
}

// The first run of digits and dots must parse as a whole, so `3 / 6` gives 3 but `1.2.3` gives
// nothing. A minus after another character is no sign: `x-5` gives 5.
TEST(CatalogTexts, ParseStatNumber) {
  const struct {
    JsonValue in;
    std::optional<float> out;
  } cases[] = {
      {JsonValue::from_string("12%"), 12.0f},   {JsonValue::from_string("+5"), 5.0f},
      {JsonValue::from_string("-0.5s"), -0.5f}, {JsonValue::from_string("x-5"), 5.0f},
      {JsonValue::from_string(".25"), 0.25f},   {JsonValue::from_string("3 / 6"), 3.0f},
      {JsonValue::from_string(" 620 hp"), 620.0f}, {JsonValue::from_string("1.2.3"), std::nullopt},
      {JsonValue::from_string("none"), std::nullopt}, {JsonValue::from_string(""), std::nullopt},
      {JsonValue::from_string("-"), std::nullopt}, {JsonValue::from_unsigned(7), 7.0f},
      {JsonValue::from_signed(-3), -3.0f},       {JsonValue::from_float(0.1), 0.1f},
      {JsonValue::from_bool(true), std::nullopt}, {JsonValue::null_value(), std::nullopt},
      {JsonValue::array({JsonValue::from_unsigned(1)}), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_stat_number(c.in), c.out) << c.in.string;
}

}  // namespace
}  // namespace vv
