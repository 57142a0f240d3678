#include "src/replays/acquisition/download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <cerrno>
#include <mutex>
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

ReplayDownloadFailure cause_only(ReplayFailureCause cause, std::optional<ServiceFailure> service = std::nullopt) {
  return ReplayDownloadFailure{cause, std::move(service), {}, std::nullopt};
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

// What names a file nothing is known of yet but its address.
ReplayPartRecord fresh_record(const std::string& url) {
  ReplayPartRecord r;
  r.url = url;
  return r;
}

// A header's value, when it came and is not empty.
std::optional<std::string> header_text(const http::Response& head, std::string_view name) {
  const auto value = head.header(name);
  if (!value || value->empty()) return std::nullopt;
  return std::string(*value);
}

// When a transfer that has begun says that no byte comes: after `after` without one, about
// once a second, until the stall limit ends it; at the limit it is asked again, unless no
// byte for `give_up_after` ends the download then (or, before any byte came, it was the last
// try).
struct StallRule {
  std::chrono::milliseconds after{0};
  std::chrono::milliseconds limit{0};
  std::chrono::milliseconds give_up_after{0};
  bool last_try = false;
};

// The demo's bytes as they come, into the part file: appended to what was kept (by an earlier
// attempt, or an earlier run) when the answer is the range asked of the same file, else from
// the start; with the record of what names the file, written whenever it changes. Shared by
// the transfer's thread, the stall watch and the download's coroutine: every member takes the
// lock.
class DemoPart {
 public:
  using Lock = std::lock_guard<std::mutex>;

  DemoPart(int fd, uint64_t kept, ReplayPartRecord record, std::function<void(const ReplayPartRecord&)> save,
           std::function<void(const DownloadProgress&)> progress, std::function<Clock::time_point()> now)
      : fd_(fd),
        record_(std::move(record)),
        save_(std::move(save)),
        progress_(std::move(progress)),
        now_(std::move(now)),
        bytes_(kept),
        kept_(kept) {
    window_at_ = last_byte_at_ = asked_at_ = answered_at_ = now_();
    window_bytes_ = bytes_;
  }

  uint64_t bytes() const {
    Lock lock(mutex_);
    return bytes_;
  }
  std::optional<uint64_t> total() const {
    Lock lock(mutex_);
    return record_.total;
  }
  // Bytes came, in this run or an earlier one: the line may come back.
  bool began() const {
    Lock lock(mutex_);
    return began_locked();
  }
  Clock::time_point last_byte_at() const {
    Lock lock(mutex_);
    return last_byte_at_;
  }
  std::string write_error() const {
    Lock lock(mutex_);
    return write_error_;
  }
  int write_errno() const {
    Lock lock(mutex_);
    return write_errno_;
  }
  bool mismatched() const {
    Lock lock(mutex_);
    return mismatched_;
  }
  // Every byte of the file is here.
  bool whole() const {
    Lock lock(mutex_);
    return record_.total && bytes_ == *record_.total;
  }
  // The answer of the last ask began.
  bool answered() const {
    Lock lock(mutex_);
    return answered_;
  }
  // The longest an answer of this run took to begin; zero before one did.
  Clock::duration longest_head_wait() const {
    Lock lock(mutex_);
    return longest_head_wait_;
  }
  ReplayPartRecord record() const {
    Lock lock(mutex_);
    return record_;
  }

  // The next ask: the range from where the part stops, with the validator that makes the
  // server send the whole file instead when it changed.
  void ask(http::Request& request) {
    Lock lock(mutex_);
    answered_ = false;
    mismatched_ = false;
    asked_at_ = now_();
    if (bytes_ == 0) return;
    request.headers.emplace_back("Range", fmt::format("bytes={}-", bytes_));
    if (auto validator = if_range_value(record_)) request.headers.emplace_back("If-Range", std::move(*validator));
  }

  // The answer's head: 206 with the range asked, of a file of the size and validators known,
  // goes on where the part stops; a 200 starts again (the server ignored the range, or the file
  // changed); another 206, or a 200 that names a range from elsewhere than the start, is
  // refused, and the next attempt starts again.
  bool head(const http::Response& head) {
    Lock lock(mutex_);
    answered_ = true;
    status_ = head.status;
    answered_at_ = now_();
    longest_head_wait_ = std::max(longest_head_wait_, answered_at_ - asked_at_);
    std::optional<std::string> etag = header_text(head, "etag");
    if (etag && !is_strong_etag(*etag)) etag.reset();
    std::optional<std::string> modified = header_text(head, "last-modified");
    if (head.status == 206) {
      const auto header = head.header("content-range");
      const auto range = header ? parse_content_range(*header) : std::nullopt;
      const bool same_size = range && range->total && (!record_.total || *range->total == *record_.total);
      if (!range || range->first != bytes_ || !same_size || range->last + 1 != *range->total ||
          contradicts(etag, modified)) {
        mismatched_ = true;
        return false;
      }
      ReplayPartRecord next = record_;
      next.total = range->total;
      if (etag) next.etag = std::move(etag);
      if (modified) next.last_modified = std::move(modified);
      adopt(std::move(next));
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
    // The whole file from its first byte: its size as declared, else as known of the same file.
    const std::optional<uint64_t> known = same_file(etag, modified) ? record_.total : std::nullopt;
    if (bytes_ > 0 && !start_again_locked()) return false;
    adopt(ReplayPartRecord{record_.url, std::move(etag), std::move(modified), declared_ ? declared_ : known, false});
    return true;
  }
  void declared(std::optional<uint64_t> length) {
    Lock lock(mutex_);
    declared_ = length;
  }

  bool write(std::string_view piece) {
    Lock lock(mutex_);
    while (!piece.empty()) {
      const ssize_t n = ::write(fd_, piece.data(), piece.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        write_errno_ = errno;
        write_error_ = errno_text(errno);
        return false;
      }
      piece.remove_prefix(static_cast<size_t>(n));
      bytes_ += static_cast<uint64_t>(n);
    }
    ever_moved_ = true;
    last_byte_at_ = now_();
    if (waiting_ || last_byte_at_ - told_at_ >= std::chrono::seconds(1)) tell(std::nullopt, false);
    return true;
  }

  // Drops what was kept: the next bytes are the file's first.
  bool start_again() {
    Lock lock(mutex_);
    return start_again_locked();
  }

  // A 2xx answer that ended before the file did, as the failure it is: a cut, asked again from
  // where it stopped. One with no byte of its body (a proxy's empty 200 or 204) says nothing of the
  // file, so the part is kept for the next ask.
  http::TransferError short_answer() {
    Lock lock(mutex_);
    http::TransferError e;
    e.request_sent = true;
    e.kind = http::ErrorKind::Cut;
    if (!answered_) {
      e.text = "an answer with no body";
      return e;
    }
    e.answer.status = status_;
    e.text = fmt::format("the answer ended at byte {} of {}", bytes_, record_.total.value_or(0));
    return e;
  }

  // The line stopped: asked again in `wait`.
  void waiting(std::chrono::seconds wait) {
    Lock lock(mutex_);
    tell(wait, false);
  }
  // Asked again now.
  void asking() {
    Lock lock(mutex_);
    tell(std::nullopt, true);
  }

  // A look while the transfer runs: once the answer has begun and no byte has come for
  // `rule.after`, the stall is told with what is left of its limit, when its whole seconds
  // changed since it was last told.
  void stall_tick(const StallRule& rule) {
    Lock lock(mutex_);
    if (!answered_) return;
    const Clock::time_point now = now_(), since = std::max(last_byte_at_, answered_at_);
    if (now - since < rule.after) return;
    const auto stalled = std::chrono::floor<std::chrono::seconds>(now - since);
    if (stall_told_ && *stall_told_ == stalled) return;
    stall_told_ = stalled;
    const auto left = std::chrono::ceil<std::chrono::seconds>(std::max(since + rule.limit - now, Clock::duration{}));
    const bool gives_up =
        began_locked() ? last_byte_at_ + rule.give_up_after <= since + rule.limit : rule.last_try;
    tell(left, false, stalled, gives_up);
  }

  DownloadProgress reached() const {
    Lock lock(mutex_);
    return DownloadProgress{bytes_, record_.total, rate_, std::nullopt, false, std::nullopt, false};
  }

 private:
  bool began_locked() const { return ever_moved_ || kept_ > 0; }
  bool start_again_locked() {
    if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0) {
      write_errno_ = errno;
      write_error_ = errno_text(errno);
      return false;
    }
    bytes_ = 0;
    window_bytes_ = 0;
    record_ = fresh_record(record_.url);
    return true;
  }
  // The answer's validators name another file than the record's.
  bool contradicts(const std::optional<std::string>& etag, const std::optional<std::string>& modified) const {
    if (etag && record_.etag) return *etag != *record_.etag;
    if (modified && record_.last_modified) return *modified != *record_.last_modified;
    return false;
  }
  // The answer's validators name the record's file.
  bool same_file(const std::optional<std::string>& etag, const std::optional<std::string>& modified) const {
    if (etag && record_.etag) return *etag == *record_.etag;
    return !etag && !record_.etag && modified && record_.last_modified && *modified == *record_.last_modified;
  }
  void adopt(ReplayPartRecord next) {
    if (next == record_) return;
    record_ = std::move(next);
    if (save_) save_(record_);
  }
  // Under the lock, so that the words go out in the order they were made.
  void tell(std::optional<std::chrono::seconds> retry_in, bool asking,
            std::optional<std::chrono::seconds> stalled = std::nullopt, bool gives_up = false) {
    const Clock::time_point now = now_();
    const auto span = std::chrono::duration_cast<std::chrono::milliseconds>(now - window_at_);
    if (span >= std::chrono::seconds(1)) {
      const uint64_t moved = bytes_ >= window_bytes_ ? bytes_ - window_bytes_ : 0;
      rate_ = moved * 1000 / static_cast<uint64_t>(span.count());
      window_at_ = now;
      window_bytes_ = bytes_;
    }
    told_at_ = now;
    waiting_ = retry_in.has_value() || asking;
    if (!stalled) stall_told_.reset();
    if (progress_)
      progress_(DownloadProgress{bytes_, record_.total, waiting_ ? 0 : rate_, retry_in, asking, stalled, gives_up});
  }

  mutable std::mutex mutex_;
  int fd_;
  ReplayPartRecord record_;
  std::function<void(const ReplayPartRecord&)> save_;
  std::function<void(const DownloadProgress&)> progress_;
  std::function<Clock::time_point()> now_;
  uint64_t bytes_ = 0;
  uint64_t kept_ = 0;  // from an earlier run
  std::optional<uint64_t> declared_;
  long status_ = 0;
  bool ever_moved_ = false;
  bool mismatched_ = false;
  bool answered_ = false;
  bool waiting_ = false;
  int write_errno_ = 0;
  std::string write_error_;
  Clock::time_point last_byte_at_{}, told_at_{}, window_at_{}, asked_at_{}, answered_at_{};
  Clock::duration longest_head_wait_{};
  std::optional<std::chrono::seconds> stall_told_;  // the stall's whole seconds last told
  uint64_t window_bytes_ = 0;
  uint64_t rate_ = 0;
};

// Looks at a running transfer for a stall to tell, on a strand of its own, until stop(): the
// timer is cancelled through the strand, so the watch ends with the transfer.
struct StallWatch {
  explicit StallWatch(const asio::any_io_executor& ex) : strand(asio::make_strand(ex)), timer(strand) {}
  asio::strand<asio::any_io_executor> strand;
  asio::steady_timer timer;
  bool stopped = false;  // on the strand
};

void stop_watching(const std::shared_ptr<StallWatch>& watch) {
  asio::post(watch->strand, [watch] {
    watch->stopped = true;
    watch->timer.cancel();
  });
}

asio::awaitable<void> look_for_stalls(std::shared_ptr<StallWatch> watch, std::shared_ptr<DemoPart> part,
                                      StallRule rule, std::chrono::milliseconds every) {
  while (!watch->stopped) {
    watch->timer.expires_after(every);
    std::error_code ec;
    co_await watch->timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    if (watch->stopped) break;
    part->stall_tick(rule);
  }
}

std::shared_ptr<StallWatch> watch_for_stalls(const asio::any_io_executor& ex, std::shared_ptr<DemoPart> part,
                                             const StallRule& rule, std::chrono::milliseconds every) {
  auto watch = std::make_shared<StallWatch>(ex);
  asio::co_spawn(watch->strand, look_for_stalls(watch, std::move(part), rule, every), [](std::exception_ptr) {});
  return watch;
}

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

// The part file of the match, opened with what an earlier attempt or run kept of this address
// (none when its record names another, or is missing); its descriptor and the bytes kept.
struct OpenedPart {
  int fd = -1;
  uint64_t kept = 0;
  ReplayPartRecord record;
};
Result<OpenedPart> open_part(const std::filesystem::path& dir, uint64_t match_id, const std::string& url) {
  const std::filesystem::path path = replay_part_path(dir, match_id);
  OpenedPart out;
  out.fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (out.fd < 0) return fail(errno_text(errno));
  struct stat st {};
  if (::fstat(out.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const std::string text = errno_text(errno ? errno : EINVAL);
    ::close(out.fd);
    return fail(text);
  }
  std::optional<ReplayPartRecord> record = read_replay_part_record(dir, match_id);
  out.kept = static_cast<uint64_t>(st.st_size);
  if (!record || record->url != url || (record->total && out.kept > *record->total)) {
    out.kept = 0;
    record = fresh_record(url);
  }
  out.record = std::move(*record);
  if (::ftruncate(out.fd, static_cast<off_t>(out.kept)) != 0 ||
      ::lseek(out.fd, static_cast<off_t>(out.kept), SEEK_SET) != static_cast<off_t>(out.kept)) {
    const std::string text = errno_text(errno);
    ::close(out.fd);
    return fail(text);
  }
  return out;
}

// The demo streamed into the match's part file in the replays folder, asked again after each
// drop; the part's path, or why there is none. A download that ends without its file keeps the
// part for the next press, unless the server has no such file or it is too large.
asio::awaitable<ResultOf<std::filesystem::path, DemoFailure>> fetch_demo_body(ApiContext& api,
                                                                               const ReplayDownloadInput& in,
                                                                               const std::string& url,
                                                                               const ReplayDownloadSteps& steps) {
  const std::string folder = utf8_lossy(in.replays_dir.native());
  const asio::any_io_executor executor = co_await asio::this_coro::executor;
  auto disk = [](std::string text) {
    return std::unexpected(DemoFailure{cause_only(ReplayFailureCause::Disk), std::move(text)});
  };
  std::error_code ec;
  std::filesystem::create_directories(in.replays_dir, ec);
  if (ec) co_return disk(fmt::format("Failed creating replays folder: {}", ec.message()));
  Result<OpenedPart> opened = open_part(in.replays_dir, in.match_id, url);
  if (!opened) co_return disk(fmt::format("Failed opening replay part file: {}", opened.error()));
  const int fd = opened->fd;
  auto save = [dir = in.replays_dir, id = in.match_id](const ReplayPartRecord& r) {
    (void)write_replay_part_record(dir, id, r);  // without it the part serves this run only
  };
  // A part a press takes up again is no longer waiting for one.
  if (opened->kept > 0 && opened->record.stopped) {
    opened->record.stopped = false;
    save(opened->record);
  }
  auto part = std::make_shared<DemoPart>(fd, opened->kept, std::move(opened->record), save, in.progress,
                                         [&api] { return api.cooldown.now(); });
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
    part->ask(request);
    if (attempt > 1 || part->bytes() > 0) part->asking();
    const StallRule rule{steps.stall_told_after, steps.demo_stall_timeout, steps.give_up_after, attempt >= 3};
    const std::shared_ptr<StallWatch> watch = watch_for_stalls(executor, part, rule, steps.stall_look_every);
    http::TransferResult got = co_await transfer_on_pool(api, std::move(request), std::move(policy));
    stop_watching(watch);
    if (got) {
      // Whole, or all that a 200 of no known size had.
      if (part->whole() || (part->answered() && !part->total())) break;
      got = std::unexpected(part->short_answer());
    }
    http::TransferError& e = got.error();
    const DownloadProgress reached = part->reached();
    if (!part->write_error().empty()) {
      ReplayDownloadFailure f{ReplayFailureCause::Disk, std::nullopt, reached, std::nullopt};
      if (is_disk_full_error(part->write_errno()))
        f.disk = DiskShortfall{folder, part->total() && *part->total() > part->bytes() ? *part->total() - part->bytes() : 0};
      failed = DemoFailure{std::move(f), fmt::format("Failed reading replay stream: {}", part->write_error())};
      break;
    }
    if (e.kind == http::ErrorKind::BodyTooLarge) {
      failed = DemoFailure{ReplayDownloadFailure{ReplayFailureCause::TooLarge, std::nullopt, reached, std::nullopt},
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
      failed = DemoFailure{ReplayDownloadFailure{ReplayFailureCause::NotOnServer, service_failure(url, std::move(got)),
                                                 reached, std::nullopt},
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
    failed = DemoFailure{ReplayDownloadFailure{cause, service_failure(url, std::move(got)), reached, std::nullopt},
                         std::move(text)};
    break;
  }
  const bool closed = ::close(fd) == 0;
  if (!failed && !closed) {
    const int err = errno;
    failed = DemoFailure{cause_only(ReplayFailureCause::Disk), fmt::format("Failed reading replay stream: {}", errno_text(err))};
    if (is_disk_full_error(err)) failed->failure.disk = DiskShortfall{folder, 0};
  }
  if (failed) {
    ReplayDownloadFailure& f = failed->failure;
    if (part->bytes() > 0 && f.cause != ReplayFailureCause::NotOnServer && f.cause != ReplayFailureCause::TooLarge) {
      // The part waits for the next press; on a full disk it may give back a little to say so,
      // and the room the rest of the file needs follows what it keeps.
      const uint64_t kept = keep_stopped_part(in.replays_dir, in.match_id, part->record());
      f.reached.bytes = kept;
      if (f.disk && f.disk->needed_bytes > 0 && f.reached.total && *f.reached.total > kept)
        f.disk->needed_bytes = *f.reached.total - kept;
    } else {
      remove_replay_part(in.replays_dir, in.match_id);
    }
    co_return std::unexpected(std::move(*failed));
  }
  co_return replay_part_path(in.replays_dir, in.match_id);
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
      if (!got) return std::unexpected(ReplayWriteFailure{false, std::move(got.error()), std::nullopt});
      return std::move(*got);
    } catch (const std::exception& e) {
      return std::unexpected(ReplayWriteFailure{false, fmt::format("Replay decompression task panicked: {}", e.what()), std::nullopt});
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
    remove_replay_part(in.replays_dir, in.match_id);  // the replay is here: what was kept of it serves nothing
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
  if (!written) {
    stop_replay_part(in.replays_dir, in.match_id);
    out.result = fail(fmt::format("Replay decompression task panicked: {}", written.error()));
    out.failure = cause_only(ReplayFailureCause::Other);
    co_return out;
  }
  if (!*written) {
    // A folder that could not take the replay keeps the part for the next press; bytes that do
    // not unpack are fetched again from the first.
    const ReplayWriteFailure& f = written->error();
    if (f.disk) stop_replay_part(in.replays_dir, in.match_id);
    else remove_replay_part(in.replays_dir, in.match_id);
    out.failure = cause_only(f.disk ? ReplayFailureCause::Disk : ReplayFailureCause::Broken);
    if (f.room_needed) out.failure->disk = DiskShortfall{utf8_lossy(in.replays_dir.native()), *f.room_needed};
    out.result = fail(std::move(written->error().text));
    co_return out;
  }
  remove_replay_part(in.replays_dir, in.match_id);
  out.result = std::move(**written);
  out.watched_matches = mark_watched_not_live(in, out.save_error);
  co_return out;
}

}  // namespace vv
