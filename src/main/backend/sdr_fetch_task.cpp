/*
 * Fetches the Steam SDR configuration, converts it to a list of SdrPopInfo and publishes it. The
 * blocking download runs on the pool, where a good answer is also written to the cache. Back in
 * the coroutine, the list and its source label go into shared cells, an SdrPops event is sent and
 * a silent server block run follows. After a failure the cells keep their contents, and a status
 * built from the current firewall rules carries the error.
 */
#include "src/main/backend/sdr_fetch_task.h"

#include <fmt/format.h>

#include "src/net/http_client.h"
#include "src/net/http_status.h"
#include "src/server_blocker/sdr_convert.h"

namespace vv {

// The format adds the slash after the base, so a base that ends in one would give two in a row.
std::string sdr_config_url(const std::string& steam_api_base) {
  return fmt::format("{}/ISteamApps/GetSDRConfig/v1?appid={}", steam_api_base, kDeadlockAppId);
}

Result<std::vector<SdrPopInfo>> fetch_sdr_config(const std::string& url, std::chrono::milliseconds timeout) {
  if (auto ready = http::ready(); !ready) return fail(fmt::format("Steam SDR fetch failed: {}", ready.error()));
  http::Policy policy;
  policy.user_agent.clear();  // not the program's user agent
  policy.timeout = timeout;
  policy.max_body_bytes = kSdrBodyCap;
  http::Request request;
  request.url = url;
  auto answer = http::transfer(request, policy);
  if (!answer) {
    const http::TransferError& e = answer.error();
    // The wording tells how far the request came: an HTTP error status, a break after the response
    // head had arrived, or a failure before that.
    if (e.kind == http::ErrorKind::HttpStatus)
      return fail(
          fmt::format("Steam SDR API returned HTTP {}", http_status_text(static_cast<unsigned>(e.answer.status))));
    return fail(e.head_received() ? fmt::format("Failed reading Steam SDR response: {}", e.text)
                                  : fmt::format("Steam SDR fetch failed: {}", e.text));
  }
  return parse_sdr_config(answer->body);
}

namespace {

// Not a coroutine: the fetch travels inside the pool's initiation, never in a coroutine frame.
auto sdr_fetch_on_pool(BackendRuntime& runtime, std::string url, std::chrono::milliseconds timeout,
                       std::filesystem::path data_dir) {
  return runtime.run_blocking([url = std::move(url), timeout, data_dir = std::move(data_dir)] {
    auto pops = fetch_sdr_config(url, timeout);
    if (pops) (void)write_sdr_cache(data_dir, *pops);  // a cache that cannot be written is not a failure
    return pops;
  });
}

}  // namespace

asio::awaitable<void> fetch_sdr_config_task(SdrFetchArgs args) {
  // The outer Result tells whether the pool job ran, the inner one whether the fetch worked; both
  // must hold before the list is used.
  Result<Result<std::vector<SdrPopInfo>>> got =
      co_await sdr_fetch_on_pool(*args.block.runtime, args.url, args.timeout, args.data_dir);
  if (got && *got) {
    std::vector<SdrPopInfo> pops = std::move(**got);
    // Copies the list, because pops itself is moved into the event below. The cells are filled
    // before the block run, which receives the same args.block.
    args.block.pops->with_lock([&](std::vector<SdrPopInfo>& cell) { cell = pops; });
    args.block.source->with_lock([](std::string& cell) { cell = kSdrSourceSteam; });
    send_and_repaint(args.block.events, backend_events::SdrPops{std::move(pops), kSdrSourceSteam},
                     args.block.gui.get());
    co_await silent_server_block_run(args.block, true);
    co_return;
  }
  std::string message = got ? got->error() : got.error();
  platform::FirewallRuleState state = co_await query_firewall_in_turn(args.block);
  ServerBlockStatus status;
  status.remote_ips = std::move(state.remote_ips);
  status.rules_present = state.rules_present;
  // This path has not touched the source cell, so the label still belongs to the list held from
  // before.
  status.source_label = args.block.source->copy();
  status.message = std::move(message);
  status.message_kind = 0;
  send_and_repaint(args.block.events, backend_events::ServerBlockStatus{std::move(status)}, args.block.gui.get());
}

}  // namespace vv
