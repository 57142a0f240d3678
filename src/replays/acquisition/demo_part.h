#pragma once
// A replay download's bytes as they come, in the match's part file of the replays folder
// (download_part.h), with the record of what names the file on Valve's server: appended to what
// was kept (by an earlier attempt, press or run) when the answer is the range asked of the same
// file, else from the first byte.
//
// Three kinds of caller share it: the transfer's thread (the answer's head and its bytes), the
// download's jobs on the blocking pool (the part opened, flushed, started again, closed, kept)
// and a ticker on the backend's task threads (what is told while nothing moves). The lock guards
// the counters and the record only: no file work is done under it, so a replays folder that
// stops answering holds the thread doing the work, never the ticker nor a task thread. File work
// is done by one thread at a time (the transfer's, or one pool job between transfers).
//
// What came is flushed to the disk before the record says so (its `on_disk`): every few MiB, and
// after each attempt. A part taken up again is trusted that far, and past it up to its last byte
// that is not zero (trusted_part_length): what a power cut left unwritten is fetched again.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "src/core/result.h"
#include "src/net/http_client.h"
#include "src/records/download_progress.h"
#include "src/replays/acquisition/download_part.h"

namespace vv {

// When a transfer that has begun says that no byte comes: after `after` without one, about once
// a second, until the stall limit ends it; at the limit it is asked again, unless no byte for
// `give_up_after` ends the download then (or, before any byte came, it was the last try).
struct StallRule {
  std::chrono::milliseconds after{0};
  std::chrono::milliseconds limit{0};
  std::chrono::milliseconds give_up_after{0};
  bool last_try = false;
};

// What came is flushed to the disk (and the record says so) at least this often while bytes come.
inline constexpr uint64_t kPartFlushEvery = uint64_t{4} << 20;
inline constexpr std::chrono::seconds kPartFlushAfter{15};

// Why the part could not be opened: the system's text, and what stands at its name when that is
// no file of its own.
struct PartOpenFailure {
  std::string text;
  std::optional<NameInTheWay> in_the_way;
};

// How a part meets its folder: file work that has not returned for `silence` is told (the folder
// does not answer); `gate`, when set, is called before each step of file work, on its thread
// (where a test stands in a folder that stopped answering).
struct PartFolder {
  std::chrono::milliseconds silence{5'000};
  std::function<void()> gate;
};

class DemoPart {
 public:
  using Clock = std::chrono::steady_clock;
  using Lock = std::lock_guard<std::mutex>;

  // `now` is the download's clock; `restart` says why this download already began again from
  // the first byte (it is told with every word from here on).
  DemoPart(std::filesystem::path replays_dir, uint64_t match_id, std::string url,
           std::function<void(const DownloadProgress&)> progress, std::function<Clock::time_point()> now,
           PartFolder folder = {}, DownloadRestart restart = DownloadRestart::None);
  ~DemoPart();
  DemoPart(const DemoPart&) = delete;
  DemoPart& operator=(const DemoPart&) = delete;

  // ---- file work: one thread at a time, never under the lock ----

  // Creates the replays folder and opens the part with what an earlier attempt or run kept of
  // this address (none when its record names another or is missing, and not its tail of zeros);
  // a part a press takes up again is no longer marked stopped.
  ResultOf<void, PartOpenFailure> open();
  // Appends a piece of the answer; false (write_error) when the system refused it.
  bool write(std::string_view piece);
  // Drops what was kept: the next bytes are the file's first. False on a failure (write_error).
  bool start_again();
  // Flushes what came to the disk and records it as on the disk (failures leave the mark).
  void settle();
  // Closes the part; the system's errno when it refused the last bytes, else 0.
  int close();
  // The part kept for the next press (keep_stopped_part): its bytes then.
  uint64_t keep();
  // The part and its record gone.
  void remove();

  // ---- the transfer ----

  // The next ask: the range from where the part stops, with the validator that makes the server
  // send the whole file instead when it changed. The ticker looks for stalls by `rule` until
  // transfer_ended.
  void ask(http::Request& request, const StallRule& rule);
  // The answer's head: 206 with the range asked, of a file of the size and validators known,
  // goes on where the part stops; a 200 starts again (the server ignored the range, or the file
  // changed); another 206, or a 200 that names a range from elsewhere than the start, is
  // refused (mismatched), and the next attempt starts again.
  bool head(const http::Response& head);
  void declared(std::optional<uint64_t> length);
  void transfer_ended();
  // A 2xx answer that ended before the file did, as the failure it is: a cut, asked again from
  // where it stopped. One with no byte of its body (a proxy's empty 200 or 204) says nothing of
  // the file, so the part is kept for the next ask.
  http::TransferError short_answer() const;

  // ---- what is told ----

  // The line stopped: asked again in `wait`, counted down by the ticker.
  void waiting(std::chrono::milliseconds wait);
  // Asked again now.
  void asking();
  // The ticker's look, about every second: file work that does not return (the folder's
  // silence, once), a stall of the transfer that is out (its length and what is left of its
  // limit, when its whole seconds changed), the wait before the next ask (what is left of it).
  void tick();

  // ---- state ----

  uint64_t bytes() const;
  // Bytes kept when the part was opened (an earlier press or run).
  uint64_t kept_at_open() const;
  std::optional<uint64_t> total() const;
  // Bytes came, in this run or an earlier one: the line may come back.
  bool began() const;
  Clock::time_point last_byte_at() const;
  std::string write_error() const;
  int write_errno() const;
  bool mismatched() const;
  // Every byte of the file is here.
  bool whole() const;
  // The answer of the last ask began.
  bool answered() const;
  // The longest an answer of this run took to begin; zero before one did.
  Clock::duration longest_head_wait() const;
  ReplayPartRecord record() const;
  DownloadProgress reached() const;

 private:
  bool began_locked() const { return ever_moved_ || kept_ > 0; }
  void failed_locked(int err);
  // The part cut to nothing; under no lock. False on a failure (recorded).
  bool truncate();
  void reset_locked(DownloadRestart why);
  // File work begins and ends; its end tells again once its silence was told.
  void io_begins();
  void io_ends();
  void save(const std::optional<ReplayPartRecord>& record) const;
  // The answer's validators name another file than the record's; the record's file.
  bool contradicts(const std::optional<std::string>& etag, const std::optional<std::string>& modified) const;
  bool same_file(const std::optional<std::string>& etag, const std::optional<std::string>& modified) const;
  // The record changed: the copy to save (outside the lock), none when it is the same.
  std::optional<ReplayPartRecord> adopt(ReplayPartRecord next);
  void stall_tick_locked(Clock::time_point now);
  // Under the lock, so that the words go out in the order they were made.
  void tell(std::optional<std::chrono::seconds> retry_in, bool asking,
            std::optional<std::chrono::seconds> stalled = std::nullopt, bool gives_up = false);

  const std::filesystem::path dir_;
  const uint64_t match_id_;
  const std::string folder_;  // as shown
  const PartFolder folder_rule_;
  std::function<void(const DownloadProgress&)> progress_;
  std::function<Clock::time_point()> now_;
  int fd_ = -1;  // file work only

  mutable std::mutex mutex_;
  ReplayPartRecord record_;
  uint64_t bytes_ = 0;
  uint64_t kept_ = 0;
  std::optional<uint64_t> declared_;
  long status_ = 0;
  bool ever_moved_ = false;
  bool mismatched_ = false;
  DownloadRestart mismatch_restart_ = DownloadRestart::NotResumed;  // why the next attempt starts again
  bool answered_ = false;
  bool transfer_out_ = false;
  bool waiting_ = false;
  DownloadRestart restart_ = DownloadRestart::None;
  int write_errno_ = 0;
  std::string write_error_;
  StallRule rule_;
  Clock::time_point last_byte_at_{}, told_at_{}, window_at_{}, asked_at_{}, answered_at_{}, settled_at_{};
  Clock::duration longest_head_wait_{};
  std::optional<std::chrono::seconds> stall_told_;  // the stall's whole seconds last told
  std::optional<Clock::time_point> wait_until_;     // the next ask, while the line is down
  std::chrono::seconds wait_told_{0};
  std::optional<Clock::time_point> io_since_;       // file work out since
  bool silent_told_ = false;
  uint64_t window_bytes_ = 0;
  uint64_t rate_ = 0;
};

}  // namespace vv
