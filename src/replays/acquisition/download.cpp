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
#include "src/core/text.h"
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

// Salts from the community API, or why there are none (none of either: simply no salts yet).
struct ApiSalts {
  std::optional<ReplaySalts> salts;
  std::optional<std::string> error;
  std::optional<ReplayDownloadFailure> failure;
};

// Why the demo did not come.
struct DemoFailure {
  ReplayDownloadFailure failure;
  std::string text;
};

namespace {

std::optional<ReplaySalts> usable(const MatchSaltsInfo& info) {
  if (!info.cluster_id || !info.replay_salt) return std::nullopt;
  return ReplaySalts{*info.cluster_id, *info.replay_salt, info.demo_url};
}

ReplayDownloadFailure cause_only(ReplayFailureCause cause, std::optional<ServiceFailure> service = std::nullopt) {
  return ReplayDownloadFailure{cause, std::move(service), {}};
}

asio::awaitable<ApiSalts> salts_from_api(ApiContext& api, uint64_t match_id) {
  if (auto left = api_cooldown_remaining(api.cooldown))
    co_return ApiSalts{std::nullopt, rate_limit_message("3 an hour", *left), cause_only(ReplayFailureCause::Said)};
  const std::string url = fmt::format("{}/v1/matches/{}/salts", api.endpoints.community_api, match_id);
  TransferLimits limits{kSaltsAnswerCap};
  limits.redirects = http::Redirects::Off;
  limits.quota = true;
  TransferOutcome got = co_await transfer_get(api, url, std::move(limits));
  if (got.failure != TransferFailure::None)
    co_return ApiSalts{std::nullopt,
                       fmt::format("Could not reach Deadlock API: {}", describe_transfer_failure(got.failure, url)),
                       cause_only(ReplayFailureCause::ApiFailed, service_failure(url, got))};
  if (got.status == 204 || got.status == 404 || got.status == 410) co_return ApiSalts{};
  if (got.status >= 200 && got.status <= 299) {
    Result<MatchSaltsEnvelope> envelope = deserialize_match_salts_envelope(got.body);
    if (!envelope)
      co_return ApiSalts{std::nullopt, fmt::format("Invalid replay metadata response: {}", envelope.error()),
                         cause_only(ReplayFailureCause::ApiFailed, json_decode_failure(url, got.body, envelope.error()))};
    std::optional<MatchSaltsInfo> record = envelope->chosen();
    if (!record) co_return ApiSalts{};
    std::optional<ReplaySalts> salts = usable(*record);
    if (salts) save_match_salts(api, match_id, *record);
    co_return ApiSalts{salts, std::nullopt, std::nullopt};
  }
  ApiErrorInfo info =
      describe_api_error(static_cast<uint16_t>(std::clamp<long>(got.status, 0, 65535)), got.body, got.retry_after);
  if (got.status == 429) start_api_cooldown(api.cooldown, info.retry_after_secs.value_or(kApiCooldownDefaultSecs));
  co_return ApiSalts{std::nullopt, std::move(info.message), cause_only(ReplayFailureCause::Said, service_failure(url, got))};
}

std::string demo_address(const ApiContext& api, uint64_t match_id, const ReplaySalts& salts) {
  const std::string& domain = api.endpoints.replay_domain;
  if (salts.demo_url && (salts.demo_url->starts_with("http://") || salts.demo_url->starts_with("https://")) &&
      is_replay_server_url(*salts.demo_url, domain))
    return *salts.demo_url;
  return build_demo_url(domain, salts.cluster_id, match_id, salts.replay_salt);
}

using Clock = ApiCooldown::Clock;

// The demo's bytes as they come, into the part file: appended to what an earlier attempt left
// when the answer is the range asked, else from the start. Shared by the transfer's thread and
// the download's coroutine, one at a time.
class DemoPart {
 public:
  DemoPart(int fd, std::function<void(const DownloadProgress&)> progress, std::function<Clock::time_point()> now)
      : fd_(fd), progress_(std::move(progress)), now_(std::move(now)) {
    window_at_ = last_byte_at_ = now_();
  }

  uint64_t bytes() const { return bytes_; }
  std::optional<uint64_t> total() const { return total_; }
  bool ever_moved() const { return ever_moved_; }
  Clock::time_point last_byte_at() const { return last_byte_at_; }
  const std::string& write_error() const { return write_error_; }
  bool mismatched() const { return mismatched_; }

  // The range to ask: none when nothing is kept.
  std::optional<std::string> range() const {
    if (bytes_ == 0) return std::nullopt;
    return fmt::format("bytes={}-", bytes_);
  }

  // The answer's head: 206 with the range asked of a file of the size known goes on where the
  // part stops; a 200 starts again (the server ignored the range); another 206, or a 200 that
  // names a range from elsewhere than the start, is refused, and the next attempt starts again.
  bool head(const http::Response& head) {
    mismatched_ = false;
    if (head.status == 206) {
      const auto header = head.header("content-range");
      const auto range = header ? parse_content_range(*header) : std::nullopt;
      const bool same_file = range && range->total && (!total_ || *range->total == *total_);
      if (!range || range->first != bytes_ || !same_file || range->last + 1 != *range->total) {
        mismatched_ = true;
        return false;
      }
      total_ = range->total;
      return true;
    }
    // A 200 that carries a range of its own is a part mislabelled as the whole: not taken.
    if (const auto header = head.header("content-range")) {
      const auto range = parse_content_range(*header);
      if (!range || range->first != 0) {
        mismatched_ = true;
        return false;
      }
    }
    if (bytes_ > 0 && !start_again()) return false;
    total_ = declared_;
    return true;
  }
  void declared(std::optional<uint64_t> length) { declared_ = length; }

  bool write(std::string_view piece) {
    while (!piece.empty()) {
      const ssize_t n = ::write(fd_, piece.data(), piece.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        write_error_ = errno_text(errno);
        return false;
      }
      piece.remove_prefix(static_cast<size_t>(n));
      bytes_ += static_cast<uint64_t>(n);
    }
    ever_moved_ = true;
    last_byte_at_ = now_();
    if (waiting_ || last_byte_at_ - told_at_ >= std::chrono::seconds(1)) tell(std::nullopt);
    return true;
  }

  // Drops what was kept: the next bytes are the file's first.
  bool start_again() {
    if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0) {
      write_error_ = errno_text(errno);
      return false;
    }
    bytes_ = 0;
    total_.reset();
    return true;
  }

  // The line stopped: asked again in `wait`.
  void waiting(std::chrono::seconds wait) { tell(wait); }

  DownloadProgress reached() const { return DownloadProgress{bytes_, total_, rate_, std::nullopt}; }

 private:
  void tell(std::optional<std::chrono::seconds> retry_in) {
    const Clock::time_point now = now_();
    const auto span = std::chrono::duration_cast<std::chrono::milliseconds>(now - window_at_);
    if (span >= std::chrono::seconds(1)) {
      const uint64_t moved = bytes_ >= window_bytes_ ? bytes_ - window_bytes_ : 0;
      rate_ = moved * 1000 / static_cast<uint64_t>(span.count());
      window_at_ = now;
      window_bytes_ = bytes_;
    }
    told_at_ = now;
    waiting_ = retry_in.has_value();
    if (progress_) progress_(DownloadProgress{bytes_, total_, retry_in ? 0 : rate_, retry_in});
  }

  int fd_;
  std::function<void(const DownloadProgress&)> progress_;
  std::function<Clock::time_point()> now_;
  uint64_t bytes_ = 0;
  std::optional<uint64_t> total_, declared_;
  bool ever_moved_ = false;
  bool mismatched_ = false;
  bool waiting_ = false;
  std::string write_error_;
  Clock::time_point last_byte_at_{}, told_at_{}, window_at_{};
  uint64_t window_bytes_ = 0;
  uint64_t rate_ = 0;
};

// A failure the next attempt may mend: the line broke, stalled or was not there, or the server
// had a moment's trouble.
bool passing(const http::TransferError& e) {
  switch (e.kind) {
    case http::ErrorKind::Offline:
    case http::ErrorKind::TimedOut:
    case http::ErrorKind::Cut:
    case http::ErrorKind::Tls: return true;
    case http::ErrorKind::HttpStatus: return is_passing_status(e.answer.status);
    default: return false;
  }
}

// The demo streamed into an exclusive temporary file of the replays folder, asked again after
// each drop; its path, or why there is none.
asio::awaitable<ResultOf<std::filesystem::path, DemoFailure>> fetch_demo_body(ApiContext& api,
                                                                               const ReplayDownloadInput& in,
                                                                               const std::string& url,
                                                                               const ReplayDownloadSteps& steps) {
  auto disk = [](std::string text) {
    return std::unexpected(DemoFailure{cause_only(ReplayFailureCause::Disk), std::move(text)});
  };
  std::error_code ec;
  std::filesystem::create_directories(in.replays_dir, ec);
  if (ec) co_return disk(fmt::format("Failed creating replays folder: {}", ec.message()));
  Result<std::filesystem::path> body =
      platform::create_owned_temp_file(in.replays_dir, fmt::format("{}.dem.bz2", in.match_id));
  if (!body) co_return disk(fmt::format("Failed creating temp replay file: {}", body.error()));
  const int fd = ::open(body->c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const std::string text = errno_text(errno);
    std::filesystem::remove(*body, ec);
    co_return disk(fmt::format("Failed creating temp replay file: {}", text));
  }
  auto part = std::make_shared<DemoPart>(fd, in.progress, [&api] { return api.cooldown.now(); });
  std::optional<DemoFailure> failed;
  for (int attempt = 1;; ++attempt) {
    http::Policy policy = api.client.policy();
    policy.timeout = http::kNoTimeLimit;
    policy.head_timeout = steps.demo_head_timeout;
    policy.stall_timeout = steps.demo_stall_timeout;
    policy.redirects = http::Redirects::Off;
    policy.max_body_bytes = steps.body_cap;
    policy.wanted_headers = {"content-range"};
    policy.body_length = [part](std::optional<uint64_t> n) { part->declared(n); };
    policy.head_check = [part](const http::Response& head) { return part->head(head); };
    policy.body_sink = [part](std::string_view piece) { return part->write(piece); };
    http::Request request;
    request.url = url;
    if (auto range = part->range()) request.headers.emplace_back("Range", *range);
    http::TransferResult got = co_await transfer_on_pool(api, std::move(request), std::move(policy));
    if (got) break;
    http::TransferError& e = got.error();
    const DownloadProgress reached = part->reached();
    if (e.kind == http::ErrorKind::HttpStatus && e.answer.status == 416 && part->total() &&
        part->bytes() == *part->total())
      break;  // every byte is here already
    if (!part->write_error().empty()) {
      failed = DemoFailure{cause_only(ReplayFailureCause::Disk),
                           fmt::format("Failed reading replay stream: {}", part->write_error())};
      break;
    }
    if (e.kind == http::ErrorKind::BodyTooLarge) {
      failed = DemoFailure{ReplayDownloadFailure{ReplayFailureCause::TooLarge, std::nullopt, reached},
                           fmt::format("Failed reading replay stream: body larger than {} bytes", steps.body_cap)};
      break;
    }
    if (part->mismatched() || (e.kind == http::ErrorKind::HttpStatus && e.answer.status == 416)) {
      // Not the range asked: the next attempt takes the file from its start, at once.
      if (!part->start_again()) {
        failed = DemoFailure{cause_only(ReplayFailureCause::Disk),
                             fmt::format("Failed reading replay stream: {}", part->write_error())};
        break;
      }
      if (attempt < 6) continue;
    }
    if (e.kind == http::ErrorKind::HttpStatus && (e.answer.status == 404 || e.answer.status == 410)) {
      failed = DemoFailure{
          ReplayDownloadFailure{ReplayFailureCause::NotOnServer, service_failure(url, std::move(got)), reached},
          fmt::format("Replay #{} isn't available on Valve's server yet (or has expired).", in.match_id)};
      break;
    }
    // Before the first byte a failure is asked three times; once bytes came, for as long as the
    // line may come back.
    const bool began = part->ever_moved();
    const bool more = began ? api.cooldown.now() - part->last_byte_at() < steps.give_up_after : attempt < 3;
    if (passing(e) && more) {
      const auto wait = std::min(steps.longest_retry_wait, retry_backoff(attempt, retry_jitter(api)));
      part->waiting(std::chrono::ceil<std::chrono::seconds>(wait));
      co_await api.wait(wait);
      continue;
    }
    ReplayFailureCause cause = ReplayFailureCause::Other;
    std::string text;
    if (e.kind == http::ErrorKind::HttpStatus) {
      cause = is_passing_status(e.answer.status) && began ? ReplayFailureCause::Stopped : ReplayFailureCause::ServerError;
      text = fmt::format("Replay server returned HTTP {}.", http_status_text(static_cast<unsigned>(e.answer.status)));
    } else if (passing(e)) {
      cause = began ? ReplayFailureCause::Stopped : ReplayFailureCause::Refused;
      text = began ? fmt::format("Replay download stopped after {} bytes: {}", reached.bytes, e.text)
                   : fmt::format("Replay download failed: {}", describe_transfer_failure(transfer_failure_of(e), url));
      if (!began && !e.text.empty()) text += fmt::format(": {}", e.text);
    } else {
      text = e.head_received() ? fmt::format("Failed reading replay stream: {}", e.text)
                               : fmt::format("Replay download failed: {}",
                                             describe_transfer_failure(transfer_failure_of(e), url));
    }
    // Last: service_failure takes `got`, and with it the error's text.
    failed = DemoFailure{ReplayDownloadFailure{cause, service_failure(url, std::move(got)), reached}, std::move(text)};
    break;
  }
  const bool closed = ::close(fd) == 0;
  if (!failed && !closed)
    failed = DemoFailure{cause_only(ReplayFailureCause::Disk), fmt::format("Failed reading replay stream: {}", errno_text(errno))};
  if (failed) {
    std::filesystem::remove(*body, ec);
    co_return std::unexpected(std::move(*failed));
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
asio::awaitable<Result<ResultOf<std::filesystem::path, ReplayWriteFailure>>> decompress_on_pool(
    BlockingPool& pool, const ReplayDownloadInput& in, const ReplayDownloadSteps& steps, std::filesystem::path body) {
  return run_on_pool(pool, [decompress = steps.decompress, dir = in.replays_dir, file = std::move(body),
                            id = in.match_id]() -> ResultOf<std::filesystem::path, ReplayWriteFailure> {
    try {
      if (!decompress) return write_downloaded_replay(dir, file, id);
      Result<std::filesystem::path> got = decompress(dir, file, id);
      if (!got) return std::unexpected(ReplayWriteFailure{false, std::move(got.error())});
      return std::move(*got);
    } catch (const std::exception& e) {
      return std::unexpected(ReplayWriteFailure{false, fmt::format("Replay decompression task panicked: {}", e.what())});
    }
  });
}

}  // namespace

std::optional<ContentRange> parse_content_range(std::string_view v) {
  v = trim_white_space(v);
  constexpr std::string_view kUnit = "bytes";
  if (v.size() <= kUnit.size() || ascii_lower(v.substr(0, kUnit.size())) != kUnit) return std::nullopt;
  v = trim_white_space(v.substr(kUnit.size()));
  const size_t dash = v.find('-'), slash = v.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || dash > slash) return std::nullopt;
  const auto first = parse_unsigned_decimal(trim_white_space(v.substr(0, dash)));
  const auto last = parse_unsigned_decimal(trim_white_space(v.substr(dash + 1, slash - dash - 1)));
  const std::string_view total_text = trim_white_space(v.substr(slash + 1));
  if (!first || !last || *last < *first) return std::nullopt;
  ContentRange r{*first, *last, std::nullopt};
  if (total_text != "*") {
    r.total = parse_unsigned_decimal(total_text);
    if (!r.total || *r.total <= *last) return std::nullopt;
  }
  return r;
}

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
    out.failure = cause_only(ReplayFailureCause::Other);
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
      out.failure = asked.failure.value_or(cause_only(ReplayFailureCause::NotReady));
      co_return out;
    }
  }

  const std::string url = demo_address(api, in.match_id, *salts);
  ResultOf<std::filesystem::path, DemoFailure> body = co_await fetch_demo_body(api, in, url, steps);
  if (!body) {
    out.result = fail(std::move(body.error().text));
    out.failure = std::move(body.error().failure);
    co_return out;
  }
  Result<ResultOf<std::filesystem::path, ReplayWriteFailure>> written =
      co_await decompress_on_pool(*api.blocking, in, steps, *body);
  std::error_code ec;
  std::filesystem::remove(*body, ec);
  if (!written) {
    out.result = fail(fmt::format("Replay decompression task panicked: {}", written.error()));
    out.failure = cause_only(ReplayFailureCause::Other);
    co_return out;
  }
  if (!*written) {
    out.failure = cause_only(written->error().disk ? ReplayFailureCause::Disk : ReplayFailureCause::Broken);
    out.result = fail(std::move(written->error().text));
    co_return out;
  }
  out.result = std::move(**written);
  out.watched_matches = mark_watched_not_live(in, out.save_error);
  co_return out;
}

}  // namespace vv
