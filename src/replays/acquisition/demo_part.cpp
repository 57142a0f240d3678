/*
 * Keeps a partly downloaded replay on disk with a record of what it belongs to, so that a transfer
 * can go on where it stopped. open comes first and settles how many bytes are kept; then for each
 * request ask adds the range headers, head judges the answer, and write appends the body, with
 * settle flushing now and then. mutex_ guards the counters, the record and the times, but is
 * released around file calls, which io_begins and io_ends bracket instead. That lets tick report a
 * folder that does not respond, a stalled transfer or a countdown while other work is pending.
 */
#include "src/replays/acquisition/demo_part.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "src/core/io_error.h"
#include "src/core/text.h"

namespace vv {
namespace {

// A header's value, when it came and is not empty.
std::optional<std::string> header_text(const http::Response& head, std::string_view name) {
  const auto value = head.header(name);
  if (!value || value->empty()) return std::nullopt;
  return std::string(*value);
}

// What names a file nothing is known of yet but its address.
ReplayPartRecord fresh_record(const std::string& url) {
  ReplayPartRecord r;
  r.url = url;
  return r;
}

}  // namespace

// folder_ is built from dir_, so dir_ has to stay declared before it in the class.
DemoPart::DemoPart(std::filesystem::path replays_dir, uint64_t match_id, std::string url,
                   std::function<void(const DownloadProgress&)> progress, std::function<Clock::time_point()> now,
                   PartFolder folder, DownloadRestart restart)
    : dir_(std::move(replays_dir)),
      match_id_(match_id),
      folder_(utf8_lossy(dir_.native())),
      folder_rule_(std::move(folder)),
      progress_(std::move(progress)),
      now_(std::move(now)),
      record_(fresh_record(url)),
      restart_(restart) {
  window_at_ = last_byte_at_ = asked_at_ = answered_at_ = settled_at_ = now_();
}

// Only closes the descriptor: nothing is flushed, saved or removed here, so settle, keep or remove
// must be called before if wanted.
DemoPart::~DemoPart() {
  if (fd_ >= 0) ::close(fd_);
}

// ---- file work ----

void DemoPart::io_begins() {
  {
    Lock lock(mutex_);
    io_since_ = now_();
  }
  // Runs after the start time is stamped and without the mutex, so time spent in the gate counts
  // as silence of the folder and tick can still get in to tell it.
  if (folder_rule_.gate) folder_rule_.gate();
}

void DemoPart::io_ends() {
  Lock lock(mutex_);
  io_since_.reset();
  if (!std::exchange(silent_told_, false)) return;
  // The words of the silence go: the state as it is now.
  if (wait_until_) tell(wait_told_, false);
  else tell(std::nullopt, false);
}

void DemoPart::save(const std::optional<ReplayPartRecord>& record) const {
  if (record) (void)write_replay_part_record(dir_, match_id_, *record);  // without it the part serves this run only
}

// The caller holds mutex_.
void DemoPart::failed_locked(int err) {
  write_errno_ = err;
  write_error_ = errno_text(err);
}

ResultOf<void, PartOpenFailure> DemoPart::open() {
  io_begins();
  // Ends the folder work on every way out of this function, the early error returns included.
  struct Ends {
    DemoPart* part;
    ~Ends() { part->io_ends(); }
  } ends{this};
  std::error_code ec;
  std::filesystem::create_directories(dir_, ec);
  if (ec) return std::unexpected(PartOpenFailure{fmt::format("Failed creating replays folder: {}", ec.message()),
                                                 name_in_the_way(dir_)});
  const std::filesystem::path path = replay_part_path(dir_, match_id_);
  const auto refused = [&](int err) {
    return std::unexpected(
        PartOpenFailure{fmt::format("Failed opening replay part file: {}", errno_text(err)), name_in_the_way(path)});
  };
  // Opened without O_TRUNC, as the bytes of an earlier run are what a resume builds on.
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd_ < 0) return refused(errno);
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    // st starts zeroed, so a mode of 0 means fstat itself failed and errno has the reason.
    const int err = S_ISREG(st.st_mode) || st.st_mode == 0 ? errno : EINVAL;  // no file of its own: a FIFO, a device
    ::close(std::exchange(fd_, -1));
    return refused(err);
  }
  // Blocking again for its writes (the flag only kept a FIFO from holding the open).
  (void)::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
  const std::string url = record_.url;
  std::optional<ReplayPartRecord> record = read_replay_part_record(dir_, match_id_);
  uint64_t kept = static_cast<uint64_t>(st.st_size);
  // Bytes are kept only when a record vouches for them: same address, and no more than the known
  // total. A file of 1200 bytes with a recorded total of 1000 starts over from 0.
  if (!record || record->url != url || (record->total && kept > *record->total)) {
    kept = 0;
    record = fresh_record(url);
  }
  // The last argument is how much the record says was flushed, held to the file's real length: a
  // file of 500 with on_disk 800 gives 500.
  kept = trusted_part_length(fd_, kept, std::min(kept, record->on_disk.value_or(0)));
  // The tail past kept is cut off, and the offset is moved there because the file is not in append
  // mode; later writes rely on it.
  if (::ftruncate(fd_, static_cast<off_t>(kept)) != 0 ||
      ::lseek(fd_, static_cast<off_t>(kept), SEEK_SET) != static_cast<off_t>(kept)) {
    const int err = errno;
    ::close(std::exchange(fd_, -1));
    return refused(err);
  }
  // A part a press takes up again is no longer waiting for one.
  const bool taken_up = kept > 0 && record->stopped;
  if (taken_up) record->stopped = false;
  {
    Lock lock(mutex_);
    record_ = *record;
    // The rate window starts at the kept bytes too, so they are not counted as downloaded speed.
    bytes_ = kept_ = window_bytes_ = kept;
  }
  if (taken_up) save(record);
  return {};
}

bool DemoPart::write(std::string_view piece) {
  io_begins();
  uint64_t wrote = 0;
  int err = 0;
  while (!piece.empty()) {
    const ssize_t n = ::write(fd_, piece.data(), piece.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    piece.remove_prefix(static_cast<size_t>(n));
    wrote += static_cast<uint64_t>(n);
  }
  bool flush = false;
  {
    Lock lock(mutex_);
    // Ends the folder work by hand instead of through io_ends, so that the end of a silence and
    // the new byte count go out in one report.
    io_since_.reset();
    const bool was_silent = std::exchange(silent_told_, false);
    // Counted even when a later write in the loop failed, because those bytes are in the file and
    // the offset has moved past them.
    bytes_ += wrote;
    if (err != 0) {
      failed_locked(err);
      return false;
    }
    ever_moved_ = true;
    last_byte_at_ = now_();
    // Reports at most about once a second while bytes flow, but at once when the last report
    // showed a wait or a silent folder.
    if (waiting_ || was_silent || last_byte_at_ - told_at_ >= std::chrono::seconds(1)) tell(std::nullopt, false);
    flush = bytes_ - record_.on_disk.value_or(0) >= kPartFlushEvery || last_byte_at_ - settled_at_ >= kPartFlushAfter;
  }
  // Called with the mutex released, since settle takes it itself.
  if (flush) settle();
  return true;
}

// Moves the offset as well, because ftruncate leaves it where it was and the next write would put
// a hole before its bytes. Takes mutex_ on failure, so the caller must not hold it.
bool DemoPart::truncate() {
  if (::ftruncate(fd_, 0) == 0 && ::lseek(fd_, 0, SEEK_SET) == 0) return true;
  const int err = errno;
  Lock lock(mutex_);
  failed_locked(err);
  return false;
}

// Forgets total, validators and flushed length but keeps the address. The caller holds mutex_ and
// has already emptied the file; passing None leaves the earlier reason standing.
void DemoPart::reset_locked(DownloadRestart why) {
  bytes_ = 0;
  window_bytes_ = 0;
  record_ = fresh_record(record_.url);
  if (why != DownloadRestart::None) restart_ = why;
}

// Uses the reason head left for refusing the answer. If the file cannot be emptied, counters and
// record stay as they were, still matching its bytes.
bool DemoPart::start_again() {
  io_begins();
  const bool cut = truncate();
  {
    Lock lock(mutex_);
    if (cut) reset_locked(mismatch_restart_);
  }
  io_ends();
  return cut;
}

// Flushes the data first and saves the record after, so the record does not claim bytes that were
// not flushed. A failed flush saves nothing, yet settled_at_ has moved, so the timed flush waits
// its full interval again.
void DemoPart::settle() {
  uint64_t at = 0;
  {
    Lock lock(mutex_);
    at = bytes_;
    settled_at_ = now_();
    if (fd_ < 0 || record_.on_disk == at) return;
  }
  io_begins();
  const bool flushed = ::fdatasync(fd_) == 0;
  std::optional<ReplayPartRecord> to_save;
  {
    Lock lock(mutex_);
    // The lock was released during the flush, so a restart could have shortened the part; then the
    // old length is not recorded.
    if (flushed && bytes_ >= at) {
      record_.on_disk = at;
      to_save = record_;
    }
  }
  save(to_save);
  io_ends();
}

// The descriptor is given up before the result is known, so a second call or the destructor finds
// nothing to close. Gives 0 or the errno of the close.
int DemoPart::close() {
  if (fd_ < 0) return 0;
  io_begins();
  const int err = ::close(std::exchange(fd_, -1)) == 0 ? 0 : errno;
  io_ends();
  return err;
}

uint64_t DemoPart::keep() {
  io_begins();
  const uint64_t kept = keep_stopped_part(dir_, match_id_, record());
  io_ends();
  return kept;
}

void DemoPart::remove() {
  io_begins();
  remove_replay_part(dir_, match_id_);
  io_ends();
}

// ---- the transfer ----

void DemoPart::ask(http::Request& request, const StallRule& rule) {
  Lock lock(mutex_);
  // Everything known of the previous answer is cleared, so answered and mismatched speak of the
  // current request only.
  answered_ = false;
  mismatched_ = false;
  mismatch_restart_ = DownloadRestart::NotResumed;
  transfer_out_ = true;
  rule_ = rule;
  stall_told_.reset();
  asked_at_ = now_();
  // With nothing kept the request goes out plain. With 500 bytes kept it asks for "bytes=500-",
  // which is the next byte, as ranges count from 0.
  if (bytes_ == 0) return;
  request.headers.emplace_back("Range", fmt::format("bytes={}-", bytes_));
  // Lets the server send the whole file with a 200 instead of a range when its file has changed.
  if (auto validator = if_range_value(record_)) request.headers.emplace_back("If-Range", std::move(*validator));
}

void DemoPart::transfer_ended() {
  Lock lock(mutex_);
  transfer_out_ = false;
}

// False means that the body must not be written: either the answer does not fit the part, which
// sets mismatched_, or the file could not be emptied, which sets the write error.
bool DemoPart::head(const http::Response& head) {
  std::optional<ReplayPartRecord> to_save;
  std::optional<ReplayPartRecord> whole;  // a 200 over kept bytes: the file from its first byte
  DownloadRestart why = DownloadRestart::NotResumed;
  {
    Lock lock(mutex_);
    answered_ = true;
    status_ = head.status;
    answered_at_ = now_();
    longest_head_wait_ = std::max(longest_head_wait_, answered_at_ - asked_at_);
    std::optional<std::string> etag = header_text(head, "etag");
    // A weak etag does not promise identical bytes, so it cannot vouch for joining two pieces.
    if (etag && !is_strong_etag(*etag)) etag.reset();
    std::optional<std::string> modified = header_text(head, "last-modified");
    if (head.status == 206) {
      const auto header = head.header("content-range");
      const auto range = header ? parse_content_range(*header) : std::nullopt;
      const bool same_size = range && range->total && (!record_.total || *range->total == *record_.total);
      // The range must start at the next byte and run to the end of the file. With 500 bytes kept,
      // "bytes 500-999/1000" fits, while "bytes 500-899/1000" does not, as 899 + 1 is not 1000.
      if (!range || range->first != bytes_ || !same_size || range->last + 1 != *range->total ||
          contradicts(etag, modified)) {
        mismatched_ = true;
        mismatch_restart_ = contradicts(etag, modified) ? DownloadRestart::FileChanged : DownloadRestart::NotResumed;
        return false;
      }
      // Starts from the present record, so a validator that the 206 leaves out stays known, as
      // does the flushed length.
      ReplayPartRecord next = record_;
      next.total = range->total;
      if (etag) next.etag = std::move(etag);
      if (modified) next.last_modified = std::move(modified);
      to_save = adopt(std::move(next));
    } else {
      // A 200 that carries a range of its own is a part mislabelled as the whole: not taken.
      if (const auto header = head.header("content-range")) {
        const auto range = parse_content_range(*header);
        if (!range || range->first != 0) {
          mismatched_ = true;
          mismatch_restart_ = DownloadRestart::NotResumed;
          return false;
        }
      }
      // The whole file from its first byte: its size as declared, else as known of the same file.
      const bool same = same_file(etag, modified);
      if (contradicts(etag, modified)) why = DownloadRestart::FileChanged;
      ReplayPartRecord next = fresh_record(record_.url);
      next.total = declared_ ? declared_ : same ? record_.total : std::nullopt;
      next.etag = std::move(etag);
      next.last_modified = std::move(modified);
      // With bytes on disk the new record has to wait until the file is emptied, which is done
      // below without the lock. If that fails, the old record still describes the old bytes.
      if (bytes_ > 0) whole = std::move(next);
      else to_save = adopt(std::move(next));
    }
  }
  if (!whole && !to_save) return true;
  io_begins();
  bool cut = true;
  if (whole) {
    cut = truncate();
    Lock lock(mutex_);
    if (cut) {
      // Must come before adopt, as it installs a blank record that would wipe the new one.
      reset_locked(why);
      to_save = adopt(std::move(*whole));
    }
  }
  save(to_save);
  io_ends();
  return cut;
}

// head reads this value for a 200, so it has to be set before head is called for that answer.
void DemoPart::declared(std::optional<uint64_t> length) {
  Lock lock(mutex_);
  declared_ = length;
}

// The error for an answer that ended too soon. An unknown total is shown as 0.
http::TransferError DemoPart::short_answer() const {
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

// The etags decide when both sides have one; the modified dates count only otherwise. With nothing
// to compare there is no contradiction.
bool DemoPart::contradicts(const std::optional<std::string>& etag, const std::optional<std::string>& modified) const {
  if (etag && record_.etag) return *etag != *record_.etag;
  if (modified && record_.last_modified) return *modified != *record_.last_modified;
  return false;
}

// Stricter than the negation of contradicts: if the record has an etag and the answer brings only
// an equal date, both give false, and the file counts as neither changed nor proven the same.
bool DemoPart::same_file(const std::optional<std::string>& etag, const std::optional<std::string>& modified) const {
  if (etag && record_.etag) return *etag == *record_.etag;
  return !etag && !record_.etag && modified && record_.last_modified && *modified == *record_.last_modified;
}

// Gives the record back only when it changed, so the caller, who holds mutex_, knows whether to
// save it once the lock is gone.
std::optional<ReplayPartRecord> DemoPart::adopt(ReplayPartRecord next) {
  if (next == record_) return std::nullopt;
  record_ = std::move(next);
  return record_;
}

// ---- what is told ----

void DemoPart::waiting(std::chrono::milliseconds wait) {
  Lock lock(mutex_);
  wait_until_ = now_() + wait;
  // Rounded up for display, so 2500 ms is told as 3 seconds, while wait_until_ keeps the exact
  // time.
  wait_told_ = std::chrono::ceil<std::chrono::seconds>(wait);
  tell(wait_told_, false);
}

void DemoPart::asking() {
  Lock lock(mutex_);
  wait_until_.reset();
  tell(std::nullopt, true);
}

void DemoPart::tick() {
  Lock lock(mutex_);
  const Clock::time_point now = now_();
  // Pending folder work comes before stall and countdown: its silence is told once, and nothing
  // else is told until the work ends.
  if (io_since_) {
    if (!silent_told_ && now - *io_since_ >= folder_rule_.silence) {
      silent_told_ = true;
      tell(std::nullopt, false);
    }
    return;
  }
  if (transfer_out_) return stall_tick_locked(now);
  if (!wait_until_) return;
  const auto left = std::chrono::ceil<std::chrono::seconds>(*wait_until_ - now);
  // Told only when the rounded number drops, and never as 0: after 3 was told for 2500 ms, 2100 ms
  // left still rounds to 3, and 1900 ms left is told as 2.
  if (left >= std::chrono::seconds(1) && left < wait_told_) {
    wait_told_ = left;
    tell(left, false);
  }
}

// Once the answer has begun and no byte has come for the rule's `after`, the stall is told
// with what is left of its limit, when its whole seconds changed since it was last told.
void DemoPart::stall_tick_locked(Clock::time_point now) {
  if (!answered_) return;
  // Counted from the later of the two, so a quiet stretch before this answer began is not taken
  // for a stall of it.
  const Clock::time_point since = std::max(last_byte_at_, answered_at_);
  if (now - since < rule_.after) return;
  const auto stalled = std::chrono::floor<std::chrono::seconds>(now - since);
  if (stall_told_ && *stall_told_ == stalled) return;
  stall_told_ = stalled;
  // Rounded up where the stall is rounded down, so the two add up: with a limit of 30 s and 12.4 s
  // gone, it tells 12 stalled and 18 left.
  const auto left = std::chrono::ceil<std::chrono::seconds>(std::max(since + rule_.limit - now, Clock::duration{}));
  // Once begun, the download gives up if its own deadline comes no later than the end of this
  // stall: last byte at 0 s, give-up after 60 s, and a stall from 40 s with a limit of 30 s ends
  // at 70 s, so yes.
  const bool gives_up = began_locked() ? last_byte_at_ + rule_.give_up_after <= since + rule_.limit : rule_.last_try;
  tell(left, false, stalled, gives_up);
}

// The caller holds mutex_, and progress_ is called under it, so the callback should be quick and
// must not call back into this object.
void DemoPart::tell(std::optional<std::chrono::seconds> retry_in, bool asking, std::optional<std::chrono::seconds> stalled,
                    bool gives_up) {
  const Clock::time_point now = now_();
  const auto span = std::chrono::duration_cast<std::chrono::milliseconds>(now - window_at_);
  if (span >= std::chrono::seconds(1)) {
    const uint64_t moved = bytes_ >= window_bytes_ ? bytes_ - window_bytes_ : 0;
    // Bytes per second from milliseconds: 3,000,000 bytes in 1500 ms give 2,000,000. Shorter spans
    // keep the earlier rate.
    rate_ = moved * 1000 / static_cast<uint64_t>(span.count());
    window_at_ = now;
    window_bytes_ = bytes_;
  }
  told_at_ = now;
  waiting_ = retry_in.has_value() || asking || silent_told_;
  // Any other report ends the stall's count, so the next stalled tick is told even at the same
  // second.
  if (!stalled) stall_told_.reset();
  if (!progress_) return;
  DownloadProgress p;
  p.bytes = bytes_;
  p.total = record_.total;
  p.bytes_per_second = waiting_ ? 0 : rate_;
  p.retry_in = retry_in;
  p.asking = asking;
  p.stalled_for = stalled;
  p.gives_up = gives_up;
  p.restart = restart_;
  if (silent_told_) p.silent_folder = folder_;
  progress_(p);
}

// ---- state ----

uint64_t DemoPart::bytes() const {
  Lock lock(mutex_);
  return bytes_;
}
// What open took over; a later restart from 0 does not change it.
uint64_t DemoPart::kept_at_open() const {
  Lock lock(mutex_);
  return kept_;
}
std::optional<uint64_t> DemoPart::total() const {
  Lock lock(mutex_);
  return record_.total;
}
bool DemoPart::began() const {
  Lock lock(mutex_);
  return began_locked();
}
DemoPart::Clock::time_point DemoPart::last_byte_at() const {
  Lock lock(mutex_);
  return last_byte_at_;
}
std::string DemoPart::write_error() const {
  Lock lock(mutex_);
  return write_error_;
}
int DemoPart::write_errno() const {
  Lock lock(mutex_);
  return write_errno_;
}
bool DemoPart::mismatched() const {
  Lock lock(mutex_);
  return mismatched_;
}
// Without a known total the part is never whole, however many bytes it has.
bool DemoPart::whole() const {
  Lock lock(mutex_);
  return record_.total && bytes_ == *record_.total;
}
bool DemoPart::answered() const {
  Lock lock(mutex_);
  return answered_;
}
DemoPart::Clock::duration DemoPart::longest_head_wait() const {
  Lock lock(mutex_);
  return longest_head_wait_;
}
// A copy, so the caller can use it for file work after the lock is released.
ReplayPartRecord DemoPart::record() const {
  Lock lock(mutex_);
  return record_;
}
// Unlike tell, this gives the last measured rate even during a wait, and no wait, stall or
// silence.
DownloadProgress DemoPart::reached() const {
  Lock lock(mutex_);
  DownloadProgress p;
  p.bytes = bytes_;
  p.total = record_.total;
  p.bytes_per_second = rate_;
  p.restart = restart_;
  return p;
}

}  // namespace vv
