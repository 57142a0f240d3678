// qa_fixture --out DIR [--matches N] [--replay-seconds N] [--no-game] [--mods-mb N]
//
// Writes what a player with a long history has, for runs of the program under Xvfb:
//   DIR/data/veltrane-live/  settings.json, the cached profile and history answer with N matches (300), the
//                            row extras of its newest rows, their rosters named in many scripts
//                            (Japanese with emoji, Korean, Thai, Devanagari, Arabic, ZWJ and flag
//                            emoji, control characters, 64-character names);
//   DIR/Deadlock/            a game folder (gameinfo.gi) whose replays folder holds 21 files:
//                            14 short synthetic matches (some of them history rows, some not), one
//                            of --replay-seconds (1800) named DIR/Deadlock/.../<first row>.dem,
//                            the 12 s micro match (4242.dem: a lane and a base guardian, a base's
//                            sentry of a class no unit kind names, a kill), and five broken ones
//                            (empty, cut short, wrong magic, a header only, text).
// With --no-game the settings name no game folder and none is written. With --mods-mb the game's
// addons folder holds a player's 30 hand-installed mods of about N MB in all, written out as real
// VPKs are (bench/real_vpk.h), and the bridge folder a bridge.
// Prints the account's SteamID64, the long replay's path and the first history match id.
#include <cstdio>
#include <cstdlib>
#include <span>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "src/config_manager/settings.h"
#include "src/core/atomic_file.h"
#include "src/records/match_detail_cache.h"
#include "src/records/asset_records.h"
#include "src/records/json/json_writer.h"
#include "src/records/match_history_entry.h"
#include "src/records/profile_records.h"
#include "bench/real_vpk.h"
#include "tests/support/synth_demo/micro_match.h"
#include "tests/support/synth_demo/synth_demo.h"
#include "tests/support/vpk_fixture/vpk_fixture.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kAccount = 123456789;
constexpr uint64_t kSteamId64 = 76561197960265728ull + kAccount;
constexpr uint64_t kFirstMatch = 58740000;
constexpr uint64_t kNow = 1765000000;  // a December 2025 evening

const std::vector<std::string>& player_names() {
  static const std::vector<std::string> names = {
      "さくら🌸Sakura",
      "김민준",
      "สมชาย ใจดี",
      "अर्जुन शर्मा",
      "محمد العربي",
      "👨‍👩‍👧‍👦 Family",
      "🇯🇵🇰🇷🇹🇭🇮🇳 flags",
      "line\nfeed",
      "bell\a and esc\x1b[31m",
      "tab\there",
      std::string(64, 'W'),
      "東京都渋谷区神宮前一丁目二十三番地四十五号のとても長い名前です",
      "ผู้เล่นที่มีชื่อยาวมากจริงๆ ครับ ยาวมาก",
      "Żółć Ärger",
      "plain_name",
      "🔥🎮 Gamer 🎯",
  };
  return names;
}

void write(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  if (auto r = vv::write_file_atomic(path, text); !r) {
    std::fprintf(stderr, "qa_fixture: %s: %s\n", path.c_str(), r.error().text().c_str());
    std::exit(1);
  }
}

void write_bytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  write(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

vv::MatchHistoryEntry row(size_t i) {
  vv::MatchHistoryEntry e;
  e.account_id = kAccount;
  e.match_id = kFirstMatch - i * 7;
  e.hero_id = static_cast<uint32_t>(1 + i % 20);
  e.hero_level = 10 + i % 20;
  e.start_time = kNow - 3600 - i * 5400;
  e.game_mode = 1;
  e.player_team = static_cast<uint8_t>(i % 2);
  e.match_result = static_cast<uint8_t>((i / 3) % 2);
  e.player_kills = static_cast<uint32_t>(i % 17);
  e.player_deaths = static_cast<uint32_t>(i % 9);
  e.player_assists = static_cast<uint32_t>(i % 23);
  e.net_worth = static_cast<uint32_t>(18000 + (i * 733) % 30000);
  e.last_hits = static_cast<uint32_t>(80 + i % 200);
  e.match_duration_s = static_cast<uint32_t>(1500 + (i * 37) % 900);
  e.player_match_outcome = static_cast<uint8_t>(e.won() ? 0 : 1);
  return e;
}

vv::MatchRowExtra extra(size_t i) {
  vv::MatchRowExtra x;
  x.end_items = {};
  const auto& names = player_names();
  for (uint32_t s = 0; s < 12; ++s) {
    vv::MatchRosterPlayer p;
    p.account_id = s == 0 ? kAccount : static_cast<uint32_t>(1000 + i * 12 + s);
    p.hero_id = 1 + (s + i) % 20;
    p.team = static_cast<uint8_t>(s < 6 ? 0 : 1);
    p.player_slot = s + 1;
    p.persona_name = s == 0 ? names[0] : names[(i + s) % names.size()];
    (s < 6 ? x.friendly : x.enemy).push_back(std::move(p));
  }
  return x;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path out;
  size_t matches = 300;
  int replay_seconds = 1800;
  bool game = true;
  uint64_t mods_mb = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--out" && i + 1 < argc) out = argv[++i];
    else if (a == "--matches" && i + 1 < argc) matches = std::strtoul(argv[++i], nullptr, 10);
    else if (a == "--replay-seconds" && i + 1 < argc) replay_seconds = std::atoi(argv[++i]);
    else if (a == "--no-game") game = false;
    else if (a == "--mods-mb" && i + 1 < argc) mods_mb = std::strtoull(argv[++i], nullptr, 10);
    else {
      std::fputs("usage: qa_fixture --out DIR [--matches N] [--replay-seconds N] [--no-game] [--mods-mb N]\n", stderr);
      return 2;
    }
  }
  if (out.empty() || replay_seconds <= 0) {
    std::fputs("usage: qa_fixture --out DIR [--matches N] [--replay-seconds N] [--no-game] [--mods-mb N]\n", stderr);
    return 2;
  }
  out = fs::absolute(out);
  const fs::path data = out / "data" / "veltrane-live";
  const fs::path deadlock = out / "Deadlock";

  vv::AppSettings settings;
  settings.selected_steam_id_64 = kSteamId64;
  settings.onboarding_dismissed = true;
  if (game) settings.deadlock_dir = deadlock.string();
  write(data / "settings.json", vv::write_settings_text(settings));
  if (game && mods_mb) {
    vv::bench::write_real_addons(deadlock / "game" / "citadel" / "addons", vv::bench::player_mods(mods_mb));
    write(data / "bridge" / "vt_live_bridge.vpk", vv::test::sample_bridge_vpk());
  }

  vv::LocalProfileSummary profile;
  profile.account_id = kAccount;
  profile.persona_name = player_names()[0];
  profile.rank_name = "Ritualist";
  profile.rank_tier = 7;
  profile.rank_subrank = 3;
  for (size_t i = 0; i < matches; ++i) profile.all_matches.push_back(row(i));
  profile.recent_matches = profile.all_matches;
  profile.total_games = static_cast<uint32_t>(matches);
  write(data / "cache" / "players" / fmt::format("profile_v1_{}.json", kAccount),
        vv::serialize_local_profile_summary(profile));
  // The history answer as the API client caches it: fresh for ten minutes, so a run started
  // within them needs no service (touch the file to start another).
  write(data / "cache" / "players" / fmt::format("history_v2_{}.json", kAccount),
        vv::serialize_match_history_entry(std::span<const vv::MatchHistoryEntry>(profile.all_matches)));
  for (size_t i = 0; i < std::min<size_t>(matches, 24); ++i)
    write(vv::match_row_extra_cache_path(data, row(i).match_id, kAccount), vv::serialize_match_row_extra(extra(i)));

  // What the loopback fake API (fake_api.py DIR/api) answers, in the real service's shapes.
  {
    std::string history = "[";
    for (size_t i = 0; i < matches; ++i) {
      const vv::MatchHistoryEntry e = row(i);
      history += fmt::format(
          "{}{{\"account_id\":{},\"match_id\":{},\"hero_id\":{},\"hero_level\":{},\"start_time\":{},"
          "\"game_mode\":1,\"match_mode\":1,\"player_team\":{},\"player_kills\":{},\"player_deaths\":{},"
          "\"player_assists\":{},\"denies\":3,\"net_worth\":{},\"last_hits\":{},\"match_duration_s\":{},"
          "\"match_result\":{}}}",
          i ? "," : "", e.account_id, e.match_id, e.hero_id, e.hero_level, e.start_time, e.player_team,
          e.player_kills, e.player_deaths, e.player_assists, e.net_worth, e.last_hits, e.match_duration_s,
          e.match_result);
    }
    write(out / "api" / "match_history.json", history + "]");
    std::string names = "{";
    names += fmt::format("\"{}\":{}", kAccount, vv::json::quote_json_string(player_names()[0]));
    for (size_t i = 0; i < 24; ++i)
      for (const auto& p : extra(i).enemy) names += fmt::format(",\"{}\":{}", p.account_id, vv::json::quote_json_string(p.persona_name));
    for (size_t i = 0; i < 24; ++i)
      for (const auto& p : extra(i).friendly)
        if (p.account_id != kAccount) names += fmt::format(",\"{}\":{}", p.account_id, vv::json::quote_json_string(p.persona_name));
    write(out / "api" / "names.json", names + "}");
  }

  // The asset lists as the API client caches them (fresh for a while after the fixture is made),
  // so that hero and item names show without an asset service.
  {
    static const char* const heroes[] = {"Abrams", "Bebop",  "Dynamo",   "Grey Talon", "Haze",    "Infernus", "Ivy",
                                         "Kelvin", "Lady Geist", "Lash", "McGinnis",   "Mo & Krill", "Paradox", "Pocket",
                                         "Seven",  "Shiv",   "Vindicta", "Viscous",    "Warden",  "Wraith"};
    std::vector<vv::HeroAsset> list;
    for (uint32_t id = 1; id <= 20; ++id) {
      vv::HeroAsset h;
      h.id = id;
      h.name = heroes[id - 1];
      h.class_name = fmt::format("hero_{}", id);
      h.player_selectable = true;
      list.push_back(std::move(h));
    }
    write(data / "cache" / "heroes_v2.json", vv::serialize_hero_assets(list));
    std::vector<vv::ItemAsset> items;
    for (uint32_t id = 1; id <= 12; ++id) {
      vv::ItemAsset it;
      it.id = 1000 + id;
      it.name = fmt::format("Upgrade {}", id);
      it.type = "upgrade";
      it.item_slot_type = id % 3 == 0 ? "weapon" : id % 3 == 1 ? "spirit" : "vitality";
      it.item_tier = 1 + id % 4;
      it.cost = 500 * (1 + id % 4);
      items.push_back(std::move(it));
    }
    write(data / "cache" / "items_v1.json", vv::serialize_item_assets(items));
    write(data / "cache" / "ranks_v1.json", vv::serialize_rank_assets({}));
  }

  fs::path long_replay;
  if (game) {
    write(deadlock / "game" / "citadel" / "gameinfo.gi", "\"GameInfo\"\n{\n\tgame \"citadel\"\n}\n");
    const fs::path replays = deadlock / "game" / "citadel" / "replays";
    const vv::synth::Scenario shortest = vv::synth::build_stress_scenario(7, 60);
    for (size_t i = 0; i < 14; ++i) {
      // The even ones are history rows; the odd ones match no row.
      const uint64_t id = i % 2 == 0 ? row(1 + i).match_id : 90000000 + i;
      write_bytes(replays / fmt::format("{}.dem", id), shortest.bytes);
    }
    long_replay = replays / fmt::format("{}.dem", row(0).match_id);
    write_bytes(long_replay, vv::synth::build_stress_scenario(11, replay_seconds).bytes);
    std::vector<uint8_t> cut(shortest.bytes.begin(), shortest.bytes.begin() + shortest.bytes.size() / 2);
    write_bytes(replays / "91000001.dem", cut);
    write(replays / "91000002.dem", "");
    std::vector<uint8_t> wrong = shortest.bytes;
    const uint8_t magic[] = {207, 141, 2, 0, 55, 18, 0, 0};
    std::copy(std::begin(magic), std::end(magic), wrong.begin());
    write_bytes(replays / "91000003.dem", wrong);
    write_bytes(replays / "91000004.dem", std::vector<uint8_t>(shortest.bytes.begin(), shortest.bytes.begin() + 16));
    write(replays / "notes_from_friend.dem", "this is not a demo file\n");
    if (auto micro = vv::synth::build_micro_match(1)) write_bytes(replays / "4242.dem", micro->bytes);
  }
  std::printf("steam_id_64=%llu\nlong_replay=%s\nfirst_match=%llu\n", static_cast<unsigned long long>(kSteamId64),
              long_replay.c_str(), static_cast<unsigned long long>(row(0).match_id));
  return 0;
}
