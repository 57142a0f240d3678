/*
 * Runs a local HTTP server whose answers are made from fixed lists and from the world given at
 * construction. Each request goes through handle, which logs it, asks route for the answer, holds
 * it back if the path is set to be late or hung, and then sends it. One mutex guards the log, the
 * statuses, the clock offset and the spent limits, and is held while route runs; the calls that
 * read or change these from outside take it too. The helpers at the top parse queries and write
 * names and times.
 */
#include "tests/support/fake_api/fake_community_api.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <ctime>
#include <fmt/format.h>

#include "tests/support/fake_api/fake_api_shared.h"

namespace vv::testkit {

namespace fake_api {

using nlohmann::json;

std::string error_body(int status, std::string_view message) {
  return json{{"status", status}, {"error", message}}.dump();
}

// The whole text has to be an unsigned number: "12a" stops short of the end, "-1" has no digit at
// the start, and a value above 64 bits is out of range, so each gives nullopt.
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

// Returns nullopt both when the key is absent and when a number is bad; error is set just in the
// second case, so callers have to look at it.
std::optional<std::vector<uint64_t>> id_list(const std::multimap<std::string, std::string>& params,
                                             const std::string& key, std::string& error) {
  auto [first, last] = params.equal_range(key);
  if (first == last) return std::nullopt;
  std::vector<uint64_t> out;
  for (auto it = first; it != last; ++it) {
    std::string_view rest = it->second;
    while (!rest.empty()) {
      // "1,2," gives 1 and 2, since nothing is left after the last comma; in "1,,2" the empty part
      // is an error.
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

std::string clickhouse_time(uint32_t t) {
  const std::time_t tt = t;
  std::tm tm{};
  gmtime_r(&tt, &tm);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                     tm.tm_min, tm.tm_sec);
}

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
  // Up to three bytes remain. "build_tag_gun" has 13, so three blocks leave one byte and case 1
  // applies; longer tails fall through to it for the final multiply. The casts through uint8_t
  // stop bytes above 127 from being sign-extended.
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

std::vector<uint8_t> picture_pixels(const std::string& path, int size) {
  const uint32_t h = murmur2(path);
  // Seven bits per channel from separate bytes of the hash give 60 to 187. Adding 90 can reach
  // 277, which is why the lighter colour is capped at 255.
  const uint8_t r = static_cast<uint8_t>(60 + (h & 0x7f)), g = static_cast<uint8_t>(60 + ((h >> 8) & 0x7f)),
                b = static_cast<uint8_t>(60 + ((h >> 16) & 0x7f));
  std::vector<uint8_t> rgba(static_cast<size_t>(size * size * 4));
  const int c = size / 2;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      // Distance counted along the axes makes a diamond. At size 48 the centre is 24 and the limit
      // 16: (30, 33) is inside with 15, (30, 34) is not.
      const bool inner = std::abs(x - c) + std::abs(y - c) < size / 3;
      uint8_t* p = &rgba[static_cast<size_t>((y * size + x) * 4)];
      p[0] = inner ? static_cast<uint8_t>(std::min(255, r + 90)) : r;
      p[1] = inner ? static_cast<uint8_t>(std::min(255, g + 90)) : g;
      p[2] = inner ? static_cast<uint8_t>(std::min(255, b + 90)) : b;
      p[3] = 255;
    }
  return rgba;
}

}  // namespace fake_api

using namespace fake_api;
using Clock = std::chrono::steady_clock;

FakeCommunityApi::FakeCommunityApi(FakeWorld world, int port) : world_(std::move(world)) {
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
  server_.Get(R"(/.*)", handler);
  server_.Post(R"(/.*)", handler);
  // Late and hung routes keep their worker waiting, so several are needed for other requests to
  // get through. The server takes ownership of the pool.
  server_.new_task_queue = [] { return new httplib::ThreadPool(16); };
  if (port == 0) {
    port_ = server_.bind_to_any_port("127.0.0.1");
  } else if (server_.bind_to_port("127.0.0.1", port)) {
    port_ = port;
  }
  // listen_after_bind blocks until the server stops, so it gets its own thread. The constructor
  // then waits until it runs, so a client can connect as soon as the object exists.
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeCommunityApi::~FakeCommunityApi() {
  {
    // The flag is set under the mutex and the lock is released before stop. Waiting handlers need
    // the mutex to wake, and without the flag a hung one would keep its worker, and so the join,
    // from finishing.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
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

// Moves now() without sleeping, so a test can let a limit's window pass at once.
void FakeCommunityApi::advance(std::chrono::seconds by) {
  std::lock_guard lock(mutex_);
  offset_ += by;
}

void FakeCommunityApi::spend(const std::string& limit_key, size_t n) {
  std::lock_guard lock(mutex_);
  auto& times = spent_[limit_key];
  for (size_t i = 0; i < n; ++i) times.push_back(now());
}

// Reads offset_ without locking, so the mutex has to be held already.
Clock::time_point FakeCommunityApi::now() const { return Clock::now() + offset_; }

std::optional<FakeCommunityApi::Answer> FakeCommunityApi::limited(const FakeLimit& limit) {
  // As the real limiter: the request is recorded first, then the earlier ones in the window
  // are counted.
  const auto t = now();
  auto& times = spent_[limit.key];
  // Entries older than an hour are dropped, so a period longer than that would be undercounted.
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
  // The loop has counted the present request too. With a limit of 2 in 10 seconds and requests at
  // 0, 1 and 2 seconds, the third finds two earlier ones and is refused, with 0 + 10 - 2 = 8
  // seconds to wait. Refused requests stay recorded and count against later ones.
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
    std::unique_lock lock(mutex_);
    log_.push_back(req.method + " " + req.target);
    // The answer is fixed here, before the delay, so a late route reports the state at arrival.
    // The waits below release the mutex, so other requests go on meanwhile.
    a = route(req.method, req.path, req.params, req.body);
    if (const auto late = world_.late_routes.find(req.path); late != world_.late_routes.end())
      changed_.wait_for(lock, late->second, [&] { return stopping_; });
    // A hung route answers nothing while it is hung; one no longer hung answers as it is then.
    if (world_.hung_routes.contains(req.path)) {
      changed_.wait(lock, [&] { return stopping_ || !world_.hung_routes.contains(req.path); });
      if (stopping_) return;
      // Asked again because the world may have changed during the wait; route has then run twice
      // for one log line.
      a = route(req.method, req.path, req.params, req.body);
    }
    statuses_.push_back(a.status);
  }
  res.status = a.status;
  // A file asked by range is answered as a file server answers: 206 with the range.
  if (a.status == 200 && !req.ranges.empty() && a.content_type == "application/octet-stream") res.status = -1;
  // Closing each connection frees its worker from waiting for a further request.
  res.set_header("Connection", "close");
  for (const auto& [k, v] : a.headers) res.set_header(k, v);
  if (a.content_type.empty()) {
    // The API's error answers carry no Content-Type.
    res.body = a.body;
  } else {
    res.set_content(a.body, a.content_type);
  }
}

// Runs with mutex_ held by handle, so nothing called from here may lock it again. The order of the
// tests matters: a path in empty_routes is caught before the usual answer for it.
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
  // Passed to the asset lists as bucket, so their image addresses lead back to this server.
  const std::string here = "http://127.0.0.1:" + std::to_string(port_);
  if (method == "POST") {
    if (path == "/v1/matches/salts") return ingest_salts(body);
    return not_found;
  }
  if (path.starts_with("/assets-api-res/") || path.starts_with("/avatars/")) return picture(path);
  if (!demo_path_.empty() && path == demo_path_) return {200, demo_, "application/octet-stream", {}};
  if (world_.empty_routes.contains(path)) return {200, "[]", "application/json", {}};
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

}  // namespace vv::testkit
