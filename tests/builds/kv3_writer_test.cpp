/*
 * Pins the exact text the hero-build writer produces and shows that the reader gets the same store
 * back. Small stores are compared byte for byte, with nested builds appearing as hex blobs inside
 * the KV3 text. Larger ones go through format_hero_builds_file and then parse_hero_builds_text,
 * and the result must equal the store that went in. The exact comparisons catch layout changes
 * that a round trip would miss, because writer and reader could drift together.
 */
#include "src/builds/kv3/kv3_builds_writer.h"

#include <gtest/gtest.h>

#include "src/builds/kv3/kv3_builds_reader.h"
#include "tests/builds/builds_test_util.h"

namespace vv {
namespace {

using builds_test::kEmptyBuild;

const std::string kEmptyStore = std::string(kKv3TextHeader) +
                                "\n{\n\tLastUsedBuilds = \n\t{\n\t}\n\tFavorites = \n\t[\n\t]\n\tUnpublished = \n\t[\n\t]\n"
                                "\tSavedLastUsed = \n\t[\n\t]\n}\n";

HeroBuildEntry named(std::string name) {
  HeroBuildEntry e;
  e.build.name = std::move(name);
  return e;
}

TEST(Kv3Writer, EmptyStoreAndOneBuild) {
  // Fixes the header length first, so the 229 below splits into 133 header bytes and 96 bytes of
  // empty sections.
  ASSERT_EQ(kKv3TextHeader.size(), 133u);
  EXPECT_EQ(format_hero_builds_file({}), kEmptyStore);
  EXPECT_EQ(kEmptyStore.size(), 229u);
  auto back = parse_hero_builds_text(kEmptyStore);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, HeroBuildsFile{});

  HeroBuildsFile one;
  one.last_used_builds = {{"hero_a", 12}};
  // A default entry is still written, as a 20-byte blob: 0A, the length 12 (18 in decimal), then
  // 18 payload bytes.
  one.favorites = {HeroBuildEntry{}};
  const std::string text = format_hero_builds_file(one);
  EXPECT_EQ(text, std::string(kKv3TextHeader) + "\n{\n\tLastUsedBuilds = \n\t{\n\t\thero_a = 12\n\t}\n\tFavorites = \n\t[\n"
                      "\t\t#[ \n\t\t\t0A 12 " + std::string(kEmptyBuild) + "\n\t\t]\n\t]\n"
                      "\tUnpublished = \n\t[\n\t]\n\tSavedLastUsed = \n\t[\n\t]\n}\n");
}

TEST(Kv3Writer, BlobLinesAndCommas) {
  std::string out;
  // 20 bytes of an empty build plus the name: 32 and 33 bytes.
  write_cached_hero_builds(out, "Favorites", {named(std::string(12, 'a')), named(std::string(13, 'b')), named("")});
  // A line holds at most 32 bytes. Here the payload length is 1E, 18 + 12 = 30, and with its two
  // leading bytes the blob fills one line exactly, so no blank second line may follow.
  const std::string a32 = "0A 1E 08 00 10 00 18 00 20 00 2A 0C 61 61 61 61 61 61 61 61 61 61 61 61 32 00 38 00 40 00 52 00";
  // Only the first 32 of 33 bytes: the final 00 wraps onto its own line. Commas stand between
  // blobs, not after the last.
  const std::string b32 = "0A 1F 08 00 10 00 18 00 20 00 2A 0D 62 62 62 62 62 62 62 62 62 62 62 62 62 32 00 38 00 40 00 52";
  EXPECT_EQ(out, "\tFavorites = \n\t[\n"
                 "\t\t#[ \n\t\t\t" + a32 + "\n\t\t],\n"
                 "\t\t#[ \n\t\t\t" + b32 + "\n\t\t\t00\n\t\t],\n"
                 "\t\t#[ \n\t\t\t0A 12 " + std::string(kEmptyBuild) + "\n\t\t]\n"
                 "\t]\n");
}

TEST(Kv3Writer, UnsafeHeroKeysAreLeftOut) {
  HeroBuildsFile store;
  // Keys are written bare, so one holding a bracket, space or newline, starting with a digit, or
  // equal to a section name could change how the text parses. Just the last two entries survive,
  // in their order.
  store.last_used_builds = {{"Unpublished", 5}, {"a}b", 1},   {"", 2},        {"9lives", 3}, {"two words", 4},
                            {"a\nb", 6},        {"#[", 7},    {"Favorites", 8}, {"hero_ok_2", 9}, {"_x", 10}};
  store.unpublished = {named("mine")};
  const std::string text = format_hero_builds_file(store);
  EXPECT_NE(text.find("\t{\n\t\thero_ok_2 = 9\n\t\t_x = 10\n\t}\n"), std::string::npos) << text;
  auto back = parse_hero_builds_text(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->last_used_builds, (std::vector<LastUsedBuild>{{"hero_ok_2", 9}, {"_x", 10}}));
  EXPECT_EQ(back->unpublished, store.unpublished);
}

TEST(Kv3Writer, WrittenFileReadsBack) {
  HeroBuildsFile store;
  // The repeated hero_a must come back twice and in place, so neither side may merge entries by
  // key.
  store.last_used_builds = {{"hero_a", 1}, {"hero_b", UINT64_MAX}, {"hero_a", 2}};
  HeroBuildEntry full;
  HeroBuild& b = full.build;
  b.hero_build_id = 7;
  b.hero_id = 13;
  b.author_account_id = 99;
  b.last_updated_timestamp = 1700000000;
  // The line break and brackets are KV3 syntax, but they reach the file only as hex.
  b.name = "Line\nbreak } ] #[";
  b.description = "d";
  b.opaque_field_7 = 3;
  b.version = 2;
  b.origin_build_id = 6;
  b.tags = {1, 2};
  b.opaque_field_13 = 1ull << 40;
  HeroBuildCategory cat;
  cat.name = "#Citadel_HeroBuilds_EarlyGame";
  cat.description = "x";
  cat.width = 0.5f;
  cat.optional = true;
  cat.items.resize(2);
  cat.items[0].item_id = 4;
  cat.items[0].annotation = "why";
  cat.items[0].opaque_field_3 = 0;
  cat.items[1].item_id = 5;
  cat.items[1].unknown_fields = {{9, 1, ProtoFixed64{42}}};
  b.details.categories = {cat, HeroBuildCategory{}};
  b.details.ability_order.present = true;
  HeroBuildAbilityStep step;
  step.ability_id = 8;
  step.step_kind = 2;
  step.point_delta = -5;
  b.details.ability_order.steps = {step};
  // Fields the model doesn't know must survive at each level: item, details, build and blob.
  // Between them they use protobuf wire types 1, 5, 2 and 0.
  full.build.details.unknown_fields = {{20, 5, ProtoFixed32{7}}};
  full.build.unknown_fields = {{30, 2, ProtoBytes{1, 2, 3}}};
  full.blob_extra_fields = {{2, 0, ProtoVarint{5}}};
  // A long blob spans several lines.
  HeroBuildEntry big = named(std::string(300, 'n'));
  store.favorites = {full, HeroBuildEntry{}};
  store.unpublished = {big, full};
  store.saved_last_used = {full};

  auto back = parse_hero_builds_text(format_hero_builds_file(store));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, store);
}

}  // namespace
}  // namespace vv
