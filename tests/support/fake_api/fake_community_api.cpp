#include "tests/support/fake_api/fake_community_api.h"

#include <nlohmann/json.hpp>
#include <webp/encode.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <ctime>
#include <fmt/format.h>

#include "tests/support/image_kit/image_kit.h"

namespace vv::testkit {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// Match ids below this one are too old for the salts route.
constexpr uint64_t kFirstSaltsMatch = 29507576;
// SteamID64 of account 0: the routes take either form.
constexpr uint64_t kSteamId64Base = 76561197960265728ULL;

json or_null(const auto& v) { return v ? json(*v) : json(nullptr); }

std::string error_body(int status, std::string_view message) {
  return json{{"status", status}, {"error", message}}.dump();
}

std::optional<uint64_t> parse_number(std::string_view s) {
  uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

uint32_t account_of(uint64_t id) { return static_cast<uint32_t>(id >= kSteamId64Base ? id - kSteamId64Base : id); }

std::optional<std::string> param(const std::multimap<std::string, std::string>& params, const std::string& key) {
  auto it = params.find(key);
  if (it == params.end()) return std::nullopt;
  return it->second;
}

// serde's comma-separated list: "1,2,3" (repeated keys are joined too).
std::optional<std::vector<uint64_t>> id_list(const std::multimap<std::string, std::string>& params,
                                             const std::string& key, std::string& error) {
  auto [first, last] = params.equal_range(key);
  if (first == last) return std::nullopt;
  std::vector<uint64_t> out;
  for (auto it = first; it != last; ++it) {
    std::string_view rest = it->second;
    while (!rest.empty()) {
      const auto comma = rest.find(',');
      const auto part = rest.substr(0, comma);
      auto n = parse_number(part);
      if (!n) {
        error = fmt::format("Failed to deserialize query string: {}: invalid digit found in string", key);
        return std::nullopt;
      }
      out.push_back(*n);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return out;
}

// serde's bool: only "true" and "false".
std::optional<bool> flag(const std::multimap<std::string, std::string>& params, const std::string& key,
                         std::string& error) {
  auto v = param(params, key);
  if (!v) return false;
  if (*v == "true") return true;
  if (*v == "false") return false;
  error = fmt::format("Failed to deserialize query string: {}: provided string was not `true` or `false`", key);
  return std::nullopt;
}

const char* team_name(int team) { return team == 1 ? "Team1" : team == 16 ? "Spectator" : "Team0"; }
const char* match_mode_name(int mode) {
  static constexpr std::array<const char*, 8> kNames{"Invalid",    "Unranked", "PrivateLobby", "CoopBot",
                                                     "Ranked",     "ServerTest", "Tutorial",  "HeroLabs"};
  return mode >= 0 && mode < 8 ? kNames[static_cast<size_t>(mode)] : "Invalid";
}
const char* game_mode_name(int mode) {
  switch (mode) {
    case 1: return "Normal";
    case 2: return "OneVsOneTest";
    case 3: return "Sandbox";
    case 4: return "StreetBrawl";
    case 5: return "ExploreNYC";
    default: return "Invalid";
  }
}

// ClickHouse DateTime in JSONEachRow: "2025-03-17 06:19:56" (UTC).
std::string clickhouse_time(uint32_t t) {
  const std::time_t tt = t;
  std::tm tm{};
  gmtime_r(&tt, &tm);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                     tm.tm_min, tm.tm_sec);
}

// The assets service's item and build-tag ids: MurmurHash2 of the class name, seed 0x31415926.
uint32_t murmur2(std::string_view s) {
  constexpr uint32_t m = 0x5bd1e995;
  uint32_t h = 0x31415926 ^ static_cast<uint32_t>(s.size());
  size_t i = 0;
  for (; i + 4 <= s.size(); i += 4) {
    uint32_t k = 0;
    std::memcpy(&k, s.data() + i, 4);
    k *= m;
    k ^= k >> 24;
    k *= m;
    h *= m;
    h ^= k;
  }
  switch (s.size() - i) {
    case 3: h ^= static_cast<uint32_t>(static_cast<uint8_t>(s[i + 2])) << 16; [[fallthrough]];
    case 2: h ^= static_cast<uint32_t>(static_cast<uint8_t>(s[i + 1])) << 8; [[fallthrough]];
    case 1: h ^= static_cast<uint8_t>(s[i]); h *= m;
  }
  h ^= h >> 13;
  h *= m;
  h ^= h >> 15;
  return h;
}

struct HeroRow {
  uint32_t id;
  const char* name;
  const char* class_name;
};
constexpr std::array<HeroRow, 12> kHeroes{{{1, "Infernus", "hero_inferno"},
                                           {2, "Seven", "hero_gigawatt"},
                                           {3, "Vindicta", "hero_hornet"},
                                           {4, "Lady Geist", "hero_ghost"},
                                           {6, "Abrams", "hero_atlas"},
                                           {7, "Wraith", "hero_wraith"},
                                           {8, "McGinnis", "hero_forge"},
                                           {10, "Paradox", "hero_chrono"},
                                           {11, "Dynamo", "hero_dynamo"},
                                           {13, "Haze", "hero_haze"},
                                           {15, "Bebop", "hero_bebop"},
                                           {20, "Ivy", "hero_tengu"}}};

struct UpgradeRow {
  const char* class_name;
  const char* name;
  const char* slot;
  uint32_t tier;
};
constexpr std::array<UpgradeRow, 15> kUpgrades{{{"upgrade_clip_size", "Extended Magazine", "weapon", 1},
                                                {"upgrade_close_range", "Close Quarters", "weapon", 1},
                                                {"upgrade_headshot_booster", "Headshot Booster", "weapon", 1},
                                                {"upgrade_rapid_rounds", "Rapid Rounds", "weapon", 2},
                                                {"upgrade_long_range", "Long Range", "weapon", 2},
                                                {"upgrade_burst_fire", "Burst Fire", "weapon", 3},
                                                {"upgrade_extra_health", "Extra Health", "vitality", 1},
                                                {"upgrade_extra_stamina", "Extra Stamina", "vitality", 1},
                                                {"upgrade_healing_rite", "Healing Rite", "vitality", 2},
                                                {"upgrade_fortitude", "Fortitude", "vitality", 3},
                                                {"upgrade_extra_charge", "Extra Charge", "spirit", 1},
                                                {"upgrade_mystic_burst", "Mystic Burst", "spirit", 1},
                                                {"upgrade_improved_cooldown", "Improved Cooldown", "spirit", 2},
                                                {"upgrade_mystic_reach", "Mystic Reach", "spirit", 2},
                                                {"upgrade_boundless_spirit", "Boundless Spirit", "spirit", 4}}};
constexpr std::array<uint32_t, 5> kTierCost{0, 800, 1600, 3200, 6400};

constexpr std::array<const char*, 12> kRankNames{"Obscurus", "Initiate", "Seeker",  "Alchemist",
                                                 "Arcanist", "Ritualist", "Emissary", "Archon",
                                                 "Oracle",   "Phantom",  "Ascendant", "Eternus"};
constexpr std::array<const char*, 12> kRankColors{"#333333", "#6A3E1E", "#882355", "#5C6DAB",
                                                  "#719C47", "#DDA326", "#EE4F57", "#B47FEB",
                                                  "#955138", "#7C7C7C", "#C39751", "#5CE9A9"};

std::string images_base(const std::string& bucket) { return bucket + "/assets-api-res/images"; }

// A picture for any address under the bucket: a square in a colour taken from the address, a
// lighter diamond inside.
std::vector<uint8_t> picture_pixels(const std::string& path, int size) {
  const uint32_t h = murmur2(path);
  const uint8_t r = static_cast<uint8_t>(60 + (h & 0x7f)), g = static_cast<uint8_t>(60 + ((h >> 8) & 0x7f)),
                b = static_cast<uint8_t>(60 + ((h >> 16) & 0x7f));
  std::vector<uint8_t> rgba(static_cast<size_t>(size * size * 4));
  const int c = size / 2;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const bool inner = std::abs(x - c) + std::abs(y - c) < size / 3;
      uint8_t* p = &rgba[static_cast<size_t>((y * size + x) * 4)];
      p[0] = inner ? static_cast<uint8_t>(std::min(255, r + 90)) : r;
      p[1] = inner ? static_cast<uint8_t>(std::min(255, g + 90)) : g;
      p[2] = inner ? static_cast<uint8_t>(std::min(255, b + 90)) : b;
      p[3] = 255;
    }
  return rgba;
}

}  // namespace

std::string fake_heroes_json(const std::string& bucket) {
  const std::string img = images_base(bucket);
  json out = json::array();
  for (const auto& h : kHeroes) {
    std::string key = h.name;
    std::ranges::transform(key, key.begin(), [](char ch) { return ch == ' ' ? '_' : static_cast<char>(std::tolower(ch)); });
    json images;
    for (const char* kind : {"icon_hero_card", "icon_image_small", "minimap_image"}) {
      const std::string file = fmt::format("{}/heroes/{}_{}", img, key, kind);
      images[kind] = file + ".png";
      images[std::string(kind) + "_webp"] = file + ".webp";
    }
    json items = {{"signature1", fmt::format("ability_{}_1", key)},
                  {"signature2", fmt::format("ability_{}_2", key)},
                  {"signature3", fmt::format("ability_{}_3", key)},
                  {"signature4", fmt::format("ability_{}_4", key)},
                  {"weapon_primary", fmt::format("weapon_{}", key)}};
    json level_info;
    for (int lvl = 1; lvl <= 5; ++lvl) level_info[std::to_string(lvl)] = {{"required_gold", (lvl - 1) * 500}};
    out.push_back({{"id", h.id},
                   {"class_name", h.class_name},
                   {"name", h.name},
                   {"player_selectable", true},
                   {"disabled", false},
                   {"in_development", false},
                   {"needs_testing", false},
                   {"assigned_players_only", false},
                   {"prerelease_only", false},
                   {"limited_testing", false},
                   {"complexity", 1 + h.id % 3},
                   {"description", {{"lore", fmt::format("{} has a story.", h.name)}, {"role", "Damage"}}},
                   {"images", images},
                   {"items", items},
                   {"starting_stats",
                    {{"max_health", {{"value", 550 + h.id * 10}, {"display_stat_name", "EMaxHealth"}}},
                     {"max_move_speed", {{"value", 6.8}, {"display_stat_name", "EMaxMoveSpeed"}}}}},
                   {"level_info", level_info},
                   {"standard_level_up_upgrades", {{"MODIFIER_VALUE_BASE_BULLET_DAMAGE_FROM_LEVEL", 0.3}}},
                   {"scaling_stats", {{"EBulletDamage", {{"scaling_stat", "ETechPower"}, {"scale", 0.1}}}}},
                   {"colors", {{"ui", {200, 120, 80}}}}});
  }
  return out.dump();
}

std::string fake_items_json(const std::string& bucket) {
  const std::string img = images_base(bucket);
  json out = json::array();
  for (const auto& u : kUpgrades) {
    const std::string file = fmt::format("{}/items/{}/{}", img, u.slot, u.class_name);
    out.push_back({{"id", murmur2(u.class_name)},
                   {"class_name", u.class_name},
                   {"name", u.name},
                   {"type", "upgrade"},
                   {"start_trained", false},
                   {"image", file + ".png"},
                   {"image_webp", file + ".webp"},
                   {"shop_image", file + "_shop.png"},
                   {"shop_image_webp", file + "_shop.webp"},
                   {"item_slot_type", u.slot},
                   {"item_tier", u.tier},
                   {"cost", kTierCost[u.tier]},
                   {"shopable", true},
                   {"disabled", false},
                   {"is_active_item", false},
                   {"description", {{"desc", fmt::format("{} makes you stronger.", u.name)}}},
                   {"properties",
                    {{"BonusHealth",
                      {{"value", std::to_string(50 * u.tier)},
                       {"label", "Bonus Health"},
                       {"postfix", ""},
                       {"css_class", "health"}}}}},
                   {"tooltip_sections",
                    {{{"section_type", "innate"},
                      {"section_attributes", {{{"properties", {"BonusHealth"}}, {"elevated_properties", json::array()},
                                               {"important_properties", json::array()}}}}}}},
                   {"component_items", json::array()}});
  }
  for (const auto& h : kHeroes) {
    std::string key = h.name;
    std::ranges::transform(key, key.begin(), [](char ch) { return ch == ' ' ? '_' : static_cast<char>(std::tolower(ch)); });
    for (int s = 1; s <= 4; ++s) {
      const std::string cls = fmt::format("ability_{}_{}", key, s);
      out.push_back({{"id", murmur2(cls)},
                     {"class_name", cls},
                     {"name", fmt::format("{} Skill {}", h.name, s)},
                     {"type", "ability"},
                     {"hero", h.id},
                     {"heroes", {h.id}},
                     {"image", fmt::format("{}/abilities/{}.png", img, cls)},
                     {"image_webp", fmt::format("{}/abilities/{}.webp", img, cls)},
                     {"ability_type", s == 4 ? "ultimate" : "signature"},
                     {"description", {{"desc", "Hits hard."}, {"t1_desc", "+1 charge"}, {"t2_desc", "-5s cooldown"},
                                      {"t3_desc", "+40 damage"}}},
                     {"properties", {{"AbilityCooldown", {{"value", 30 - s}, {"label", "Cooldown"}, {"postfix", "s"}}}}},
                     {"upgrades",
                      {{{"property_upgrades", {{{"name", "AbilityCharges"}, {"bonus", 1}}}}},
                       {{"property_upgrades", {{{"name", "AbilityCooldown"}, {"bonus", "-5"}}}}},
                       {{"property_upgrades", {{{"name", "AbilityDamage"}, {"bonus", 40.0}}}}}}}});
    }
    const std::string weapon = fmt::format("weapon_{}", key);
    out.push_back({{"id", murmur2(weapon)},
                   {"class_name", weapon},
                   {"name", fmt::format("{} Weapon", h.name)},
                   {"type", "weapon"},
                   {"hero", h.id},
                   {"weapon_info", {{"bullet_damage", 5.5}, {"bullets", 1}, {"clip_size", 24}, {"cycle_time", 0.12}}}});
  }
  return out.dump();
}

std::string fake_ranks_json(const std::string& bucket) {
  const std::string img = images_base(bucket);
  json out = json::array();
  for (size_t tier = 0; tier < kRankNames.size(); ++tier) {
    json images;
    const std::string folder = fmt::format("{}/ranks/rank{}", img, tier);
    for (const char* size : {"large", "small"}) {
      const char* file = std::string_view(size) == "large" ? "lg" : "sm";
      images[size] = fmt::format("{}/badge_{}.png", folder, file);
      images[std::string(size) + "_webp"] = fmt::format("{}/badge_{}.webp", folder, file);
      if (tier == 0) continue;  // Obscurus has no subranks
      for (int s = 1; s <= 6; ++s) {
        images[fmt::format("{}_subrank{}", size, s)] = fmt::format("{}/badge_{}_subrank{}.png", folder, file, s);
        images[fmt::format("{}_subrank{}_webp", size, s)] = fmt::format("{}/badge_{}_subrank{}.webp", folder, file, s);
      }
    }
    out.push_back({{"tier", tier}, {"name", kRankNames[tier]}, {"images", images}, {"color", kRankColors[tier]}});
  }
  return out.dump();
}

std::string fake_build_tags_json(const std::string& bucket) {
  json out = json::array();
  for (auto [cls, label] : std::array<std::pair<const char*, const char*>, 4>{
           {{"build_tag_gun", "Gun"}, {"build_tag_spirit", "Spirit"}, {"build_tag_tank", "Tank"},
            {"build_tag_beginner", "Beginner Friendly"}}})
    out.push_back({{"class_name", cls},
                   {"label", label},
                   {"id", murmur2(cls)},
                   {"icon", fmt::format("{}/assets-api-res/icons/{}.svg", bucket, cls)}});
  return out.dump();
}

FakeWorld demo_world(uint32_t me, size_t matches) {
  FakeWorld w;
  static constexpr std::array<const char*, 23> kNames{
      "Marlow",      "Ёжик в тумане", "東京ドリフト", "Łukasz",     "محمد",      "김민수",    "Zoë",     "Ignis",
      "quietstorm",  "Pixel Nomad",   "Brindle",      "Saoirse",    "Tomás",     "Kestrel",   "Ayşe",    "Nyx",
      "Farrow",      "Juniper",       "Olek",         "Wren",       "Halvard",   "Mireille",  "Dax"};
  w.players.push_back({me, "You (fake)", 73});
  for (size_t i = 0; i < kNames.size(); ++i)
    w.players.push_back({me + 1000 + static_cast<uint32_t>(i), kNames[i],
                         i % 4 == 3 ? std::nullopt : std::optional<uint32_t>(12 + static_cast<uint32_t>((i * 7) % 100))});
  const uint32_t now = static_cast<uint32_t>(std::time(nullptr));
  const uint64_t newest = 58730000;
  for (size_t m = 0; m < matches; ++m) {
    FakeMatch fm;
    fm.match_id = newest - m * 17;
    fm.start_time = now - 2400 - static_cast<uint32_t>(m) * 3100;
    fm.duration_s = 1500 + static_cast<uint32_t>((m * 97) % 900);
    fm.winning_team = static_cast<int>(m % 2);
    fm.game_mode = m % 7 == 5 ? 4 : 1;
    fm.match_mode = m % 3 == 0 ? 4 : 1;
    fm.average_badge_team0 = 60 + static_cast<uint32_t>(m % 30);
    fm.average_badge_team1 = m % 9 == 4 ? std::nullopt : std::optional<uint32_t>(62 + static_cast<uint32_t>(m % 25));
    fm.stored = m >= 2;  // the newest two are known to Steam only
    for (uint32_t slot = 0; slot < 12; ++slot) {
      FakeMatchPlayer p;
      p.account_id = slot == 0 ? me : w.players[1 + (m * 5 + slot) % (w.players.size() - 1)].account_id;
      p.player_slot = slot + 1;
      p.team = static_cast<int>(slot % 2);
      p.hero_id = kHeroes[(m * 3 + slot) % kHeroes.size()].id;
      p.kills = static_cast<uint32_t>((m + slot * 3) % 14);
      p.deaths = static_cast<uint32_t>((m * 2 + slot) % 11);
      p.assists = static_cast<uint32_t>((m + slot * 5) % 19);
      p.net_worth = 18000 + static_cast<uint32_t>((m * 331 + slot * 977) % 30000);
      p.level = 20 + static_cast<uint32_t>((m + slot) % 16);
      p.last_hits = 100 + static_cast<uint32_t>((m * 13 + slot * 7) % 150);
      for (uint32_t k = 0; k < 6; ++k) {
        const auto& u = kUpgrades[(m + slot + k * 2) % kUpgrades.size()];
        FakeItemBuy buy{murmur2(u.class_name), 120 + k * 210, std::nullopt};
        if (k == 1) buy.sold_time_s = 1200;
        p.items.push_back(buy);
      }
      fm.players.push_back(std::move(p));
    }
    if (m % 5 == 1) w.salts[fm.match_id] = {100 + static_cast<uint32_t>(m), 700000 + static_cast<uint32_t>(m), 0};
    w.matches.push_back(std::move(fm));
  }
  // The public list: watched matches of strangers, one with unset fields.
  for (uint32_t a = 0; a < 3; ++a) {
    FakeActiveMatch am;
    am.match_id = newest + 500 + a;
    am.start_time = now - 600 * (a + 1);
    am.net_worth_team_0 = 40000 + a * 1000;
    am.net_worth_team_1 = a == 2 ? std::nullopt : std::optional<uint32_t>(41000);
    am.match_mode = 1;
    for (uint32_t s = 0; s < 12; ++s)
      am.players.push_back({90000000 + a * 100 + s, static_cast<int>(s % 2), kHeroes[(a + s) % kHeroes.size()].id});
    if (a == 2) am.players[3] = {std::nullopt, std::nullopt, std::nullopt};
    w.active.push_back(std::move(am));
  }
  return w;
}

FakeCommunityApi::FakeCommunityApi(FakeWorld world, int port) : world_(std::move(world)) {
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
  server_.Get(R"(/.*)", handler);
  server_.Post(R"(/.*)", handler);
  server_.new_task_queue = [] { return new httplib::ThreadPool(16); };
  if (port == 0) {
    port_ = server_.bind_to_any_port("127.0.0.1");
  } else if (server_.bind_to_port("127.0.0.1", port)) {
    port_ = port;
  }
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeCommunityApi::~FakeCommunityApi() {
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

std::vector<std::string> FakeCommunityApi::requests() const {
  std::lock_guard lock(mutex_);
  return log_;
}

size_t FakeCommunityApi::count(std::string_view method_and_prefix) const {
  std::lock_guard lock(mutex_);
  return static_cast<size_t>(std::ranges::count_if(log_, [&](const std::string& r) { return r.starts_with(method_and_prefix); }));
}

size_t FakeCommunityApi::answered(int status) const {
  std::lock_guard lock(mutex_);
  return static_cast<size_t>(std::ranges::count(statuses_, status));
}

void FakeCommunityApi::clear_log() {
  std::lock_guard lock(mutex_);
  log_.clear();
  statuses_.clear();
}

void FakeCommunityApi::advance(std::chrono::seconds by) {
  std::lock_guard lock(mutex_);
  offset_ += by;
}

void FakeCommunityApi::spend(const std::string& limit_key, size_t n) {
  std::lock_guard lock(mutex_);
  auto& times = spent_[limit_key];
  for (size_t i = 0; i < n; ++i) times.push_back(now());
}

Clock::time_point FakeCommunityApi::now() const { return Clock::now() + offset_; }

std::optional<FakeCommunityApi::Answer> FakeCommunityApi::limited(const FakeLimit& limit) {
  // As the real limiter: the request is recorded first, then the earlier ones in the window
  // are counted.
  const auto t = now();
  auto& times = spent_[limit.key];
  std::erase_if(times, [&](Clock::time_point p) { return p < t - std::chrono::hours(1); });
  times.push_back(t);
  const auto window_start = t - limit.period;
  size_t earlier = 0;
  std::optional<Clock::time_point> oldest;
  for (auto p : times)
    if (p >= window_start) {
      ++earlier;
      if (!oldest || p < *oldest) oldest = p;
    }
  earlier -= 1;
  if (earlier < limit.limit) return std::nullopt;
  const auto wait = std::max(Clock::duration::zero(), *oldest + limit.period - t);
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(wait).count();
  Answer a;
  a.status = 429;
  a.content_type.clear();
  a.body = json{{"status", 429},
                {"error",
                 {{"quota", {{"limit", limit.limit}, {"period", limit.period.count()}}},
                  {"requests", earlier},
                  {"remaining", 0}}}}
               .dump();
  a.headers = {{"RateLimit-Limit", std::to_string(limit.limit)},
               {"RateLimit-Period", std::to_string(limit.period.count())},
               {"RateLimit-Remaining", "0"},
               {"RateLimit-Reset", std::to_string(secs)},
               {"Retry-After", std::to_string(secs)}};
  return a;
}

void FakeCommunityApi::handle(const httplib::Request& req, httplib::Response& res) {
  Answer a;
  {
    std::lock_guard lock(mutex_);
    log_.push_back(req.method + " " + req.target);
    a = route(req.method, req.path, req.params, req.body);
    statuses_.push_back(a.status);
  }
  res.status = a.status;
  res.set_header("Connection", "close");
  for (const auto& [k, v] : a.headers) res.set_header(k, v);
  if (a.content_type.empty()) {
    // The API's error answers carry no Content-Type.
    res.body = a.body;
  } else {
    res.set_content(a.body, a.content_type);
  }
}

FakeCommunityApi::Answer FakeCommunityApi::route(const std::string& method, const std::string& path,
                                                 const Params& params, const std::string& body) {
  auto split = [&] {
    std::vector<std::string_view> parts;
    std::string_view rest = path;
    while (!rest.empty()) {
      if (rest.front() == '/') {
        rest.remove_prefix(1);
        continue;
      }
      const auto slash = rest.find('/');
      parts.push_back(rest.substr(0, slash));
      if (slash == std::string_view::npos) break;
      rest.remove_prefix(slash);
    }
    return parts;
  }();
  const Answer not_found{404, "", "", {}};  // axum's fallback: empty body
  const std::string here = "http://127.0.0.1:" + std::to_string(port_);
  if (method == "POST") {
    if (path == "/v1/matches/salts") return ingest_salts(body);
    return not_found;
  }
  if (path.starts_with("/assets-api-res/") || path.starts_with("/avatars/")) return picture(path);
  if (path == "/v2/heroes") return {200, fake_heroes_json(here), "application/json", {}};
  if (path == "/v2/items") return {200, fake_items_json(here), "application/json", {}};
  if (path == "/v2/ranks") return {200, fake_ranks_json(here), "application/json", {}};
  if (path == "/v2/build-tags") return {200, fake_build_tags_json(here), "application/json", {}};
  if (path == "/v1/players/steam") return steam_profiles(params);
  if (path == "/v1/players/mmr") return mmr(params);
  if (path == "/v1/players/hero-stats") return hero_stats(params);
  if (path == "/v1/matches/metadata") return bulk_metadata(params);
  if (path == "/v1/matches/active") return active_matches(params);
  if (split.size() == 4 && split[0] == "v1" && split[1] == "players" && split[3] == "match-history") {
    auto id = parse_number(split[2]);
    if (!id) return {400, "Invalid URL: Cannot parse `account_id`", "text/plain; charset=utf-8", {}};
    return match_history(account_of(*id), params);
  }
  if (split.size() == 4 && split[0] == "v1" && split[1] == "matches" && (split[3] == "metadata" || split[3] == "salts")) {
    auto id = parse_number(split[2]);
    if (!id) return {400, "Invalid URL: Cannot parse `match_id`", "text/plain; charset=utf-8", {}};
    return split[3] == "metadata" ? match_metadata(*id) : match_salts(*id);
  }
  return not_found;
}

FakeCommunityApi::Answer FakeCommunityApi::match_history(uint32_t account, const Params& params) {
  std::string error;
  const auto force = flag(params, "force_refetch", error);
  const auto stored_only = flag(params, "only_stored_history", error);
  if (!force || !stored_only) return {400, error, "text/plain; charset=utf-8", {}};
  if (*force && *stored_only)
    return {400, error_body(400, "Cannot use both force_refetch and only_stored_history at the same time"), "", {}};
  if (!*stored_only) {
    if (auto a = limited(*force ? kMatchHistoryRefetch : kMatchHistory)) return *a;
  }
  json out = json::array();
  std::vector<const FakeMatch*> rows;
  for (const auto& m : world_.matches)
    for (const auto& p : m.players)
      if (p.account_id == account) {
        const bool in_store = m.stored || recorded_.contains({account, m.match_id});
        if (*stored_only && !in_store) continue;
        // Steam's answer reaches the store.
        if (!*stored_only) recorded_.insert({account, m.match_id});
        rows.push_back(&m);
      }
  std::ranges::sort(rows, [](const FakeMatch* a, const FakeMatch* b) { return a->match_id > b->match_id; });
  for (const FakeMatch* m : rows) {
    const auto& p = *std::ranges::find(m->players, account, &FakeMatchPlayer::account_id);
    out.push_back({{"account_id", account},
                   {"match_id", m->match_id},
                   {"hero_id", p.hero_id},
                   {"hero_level", p.level / 3},
                   {"start_time", m->start_time},
                   {"game_mode", m->game_mode},
                   {"match_mode", m->match_mode},
                   {"player_team", p.team},
                   {"player_kills", p.kills},
                   {"player_deaths", p.deaths},
                   {"player_assists", p.assists},
                   {"denies", p.last_hits / 10},
                   {"net_worth", p.net_worth},
                   {"last_hits", p.last_hits},
                   {"team_abandoned", nullptr},
                   {"abandoned_time_s", nullptr},
                   {"match_duration_s", m->duration_s},
                   {"match_result", m->winning_team},
                   {"objectives_mask_team0", 1 + m->match_id % 60000},
                   {"objectives_mask_team1", 1 + m->match_id % 50000},
                   {"brawl_score_team0", m->game_mode == 4 ? json(2) : json(nullptr)},
                   {"brawl_score_team1", m->game_mode == 4 ? json(3) : json(nullptr)},
                   {"brawl_avg_round_time_s", m->game_mode == 4 ? json(180) : json(nullptr)}});
  }
  return {200, out.dump(), "application/json",
          {{"Called-Steam", *stored_only ? "false" : "true"}}};
}

FakeCommunityApi::Answer FakeCommunityApi::steam_profiles(const Params& params) {
  std::string error;
  auto ids = id_list(params, "account_ids", error);
  if (!ids) {
    return {400, error.empty() ? "Failed to deserialize query string: missing field `account_ids`" : error,
            "text/plain; charset=utf-8", {}};
  }
  if (ids->empty() || ids->size() > 1000)
    return {400, error_body(400, "account_ids must contain between 1 and 1000 entries"), "", {}};
  json out = json::array();
  for (auto id : *ids) {
    const uint32_t account = account_of(id);
    auto it = std::ranges::find(world_.players, account, &FakePlayer::account_id);
    if (it == world_.players.end()) continue;
    const std::string hash = fmt::format("{:040x}", static_cast<uint64_t>(murmur2(it->name)) * 2654435761ULL);
    const std::string avatars = avatar_base_.empty() ? "https://avatars.steamstatic.com" : avatar_base_;
    out.push_back({{"account_id", account},
                   {"personaname", it->name},
                   {"profileurl", fmt::format("https://steamcommunity.com/profiles/{}/", kSteamId64Base + account)},
                   {"avatar", fmt::format("{}/{}.jpg", avatars, hash)},
                   {"avatarmedium", fmt::format("{}/{}_medium.jpg", avatars, hash)},
                   {"avatarfull", fmt::format("{}/{}_full.jpg", avatars, hash)},
                   {"realname", nullptr},
                   {"countrycode", account % 3 == 0 ? json("DE") : json(nullptr)},
                   {"last_updated", 1750000000 + account % 1000}});
  }
  return {200, out.dump(), "application/json", {}};
}

FakeCommunityApi::Answer FakeCommunityApi::mmr(const Params& params) {
  std::string error;
  auto ids = id_list(params, "account_ids", error);
  if (!ids) {
    return {400, error.empty() ? "Failed to deserialize query string: missing field `account_ids`" : error,
            "text/plain; charset=utf-8", {}};
  }
  json out = json::array();
  for (auto id : *ids) {
    const uint32_t account = account_of(id);
    auto it = std::ranges::find(world_.players, account, &FakePlayer::account_id);
    if (it == world_.players.end() || !it->mmr_badge) continue;
    const FakeMatch* last = nullptr;
    for (const auto& m : world_.matches)
      if (m.stored && std::ranges::find(m.players, account, &FakeMatchPlayer::account_id) != m.players.end() &&
          (!last || m.match_id > last->match_id))
        last = &m;
    if (!last) continue;
    const uint32_t rank = *it->mmr_badge;
    out.push_back({{"account_id", account},
                   {"match_id", last->match_id},
                   {"start_time", last->start_time},
                   {"player_score", rank / 10 * 6 + rank % 10 + 0.37},
                   {"rank", rank},
                   {"division", rank / 10},
                   {"division_tier", rank % 10}});
  }
  return {200, out.dump(), "application/json", {}};
}

FakeCommunityApi::Answer FakeCommunityApi::hero_stats(const Params& params) {
  std::string error;
  auto ids = id_list(params, "account_ids", error);
  if (!ids) {
    return {400, error.empty() ? "Failed to deserialize query string: missing field `account_ids`" : error,
            "text/plain; charset=utf-8", {}};
  }
  const int game_mode = param(params, "game_mode") == std::optional<std::string>("street_brawl") ? 4 : 1;
  json out = json::array();
  for (auto id : *ids) {
    const uint32_t account = account_of(id);
    std::map<uint32_t, json> by_hero;
    for (const auto& m : world_.matches) {
      if (!m.stored || m.game_mode != game_mode || (m.match_mode != 1 && m.match_mode != 4)) continue;
      auto p = std::ranges::find(m.players, account, &FakeMatchPlayer::account_id);
      if (p == m.players.end()) continue;
      json& s = by_hero[p->hero_id];
      if (s.is_null())
        s = {{"account_id", account}, {"hero_id", p->hero_id}, {"matches_played", 0}, {"last_played", 0},
             {"time_played", 0}, {"wins", 0}, {"ending_level", 0.0}, {"kills", 0}, {"deaths", 0}, {"assists", 0},
             {"matches", json::array()}};
      s["matches_played"] = s["matches_played"].get<uint64_t>() + 1;
      s["last_played"] = std::max(s["last_played"].get<uint32_t>(), m.start_time);
      s["time_played"] = s["time_played"].get<uint64_t>() + m.duration_s;
      s["wins"] = s["wins"].get<uint64_t>() + (p->team == m.winning_team ? 1 : 0);
      s["kills"] = s["kills"].get<uint64_t>() + p->kills;
      s["deaths"] = s["deaths"].get<uint64_t>() + p->deaths;
      s["assists"] = s["assists"].get<uint64_t>() + p->assists;
      s["matches"].push_back(m.match_id);
    }
    for (auto& [hero, s] : by_hero) {
      const double minutes = static_cast<double>(s["time_played"].get<uint64_t>()) / 60.0;
      const double n = static_cast<double>(s["matches_played"].get<uint64_t>());
      s["ending_level"] = 28.5;
      s["denies_per_match"] = 4.0;
      for (const char* k : {"kills", "deaths", "assists"}) s[std::string(k) + "_per_min"] = s[k].get<uint64_t>() / minutes;
      for (const char* k : {"denies_per_min", "networth_per_min", "last_hits_per_min", "damage_per_min",
                            "damage_per_soul", "damage_mitigated_per_min", "damage_taken_per_min",
                            "damage_taken_per_soul", "creeps_per_min", "obj_damage_per_min", "obj_damage_per_soul"})
        s[k] = 10.0 * n;
      s["accuracy"] = 0.41;
      s["crit_shot_rate"] = 0.12;
      out.push_back(std::move(s));
    }
  }
  return {200, out.dump(), "application/json", {}};
}

FakeCommunityApi::Answer FakeCommunityApi::match_metadata(uint64_t match_id) {
  auto it = std::ranges::find(world_.matches, match_id, &FakeMatch::match_id);
  const bool known = it != world_.matches.end();
  if (auto a = limited(kMetadataS3)) return *a;
  if (!known || !it->stored) {
    // Neither cache nor object store holds it: the route asks for the salts.
    if (world_.salts.find(match_id) == world_.salts.end()) {
      if (match_id < kFirstSaltsMatch)
        return {400, error_body(400, fmt::format("Match salts for match {} cannot be fetched", match_id)), "", {}};
      if (auto a = limited(kSalts)) return *a;
      if (!known) return {404, error_body(404, fmt::format("Failed to fetch match salts for match {}", match_id)), "", {}};
    }
  }
  if (!known) return {404, error_body(404, fmt::format("Failed to fetch match salts for match {}", match_id)), "", {}};
  const FakeMatch& m = *it;
  json players = json::array();
  for (const auto& p : m.players) {
    json items = json::array();
    for (const auto& b : p.items)
      items.push_back({{"game_time_s", b.game_time_s},
                       {"item_id", b.item_id},
                       {"upgrade_id", nullptr},
                       {"sold_time_s", or_null(b.sold_time_s)},
                       {"flags", nullptr},
                       {"imbued_ability_id", nullptr},
                       {"upgrade_info", nullptr}});
    json stats = json::array();
    for (uint32_t t = 1; t <= 3; ++t)
      stats.push_back({{"time_stamp_s", m.duration_s * t / 3},
                       {"net_worth", p.net_worth * t / 3},
                       {"gold_player", 1000 * t},
                       {"kills", p.kills * t / 3},
                       {"deaths", p.deaths * t / 3},
                       {"assists", p.assists * t / 3},
                       {"player_damage", 9000 * t + p.player_slot * 300},
                       {"boss_damage", 800 * t},
                       {"player_healing", 1200 * t},
                       {"self_healing", 600 * t},
                       // fields newer than the match are unset
                       {"teammate_healing", t == 1 ? json(nullptr) : json(300 * t)},
                       {"player_barriering", nullptr},
                       {"max_health", 1800 + 100 * t}});
    players.push_back({{"account_id", p.account_id},
                       {"player_slot", p.player_slot},
                       {"death_details", json::array()},
                       {"items", items},
                       {"stats", stats},
                       {"team", p.team},
                       {"kills", p.kills},
                       {"deaths", p.deaths},
                       {"assists", p.assists},
                       {"net_worth", p.net_worth},
                       {"hero_id", p.hero_id},
                       {"last_hits", p.last_hits},
                       {"denies", p.last_hits / 10},
                       {"ability_points", 30},
                       {"assigned_lane", 1 + p.player_slot % 4},
                       {"level", p.level},
                       {"pings", json::array()},
                       {"ability_stats", json::array()},
                       {"stats_type_stat", json::array()},
                       {"book_rewards", json::array()},
                       {"abandon_match_time_s", nullptr},
                       {"hero_data", nullptr},
                       {"rewards_eligible", true},
                       {"player_tracked_stats", json::array()},
                       {"accolades", json::array()},
                       {"mvp_rank", nullptr},
                       {"earned_holiday_award_2025", nullptr},
                       {"power_up_buffs", json::array()},
                       {"hero_xp_rewards", json::array()},
                       {"player_rank_data", nullptr},
                       {"player_match_outcome", nullptr}});
  }
  json info = {{"duration_s", m.duration_s},
               {"match_outcome", 0},
               {"winning_team", m.winning_team},
               {"players", players},
               {"start_time", m.start_time},
               {"match_id", m.match_id},
               {"legacy_objectives_mask", nullptr},
               {"game_mode", m.game_mode},
               {"match_mode", m.match_mode},
               {"objectives", json::array()},
               {"match_paths", nullptr},
               {"damage_matrix", nullptr},
               {"match_pauses", json::array()},
               {"custom_user_stats", json::array()},
               {"watched_death_replays", json::array()},
               {"objectives_mask_team0", 1 + m.match_id % 60000},
               {"objectives_mask_team1", 1 + m.match_id % 50000},
               {"mid_boss", json::array()},
               {"is_high_skill_range_parties", nullptr},
               {"low_pri_pool", false},
               {"new_player_pool", nullptr},
               {"average_badge_team0", or_null(m.average_badge_team0)},
               {"average_badge_team1", or_null(m.average_badge_team1)},
               {"game_mode_version", nullptr},
               {"rewards_eligible", nullptr},
               {"not_scored", nullptr},
               {"team_score", json::array()},
               {"match_tracked_stats", json::array()},
               {"teams", json::array()},
               {"bot_difficulty", nullptr},
               {"street_brawl_rounds", json::array()},
               {"ranked_type", nullptr},
               {"rank_interval", nullptr}};
  return {200, json{{"match_info", info}}.dump(), "application/json", {}};
}

FakeCommunityApi::Answer FakeCommunityApi::bulk_metadata(const Params& params) {
  std::string error;
  auto ids = id_list(params, "match_ids", error);
  const auto include_info = param(params, "include_info") ? flag(params, "include_info", error) : std::optional(true);
  const auto items = flag(params, "include_player_items", error);
  if (!error.empty() || !include_info || !items) return {400, error, "text/plain; charset=utf-8", {}};
  if (auto a = limited(kBulkMetadata)) return *a;
  if (!*include_info && !*items) return {400, error_body(400, "No fields selected"), "", {}};
  int game_mode = 1;
  if (auto g = param(params, "game_mode")) {
    if (*g == "normal") game_mode = 1;
    else if (*g == "street_brawl") game_mode = 4;
    else if (*g == "explore_nyc") game_mode = 5;
    else
      return {400,
              fmt::format("Failed to deserialize query string: game_mode: unknown variant `{}`, expected one of "
                          "`normal`, `street_brawl`, `explore_nyc`",
                          *g),
              "text/plain; charset=utf-8", {}};
  }
  std::vector<const FakeMatch*> rows;
  for (const auto& m : world_.matches) {
    if (!m.stored || m.game_mode != game_mode) continue;
    if (ids && !ids->empty() && std::ranges::find(*ids, m.match_id) == ids->end()) continue;
    rows.push_back(&m);
  }
  std::ranges::sort(rows, {}, &FakeMatch::match_id);
  if (rows.empty()) return {404, error_body(404, "No matches found"), "", {}};
  json out = json::array();
  for (const FakeMatch* m : rows) {
    json row;
    if (*include_info) {
      row = {{"match_id", m->match_id},
             {"start_time", clickhouse_time(m->start_time)},
             {"winning_team", team_name(m->winning_team)},
             {"duration_s", m->duration_s},
             {"match_outcome", "TeamWin"},
             {"match_mode", match_mode_name(m->match_mode)},
             {"game_mode", game_mode_name(m->game_mode)},
             {"average_badge_team0", or_null(m->average_badge_team0)},
             {"average_badge_team1", or_null(m->average_badge_team1)},
             {"not_scored", false}};
    } else {
      row = {{"match_id", m->match_id}};
    }
    if (*items) {
      json players = json::array();
      for (const auto& p : m->players) {
        json list = json::array();
        for (const auto& b : p.items)
          list.push_back({{"game_time_s", b.game_time_s},
                          {"item_id", b.item_id},
                          {"upgrade_id", 0},
                          {"sold_time_s", b.sold_time_s.value_or(0)},
                          {"flags", 0},
                          {"imbued_ability_id", 0}});
        players.push_back({{"account_id", p.account_id},
                           {"hero_id", p.hero_id},
                           {"player_slot", p.player_slot},
                           {"team", team_name(p.team)},
                           {"items", list}});
      }
      row["players"] = players;
    }
    out.push_back(std::move(row));
  }
  return {200, out.dump(), "application/json", {}};
}

FakeCommunityApi::Answer FakeCommunityApi::active_matches(const Params& params) {
  std::string error;
  auto ids = id_list(params, "account_ids", error);
  if (!error.empty()) return {400, error, "text/plain; charset=utf-8", {}};
  json out = json::array();
  for (const auto& am : world_.active) {
    if (ids && !ids->empty() &&
        std::ranges::none_of(am.players, [&](const FakeActivePlayer& p) {
          return p.account_id && std::ranges::find(*ids, uint64_t{*p.account_id}) != ids->end();
        }))
      continue;
    json players = json::array();
    for (const auto& p : am.players)
      players.push_back({{"account_id", or_null(p.account_id)},
                         {"team", or_null(p.team)},
                         {"team_parsed", p.team ? json(team_name(*p.team)) : json(nullptr)},
                         {"abandoned", p.account_id ? json(false) : json(nullptr)},
                         {"hero_id", or_null(p.hero_id)}});
    out.push_back({{"start_time", or_null(am.start_time)},
                   {"winning_team", nullptr},
                   {"winning_team_parsed", nullptr},
                   {"match_id", or_null(am.match_id)},
                   {"players", players},
                   {"lobby_id", am.match_id ? json(*am.match_id * 7) : json(nullptr)},
                   {"game_mode_version", nullptr},
                   {"net_worth_team_0", or_null(am.net_worth_team_0)},
                   {"net_worth_team_1", or_null(am.net_worth_team_1)},
                   {"duration_s", 900},
                   {"spectators", 12},
                   {"open_spectator_slots", nullptr},
                   {"objectives_mask_team0", 3},
                   {"objectives_mask_team1", nullptr},
                   {"match_mode", or_null(am.match_mode)},
                   {"match_mode_parsed", am.match_mode ? json(match_mode_name(*am.match_mode)) : json(nullptr)},
                   {"game_mode", 1},
                   {"game_mode_parsed", "KECitadelGameModeNormal"},
                   {"match_score", 1400},
                   {"region_mode", nullptr},
                   {"region_mode_parsed", nullptr},
                   {"compat_version", nullptr}});
  }
  return {200, out.dump(), "application/json", {}};
}

FakeCommunityApi::Answer FakeCommunityApi::match_salts(uint64_t match_id) {
  auto stored = world_.salts.find(match_id);
  auto it = std::ranges::find(world_.matches, match_id, &FakeMatch::match_id);
  const bool known = it != world_.matches.end();
  FakeSalts salts;
  if (stored != world_.salts.end()) {
    salts = stored->second;
  } else {
    if (known && it->stored)
      return {400,
              error_body(400, fmt::format("Match salts for match {} won't be fetched, as it has metadata already",
                                          match_id)),
              "", {}};
    if (match_id < kFirstSaltsMatch)
      return {400, error_body(400, fmt::format("Match salts for match {} cannot be fetched", match_id)), "", {}};
    if (auto a = limited(kSalts)) return *a;
    if (!known) return {404, error_body(404, fmt::format("Failed to fetch match salts for match {}", match_id)), "", {}};
    // Steam answers for a match it knows; the salts are stored from then on.
    salts = {200 + static_cast<uint32_t>(match_id % 50), static_cast<uint32_t>(match_id % 900000) + 1,
             static_cast<uint32_t>(match_id % 700000) + 1};
    world_.salts[match_id] = salts;
  }
  json out = {{"match_id", match_id},
              {"cluster_id", salts.cluster_id},
              {"metadata_salt", salts.metadata_salt},
              {"replay_salt", salts.replay_salt ? json(salts.replay_salt) : json(nullptr)},
              {"metadata_url", fmt::format("http://replay{}.valve.net/1422450/{}_{}.meta.bz2", salts.cluster_id,
                                           match_id, salts.metadata_salt)},
              {"demo_url", salts.replay_salt ? json(fmt::format("http://replay{}.valve.net/1422450/{}_{}.dem.bz2",
                                                                salts.cluster_id, match_id, salts.replay_salt))
                                             : json(nullptr)}};
  return {200, out.dump(), "application/json", {}};
}

FakeCommunityApi::Answer FakeCommunityApi::ingest_salts(const std::string& body) {
  if (auto a = limited(kIngestSalts)) return *a;
  auto parsed = json::parse(body, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_array())
    return {422, "Failed to deserialize the JSON body into the target type", "text/plain; charset=utf-8", {}};
  if (parsed.empty() || parsed.size() > 1000)
    return {400, error_body(400, "Between 1 and 1000 salts can be submitted at once"), "", {}};
  for (const auto& s : parsed) {
    if (!s.contains("match_id") || !s["match_id"].is_number_unsigned())
      return {422, "Failed to deserialize the JSON body into the target type: missing field `match_id`",
              "text/plain; charset=utf-8", {}};
  }
  return {200, json{{"status", "success"}}.dump(), "application/json", {}};
}

FakeCommunityApi::Answer FakeCommunityApi::picture(const std::string& path) {
  const bool webp = path.ends_with(".webp");
  if (!webp && !path.ends_with(".png") && !path.ends_with(".jpg")) {
    if (path.ends_with(".svg"))
      return {200, R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16"><circle cx="8" cy="8" r="6" fill="#c8a060"/></svg>)",
              "image/svg+xml", {}};
    return {404, "", "", {}};
  }
  const int size = path.find("/ranks/") != std::string::npos ? 96 : 128;
  const auto rgba = picture_pixels(path, size);
  if (webp) {
    uint8_t* out = nullptr;
    const size_t n = WebPEncodeLosslessRGBA(rgba.data(), size, size, size * 4, &out);
    std::string bytes(reinterpret_cast<const char*>(out), n);
    WebPFree(out);
    return {200, bytes, "image/webp", {}};
  }
  const auto png = encode_png(size, size, rgba);
  return {200, std::string(png.begin(), png.end()), "image/png", {}};
}

}  // namespace vv::testkit
