#include "src/replays/acquisition/download.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "src/api/api_cooldown.h"
#include "src/api/api_request.h"
#include "src/api/match_salts.h"
#include "src/api/valve_meta.h"
#include "src/core/app_ids.h"
#include "src/core/io_error.h"
#include "src/history/watched_matches.h"
#include "src/ingest/salt_harvest.h"
#include "src/net/http_status.h"
#include "src/platform/temp_file.h"
#include "src/replays/acquisition/decompress.h"
#include "src/replays/acquisition/local_lookup.h"

namespace vv {

// Outside the anonymous namespace: download_replay's coroutine frame holds them.
struct ReplaySalts {
  uint32_t cluster_id = 0;
  uint32_t replay_salt = 0;
  std::optional<std::string> demo_url;
};

// Salts from the community API, or the error text of the answer (none: simply no salts).
struct ApiSalts {
  std::optional<ReplaySalts> salts;
  std::optional<std::string> error;
};

namespace {

std::optional<ReplaySalts> usable(const MatchSaltsInfo& info) {
  if (!info.cluster_id || !info.replay_salt) return std::nullopt;
  return ReplaySalts{*info.cluster_id, *info.replay_salt, info.demo_url};
}

asio::awaitable<ApiSalts> salts_from_api(ApiContext& api, uint64_t match_id) {
  if (auto left = api_cooldown_remaining(api.cooldown)) co_return ApiSalts{std::nullopt, rate_limit_message("3 an hour", *left)};
  const std::string url = fmt::format("{}/v1/matches/{}/salts", api.endpoints.community_api, match_id);
  TransferLimits limits{kSaltsAnswerCap};
  limits.redirects = http::Redirects::Off;
  TransferOutcome got = co_await transfer_get(api, url, std::move(limits));
  if (got.failure != TransferFailure::None)
    co_return ApiSalts{std::nullopt,
                       fmt::format("Could not reach Deadlock API: {}", describe_transfer_failure(got.failure, url))};
  if (got.status == 204 || got.status == 404 || got.status == 410) co_return ApiSalts{};
  if (got.status >= 200 && got.status <= 299) {
    Result<MatchSaltsEnvelope> envelope = deserialize_match_salts_envelope(got.body);
    if (!envelope) co_return ApiSalts{std::nullopt, fmt::format("Invalid replay metadata response: {}", envelope.error())};
    std::optional<MatchSaltsInfo> record = envelope->chosen();
    if (!record) co_return ApiSalts{};
    std::optional<ReplaySalts> salts = usable(*record);
    if (salts) save_match_salts(api, match_id, *record);
    co_return ApiSalts{salts, std::nullopt};
  }
  ApiErrorInfo info =
      describe_api_error(static_cast<uint16_t>(std::clamp<long>(got.status, 0, 65535)), got.body, got.retry_after);
  if (got.status == 429) start_api_cooldown(api.cooldown, info.retry_after_secs.value_or(kApiCooldownDefaultSecs));
  co_return ApiSalts{std::nullopt, std::move(info.message)};
}

std::string demo_address(const ApiContext& api, uint64_t match_id, const ReplaySalts& salts) {
  const std::string& domain = api.endpoints.replay_domain;
  if (salts.demo_url && (salts.demo_url->starts_with("http://") || salts.demo_url->starts_with("https://")) &&
      is_replay_server_url(*salts.demo_url, domain))
    return *salts.demo_url;
  return build_demo_url(domain, salts.cluster_id, match_id, salts.replay_salt);
}

// The demo body streamed into an exclusive temporary file of the replays folder; its path, or
// the download's error text.
asio::awaitable<Result<std::filesystem::path>> fetch_demo_body(ApiContext& api, const ReplayDownloadInput& in,
                                                               const std::string& url,
                                                               const ReplayDownloadSteps& steps) {
  std::error_code ec;
  std::filesystem::create_directories(in.replays_dir, ec);
  if (ec) co_return fail(fmt::format("Failed creating replays folder: {}", ec.message()));
  Result<std::filesystem::path> body =
      platform::create_owned_temp_file(in.replays_dir, fmt::format("{}.dem.bz2", in.match_id));
  if (!body) co_return fail(fmt::format("Failed creating temp replay file: {}", body.error()));
  const int fd = ::open(body->c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const std::string text = errno_text(errno);
    std::filesystem::remove(*body, ec);
    co_return fail(fmt::format("Failed creating temp replay file: {}", text));
  }
  auto write_error = std::make_shared<std::string>();
  http::Policy policy = api.client.policy();
  policy.timeout = steps.demo_timeout;
  policy.redirects = http::Redirects::Off;
  policy.max_body_bytes = steps.body_cap;
  policy.body_sink = [fd, write_error](std::string_view piece) {
    while (!piece.empty()) {
      const ssize_t n = ::write(fd, piece.data(), piece.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        *write_error = errno_text(errno);
        return false;
      }
      piece.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  };
  http::Request request;
  request.url = url;
  http::TransferResult got = co_await transfer_on_pool(api, std::move(request), std::move(policy));
  const bool closed = ::close(fd) == 0;
  std::optional<std::string> error;
  if (!got) {
    const http::TransferError& e = got.error();
    if (e.kind == http::ErrorKind::HttpStatus) {
      if (e.answer.status == 404 || e.answer.status == 410)
        error = fmt::format("Replay #{} isn't available on Valve's server yet (or has expired).", in.match_id);
      else
        error = fmt::format("Replay server returned HTTP {}.", http_status_text(static_cast<unsigned>(e.answer.status)));
    } else if (e.kind == http::ErrorKind::BodyTooLarge) {
      error = fmt::format("Failed reading replay stream: body larger than {} bytes", steps.body_cap);
    } else if (!write_error->empty()) {
      error = fmt::format("Failed reading replay stream: {}", *write_error);
    } else if (e.head_received() && (e.kind == http::ErrorKind::Other || e.kind == http::ErrorKind::Cut)) {
      error = fmt::format("Failed reading replay stream: {}", e.text);
    } else {
      error = fmt::format("Replay download failed: {}", describe_transfer_failure(transfer_failure_of(e), url));
    }
  } else if (!closed) {
    error = fmt::format("Failed reading replay stream: {}", errno_text(errno));
  }
  if (error) {
    std::filesystem::remove(*body, ec);
    co_return fail(std::move(*error));
  }
  co_return std::move(*body);
}

// Marks the match's first watched record not live and writes the store; the list when it changed,
// and the write's error into `save_error`.
std::optional<std::vector<WatchedMatchRecord>> mark_watched_not_live(const ReplayDownloadInput& in,
                                                                     std::optional<std::string>& save_error) {
  if (!in.watched_matches) return std::nullopt;
  auto changed = in.watched_matches->change_if([&](std::vector<WatchedMatchRecord>& list) {
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& r) { return r.match_id == in.match_id; });
    if (it == list.end()) return false;
    it->is_live = false;
    return true;
  });
  if (!changed) return std::nullopt;
  in.watched_matches->write_in_order(*changed, [&](const std::vector<WatchedMatchRecord>& list) {
    if (auto saved = save_watched_matches(list, in.watched_matches_path); !saved) save_error = std::move(saved.error());
  });
  return std::move(changed->value);
}

// The downloaded body written out as the replay on the pool. Not a coroutine: the job travels
// inside the pool's initiation, never in a coroutine frame.
asio::awaitable<Result<Result<std::filesystem::path>>> decompress_on_pool(BlockingPool& pool,
                                                                          const ReplayDownloadInput& in,
                                                                          const ReplayDownloadSteps& steps,
                                                                          std::filesystem::path body) {
  return run_on_pool(pool, [decompress = steps.decompress, dir = in.replays_dir, file = std::move(body),
                            id = in.match_id]() -> Result<std::filesystem::path> {
    try {
      return decompress ? decompress(dir, file, id) : write_downloaded_replay_job(dir, file, id);
    } catch (const std::exception& e) {
      return fail(fmt::format("Replay decompression task panicked: {}", e.what()));
    }
  });
}

}  // namespace

std::string build_demo_url(std::string_view replay_domain, uint32_t cluster_id, uint64_t match_id,
                           uint32_t replay_salt) {
  return fmt::format("http://replay{}.{}/{}/{}_{}.dem.bz2", cluster_id, replay_domain, kDeadlockAppId, match_id,
                     replay_salt);
}

asio::awaitable<ReplayDownloadOutcome> download_replay(ReplayDownloadInput in, ReplayDownloadSteps steps) {
  ReplayDownloadOutcome out;
  if (auto present = find_demo_in_folder(in.replays_dir, in.match_id)) {
    out.result = std::move(*present);
    out.already_present = true;
    co_return out;
  }
  if (!in.api) {
    out.result = fail(std::string("Replay download failed: no community API client"));
    co_return out;
  }
  ApiContext& api = *in.api;

  std::optional<ReplaySalts> salts;
  if (in.steam_root) {
    // Two awaits, not one in each arm of ?: (g++ 12 destroys such temporaries twice).
    Result<std::vector<HarvestedSalts>> hits = fail("");
    if (steps.scan) hits = co_await steps.scan(*in.steam_root);
    else hits = co_await salt_scan_job(*api.blocking, *in.steam_root, api.endpoints.replay_domain);
    if (hits) {
      auto hit = std::find_if(hits->begin(), hits->end(), [&](const auto& h) { return h.match_id == in.match_id; });
      if (hit != hits->end() && hit->cluster_id && hit->replay_salt)
        salts = ReplaySalts{*hit->cluster_id, *hit->replay_salt, std::nullopt};
    }
  }
  if (!salts)
    if (auto cached = load_cached_match_salts(api, in.match_id)) salts = usable(*cached);
  if (!salts) {
    ApiSalts asked = co_await salts_from_api(api, in.match_id);
    salts = std::move(asked.salts);
    if (!salts) {
      out.result = fail(asked.error.value_or(fmt::format(
          "Replay #{} isn't ready yet — Valve/Deadlock API doesn't have a replay salt yet. Try again in a minute.",
          in.match_id)));
      co_return out;
    }
  }

  const std::string url = demo_address(api, in.match_id, *salts);
  Result<std::filesystem::path> body = co_await fetch_demo_body(api, in, url, steps);
  if (!body) {
    out.result = fail(std::move(body.error()));
    co_return out;
  }
  Result<Result<std::filesystem::path>> written = co_await decompress_on_pool(*api.blocking, in, steps, *body);
  std::error_code ec;
  std::filesystem::remove(*body, ec);
  if (!written) {
    out.result = fail(fmt::format("Replay decompression task panicked: {}", written.error()));
    co_return out;
  }
  out.result = std::move(*written);
  if (out.result) out.watched_matches = mark_watched_not_live(in, out.save_error);
  co_return out;
}

}  // namespace vv
