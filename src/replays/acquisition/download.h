#pragma once
// One replay download: a demo already in the replays folder, else the match's salts (Steam's
// HTTP cache, the salts cache, the community API, in that order), the compressed demo from
// Valve's replay servers streamed into a capped temporary file, and its decompression into
// "{match}.dem". The outcome is returned; the backend sends the events.
//
// The demo takes as long as its bytes keep moving: there is no limit for the whole transfer,
// only one for its answer to begin and one for a stall; while a stall lasts, how long no byte
// has come is told about once a second, with what is left of its limit. After a drop the download is asked
// again by itself from where it stopped (a range request with If-Range, used only when the
// server answers 206 with the range asked, of a file of the same size and validators; a 200 or
// a changed file starts again), until no byte has come for `give_up_after`. While the line is
// down the asks come at most `longest_line_wait` apart and each waits for its answer only as
// long as the server has shown it needs (at least the connect limit); a server in trouble (5xx)
// is asked on the request layer's growing waits. A demo whose first byte never came is asked
// three times. An answer that ends before the file's total is no whole file: it is asked again
// from where it stopped.
//
// The bytes are kept in the replays folder with what names the file on the server
// (download_part.h), so that a download cut by a quit, a crash, a give-up or a full disk goes on
// from its part at the next press, or at the next start for a quit or a crash. A demo spliced
// onto such a part that does not unpack is fetched again whole, once, by itself: what the disk
// kept is to blame before the server is.
//
// Every step that reads or writes the replays folder runs on the API context's blocking pool,
// never on the caller's thread; one that does not return for a few seconds is told (the folder
// does not answer) and waited for.
//
// A demo address from API data is used only when it begins with "http://" or "https://" and
// names a replay server of the configured domain; otherwise the address is built from the typed
// cluster, match id and salt. Neither request follows a redirect.
#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/api/api_context.h"
#include "src/core/result.h"
#include "src/history/history_records.h"
#include "src/ingest/ingest.h"
#include "src/records/asset_failure.h"
#include "src/records/download_progress.h"
#include "src/records/service_failure.h"
#include "src/replays/acquisition/download_part.h"
#include "src/runtime/guarded.h"

namespace vv {

inline constexpr uint64_t kReplayBodyCap = uint64_t{512} << 20;
inline constexpr uint64_t kSaltsAnswerCap = uint64_t{1} << 20;

struct ReplayDownloadInput {
  uint64_t match_id = 0;
  std::filesystem::path replays_dir;
  std::optional<std::filesystem::path> steam_root;
  std::filesystem::path watched_matches_path;
  std::shared_ptr<ApiContext> api;
  std::shared_ptr<Guarded<std::vector<WatchedMatchRecord>>> watched_matches;
  // Told how far the demo has come: about once a second while bytes move, and whenever the
  // line stops or moves again. Called from any thread.
  std::function<void(const DownloadProgress&)> progress;
};

// The blocking steps and the limits, replaceable by tests.
struct ReplayDownloadSteps {
  // Default: salt_scan_job on the API context's pool with its replay domain.
  std::function<asio::awaitable<Result<std::vector<HarvestedSalts>>>(std::filesystem::path steam_root)> scan;
  // Default: write_downloaded_replay; run on the API context's pool.
  std::function<Result<std::filesystem::path>(const std::filesystem::path& replays_dir,
                                              const std::filesystem::path& body, uint64_t match_id)>
      decompress;
  // The demo's answer must begin within `demo_head_timeout`; once it has, `demo_stall_timeout`
  // without a byte stops the transfer, which is then asked again.
  std::chrono::milliseconds demo_head_timeout{60'000};
  std::chrono::milliseconds demo_stall_timeout{30'000};
  // While no byte comes, once the answer has begun: the stall is told (DownloadProgress's
  // stalled_for) once it has lasted `stall_told_after`, looked at every `stall_look_every`.
  std::chrono::milliseconds stall_told_after{3'000};
  std::chrono::milliseconds stall_look_every{1'000};
  // No byte for this long, through every attempt, ends the download.
  std::chrono::milliseconds give_up_after{15 * 60'000};
  // The longest wait between two attempts: after a server's trouble, and while the line is down
  // (no connection, no answer, a drop, a stall).
  std::chrono::milliseconds longest_retry_wait{30'000};
  std::chrono::milliseconds longest_line_wait{4'000};
  uint64_t body_cap = kReplayBodyCap;
  // A step of the download's work in the replays folder (the look for the demo, the part's open,
  // writes, flushes, close, …) out this long is told: the folder does not answer.
  std::chrono::milliseconds folder_silence{5'000};
  // Called before each such step, on its thread: where a test stands in a folder that stopped
  // answering. None by default.
  std::function<void()> folder_gate;
};

// Why a download gave no demo, as the words need it.
enum class ReplayFailureCause : uint8_t {
  NotReady,     // the community API has no download key (salts) for the match yet
  Said,         // the community API's answer, in a player's words already (its quota, its refusal)
  ApiFailed,    // the salts request got no answer (`service` says how)
  NotOnServer,  // Valve's server has no such file (404, 410)
  Refused,      // Valve's server gave no byte: not reached, or no answer (`service` says which)
  Stopped,      // the download began, its line stopped and did not come back in time
  ServerError,  // Valve's server answered another status (`service`)
  TooLarge,     // larger than the program takes
  Disk,         // the replays folder could not be written (`disk` when it had no room, `in_the_way`
                // when a folder, a link or another thing has the name the download needs)
  Broken,       // what came from the server, whole, does not unpack into a demo
  Other,
};

struct ReplayDownloadFailure {
  ReplayFailureCause cause = ReplayFailureCause::Other;
  std::optional<ServiceFailure> service;  // the request that failed, when one did
  DownloadProgress reached;               // how far the demo came
  std::optional<DiskShortfall> disk;      // Disk for want of room: the folder and the room needed
  std::optional<NameInTheWay> in_the_way;  // Disk: what has the name the download needs
  std::string folder;                      // Disk: the replays folder, as shown
  bool operator==(const ReplayDownloadFailure&) const = default;
};

struct ReplayDownloadOutcome {
  Result<std::filesystem::path> result = fail("");  // on failure: the technical text
  std::optional<ReplayDownloadFailure> failure;      // set with every failure
  bool already_present = false;  // found in the replays folder, nothing downloaded
  // The watched list after the match's record was marked not live (a download only).
  std::optional<std::vector<WatchedMatchRecord>> watched_matches;
  std::optional<std::string> save_error;  // "Failed saving watched matches: {error}"
};

// "http://replay{cluster}.{domain}/1422450/{match}_{salt}.dem.bz2".
std::string build_demo_url(std::string_view replay_domain, uint32_t cluster_id, uint64_t match_id,
                           uint32_t replay_salt);

asio::awaitable<ReplayDownloadOutcome> download_replay(ReplayDownloadInput input, ReplayDownloadSteps steps = {});

}  // namespace vv
