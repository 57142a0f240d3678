/*
 * Tests the steps between a match's raw data and the records and views made from it: ordering
 * bought upgrades, building the match view, caching a detail, unpacking and decoding metadata, and
 * finding local rows of the same match. Protobuf input is written field by field with ProtoWriter,
 * so the field numbers here are part of what is tested. Edge cases mostly sit in tables whose
 * label is printed when a case fails. No test depends on another, and the cache test works in its
 * own temporary directory.
 */
#include <gtest/gtest.h>

#include "src/api/acquisition_helpers.h"
#include "src/api/meta_payload.h"
#include "src/api/roster_match.h"
#include "tests/api/match_test_support.h"
#include "tests/support/demo_testkit/proto_writer.h"

namespace vv::apitest {
namespace {

using demo::testkit::ProtoWriter;

// ---- end-of-match build ----

TEST(AcquisitionHelpers, PurchasedUpgradesFilterAndOrder) {
  const ItemCatalog catalog = {
      {1, upgrade(1, "weapon", 1)},  {2, upgrade(2, "weapon", 3)},   {3, upgrade(3, "vitality", 2)},
      {4, upgrade(4, "spirit", std::nullopt)}, {5, upgrade(5, "Weapon", 4)}, {6, upgrade(6, std::nullopt, 2, "ability")},
      {7, upgrade(7, "weapon", 3)}};
  // Weapon tier 3 (2 then 7 by time), weapon tier 1, vitality, spirit (tier 1), other ("Weapon").
  const std::vector<RawMatchItemPurchase> buys = {{3, 10, 0},  {7, 40, 0}, {1, 5, 0},  {2, 50, 60}, {2, 30, 0},
                                                  {99, 1, 0},  {6, 2, 0},  {5, 3, 0},  {4, 4, 0},   {1, 70, 0}};
  // 99 is not in the catalog and 6 is an "ability", so both are dropped; 1, bought twice, appears
  // once. 2 comes before 7 because its purchase at 30 counts against 7's at 40, not the one at 50.
  // Slot names are compared with their case, which sends 5 to the end despite its tier 4.
  EXPECT_EQ(collect_purchased_upgrades(buys, catalog), (std::vector<uint32_t>{2, 7, 1, 3, 4, 5}));
  // With an empty catalog no id can be recognised as an upgrade.
  EXPECT_TRUE(collect_purchased_upgrades(buys, {}).empty());

  // Fourteen valid upgrades test the limit of 12. It is applied after sorting, so the last two in
  // order, 103 and 100, fall off.
  ItemCatalog many;
  std::vector<RawMatchItemPurchase> fourteen;
  for (uint32_t i = 0; i < 14; ++i) {
    const uint32_t id = 100 + i;
    many[id] = upgrade(id, i < 7 ? "spirit" : "weapon", 1 + i % 3);
    // The time falls as the id rises, so within a tier the higher id was bought earlier and comes
    // first.
    fourteen.push_back({id, 100 - i, 0});
  }
  // Weapons 107..113 first: tier 3 (108, 111), tier 2 (107, 110, 113 by time: 113, 110, 107), tier 1.
  EXPECT_EQ(collect_purchased_upgrades(fourteen, many),
            (std::vector<uint32_t>{111, 108, 113, 110, 107, 112, 109, 105, 102, 104, 101, 106}));
}

// ---- match view ----

CachedMatchPlayer player(uint32_t account, uint8_t team, uint32_t slot, uint32_t hero = 12, uint32_t worth = 0) {
  // The name is made from the account id, so an expected name such as "P5" tells which account
  // landed in a row.
  CachedMatchPlayer p;
  p.account_id = account;
  p.name = "P" + std::to_string(account);
  p.team = team;
  p.player_slot = slot;
  p.hero_id = hero;
  p.net_worth = worth;
  return p;
}

TEST(AcquisitionHelpers, MatchViewSidesClockAndRows) {
  CachedMatchDetail d;
  d.match_id = 77;
  d.duration_s = 754;
  d.winning_team = 1;
  // Three players are on team 1 and two on team 0. Accounts 5 and 7 share slot 3 to test ties, and
  // account 0 stands for a player without a known account.
  d.players = {player(5, 1, 3, 1, 31400), player(6, 0, 1), player(7, 1, 3, 2, 999), player(8, 1, 0, 3, 1000), player(0, 0, 2)};
  const HeroNameMap heroes = {{1, "Alpha"}};

  // Viewer 7 is on team 1, so that team fills the friendly side and its win is the viewer's.
  LogWatcherState v = match_view_from_detail(d, 7, heroes, {});
  ASSERT_EQ(v.friendly.size(), 3u);
  EXPECT_EQ(v.friendly[0].name, "P8");  // slot 0
  EXPECT_EQ(v.friendly[1].name, "P5");  // equal slots keep detail order
  EXPECT_EQ(v.friendly[2].name, "P7");
  EXPECT_TRUE(v.friendly[2].is_me);
  EXPECT_EQ(v.friendly[1].hero_name, "Alpha");
  // Hero 2 is not in the name map, so its number is shown instead.
  EXPECT_EQ(v.friendly[2].hero_name, "Hero 2");
  // From 1000 up the text is in thousands with one decimal, below that the plain number; 999 and
  // 1000 test both sides of the border.
  EXPECT_EQ(v.friendly[1].souls_text, "31.4k");
  EXPECT_EQ(v.friendly[2].souls_text, "999");
  EXPECT_EQ(v.friendly[0].souls_text, "1.0k");
  // A 64-bit Steam id of an individual account is the account id added to this fixed base.
  EXPECT_EQ(v.friendly[1].steam_id_64, 76561197960265728ull + 5);
  EXPECT_EQ(v.enemy[0].name, "P6");
  EXPECT_FALSE(v.enemy[1].account_id.has_value());  // account 0
  // 754 seconds are 12 x 60 + 34.
  EXPECT_EQ(v.clock, "12:34");
  EXPECT_EQ(v.won, true);
  EXPECT_EQ(v.bridge_source, "API");
  EXPECT_TRUE(v.preview && v.opened_match_flag && v.match_result_known);
  EXPECT_EQ(v.phase, LivePhase::InMatch);
  EXPECT_EQ(v.current_match_id, 77u);

  // A viewer who did not play sees side 0 first and no row of their own.
  v = match_view_from_detail(d, 42, heroes, {});
  ASSERT_EQ(v.friendly.size(), 2u);
  EXPECT_EQ(v.friendly[0].name, "P6");
  // Side 0 is taken as this viewer's own, and team 1 won.
  EXPECT_EQ(v.won, false);
  for (const auto& r : v.friendly) EXPECT_FALSE(r.is_me);
  // Viewer 0 takes the side of an account-0 player but marks nothing.
  d.players[4].team = 1;
  v = match_view_from_detail(d, 0, heroes, {});
  EXPECT_EQ(v.won, true);
  for (const auto& r : v.friendly) EXPECT_FALSE(r.is_me);

  // Minutes run on past the hour instead of rolling over, and only the seconds are padded to two
  // digits.
  for (auto [secs, text] : {std::pair<uint32_t, const char*>{59, "0:59"}, {3600, "60:00"}, {65, "1:05"}}) {
    d.duration_s = secs;
    EXPECT_EQ(match_view_from_detail(d, 7, heroes, {}).clock, text);
  }
}

TEST(AcquisitionHelpers, DetailCacheUsesTheDetailsOwnId) {
  testkit::TempDir temp("vv-detail-");
  const std::filesystem::path& dir = temp.path();
  CachedMatchDetail d;
  d.match_id = 8;
  d.players = {player(1, 0, 0)};
  // The file is named for match 7 but holds a detail with id 8. Loading by 7 returns it unaltered,
  // and storing it goes by the id inside, so it lands in the file of match 8.
  write_file(match_detail_cache_path(dir, 7), serialize_cached_match_detail(d));
  EXPECT_EQ(load_detail_v2_cache(dir, 7), d);
  // No file was written for match 9, so the load gives nothing.
  EXPECT_FALSE(load_detail_v2_cache(dir, 9));
  ASSERT_TRUE(store_detail_v2_cache(dir, d));
  EXPECT_EQ(read_file(match_detail_cache_path(dir, 8)), serialize_cached_match_detail(d));
}

// ---- payload decompression ----

TEST(AcquisitionHelpers, DecompressMetaPayload) {
  const std::vector<uint8_t> plain = as_bytes("match metadata payload");
  const std::string zstd = zstd_bytes(plain), bz2 = bzip2_bytes(plain);
  EXPECT_EQ(decompress_meta_payload(as_bytes(zstd)), plain);
  EXPECT_EQ(decompress_meta_payload(as_bytes(bz2)), plain);
  EXPECT_EQ(decompress_meta_payload(as_bytes(bz2 + "trailing")), plain);  // the first stream only

  struct Case {
    const char* what;
    std::string bytes;
    const char* prefix;
  };
  // The damage is in the middle and at the end, so the leading magic survives and the payload is
  // still taken for zstd.
  std::string corrupt_zstd = zstd;
  corrupt_zstd[corrupt_zstd.size() / 2] ^= 0x5A;
  corrupt_zstd.resize(corrupt_zstd.size() - 2);
  // Input that does not open with the zstd magic is reported as a bzip2 failure, even when it is
  // empty or a zstd stream behind one stray byte.
  const Case failures[] = {
      {"zstd magic, corrupt: no bzip2 retry", corrupt_zstd, "Failed decompressing zstd .meta payload: "},
      {"bzip2 magic, cut short", bz2.substr(0, bz2.size() / 2), "Failed decompressing .meta.bz2: "},
      {"two bytes", "ab", "Failed decompressing .meta.bz2: "},
      {"junk byte before zstd", "\x01" + zstd, "Failed decompressing .meta.bz2: "},
      {"empty", "", "Failed decompressing .meta.bz2: "},
  };
  for (const Case& c : failures) {
    auto r = decompress_meta_payload(as_bytes(c.bytes));
    ASSERT_FALSE(r) << c.what;
    EXPECT_TRUE(r.error().starts_with(c.prefix)) << c.what << ": " << r.error();
  }

  // The limit is inclusive: 5000 bytes of output pass with a limit of 5000 and fail with 4999, for
  // both formats.
  const std::vector<uint8_t> big(5000, 'x');
  for (const std::string& packed : {zstd_bytes(big), bzip2_bytes(big)}) {
    EXPECT_TRUE(decompress_meta_payload(as_bytes(packed), 5000));
    auto r = decompress_meta_payload(as_bytes(packed), 4999);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().ends_with(": output larger than 4999 bytes")) << r.error();
  }
  // 256 x 1,048,576 bytes, that is 256 MiB.
  EXPECT_EQ(kMetaPayloadOutputCap, 268435456u);
}

// ---- metadata decoding ----

ProtoWriter stats_sample(uint32_t worth, uint32_t healing, uint32_t self, uint32_t teammate, uint32_t barrier) {
  // Fields 21 and 23 are the same in every sample; the decoded row must show them as player damage
  // 900 and objective damage 450.
  ProtoWriter s;
  s.field_varint(2, worth).field_varint(21, 900).field_varint(23, 450);
  s.field_varint(25, healing).field_varint(27, self).field_varint(45, teammate).field_varint(44, barrier);
  return s;
}

// Puts the match information into field 2 of the contents message, the shape that is decoded both
// bare and wrapped.
ProtoWriter contents_of(const ProtoWriter& info) {
  ProtoWriter c;
  c.field_message(2, info);
  return c;
}

TEST(AcquisitionHelpers, DecodeMatchMetadataRows) {
  ProtoWriter a;  // account 123, team 3 (second side), stats fallback for net worth
  a.field_varint(1, 123).field_varint(2, 4).field_varint(6, 3).field_varint(8, 5).field_varint(9, 2).field_varint(10, 7);
  a.field_varint(11, 0).field_varint(12, 15).field_varint(18, 20);
  // The player's own net worth is 0, so the 31000 of the second sample is used, not the 10 of the
  // first. With the healing total at 0, healing is the sum 100 + 50 + 25 = 175.
  a.field_message(5, stats_sample(10, 0, 0, 0, 0)).field_message(5, stats_sample(31000, 0, 100, 50, 25));
  a.field_message(4, ProtoWriter().field_varint(1, 30).field_varint(2, 1));
  ProtoWriter b;  // team 2 maps to side 0; healing 300 + 25; saturating sums elsewhere
  b.field_varint(1, 55).field_varint(6, 2).field_varint(11, 9000);
  // Here the healing total is 300, so only the barrier's 25 is added to it; adding the 100 and 50
  // as well would count healing twice.
  b.field_message(5, stats_sample(0, 300, 100, 50, 25));
  ProtoWriter c;  // saturation, no known name
  c.field_varint(1, 56).field_varint(6, 16);
  // The largest 32-bit value plus 1 has to stay at the maximum and not wrap round to 0.
  c.field_message(5, stats_sample(0, 0, 4294967295u, 1, 0));
  ProtoWriter d;  // no stats: the own net worth, healing 0
  d.field_varint(1, 57).field_varint(6, 1).field_varint(11, 0);
  ProtoWriter info;
  // The winning team is given as raw 3 and must come out as side 1, by the same mapping as the
  // players' teams.
  info.field_varint(1, 1800).field_varint(3, 3).field_varint(6, 0);
  info.field_message(4, a).field_message(4, b).field_message(4, c).field_message(4, d);
  ProtoWriter outer;
  // The inner contents travel as a bytes field, so they are decoded in a second step.
  outer.field_varint(1, 1).field_bytes(2, contents_of(info).span()).field_varint(3, 999).field_varint(9, 4);

  const ItemCatalog items = {{1, upgrade(1, "weapon", 1)}};
  // A name made of spaces only counts as not known, so account 56 ends up without one.
  const KnownPlayerNames names = {{55, "Bea"}, {56, "   "}};
  auto got = decode_match_metadata(500, outer.span(), items, names);
  ASSERT_TRUE(got) << got.error();
  // The id passed in, 500, takes the place of the missing one; the outer message's 999 is not
  // used.
  EXPECT_EQ(got->match_id, 500u);  // 0 in the match information
  EXPECT_EQ(got->duration_s, 1800u);
  EXPECT_EQ(got->winning_team, 1);
  ASSERT_EQ(got->players.size(), 4u);
  const CachedMatchPlayer& pa = got->players[0];
  EXPECT_FALSE(pa.name) << "not known yet: asked for";
  EXPECT_EQ(pa.team, 1);
  EXPECT_EQ(pa.net_worth, 31000u);
  EXPECT_EQ(pa.healing_done, 175u);
  EXPECT_EQ(pa.player_damage, 900u);
  EXPECT_EQ(pa.objective_damage, 450u);
  EXPECT_EQ((std::vector<uint32_t>{pa.player_slot, pa.kills, pa.deaths, pa.assists, pa.hero_id, pa.level}),
            (std::vector<uint32_t>{4, 5, 2, 7, 15, 20}));
  EXPECT_EQ(pa.end_items, (std::vector<uint32_t>{1}));
  EXPECT_EQ(got->players[1].name, "Bea");
  EXPECT_EQ(got->players[1].team, 0);
  EXPECT_EQ(got->players[1].healing_done, 325u);
  EXPECT_EQ(got->players[1].net_worth, 9000u);
  EXPECT_FALSE(got->players[2].name);
  // Raw team 16 lands on side 0 as 2 does, while 1 and 3 land on side 1.
  EXPECT_EQ(got->players[2].team, 0);
  EXPECT_EQ(got->players[2].healing_done, 4294967295u);
  EXPECT_EQ(got->players[3].team, 1);
  EXPECT_EQ(got->players[3].healing_done, 0u);
}

TEST(AcquisitionHelpers, DecodeMatchMetadataShapes) {
  ProtoWriter info;
  // One player with nothing but an account id is enough for a match to be accepted.
  info.field_varint(6, 321).field_message(4, ProtoWriter().field_varint(1, 9));
  const ProtoWriter bare = contents_of(info);
  ProtoWriter corrupt_inner;  // match_details that decode neither way
  // 0xFF announces another varint byte that never comes, so it cannot be read as a field tag.
  corrupt_inner.field_bytes(2, std::vector<uint8_t>{0xFF});
  ProtoWriter no_players;
  no_players.field_message(2, ProtoWriter().field_varint(1, 60));
  ProtoWriter wrong_wire;  // version as bytes: not a CMsgMatchMetaData, and not contents either
  wrong_wire.field_bytes(1, std::vector<uint8_t>{1});

  struct Case {
    const char* what;
    std::vector<uint8_t> payload;
    // No value means that decoding has to fail.
    std::optional<uint64_t> match_id;
  };
  const Case cases[] = {
      {"bare contents (its field 2 fails as the inner contents)", bare.bytes(), 321},
      {"wrapped", ProtoWriter().field_bytes(2, bare.span()).bytes(), 321},
      {"corrupt inner bytes", corrupt_inner.bytes(), std::nullopt},
      {"no players", no_players.bytes(), std::nullopt},
      {"wrapped, no players", ProtoWriter().field_bytes(2, no_players.span()).bytes(), std::nullopt},
      {"wrong wire type", wrong_wire.bytes(), std::nullopt},
      {"empty", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = decode_match_metadata(9, c.payload, {}, {});
    if (c.match_id) {
      ASSERT_TRUE(got) << c.what << ": " << got.error();
      EXPECT_EQ(got->match_id, *c.match_id) << c.what;
    } else {
      ASSERT_FALSE(got) << c.what;
      // Undecodable bytes and a match without players give the same text, which names the
      // requested match 9.
      EXPECT_EQ(got.error(), "Unable to decode Valve match metadata protobuf for #9") << c.what;
    }
  }
}

// ---- local rows of the same match ----

struct RosterPlayer {
  std::optional<uint32_t> account_id;
  std::string name;
};
// next_roster_match accepts this local type because it is a template over the row type, so a test
// row needs only the members it uses.
struct RosterRow {
  uint64_t match_id = 0;
  uint32_t hero_id = 0;
  std::vector<RosterPlayer> friendly;
  std::vector<RosterPlayer> enemy;
};

TEST(RosterMatch, SharedPlayersTable) {
  CachedMatchDetail d;
  d.match_id = 50;
  const std::pair<uint32_t, const char*> players[] = {{5, "Me"}, {11, "ann"}, {12, "Bo"}, {13, "Cy"},
                                                      {14, "Di"}, {15, "Unknown"}, {16, "..."}, {17, " "}};
  // Only account 5 has hero 7. The keys are built for that player, so the hero looked for is 7.
  for (const auto& [account, name] : players)
    d.players.push_back(CachedMatchPlayer{.account_id = account, .name = name, .hero_id = account == 5 ? 7u : 1u});
  const RosterMatchKeys keys = roster_match_keys(d, d.players[0]);
  // "Unknown", "..." and the blank name identify nobody and are left out, while all eight account
  // ids stay.
  EXPECT_EQ(keys.names, (std::unordered_set<std::string>{"me", "ann", "bo", "cy", "di"}));
  EXPECT_EQ(keys.account_ids.size(), 8u);
  EXPECT_EQ(keys.hero_id, 7u);

  // Names such as "x11" match none of the keys, so these rows can match by account id alone.
  auto accounts = [](std::vector<uint32_t> ids) {
    std::vector<RosterPlayer> out;
    for (uint32_t id : ids) out.push_back({id, "x" + std::to_string(id)});
    return out;
  };
  // Without account ids these rows can match by name alone.
  auto names = [](std::vector<std::string> ns) {
    std::vector<RosterPlayer> out;
    for (auto& n : ns) out.push_back({std::nullopt, n});
    return out;
  };
  // Five shared players are needed, counted over both sides, either by account or by name. The two
  // counts are not added: four of each stay below five.
  struct Case {
    const char* what;
    RosterRow row;
    bool yielded;
  } cases[] = {
      {"five accounts over both sides", {1, 7, accounts({5, 11, 12}), accounts({13, 14})}, true},
      {"four accounts and four names", {1, 7, {{5, "me"}, {11, "ANN"}, {12, "bo"}, {13, "cy"}}, accounts({99})}, false},
      {"five names, no accounts", {1, 7, names({"me", "ann", "bo"}), names({"cy", "di"})}, true},
      {"names trimmed and lower-cased", {1, 7, names({" ANN ", "ME", "\tbo", "Cy  ", "dI"}), {}}, true},
      {"Unknown, ... and blank names never count",
       {1, 7, names({"ann", "bo", "cy", "di", "unknown", "...", "", " "}), {}}, false},
      {"account 0 is no account", {1, 7, {{0, "a"}, {0, "b"}, {0, "c"}, {0, "d"}, {0, "e"}}, {}}, false},
      {"hero 0 is not filtered", {1, 0, accounts({5, 11, 12, 13, 14}), {}}, true},
      {"another hero", {1, 8, accounts({5, 11, 12, 13, 14}), {}}, false},
      {"the loaded match itself", {50, 7, accounts({5, 11, 12, 13, 14}), {}}, false},
  };
  for (const Case& c : cases) {
    const std::vector<RosterRow> rows = {c.row};
    size_t pos = 0;
    const auto got = next_roster_match(std::span<const RosterRow>(rows), pos, keys);
    EXPECT_EQ(got.has_value(), c.yielded) << c.what;
    // The position moves past a row whether or not it was yielded, so a rejected row is not looked
    // at again.
    EXPECT_EQ(pos, 1u) << c.what;
  }

  // Each call goes on after the last yielded row.
  const std::vector<RosterRow> rows = {{2, 7, accounts({5, 11, 12, 13, 14}), {}},
                                       {3, 8, accounts({5, 11, 12, 13, 14}), {}},
                                       {50, 7, accounts({5, 11, 12, 13, 14}), {}},
                                       {4, 0, names({"me", "ann", "bo", "cy", "di"}), {}}};
  size_t pos = 0;
  std::vector<uint64_t> yielded;
  while (auto id = next_roster_match(std::span<const RosterRow>(rows), pos, keys)) yielded.push_back(*id);
  // Match 3 has another hero and 50 is the loaded match, so both are passed over within a call.
  // Match 4 has hero 0 and qualifies by its five names.
  EXPECT_EQ(yielded, (std::vector<uint64_t>{2, 4}));
  // The call that found nothing more still moved the position to the end.
  EXPECT_EQ(pos, rows.size());
}

}  // namespace
}  // namespace vv::apitest
