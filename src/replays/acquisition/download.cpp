#include "src/replays/acquisition/download.h"

#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <functional>
#include <mutex>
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
#include "src/replays/acquisition/decompress.h"
#include "src/replays/acquisition/demo_part.h"
#include "src/replays/acquisition/download_part.h"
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

ReplayDownloadFailure cause_only(ReplayFailureCause cause, std::optional<ServiceFailure> service = std::nullopt,
                                 DownloadProgress reached = {}) {
  ReplayDownloadFailure f;
  f.cause = cause;
  f.service = std::move(service);
  f.reached = std::move(reached);
  return f;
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

// Calls `tick` on a strand of its own about every `every`, until stop_ticking: the timer is
// cancelled through the strand, so the ticks end with what they watch.
struct Ticker {
  explicit Ticker(const asio::any_io_executor& ex) : strand(asio::make_strand(ex)), timer(strand) {}
  asio::strand<asio::any_io_executor> strand;
  asio::steady_timer timer;
  bool stopped = false;  // on the strand
};

void stop_ticking(const std::shared_ptr<Ticker>& ticker) {
  asio::post(ticker->strand, [ticker] {
    ticker->stopped = true;
    ticker->timer.cancel();
  });
}

asio::awaitable<void> keep_ticking(std::shared_ptr<Ticker> ticker, std::function<void()> tick,
                                   std::chrono::milliseconds every) {
  while (!ticker->stopped) {
    ticker->timer.expires_after(every);
    std::error_code ec;
    co_await ticker->timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    if (ticker->stopped) break;
    tick();
  }
}

std::shared_ptr<Ticker> tick_every(const asio::any_io_executor& ex, std::function<void()> tick,
                                   std::chrono::milliseconds every) {
  auto ticker = std::make_shared<Ticker>(ex);
  asio::co_spawn(ticker->strand, keep_ticking(ticker, std::move(tick), every), [](std::exception_ptr) {});
  return ticker;
}

// Stops the ticks when the download's fetch ends, however it ends.
struct TicksEnd {
  std::shared_ptr<Ticker> ticker;
  ~TicksEnd() { stop_ticking(ticker); }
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

ReplayDownloadFailure disk_failure(const std::filesystem::path& replays_dir) {
  ReplayDownloadFailure f = cause_only(ReplayFailureCause::Disk);
  f.folder = utf8_lossy(replays_dir.native());
  return f;
}

// The part of the demo the fetch left, and whether it was spliced onto bytes kept before this
// download (an earlier press or run).
struct DemoBody {
  std::filesystem::path path;
  bool spliced = false;
};

// The demo streamed into the match's part file in the replays folder, asked again after each
// drop; the part's path, or why there is none. A download that ends without its file keeps the
// part for the next press, unless the server has no such file or it is too large. The part's
// file work runs on the pool (DemoPart); `restart` is why this fetch begins from the first byte.
asio::awaitable<ResultOf<DemoBody, DemoFailure>> fetch_demo_body(ApiContext& api, const ReplayDownloadInput& in,
                                                                 const std::string& url,
                                                                 const ReplayDownloadSteps& steps,
                                                                 DownloadRestart restart) {
  const std::string folder = utf8_lossy(in.replays_dir.native());
  const asio::any_io_executor executor = co_await asio::this_coro::executor;
  BlockingPool& pool = *api.blocking;
  // The clock itself, not the context: the part may be let go on a pool thread, which must not
  // end the pool.
  auto part = std::make_shared<DemoPart>(in.replays_dir, in.match_id, url, in.progress, api.cooldown.now,
                                         PartFolder{steps.folder_silence, steps.folder_gate}, restart);
  const TicksEnd ticks{tick_every(executor, [part] { part->tick(); }, steps.stall_look_every)};

  const auto open = [part] { return part->open(); };
  Result<ResultOf<void, PartOpenFailure>> opened = co_await run_on_pool(pool, open);
  if (!opened || !*opened) {
    DemoFailure failed{disk_failure(in.replays_dir),
                       opened ? opened->error().text : fmt::format("Failed opening replay part file: {}", opened.error())};
    if (opened) failed.failure.in_the_way = opened->error().in_the_way;
    co_return std::unexpected(std::move(failed));
  }
  const bool spliced = part->kept_at_open() > 0;
  const auto settle = [part] { part->settle(); };
  const auto start_again = [part] { return part->start_again(); };
  std::optional<DemoFailure> failed;
  for (int attempt = 1; !part->whole(); ++attempt) {
    http::Policy policy = api.client.policy();
    policy.timeout = http::kNoTimeLimit;
    policy.head_timeout = steps.demo_head_timeout;
    // Asked again after bytes came: an answer that takes far longer to begin than the server
    // has needed talks into a dead line, and gives up as a connection not made does.
    if (attempt > 1 && part->began()) {
      const auto pace = std::chrono::duration_cast<std::chrono::milliseconds>(2 * part->longest_head_wait());
      policy.head_timeout = std::min(steps.demo_head_timeout, std::max(policy.connect_timeout, pace));
    }
    policy.stall_timeout = steps.demo_stall_timeout;
    policy.redirects = http::Redirects::Off;
    policy.max_body_bytes = steps.body_cap;
    policy.accept_encoding = std::nullopt;  // the bytes as the server keeps them: ranges count those
    policy.wanted_headers = {"content-range", "etag", "last-modified"};
    policy.body_length = [part](std::optional<uint64_t> n) { part->declared(n); };
    policy.head_check = [part](const http::Response& head) { return part->head(head); };
    policy.body_sink = [part](std::string_view piece) { return part->write(piece); };
    http::Request request;
    request.url = url;
    part->ask(request, StallRule{steps.stall_told_after, steps.demo_stall_timeout, steps.give_up_after, attempt >= 3});
    // Asked again: after a stop, from a part kept before, or from the start for a reason.
    if (attempt > 1 || part->bytes() > 0 || restart != DownloadRestart::None) part->asking();
    http::TransferResult got = co_await transfer_on_pool(api, std::move(request), std::move(policy));
    part->transfer_ended();
    if (got) {
      // Whole, or all that a 200 of no known size had.
      if (part->whole() || (part->answered() && !part->total())) break;
      got = std::unexpected(part->short_answer());
    }
    // What came is on the disk before the next ask, and the record says so.
    (void)co_await run_on_pool(pool, settle);
    http::TransferError& e = got.error();
    const DownloadProgress reached = part->reached();
    if (!part->write_error().empty()) {
      ReplayDownloadFailure f = disk_failure(in.replays_dir);
      f.reached = reached;
      if (is_disk_full_error(part->write_errno()))
        f.disk = DiskShortfall{folder, part->total() && *part->total() > part->bytes() ? *part->total() - part->bytes() : 0};
      failed = DemoFailure{std::move(f), fmt::format("Failed reading replay stream: {}", part->write_error())};
      break;
    }
    if (e.kind == http::ErrorKind::BodyTooLarge) {
      failed = DemoFailure{cause_only(ReplayFailureCause::TooLarge, std::nullopt, reached),
                           fmt::format("Failed reading replay stream: body larger than {} bytes", steps.body_cap)};
      break;
    }
    if (part->mismatched() || (e.kind == http::ErrorKind::HttpStatus && e.answer.status == 416)) {
      // Not the range asked: the next attempt takes the file from its start, at once.
      const Result<bool> again = co_await run_on_pool(pool, start_again);
      if (!again || !*again) {
        failed = DemoFailure{disk_failure(in.replays_dir),
                             fmt::format("Failed reading replay stream: {}", again ? part->write_error() : again.error())};
        break;
      }
      if (attempt < 6) continue;
    }
    if (e.kind == http::ErrorKind::HttpStatus && (e.answer.status == 404 || e.answer.status == 410)) {
      failed = DemoFailure{cause_only(ReplayFailureCause::NotOnServer, service_failure(url, std::move(got)), reached),
                           fmt::format("Replay #{} isn't available on Valve's server yet (or has expired).", in.match_id)};
      break;
    }
    // Before the first byte a failure is asked three times; once bytes came (in this run or an
    // earlier one), for as long as the line may come back: every few seconds while it is down,
    // on growing waits while the server has trouble.
    const bool began = part->began();
    const bool more = began ? api.cooldown.now() - part->last_byte_at() < steps.give_up_after : attempt < 3;
    if (passing(e) && more) {
      const bool line_down = e.kind != http::ErrorKind::HttpStatus;
      const auto longest = began && line_down ? steps.longest_line_wait : steps.longest_retry_wait;
      const auto wait = std::min(longest, retry_backoff(attempt, retry_jitter(api)));
      part->waiting(wait);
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
    failed = DemoFailure{cause_only(cause, service_failure(url, std::move(got)), reached),
                         std::move(text)};
    break;
  }
  const auto close = [part] { return part->close(); };
  const Result<int> closed = co_await run_on_pool(pool, close);
  const int close_errno = closed ? *closed : EIO;
  if (!failed && close_errno != 0) {
    failed = DemoFailure{disk_failure(in.replays_dir), fmt::format("Failed reading replay stream: {}", errno_text(close_errno))};
    if (is_disk_full_error(close_errno)) failed->failure.disk = DiskShortfall{folder, 0};
  }
  if (failed) {
    ReplayDownloadFailure& f = failed->failure;
    if (part->bytes() > 0 && f.cause != ReplayFailureCause::NotOnServer && f.cause != ReplayFailureCause::TooLarge) {
      // The part waits for the next press; on a full disk it may give back a little to say so,
      // and the room the rest of the file needs follows what it keeps.
      const auto keep = [part] { return part->keep(); };
      const Result<uint64_t> kept = co_await run_on_pool(pool, keep);
      f.reached.bytes = kept ? *kept : part->bytes();
      if (f.disk && f.disk->needed_bytes > 0 && f.reached.total && *f.reached.total > f.reached.bytes)
        f.disk->needed_bytes = *f.reached.total - f.reached.bytes;
    } else {
      const auto remove = [part] { part->remove(); };
      (void)co_await run_on_pool(pool, remove);
    }
    co_return std::unexpected(std::move(*failed));
  }
  co_return DemoBody{replay_part_path(in.replays_dir, in.match_id), spliced};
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

// What unpacking the part left: the replay, or why not and what has the replay's name when
// that is no file of its own.
struct Unpacked {
  ResultOf<std::filesystem::path, ReplayWriteFailure> written = std::unexpected(ReplayWriteFailure{});
  std::optional<NameInTheWay> in_the_way;
};

// The downloaded body written out as the replay on the pool, and the part after it: gone with
// the replay made or with bytes that do not unpack (fetched again from the first), kept for the
// next press when the folder could not take the replay. Not a coroutine: the job travels inside
// the pool's initiation, never in a coroutine frame.
asio::awaitable<Result<Unpacked>> unpack_on_pool(BlockingPool& pool, const ReplayDownloadInput& in,
                                                 const ReplayDownloadSteps& steps, std::filesystem::path body) {
  return run_on_pool(pool, [decompress = steps.decompress, dir = in.replays_dir, file = std::move(body),
                            id = in.match_id]() -> Unpacked {
    Unpacked out;
    try {
      if (!decompress) {
        out.written = write_downloaded_replay(dir, file, id);
      } else if (Result<std::filesystem::path> got = decompress(dir, file, id)) {
        out.written = std::move(*got);
      } else {
        out.written = std::unexpected(ReplayWriteFailure{false, std::move(got.error()), std::nullopt});
      }
    } catch (const std::exception& e) {
      out.written = std::unexpected(
          ReplayWriteFailure{false, fmt::format("Replay decompression task panicked: {}", e.what()), std::nullopt});
    }
    if (!out.written && out.written.error().disk) {
      stop_replay_part(dir, id);
      out.in_the_way = name_in_the_way(dir / fmt::format("{}.dem", id));
    } else {
      remove_replay_part(dir, id);
    }
    return out;
  });
}

// Whether the replays folder answers a look made before the part's file work (the demo looked
// for): told once when it has not for `after`, and told again once it has.
class FolderSilence {
 public:
  FolderSilence(const ReplayDownloadInput& in, std::chrono::milliseconds after,
                std::function<std::chrono::steady_clock::time_point()> now)
      : folder_(utf8_lossy(in.replays_dir.native())), progress_(in.progress), after_(after), now_(std::move(now)),
        since_(now_()) {}
  void tick() {
    std::lock_guard lock(mutex_);
    if (done_ || told_ || now_() - since_ < after_) return;
    told_ = true;
    DownloadProgress p;
    p.silent_folder = folder_;
    if (progress_) progress_(p);
  }
  void answered() {
    std::lock_guard lock(mutex_);
    done_ = true;
    if (told_ && progress_) progress_(DownloadProgress{});
  }

 private:
  std::mutex mutex_;
  const std::string folder_;
  const std::function<void(const DownloadProgress&)> progress_;
  const std::chrono::milliseconds after_;
  const std::function<std::chrono::steady_clock::time_point()> now_;
  const std::chrono::steady_clock::time_point since_;
  bool told_ = false, done_ = false;
};

// A demo already in the replays folder, looked for on the pool; what was kept of its download
// then serves nothing.
asio::awaitable<Result<std::optional<std::filesystem::path>>> find_demo_on_pool(BlockingPool& pool,
                                                                               const ReplayDownloadInput& in,
                                                                               const ReplayDownloadSteps& steps) {
  return run_on_pool(pool, [dir = in.replays_dir, id = in.match_id, gate = steps.folder_gate] {
    if (gate) gate();
    std::optional<std::filesystem::path> present = find_demo_in_folder(dir, id);
    if (present) remove_replay_part(dir, id);
    return present;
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
  if (!in.api) {
    out.result = fail(std::string("Replay download failed: no community API client"));
    out.failure = cause_only(ReplayFailureCause::Other);
    co_return out;
  }
  ApiContext& api = *in.api;
  BlockingPool& pool = *api.blocking;
  // A look that does not return is told as the part's file work is: the folder does not answer.
  const asio::any_io_executor executor = co_await asio::this_coro::executor;
  const auto silence = std::make_shared<FolderSilence>(in, steps.folder_silence, api.cooldown.now);
  const std::function<void()> look_tick = [silence] { silence->tick(); };
  std::shared_ptr<Ticker> look_ticker = tick_every(executor, look_tick, steps.stall_look_every);
  Result<std::optional<std::filesystem::path>> present = co_await find_demo_on_pool(pool, in, steps);
  stop_ticking(look_ticker);
  silence->answered();
  if (present && *present) {
    out.result = std::move(**present);
    out.already_present = true;
    co_return out;
  }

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
  for (DownloadRestart restart = DownloadRestart::None;; restart = DownloadRestart::KeptPartBroken) {
    ResultOf<DemoBody, DemoFailure> body = co_await fetch_demo_body(api, in, url, steps, restart);
    if (!body) {
      out.result = fail(std::move(body.error().text));
      out.failure = std::move(body.error().failure);
      co_return out;
    }
    Result<Unpacked> unpacked = co_await unpack_on_pool(pool, in, steps, body->path);
    if (!unpacked) {
      const auto stop = [dir = in.replays_dir, id = in.match_id] { stop_replay_part(dir, id); };
      (void)co_await run_on_pool(pool, stop);
      out.result = fail(fmt::format("Replay decompression task panicked: {}", unpacked.error()));
      out.failure = cause_only(ReplayFailureCause::Other);
      co_return out;
    }
    if (unpacked->written) {
      out.result = std::move(*unpacked->written);
      break;
    }
    // Bytes spliced onto what the disk kept that do not unpack: the disk's, not the server's, until
    // the whole file from the server says otherwise.
    const ReplayWriteFailure& f = unpacked->written.error();
    if (!f.disk && body->spliced && restart == DownloadRestart::None) continue;
    out.failure = f.disk ? disk_failure(in.replays_dir) : cause_only(ReplayFailureCause::Broken);
    if (f.disk) out.failure->in_the_way = unpacked->in_the_way;
    if (f.room_needed) out.failure->disk = DiskShortfall{utf8_lossy(in.replays_dir.native()), *f.room_needed};
    out.result = fail(std::move(unpacked->written.error().text));
    co_return out;
  }
  out.watched_matches = mark_watched_not_live(in, out.save_error);
  co_return out;
}

}  // namespace vv
