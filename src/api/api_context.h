#pragma once
// The community-API client's shared context: cache folder, HTTP client, request permits,
// the rate-limit cooldown, the salts tables and the service addresses in force. Built once
// by the backend service and shared by every task that talks to the API.
#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "src/api/asks_under_way.h"
#include "src/runtime/async_tools.h"
#include "src/net/endpoints.h"
#include "src/net/http_client.h"
#include "src/runtime/runtime.h"
#include "src/records/match_salts.h"
#include "src/records/service_failure.h"

namespace vv {

// The waits a service named (HTTP 429, or a 503's long Retry-After), each the instant it ends
// on the monotonic clock: `deadline` for the salts limit (replay lookups), `held` for the other
// limits by key (see rate_limit_key), with the status that named the wait. `now` reads that
// clock (tests replace it).
struct ApiCooldown {
  using Clock = std::chrono::steady_clock;
  struct Held {
    Clock::time_point until;
    uint16_t status = 429;
  };
  std::mutex mutex;
  std::optional<Clock::time_point> deadline;
  std::map<std::string, Held, std::less<>> held;
  std::function<Clock::time_point()> now = [] { return Clock::now(); };
};

// The bulk metadata route allows 5 requests a second from one address; its requests start at
// least this far apart.
inline constexpr std::chrono::milliseconds kBulkMetadataSpacing{250};

// Requests of one route started no closer together than a spacing: each caller gets the next
// free start and waits for it.
struct RequestSpacing {
  std::mutex mutex;
  std::optional<ApiCooldown::Clock::time_point> next_start;
};

// The assets service's answers of this run, by path ("/v2/heroes"): each list is asked once
// (asset_list_body), and every later caller gets that answer, a failure included. `gate`
// lets one caller ask while the others wait; `mutex` guards the map, the answers and `afresh`,
// the lists whose next fetch downloads them however young their file is.
struct AssetListAnswers {
  struct Entry {
    AsyncSemaphore gate{1};
    std::optional<ServiceResult<std::shared_ptr<const std::string>>> answer;
  };
  // A saved list that did not read whole and was set aside by its fetch: what the player is
  // told, and whether a new list came in its place.
  struct DamagedCopy {
    std::string text;
    bool replaced = false;
  };
  std::mutex mutex;
  std::map<std::string, std::unique_ptr<Entry>, std::less<>> by_path;
  std::set<std::string, std::less<>> afresh;
  std::map<std::string, DamagedCopy, std::less<>> damaged;  // by path, until load_asset_catalog takes them
};

// How long the answers took to begin: the head of each route's last answer (the route is its
// host and limit key, "127.0.0.1:80 /v1/players/{}/match-history"); a head limit that ran out
// counts as a head that long. A route's next ask waits twice as long, a route not asked yet
// twice its host's slowest route as they stand (route_head_limit), so a limit that grew for a
// slow spell comes down with the route's next quick answer.
struct RouteHeads {
  std::mutex mutex;
  std::map<std::string, std::chrono::milliseconds, std::less<>> last;
};

// The base addresses the client talks to.
struct ApiEndpoints {
  std::string community_api;   // scheme and host, no trailing slash
  std::string steam_community;
  std::string replay_domain;    // "host" or "host:port", under which "replay{cluster}" lies
  std::string asset_bucket;     // pictures may come from here besides the community API
  std::string assets_api;       // the assets service: hero, item, rank and build-tag lists

  // `api_base`: the community API chosen in the settings, when the player set one; the
  // VELTRANE_QA_API_BASE override still wins over it.
  static ApiEndpoints from_environment(const platform::Environment& env = platform::process_environment(),
                                       std::optional<std::string_view> api_base = std::nullopt) {
    using endpoints::Service;
    const bool chosen = api_base && endpoints::is_acceptable_base(*api_base);
    const std::string api = chosen ? endpoints::service_base(Service::CommunityApi, env, *api_base)
                                   : endpoints::service_base(Service::CommunityApi, env);
    return ApiEndpoints{api, endpoints::service_base(Service::SteamCommunity, env), endpoints::replay_domain(env),
                        endpoints::service_base(Service::AssetBucket, env),
                        endpoints::service_base(Service::AssetsApi, env)};
  }
};

struct ApiContext {
  using SleepFn = std::function<asio::awaitable<void>(std::chrono::milliseconds)>;
  using SystemNowFn = std::function<std::chrono::system_clock::time_point()>;

  // Creates the cache subfolders images, players and matches (failures ignored). `pool` is the
  // run time's blocking pool.
  ApiContext(std::filesystem::path cache_folder, http::HttpClient http_client, std::shared_ptr<BlockingPool> pool,
             ApiEndpoints service_endpoints = ApiEndpoints::from_environment())
      : cache_dir(std::move(cache_folder)),
        client(std::move(http_client)),
        endpoints(std::move(service_endpoints)),
        blocking(std::move(pool)) {
    for (const char* sub : {"images", "players", "matches"}) {
      std::error_code ec;
      std::filesystem::create_directories(cache_dir / sub, ec);
    }
  }

  std::filesystem::path cache_dir;  // the data directory's "cache"
  http::HttpClient client;
  AsyncSemaphore history_permits{4};
  AsyncSemaphore steam_profile_permits{4};
  AsyncSemaphore image_permits{10};
  // One pass of the replay salt harvest at a time: a second pass started meanwhile (the start's
  // and the periodic one) reads the first's submissions, never sends them again.
  AsyncSemaphore salt_submissions{1};
  ApiCooldown cooldown;
  RequestSpacing bulk_metadata_spacing;
  RouteHeads route_heads;
  AsksUnderWay under_way;  // every transfer while it runs (transfer_get)
  AssetListAnswers asset_lists;
  std::mutex salts_requested_mutex;
  std::unordered_set<uint64_t> salts_requested;  // match ids already asked for salts
  std::mutex salts_mutex;
  std::unordered_map<uint64_t, MatchSaltsInfo> salts;
  // When the player's own history last reached Steam in this run, on the monotonic clock
  // (cooldown.now), by account: a wall clock set back and right again does not let the hour
  // pass twice.
  std::mutex own_history_mutex;
  std::map<uint32_t, ApiCooldown::Clock::time_point> own_history_asked;
  ApiEndpoints endpoints;

  // Where blocking transfers run, off the worker threads.
  std::shared_ptr<BlockingPool> blocking;
  // The waits between attempts; a timer sleep unless a test replaces it.
  SleepFn sleep;
  // The spread of the waits between attempts: a number in [0, 1), random unless a test
  // replaces it.
  std::function<double()> random_unit;

  // The wall clock that cache ages are measured on; the system clock unless a test replaces it.
  SystemNowFn system_clock_now;

  std::chrono::system_clock::time_point system_now() const {
    return system_clock_now ? system_clock_now() : std::chrono::system_clock::now();
  }

  asio::awaitable<void> wait(std::chrono::milliseconds d) {
    if (sleep) co_await sleep(d);
    else co_await sleep_for(d);
  }
};

}  // namespace vv
