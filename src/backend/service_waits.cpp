/*
 * Sorts the requests now in flight by what they are for and which service they went to, and tells
 * the window when that picture changes. tell_service_waits takes a snapshot, slow_asks filters and
 * merges it, and wait_subject and wait_service classify each URL by path and by host. The result
 * is compared with ctx.loop.waits_told, the last message sent, so frequent calls send nothing
 * while nothing moves. When the last slow ask ends, the empty list differs from the told one and
 * goes out too, which clears the window's view.
 */
#include "src/backend/service_waits.h"

#include <fmt/format.h>

#include <algorithm>

#include "src/api/api_request.h"
#include "src/backend/history.h"
#include "src/net/url.h"

namespace vv {
namespace {

// The value of `key` in the URL's query ("" when absent).
std::string_view query_value(std::string_view query, std::string_view key) {
  // Takes one `key=value` pair per turn; for the last pair `amp` is npos and substr takes the
  // rest. The '=' must follow the key directly, so `account_ids_x=1` does not answer for
  // `account_ids`. The first match wins, and the value is a view into `query`, not decoded.
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    if (pair.starts_with(key) && pair.size() > key.size() && pair[key.size()] == '=') return pair.substr(key.size() + 1);
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return {};
}

}  // namespace

WaitSubject wait_subject(std::string_view url, uint32_t own_account) {
  const auto parsed = parse_url(url);
  if (!parsed) return WaitSubject::Other;
  const std::string_view path = parsed->path;
  const std::string_view query = parsed->query;
  // Left empty for account 0, so that no URL can count as the player's own when none is chosen.
  const std::string own = own_account == 0 ? std::string() : std::to_string(own_account);
  if (path.starts_with("/v2/")) return WaitSubject::Lists;
  if (path.starts_with("/profiles/")) return WaitSubject::Players;  // a Steam profile page's visibility
  if (path.ends_with("/match-history"))
    return !own.empty() && path == fmt::format("/v1/players/{}/match-history", own) ? WaitSubject::History
                                                                                    : WaitSubject::Players;
  if (path == "/v1/players/steam" || path == "/v1/players/mmr" || path == "/v1/players/hero-stats") {
    // The whole value must be the player's account. With own 42, `account_ids=42` is Profile,
    // while `account_ids=42,77` falls through to PlayerNames or Players.
    if (!own.empty() && query_value(query, "account_ids") == own) return WaitSubject::Profile;
    return path == "/v1/players/steam" ? WaitSubject::PlayerNames : WaitSubject::Players;
  }
  // Tested before the `/v1/matches/` prefix below, which would otherwise take this path as a
  // single Match.
  if (path == "/v1/matches/metadata")
    return query.contains("include_player_items=true") ? WaitSubject::Rosters : WaitSubject::Players;
  if (path.starts_with("/v1/matches/")) return WaitSubject::Match;
  return WaitSubject::Other;
}

WaitService wait_service(const ApiEndpoints& endpoints, std::string_view url) {
  const auto host_of = [](std::string_view u) {
    const auto p = parse_url(u);
    return p ? fmt::format("{}:{}", p->host, p->port) : std::string();
  };
  const auto parsed = parse_url(url);
  if (!parsed) return WaitService::CommunityApi;
  // The port is part of the comparison, so services on one machine under different ports stay
  // apart. This text has a colon in it, so it never equals the empty string host_of gives for a
  // base that does not parse.
  const std::string host = fmt::format("{}:{}", parsed->host, parsed->port);
  const bool steam = !endpoints.steam_community.empty() && host == host_of(endpoints.steam_community);
  const bool assets = !endpoints.assets_api.empty() && host == host_of(endpoints.assets_api);
  const bool api = host == host_of(endpoints.community_api);
  // Services that share a host (a stand-in serving them all) are told apart by their paths.
  if (steam && (!api || parsed->path.starts_with("/profiles/"))) return WaitService::SteamCommunity;
  if (assets && (!api || parsed->path.starts_with("/v2/"))) return WaitService::AssetsService;
  return WaitService::CommunityApi;
}

std::vector<ServiceWait> slow_asks(const std::vector<AskUnderWay>& asks, const ApiEndpoints& endpoints,
                                   uint32_t own_account, std::chrono::steady_clock::time_point now, uint64_t now_unix) {
  std::vector<ServiceWait> out;
  for (const AskUnderWay& a : asks) {
    // Out for exactly 3 s is told, 2.9 s is not. An ask stamped after `now` is skipped, so the
    // cast to uint64_t below never gets a negative value.
    if (a.since > now || now - a.since < kWaitTold) continue;
    const uint64_t out_for = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(now - a.since).count());
    // Elapsed time is cut to whole seconds and the limit rounded up: out for 3.7 s with a 2,500 ms
    // limit at Unix second 1000 gives a start of 997 and a limit of 3.
    ServiceWait w{wait_subject(a.url, own_account), wait_service(endpoints, a.url),
                  now_unix > out_for ? now_unix - out_for : 0,
                  static_cast<uint32_t>(std::min<int64_t>(std::chrono::ceil<std::chrono::seconds>(a.head_limit).count(), UINT32_MAX))};
    auto same = std::find_if(out.begin(), out.end(),
                             [&](const ServiceWait& o) { return o.subject == w.subject && o.service == w.service; });
    if (same == out.end()) {
      out.push_back(w);
      continue;
    }
    // The start and the limit may come from different asks: 997 with 10 s and 990 with 30 s merge
    // into 990 with 30 s.
    same->since_unix = std::min(same->since_unix, w.since_unix);
    same->limit_s = std::max(same->limit_s, w.limit_s);
  }
  // Merging left each service and subject pair once, so this order is the same however the
  // snapshot was ordered. The comparison in tell_service_waits goes index by index and relies on
  // it.
  std::sort(out.begin(), out.end(), [](const ServiceWait& a, const ServiceWait& b) {
    return std::pair(a.service, a.subject) < std::pair(b.service, b.subject);
  });
  return out;
}

void tell_service_waits(ServiceContext& ctx) {
  if (!ctx.shared.api) return;
  ApiContext& api = *ctx.shared.api;
  const uint32_t account = selected_account_id(ctx);
  backend_events::ServiceWaits now_told;
  now_told.waits = slow_asks(api.under_way.snapshot(), api.endpoints, account, api.cooldown.now(), ctx.clock.unix_seconds());
  // The failed profile's next ask, and how long it will wait for its history's answer.
  if (const std::optional<Instant> due = ctx.loop.re_asks.due(ReAsk::Profile); due && account != 0) {
    const Instant now = ctx.clock.now();
    // Rounded up, so an ask due in 1.2 s is told as 2 s away; one already overdue is told as due
    // now.
    const uint64_t in = *due > now ? static_cast<uint64_t>(std::chrono::ceil<std::chrono::seconds>(*due - now).count()) : 0;
    now_told.profile_asked_again_at = ctx.clock.unix_seconds() + in;
    const std::string& base = api.endpoints.community_api;
    std::chrono::milliseconds longest{0};
    for (const std::string& url : {fmt::format("{}/v1/players/{}/match-history?only_stored_history=true", base, account),
                                   fmt::format("{}/v1/players/steam?account_ids={}", base, account),
                                   fmt::format("{}/v1/players/mmr?account_ids={}", base, account),
                                   fmt::format("{}/v1/players/hero-stats?account_ids={}", base, account)})
      longest = std::max(longest, request_head_limits(api, url).now);
    now_told.profile_next_limit_s = static_cast<uint32_t>(std::chrono::ceil<std::chrono::seconds>(longest).count());
  }
  // The start of a wait may move by a second between looks (the clocks are read apart): only a
  // change of more than that is news.
  const auto same = [](const backend_events::ServiceWaits& a, const backend_events::ServiceWaits& b) {
    if (a.waits.size() != b.waits.size() || a.profile_next_limit_s != b.profile_next_limit_s) return false;
    if (a.profile_asked_again_at.has_value() != b.profile_asked_again_at.has_value()) return false;
    // Subtracts the smaller from the larger because the values are unsigned. 100 and 101 are near,
    // 100 and 102 are not.
    const auto near = [](uint64_t x, uint64_t y) { return (x > y ? x - y : y - x) <= 1; };
    if (a.profile_asked_again_at && !near(*a.profile_asked_again_at, *b.profile_asked_again_at)) return false;
    for (size_t i = 0; i < a.waits.size(); ++i) {
      const ServiceWait &x = a.waits[i], &y = b.waits[i];
      if (x.subject != y.subject || x.service != y.service || x.limit_s != y.limit_s || !near(x.since_unix, y.since_unix))
        return false;
    }
    return true;
  };
  if (same(now_told, ctx.loop.waits_told)) return;
  // Updated only when something is sent, so small drifts add up: after telling 100, a start of 101
  // is ignored, but 102 is compared with 100 and sent.
  ctx.loop.waits_told = now_told;
  send_and_repaint(ctx.inputs.event_sender, std::move(now_told), ctx.gui());
}

}  // namespace vv
