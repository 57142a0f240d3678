#pragma once
// A loopback stand-in for the community API (api.deadlock-api.com), its assets service
// (assets.deadlock-api.com) and its picture bucket (assets-bucket.deadlock-api.com), all on one
// 127.0.0.1 port. Its answers follow the real services as the reference describes them (their
// route handlers and serializers), not what this program reads: the routes and query
// parameters they take, field names and nesting, null for every unset field of the answers
// made from protobuf messages, ClickHouse string enums ("Team1", "Unranked"), 64-bit numbers
// unquoted, 404 "No matches found" for an empty bulk answer, the salts route's 400s, and the
// rate limits this program's requests can reach, answered with 429, Retry-After, RateLimit-*
// and the quota body. As the real limiter does, every request is counted against its limit
// before it is judged, so requests sent into a 429 keep the limit closed.
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vv::testkit {

struct FakeItemBuy {
  uint32_t item_id = 0;
  uint32_t game_time_s = 0;
  std::optional<uint32_t> sold_time_s;  // none: never sold (sent as null, as the API does)
};

struct FakeMatchPlayer {
  uint32_t account_id = 0;
  uint32_t player_slot = 0;
  uint32_t hero_id = 0;
  int team = 0;  // 0 or 1
  uint32_t kills = 0, deaths = 0, assists = 0, net_worth = 0, level = 0, last_hits = 0;
  std::vector<FakeItemBuy> items;
};

struct FakeMatch {
  uint64_t match_id = 0;
  uint32_t start_time = 0;
  uint32_t duration_s = 0;
  int winning_team = 0;
  int game_mode = 1;   // ECitadelGameMode: 1 normal, 4 street brawl
  int match_mode = 1;  // ECitadelMatchMode: 1 unranked, 4 ranked
  std::optional<uint32_t> average_badge_team0, average_badge_team1;
  std::vector<FakeMatchPlayer> players;
  // False: Steam knows the match (it is in plain histories) but the API has not stored it yet:
  // not in stored histories nor the bulk route, and its metadata falls through to the salts.
  bool stored = true;
};

struct FakeActivePlayer {
  std::optional<uint32_t> account_id;
  std::optional<int> team;
  std::optional<uint32_t> hero_id;
};

struct FakeActiveMatch {
  std::optional<uint64_t> match_id;
  std::optional<uint32_t> start_time;
  std::optional<uint32_t> net_worth_team_0, net_worth_team_1;
  std::optional<int> match_mode;
  std::vector<FakeActivePlayer> players;
};

struct FakeSalts {
  uint32_t cluster_id = 0;
  uint32_t metadata_salt = 0;
  uint32_t replay_salt = 0;
};

struct FakePlayer {
  uint32_t account_id = 0;
  std::string name;
  std::optional<uint32_t> mmr_badge;  // the estimate's rank, e.g. 73; none: not in the answer
};

struct FakeWorld {
  std::vector<FakePlayer> players;
  // Accounts whose history answers 200 [] as the service does when it lost them for a while
  // (the Steam call behind the plain form came back empty, the store being rebuilt): the plain
  // form, and the stored form as well when `empty_stored_histories`.
  std::set<uint32_t> empty_histories;
  bool empty_stored_histories = false;
  std::vector<FakeMatch> matches;
  std::vector<FakeActiveMatch> active;  // the public list: the most watched matches only
  std::map<uint64_t, FakeSalts> salts;  // stored salts
  // Routes (paths, "/v2/heroes", "/v1/players/mmr") that answer 200 [] whatever they are asked,
  // as a service mid-deploy or a store being rebuilt does: the lists of the assets service, the
  // Steam names, rank estimates and hero statistics of any player.
  std::set<std::string> empty_routes;
  // Routes whose answers begin only after this long (a busy service; the answer is the one of
  // the moment it was asked), and routes that take the request and never answer while listed.
  std::map<std::string, std::chrono::milliseconds> late_routes;
  std::set<std::string> hung_routes;
};

// A world for runs by hand and screenshots: `me` with `matches` finished matches (12 players
// each, names in many scripts, items, a few street-brawl and ranked ones, two not yet stored),
// rank estimates, and a public live list that lacks the player's own match.
FakeWorld demo_world(uint32_t me, size_t matches = 45);

// The rate limits the real API applies where this program's requests go (per address).
struct FakeLimit {
  const char* key;
  size_t limit;
  std::chrono::seconds period;
};

class FakeCommunityApi {
 public:
  explicit FakeCommunityApi(FakeWorld world, int port = 0);
  ~FakeCommunityApi();
  FakeCommunityApi(const FakeCommunityApi&) = delete;
  FakeCommunityApi& operator=(const FakeCommunityApi&) = delete;

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }

  // Every request's method and raw target ("GET /v1/players/5/match-history?..."), in order.
  std::vector<std::string> requests() const;
  size_t count(std::string_view method_and_prefix) const;
  // How many answers had this status.
  size_t answered(int status) const;
  void clear_log();

  // Moves the fake's clock on (the windows of the rate limits).
  void advance(std::chrono::seconds by);
  // Counts `n` requests against a limit now, as if they had come earlier.
  void spend(const std::string& limit_key, size_t n);

  // Avatar addresses on this server ("/avatars/…") in place of Steam's avatar host, for runs by
  // hand that must not leave the machine.
  void serve_avatars() {
    std::lock_guard lock(mutex_);
    avatar_base_ = base() + "/avatars";
  }

  // Valve's replay server beside the API, for runs by hand: the match's salts are stored (cluster
  // 1, replay salt 7) and its demo is `body`, served by range as a file server does.
  void serve_demo(uint64_t match_id, std::string body) {
    std::lock_guard lock(mutex_);
    world_.salts[match_id] = FakeSalts{1, 1, 7};
    demo_path_ = "/1422450/" + std::to_string(match_id) + "_7.dem.bz2";
    demo_ = std::move(body);
  }

  // The world may be changed between requests (a hung answer then looks again whether its
  // route is still hung).
  template <class F>
  void change(F&& f) {
    {
      std::lock_guard lock(mutex_);
      f(world_);
    }
    changed_.notify_all();
  }

  // The real limits, by the API's own keys.
  static constexpr FakeLimit kMatchHistory{"match_history", 3, std::chrono::hours(1)};
  static constexpr FakeLimit kMatchHistoryRefetch{"match_history_refetch", 1, std::chrono::hours(1)};
  static constexpr FakeLimit kBulkMetadata{"match_metadata_bulk", 5, std::chrono::seconds(1)};
  static constexpr FakeLimit kSalts{"salts", 3, std::chrono::hours(1)};
  static constexpr FakeLimit kMetadataS3{"match_metadata_s3", 100, std::chrono::seconds(10)};
  static constexpr FakeLimit kIngestSalts{"ingest_salts", 100, std::chrono::seconds(1)};

 private:
  struct Answer {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
  };
  using Params = std::multimap<std::string, std::string>;

  void handle(const httplib::Request& req, httplib::Response& res);
  Answer route(const std::string& method, const std::string& path, const Params& params, const std::string& body);
  // A 429 answer when the request breaks `limit`; the request is counted either way.
  std::optional<Answer> limited(const FakeLimit& limit);
  std::chrono::steady_clock::time_point now() const;

  Answer match_history(uint32_t account, const Params& params);
  Answer steam_profiles(const Params& params);
  Answer mmr(const Params& params);
  Answer hero_stats(const Params& params);
  Answer match_metadata(uint64_t match_id);
  Answer bulk_metadata(const Params& params);
  Answer active_matches(const Params& params);
  Answer match_salts(uint64_t match_id);
  Answer ingest_salts(const std::string& body);
  Answer picture(const std::string& path);

  mutable std::mutex mutex_;
  std::condition_variable changed_;  // the world changed, or the server stops: hung answers look again
  bool stopping_ = false;
  FakeWorld world_;
  // History rows a plain request brought from Steam into the store: (account, match).
  std::set<std::pair<uint32_t, uint64_t>> recorded_;
  std::string avatar_base_;
  std::string demo_path_, demo_;
  std::map<std::string, std::vector<std::chrono::steady_clock::time_point>> spent_;
  std::chrono::seconds offset_{0};
  std::vector<std::string> log_;
  std::vector<int> statuses_;
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

// The assets service's lists as it serves them (/v2/heroes, /v2/items, /v2/ranks,
// /v2/build-tags), every picture address on `bucket` under "assets-api-res/".
std::string fake_heroes_json(const std::string& bucket);
std::string fake_items_json(const std::string& bucket);
std::string fake_ranks_json(const std::string& bucket);
std::string fake_build_tags_json(const std::string& bucket);

}  // namespace vv::testkit
