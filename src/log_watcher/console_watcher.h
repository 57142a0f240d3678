#pragma once
// Following console.log: the watcher the backend keeps, the live reading of new lines, and
// the three backward readers of the log's tail (start-up scan, roster backfill, discovery of
// recent match ids).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "src/log_watcher/console_events.h"
#include "src/log_watcher/console_watch_paths.h"
#include "src/log_watcher/log_watcher_state.h"
#include "src/log_watcher/roster_archive.h"
#include "src/platform/process_list.h"

namespace vv {

// Which file a path named when it was last opened.
struct FileNode {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileNode&) const = default;
};

struct ConsoleWatcher {
  std::optional<LogWatcherState> pending_capture;  // the running match's live state
  std::filesystem::path console_log_path;
  std::string partial_line;  // bytes after the last line feed, waiting for the rest of the line
  platform::ProcessTable process_table;
  std::vector<LogWatcherState> finished_captures;
  std::vector<ArchivedRoster> archive;
  std::optional<std::filesystem::path> archive_path;
  uint64_t read_offset = 0;
  bool startup_hideout = false;
  bool startup_matchmaking = false;
  bool startup_idle = false;
  bool backfill_attempted = false;

  // The log file read last; another file under the same path starts the reading over.
  std::optional<FileNode> log_identity;
  // When the log was last written (Unix seconds), as its last reading found it; none while it
  // cannot be opened.
  std::optional<int64_t> log_modified_s;
  // The last reading found no regular file under the log's path (a FIFO, a device) and did not
  // open it.
  bool log_not_regular = false;
  bool log_not_regular_told = false;  // the window was told so once
  // The archive bytes last written, so that an unchanged archive is not rewritten.
  std::optional<std::string> archive_written;
};

// Chunk sizes and reach of the backward readers.
struct TailLimits {
  uint64_t scan_window = 16u << 20;  // start-up scan and discovery
  uint64_t scan_chunk = 512u << 10;
  uint64_t backfill_window = 512u << 20;
  uint64_t backfill_chunk = 2u << 20;
  uint64_t hideout_reach = 2u << 20;  // how far the scan goes back before a hideout line's chunk
  uint64_t reread_tail = 128u << 10;  // re-read of a running match
  uint64_t match_id_reach = (8u << 20) - 1;  // backfill's search for the roster's match id
};

// Builds the watcher at start-up: reads the roster archive (when a data folder is given),
// scans the newest lines for the game's state and sets where the live reading begins. A match
// the lines show running is read again from the tail only when the log is fresh at `now_unix_s`
// (console_log_age.h; none: the system clock's now), so an old log's last match is not rebuilt.
ConsoleWatcher scan_console_log_session(const std::filesystem::path& log_path,
                                        const std::optional<std::filesystem::path>& data_dir,
                                        const TailLimits& limits = {},
                                        std::optional<uint64_t> now_unix_s = std::nullopt);

// Merges one roster into the watcher's archive and rewrites the file (through an atomic
// write; skipped when the bytes equal those last written). Maps of fewer than 2 names are
// ignored; write errors are ignored.
void write_roster_archive(ConsoleWatcher& watcher, std::optional<uint64_t> match_id, const PlayersByName& roster_map,
                          uint64_t now);

// Archives the live state's names and keeps the pending and finished captures.
void archive_roster_snapshot(ConsoleWatcher& watcher, const LogWatcherState& state);

// How much of the log one poll reads at the most; the rest waits for the next poll.
inline constexpr uint64_t kConsoleBytesPerPoll = 4u << 20;

// What one reading of the log found; it touches no watcher, so it may run on a thread of its own.
struct ConsoleRead {
  bool opened = false;
  bool not_regular = false;  // there, but no regular file (not opened)
  FileNode identity;
  uint64_t size = 0;
  int64_t modified_s = 0;
  uint64_t offset = 0;  // where `bytes` start
  std::string bytes;
};

// Reads at most `max_bytes` of the log at `offset`, or at 0 when the file under the path is not
// `known` or is shorter than `offset` (the reading starts over).
ConsoleRead read_console_bytes(const std::filesystem::path& path, uint64_t offset, std::optional<FileNode> known,
                               uint64_t max_bytes = kConsoleBytesPerPoll);

// Applies a reading to the watcher and returns the complete new lines, without line feed and
// carriage return, decoded as UTF-8 with replacement characters. A shorter file or a different
// file under the path starts over at offset 0 (partial line dropped, backfill allowed again). A
// file that could not be read gives no lines and changes nothing but log_modified_s and
// log_not_regular. Bytes that do not start at the watcher's offset are not taken.
std::vector<std::string> take_console_read(ConsoleWatcher& watcher, const ConsoleRead& read);

// Both in one: the next lines from read_offset on; a log that is no regular file (a FIFO) is not
// opened.
std::vector<std::string> read_new_console_lines(ConsoleWatcher& watcher, uint64_t max_bytes = kConsoleBytesPerPoll);

struct BackfilledRoster {
  std::optional<uint64_t> match_id;
  PlayersByName roster_map;
  bool operator==(const BackfilledRoster&) const = default;
};

// The newest roster bridge line with at least 2 names before `end_offset`, with the match id
// of the nearest earlier match-created line; none when no roster is found.
std::optional<BackfilledRoster> backfill_console_events(const std::filesystem::path& log_path, uint64_t end_offset,
                                                        const TailLimits& limits = {});

struct KnownMatch {
  uint64_t match_id = 0;
  uint64_t time = 0;  // epoch seconds
};
struct RecentMatchId {
  uint64_t match_id = 0;
  uint64_t time = 0;  // epoch seconds
  bool operator==(const RecentMatchId&) const = default;
};

inline constexpr uint64_t kRecentMatchMaxAge = 604800;  // 7 days

// Ids of recent matches not among `known`, from the roster archive, the log and the replays
// folder; newest first, equal times by greater id first.
std::vector<RecentMatchId> discover_recent_match_ids(const ConsoleWatchPaths& paths, uint32_t account_id,
                                                     std::span<const KnownMatch> known, uint64_t now,
                                                     const TailLimits& limits = {});

}  // namespace vv
