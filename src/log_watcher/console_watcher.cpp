// Sections:
//   Helpers
//   Session scan
//   New lines
//   Backfill
//   Recent match ids
//   Roster archive

#include "src/log_watcher/console_watcher.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <unordered_set>

#include "src/core/text.h"
#include "src/log_watcher/console_log_age.h"
#include "src/platform/clock.h"
#include "src/core/atomic_file.h"
#include "src/records/json/cache_file.h"
#include "src/steam/steam_id.h"

namespace vv {

// ---- Helpers ----

namespace {

namespace fs = std::filesystem;

// The log opened as a regular file only: a FIFO or a device in its place is refused at once
// instead of holding the open (and the thread) until someone writes to it.
class LogFile {
 public:
  explicit LogFile(const fs::path& path) {
    if (auto opened = open_regular_file(path)) seen_ = *opened;
    else error_ = opened.error();
  }
  // The object owns the descriptor; a copy would close it a second time.
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  ~LogFile() {
    if (seen_.fd >= 0) ::close(seen_.fd);
  }
  bool ok() const { return seen_.fd >= 0; }
  // Its size, time and identity when it was opened.
  const RegularFile& seen() const { return seen_; }
  // It is there, but no regular file.
  bool not_regular() const { return !ok() && error_.err == 0; }

  // Reads up to `length` bytes at `offset`; fewer only when the file ends first. False on error.
  bool read_at(uint64_t offset, uint64_t length, std::string& out) const {
    // The buffer is sized for the full request and cut to what arrived at the end. pread takes its
    // own offset, so reads at any place can follow each other without seeking.
    out.resize(length);
    uint64_t got = 0;
    while (got < length) {
      const ssize_t n = ::pread(seen_.fd, out.data() + got, length - got, static_cast<off_t>(offset + got));
      if (n < 0) {
        // A signal interrupted the call before it read anything, so it is simply repeated.
        if (errno == EINTR) continue;
        return false;
      }
      // Zero means the end of the file, for instance when the log was cut short after it was
      // opened. That is a short read, not an error.
      if (n == 0) break;
      got += static_cast<uint64_t>(n);
    }
    out.resize(got);
    return true;
  }

 private:
  RegularFile seen_;
  FileOpenError error_;
};

// Device and inode together name the file itself and not its path, which is how a log replaced
// under the same name is noticed.
FileNode identity_of(const struct stat& st) {
  return FileNode{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}
FileNode identity_of(const RegularFile& f) { return FileNode{f.device, f.inode}; }

// Visits chunks of [floor, end) from the end backwards. A chunk that starts after the floor
// gives up its first, cut line, which the next chunk reads whole. The visitor receives the
// chunk's start and the bytes it may use; it may raise `floor`, and returns false to stop.
template <class Visit>
void read_chunks_backwards(const LogFile& file, uint64_t end, uint64_t& floor, uint64_t chunk, Visit&& visit) {
  std::string buf;
  while (end > floor) {
    // With chunk 100, end 250 and floor 0, the first read covers 150 to 250. If its first line
    // feed is at index 9, the visitor gets the text from 160 on, and the next read covers 60 to
    // 160, taking in the cut line whole. Comparing the distance with `chunk` first keeps the
    // subtraction from wrapping.
    const uint64_t start = end - floor > chunk ? end - chunk : floor;
    if (!file.read_at(start, end - start, buf) || buf.size() != end - start) return;
    size_t skip = 0;
    // At the floor nothing is given up, as no further chunk would read it; the first line there
    // may begin in the middle.
    if (start > floor) {
      const size_t lf = buf.find('\n');
      // A chunk holding nothing but the cut line is used whole, or the reading would not move.
      if (lf != std::string::npos && lf + 1 < buf.size()) skip = lf + 1;
    }
    // The visitor gets the start of the chunk, not of the usable text. `floor` is a reference read
    // again on each round, so a visitor that raises it shortens the walk at once.
    if (!visit(start, std::string_view(buf).substr(skip))) return;
    end = start + skip;
  }
}

// The lines of a chunk, oldest first; the text after the last line feed is a line when not empty.
std::vector<std::string_view> split_lines(std::string_view text) {
  // The views point into `text` and are valid only as long as its buffer; read_chunks_backwards
  // refills that buffer for the next chunk.
  std::vector<std::string_view> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t lf = text.find('\n', pos);
    const size_t end = lf == std::string_view::npos ? text.size() : lf;
    std::string_view line = text.substr(pos, end - pos);
    // Only a carriage return right before a line feed is part of the line end; one at the end of
    // an unfinished line is kept.
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    pos = end + 1;
  }
  return lines;
}

std::string decode_line(std::string_view raw) { return utf8_lossy(raw); }

// Stops at 0 when the window is larger than the file: 300 bytes with a window of 1000 give 0.
uint64_t floor_below(uint64_t end, uint64_t window) { return end > window ? end - window : 0; }

// The match id of a MatchConnected or MatchEnded line.
std::optional<uint64_t> match_id_event(const std::string& line) {
  auto ev = classify_console_line(line);
  if (!ev) return std::nullopt;
  if (auto* c = std::get_if<console_event::MatchConnected>(&*ev)) return c->match_id;
  if (auto* e = std::get_if<console_event::MatchEnded>(&*ev)) return e->match_id;
  return std::nullopt;
}

size_t shared_individual_ids(const ArchivedRoster& record, const std::vector<uint64_t>& ids) {
  size_t n = 0;
  for (const auto& [name, id] : record.roster_map)
    if (is_individual_steam_id(id) && std::find(ids.begin(), ids.end(), id) != ids.end()) ++n;
  return n;
}

// Decides whether a record and a new roster are the same match. With no individual ids to compare,
// only equal match ids count, and the test of `match_id` keeps two missing ids from being equal.
// When both sides have a match id it alone decides. Otherwise at least three of the record's
// entries must carry an id found in `ids`.
bool fits(const ArchivedRoster& record, std::optional<uint64_t> match_id, const std::vector<uint64_t>& ids) {
  if (ids.empty()) return match_id && record.match_id == match_id;
  if (record.match_id && match_id) return record.match_id == match_id;
  return shared_individual_ids(record, ids) >= 3;
}

// Without an archive path the archive lives in memory only. The text last written is remembered to
// skip writes that change nothing, and it is updated only after a successful write, so a failed
// one is tried again at the next call.
void save_archive(ConsoleWatcher& watcher) {
  if (!watcher.archive_path) return;
  std::string text = roster_archive_text(watcher.archive);
  if (watcher.archive_written && *watcher.archive_written == text) return;
  if (json::write_text_file(*watcher.archive_path, text)) watcher.archive_written = std::move(text);
}

}  // namespace

// ---- Session scan ----

ConsoleWatcher scan_console_log_session(const fs::path& log_path, const std::optional<fs::path>& data_dir,
                                        const TailLimits& limits, std::optional<uint64_t> now_unix_s) {
  // Finds out what the game was doing by reading the log from its newest line back until one line
  // settles it. Because newer lines come first, a flag already set outranks whatever an older line
  // says.
  ConsoleWatcher w;
  w.console_log_path = log_path;
  if (data_dir) {
    w.archive_path = console_watch_paths(*data_dir, log_path).archive_path;
    w.archive = read_roster_archive(*w.archive_path);
  }
  w.process_table.refresh();

  LogFile file(log_path);
  if (!file.ok()) {
    w.log_not_regular = file.not_regular();
    // Sized but unreadable: the live reading starts at the end.
    struct stat st {};
    if (::stat(log_path.c_str(), &st) == 0) {
      w.read_offset = static_cast<uint64_t>(st.st_size);
      w.log_identity = identity_of(st);
    }
    return w;
  }
  const RegularFile& st = file.seen();
  w.log_identity = identity_of(st);
  w.log_modified_s = st.modified_s;
  const uint64_t size = st.size;
  if (size == 0) return w;

  // Unset means that no line read so far told anything about the queue; once set, the value stays.
  enum class Mm { Unset, Queued, NotQueued };
  Mm mm = Mm::Unset;
  bool hideout_seen = false, idle_seen = false, in_match = false, ended_recently = false;
  bool decided = false;
  // Counts lines from the end of the log across all chunks, for the limits of 200 and 120 below.
  uint64_t n = 0;
  uint64_t floor = floor_below(size, limits.scan_window);

  read_chunks_backwards(file, size, floor, limits.scan_chunk, [&](uint64_t chunk_start, std::string_view used) {
    const auto lines = split_lines(used);
    for (size_t i = lines.size(); i-- > 0;) {
      ++n;
      const std::string line = decode_line(lines[i]);
      // After a shutdown line no match can be running. It counts as a recent end only within the
      // last 200 lines and when nothing newer showed the hideout or the queue.
      if (line.contains("ShutdownSource2Logging") || line.contains("Source2Shutdown")) {
        in_match = false;
        ended_recently = !hideout_seen && mm == Mm::Unset && n <= 200;
        decided = true;
        return false;
      }
      // More than 120 lines back, or after newer signs of the hideout or the queue, the same line
      // goes on to the classifier and is handled as an ordinary MatchEnded.
      if (line.contains("NETWORK_DISCONNECT_EXITING") && !hideout_seen && mm == Mm::Unset && n <= 120) {
        ended_recently = true;
        in_match = false;
        decided = true;
        return false;
      }
      // The game started here, so older lines belong to an earlier run and must not be read as
      // this one.
      if (line.contains("Source2Init OK")) {
        ended_recently = false;
        in_match = false;
        decided = true;
        return false;
      }
      bool stop = false;
      // Cleared for a hideout line, which decides for itself whether to stop.
      bool tail = true;
      if (auto ev = classify_console_line(line)) {
        namespace ce = console_event;
        if (std::holds_alternative<ce::MatchmakingStarted>(*ev)) {
          if (mm == Mm::Unset) mm = Mm::Queued;
        } else if (std::holds_alternative<ce::MatchmakingStopped>(*ev)) {
          if (mm == Mm::Unset) mm = Mm::NotQueued;
        } else if (std::holds_alternative<ce::MatchConnected>(*ev)) {
          if (mm == Mm::Unset) mm = Mm::NotQueued;
          // A hideout line seen before this one is newer, so the player has left that match again.
          in_match = !hideout_seen;
          stop = true;
        } else if (auto* status = std::get_if<ce::StatusText>(&*ev)) {
          // Other status texts, such as hero selection, settle nothing; the scan goes on to the
          // older line that tells of the connection.
          if (status->connecting && !hideout_seen) {
            in_match = true;
            stop = true;
          }
        } else if (std::holds_alternative<ce::MatchEnded>(*ev) || std::holds_alternative<ce::MainMenu>(*ev)) {
          if (mm == Mm::Unset) mm = Mm::NotQueued;
          in_match = false;
          if (!hideout_seen) idle_seen = true;
          stop = true;
        } else if (std::holds_alternative<ce::Hideout>(*ev)) {
          tail = false;
          if (!hideout_seen) {
            idle_seen = true;
            // After the hideout only the state of the queue is still open, so the search goes back
            // at most hideout_reach bytes from this chunk instead of through the whole window.
            // std::max keeps the floor from moving down.
            floor = std::max(floor, floor_below(chunk_start, limits.hideout_reach));
          }
          if (mm != Mm::Unset) {
            in_match = false;
            stop = true;
          } else {
            hideout_seen = true;
          }
        }
      }
      // Hideout and queue are now both known. For a log that ends with a matchmaking start and
      // then a hideout line, the scan meets the hideout first, then the start, and stops here with
      // the player idle and queued.
      if (!stop && tail && hideout_seen && mm != Mm::Unset) {
        in_match = false;
        stop = true;
      }
      if (stop) {
        decided = true;
        return false;
      }
    }
    return true;
  });
  // The walk reached the floor or a read failed, so no match is claimed. What was learnt about the
  // hideout and the queue is kept.
  if (!decided) {
    in_match = false;
    ended_recently = false;
  }
  // An old log's last match is over, whatever its last lines say.
  const uint64_t now = now_unix_s ? *now_unix_s : platform::system_clock().unix_seconds();
  if (st.modified_s < 0 || !console_log_fresh(static_cast<uint64_t>(st.modified_s), now)) in_match = false;

  w.startup_hideout = w.startup_idle = idle_seen;
  w.startup_matchmaking = mm == Mm::Queued && !in_match;
  // In a running match the live reading begins reread_tail bytes before the end, so that the
  // latest lines are replayed as events. Otherwise it begins at the end and the old lines are left
  // alone.
  w.read_offset = in_match && !ended_recently ? floor_below(size, limits.reread_tail) : size;
  return w;
}

// ---- New lines ----

ConsoleRead read_console_bytes(const fs::path& path, uint64_t offset, std::optional<FileNode> known,
                               uint64_t max_bytes) {
  // Touches no watcher: it gets the path, the offset and the known identity as values and returns
  // what it saw. take_console_read applies the result to the state.
  ConsoleRead r;
  LogFile file(path);
  r.not_regular = file.not_regular();
  if (!file.ok()) return r;
  r.opened = true;
  r.identity = identity_of(file.seen());
  r.size = file.seen().size;
  r.modified_s = file.seen().modified_s;
  // Another file, or one shorter than the offset, means the log was replaced or begun anew, so
  // reading starts at 0: offset 5000 in a file of 300 bytes becomes 0. Without a known identity
  // only the size is tested.
  r.offset = (known && *known != r.identity) || r.size < offset ? 0 : offset;
  // A failed read can leave a half-filled buffer. Clearing it makes the caller advance by nothing,
  // so the same bytes are asked for again next time.
  if (r.offset < r.size && !file.read_at(r.offset, std::min(max_bytes, r.size - r.offset), r.bytes)) r.bytes.clear();
  return r;
}

std::vector<std::string> take_console_read(ConsoleWatcher& w, const ConsoleRead& r) {
  std::vector<std::string> lines;
  w.log_not_regular = r.not_regular;
  // The offset, the identity and the partial line stay as they are, so that reading resumes at the
  // same place once the file opens again.
  if (!r.opened) {
    w.log_modified_s.reset();
    return lines;
  }
  w.log_modified_s = r.modified_s;
  // The same test as in read_console_bytes, made against the watcher's present state. The
  // unfinished line belonged to the old content and must not be joined to the new, and a new log
  // may be backfilled again.
  if ((w.log_identity && *w.log_identity != r.identity) || r.size < w.read_offset) {
    w.read_offset = 0;
    w.partial_line.clear();
    w.backfill_attempted = false;
  }
  w.log_identity = r.identity;
  // Bytes count only when they begin where the watcher now stands; a read made for another offset
  // would repeat or skip text. The offset moves by the bytes received and not to the file's size,
  // as max_bytes can leave a rest for the next call.
  if (r.offset == w.read_offset) {
    w.read_offset += r.bytes.size();
    w.partial_line += r.bytes;
  }

  // Complete lines leave the front; bytes are decoded line by line so that a character cut
  // between two reads stays whole.
  size_t pos = 0;
  // "ab\ncd" gives the line "ab" and keeps "cd"; when "e\n" arrives next, the line is "cde".
  for (size_t lf; (lf = w.partial_line.find('\n', pos)) != std::string::npos; pos = lf + 1) {
    std::string_view line(w.partial_line.data() + pos, lf - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(decode_line(line));
  }
  // Erased once after the loop, so the rest is moved only one time; the lines handed out are
  // copies and do not depend on this buffer.
  w.partial_line.erase(0, pos);
  return lines;
}

std::vector<std::string> read_new_console_lines(ConsoleWatcher& w, uint64_t max_bytes) {
  return take_console_read(w, read_console_bytes(w.console_log_path, w.read_offset, w.log_identity, max_bytes));
}

// ---- Backfill ----

std::optional<BackfilledRoster> backfill_console_events(const fs::path& log_path, uint64_t end_offset,
                                                        const TailLimits& limits) {
  LogFile file(log_path);
  if (!file.ok()) return std::nullopt;
  // Nothing from end_offset on is read, and the file may have become shorter than that since.
  const uint64_t end = std::min(end_offset, file.seen().size);
  if (end == 0) return std::nullopt;

  std::optional<BackfilledRoster> found;
  uint64_t roster_chunk = 0;
  uint64_t floor = floor_below(end, limits.backfill_window);
  // Searches backwards in two stages: first for the newest roster with at least two names, then
  // for the nearest older line that connects to a match with an id. If the second search fails,
  // the roster is returned without an id.
  read_chunks_backwards(file, end, floor, limits.backfill_chunk, [&](uint64_t chunk_start, std::string_view used) {
    // A plain search over the whole chunk saves splitting and decoding those without a candidate
    // line.
    const bool use = found ? used.contains("for Match ")
                           : used.contains("LIVE-ROSTER]") || used.contains("VT-ROSTER]");
    if (use) {
      const auto lines = split_lines(used);
      for (size_t i = lines.size(); i-- > 0;) {
        // Once a roster is found the same loop goes on with the lines above it, so a match line in
        // the same chunk is caught too.
        if (!found) {
          if (!lines[i].contains("ROSTER]")) continue;
          auto ev = classify_console_line(decode_line(lines[i]));
          auto* roster = ev ? std::get_if<console_event::BridgeRoster>(&*ev) : nullptr;
          if (roster && roster->players_by_name.size() >= 2) {
            found = BackfilledRoster{std::nullopt, std::move(roster->players_by_name)};
            roster_chunk = chunk_start;
          }
        } else if (lines[i].contains("for Match ")) {
          auto ev = classify_console_line(decode_line(lines[i]));
          // A "destroyed" line also contains "for Match " but is classified as MatchEnded, so it
          // is passed over here.
          auto* connected = ev ? std::get_if<console_event::MatchConnected>(&*ev) : nullptr;
          if (connected && connected->match_id) {
            found->match_id = connected->match_id;
            return false;
          }
        }
      }
    }
    // With the roster's chunk at 900 and a reach of 500, chunks starting at 400 or later let the
    // search go on; an earlier start ends it. Starts only go down, so the subtraction cannot wrap.
    return !found || roster_chunk - chunk_start <= limits.match_id_reach;
  });
  return found;
}

// ---- Recent match ids ----

std::vector<RecentMatchId> discover_recent_match_ids(const ConsoleWatchPaths& paths, uint32_t account_id,
                                                     std::span<const KnownMatch> known_rows, uint64_t now,
                                                     const TailLimits& limits) {
  // Collects ids that the known rows lack from three places in turn: the roster archive, the log
  // and the replay folder. An id found in an earlier place keeps its time.
  std::unordered_set<uint64_t> known;
  uint64_t max_id = 0, max_time = 0;
  for (const KnownMatch& row : known_rows) {
    known.insert(row.match_id);
    max_id = std::max(max_id, row.match_id);
    max_time = std::max(max_time, row.time);
  }
  std::map<uint64_t, uint64_t> candidates;
  // For the log and the replays an id must be above every known one. Archive records have a looser
  // rule of their own, because they also carry a time.
  const auto is_new = [&](uint64_t id) { return id > max_id && !known.contains(id) && !candidates.contains(id); };

  for (const ArchivedRoster& r : read_roster_archive(paths.archive_path)) {
    if (!r.match_id || known.contains(*r.match_id)) continue;
    // Account id 0 switches this filter off; otherwise the roster must contain the account itself.
    if (account_id != 0) {
      const uint64_t mine = kSteamId64Base + account_id;
      if (std::none_of(r.roster_map.begin(), r.roster_map.end(), [&](const auto& kv) { return kv.second == mine; }))
        continue;
    }
    // Zero stands for an unknown time on either side, and the age test is then skipped. A record
    // dated after `now` has age 0.
    if (now != 0 && r.updated_epoch_s != 0) {
      const uint64_t age = now > r.updated_epoch_s ? now - r.updated_epoch_s : 0;
      if (age > kRecentMatchMaxAge) continue;
    }
    // Dropped only when neither its time nor its id is newer than the known rows. With max_id 100
    // and max_time 5000, id 90 at 4000 goes, while id 90 at 6000 stays.
    if (max_time >= r.updated_epoch_s && *r.match_id <= max_id) continue;
    const uint64_t t = r.updated_epoch_s != 0 ? r.updated_epoch_s : now;
    // Two records with the same id become one candidate with the later time.
    auto [it, inserted] = candidates.try_emplace(*r.match_id, t);
    if (!inserted) it->second = std::max(it->second, t);
  }

  LogFile file(paths.log_path);
  if (file.ok()) {
    const uint64_t size = file.seen().size;
    uint64_t floor = floor_below(size, limits.scan_window);
    read_chunks_backwards(file, size, floor, limits.scan_chunk, [&](uint64_t, std::string_view used) {
      if (!used.contains("for Match ")) return true;
      const auto lines = split_lines(used);
      for (size_t i = lines.size(); i-- > 0;) {
        if (!lines[i].contains("for Match ")) continue;
        // Connect and end lines both count. No time is read from the line, so `now` stands in.
        if (auto id = match_id_event(decode_line(lines[i])); id && is_new(*id)) candidates.emplace(*id, now);
      }
      return true;
    });
  }

  if (paths.replays_dir) {
    // The error code versions keep a missing or unreadable folder from throwing; an error ends the
    // loop and the ids found so far remain.
    std::error_code ec;
    fs::directory_iterator it(*paths.replays_dir, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      const std::string name = it->path().filename().string();
      // The name has to be longer than the ending itself: "123.dem" gives 123, and a bare ".dem"
      // is skipped.
      if (name.size() <= 4 || !ends_with_ignore_ascii_case(name, ".dem")) continue;
      const auto id = parse_unsigned_decimal(std::string_view(name).substr(0, name.size() - 4));
      if (!id || !is_new(*id)) continue;
      struct stat entry {};
      if (::stat(it->path().c_str(), &entry) != 0) continue;
      const uint64_t mtime = entry.st_mtime < 0 ? now : static_cast<uint64_t>(entry.st_mtime);
      // A file dated in the future gets age 0 instead of a wrapped, huge one.
      const uint64_t age = now > mtime ? now - mtime : 0;
      if (age <= kRecentMatchMaxAge) candidates.emplace(*id, mtime);
    }
  }

  std::vector<RecentMatchId> out;
  out.reserve(candidates.size());
  for (const auto& [id, t] : candidates) out.push_back(RecentMatchId{id, t});
  // Newest first, and the higher id first at equal times. Ids are unique here, so the order is the
  // same on every run.
  std::sort(out.begin(), out.end(), [](const RecentMatchId& a, const RecentMatchId& b) {
    return a.time != b.time ? a.time > b.time : a.match_id > b.match_id;
  });
  return out;
}

// ---- Roster archive ----

void write_roster_archive(ConsoleWatcher& watcher, std::optional<uint64_t> match_id, const PlayersByName& roster_map,
                          uint64_t now) {
  // A single name is too little to archive, and an archived record with it would be no use for
  // recognising a match.
  if (roster_map.size() < 2) return;
  std::vector<uint64_t> ids;
  for (const auto& [name, id] : roster_map)
    if (is_individual_steam_id(id)) ids.push_back(id);

  auto& archive = watcher.archive;
  // Records are put in at the front, so when several fit, the one written last is taken.
  auto it = std::find_if(archive.begin(), archive.end(), [&](const ArchivedRoster& r) { return fits(r, match_id, ids); });
  if (it != archive.end()) {
    // Moved out before the erase, which invalidates `it`, and put back at the front to keep the
    // most recently updated record first.
    ArchivedRoster record = std::move(*it);
    archive.erase(it);
    // Only a missing id is filled in; an id the record already has is never replaced.
    if (!record.match_id) record.match_id = match_id;
    // Merging keeps players who are no longer in the new roster; a name present in both takes the
    // new id.
    for (const auto& [name, id] : roster_map) record.roster_map.insert_or_assign(name, id);
    record.updated_epoch_s = now;
    archive.insert(archive.begin(), std::move(record));
  } else {
    archive.insert(archive.begin(), ArchivedRoster{match_id, roster_map, now});
    // The cut falls on the back of the list, where the records that went longest without an update
    // stand. Merging does not add a record, so only this branch needs it.
    if (archive.size() > kMaxArchivedRosters) archive.resize(kMaxArchivedRosters);
  }
  save_archive(watcher);
}

void archive_roster_snapshot(ConsoleWatcher& watcher, const LogWatcherState& state) {
  // A state rebuilt from the log is not archived again, as it is no live observation.
  if (!state.from_log && state.players_by_name.size() >= 2)
    write_roster_archive(watcher, state.current_match_id, state.players_by_name, state.last_event_at);

  if (watcher.pending_capture) {
    // The pending snapshot is finished once the state is no longer live in a match, or either side
    // has no match id, or the two ids differ.
    const bool over = state.from_log || state.phase != LivePhase::InMatch || !state.current_match_id ||
                      !watcher.pending_capture->current_match_id ||
                      *watcher.pending_capture->current_match_id != *state.current_match_id;
    // This has to run before the pending snapshot is replaced below. When the state moves from
    // match 7 to match 8, the snapshot of 7 goes to the finished ones first and 8 then becomes
    // pending.
    if (over) {
      watcher.finished_captures.push_back(std::move(*watcher.pending_capture));
      watcher.pending_capture.reset();
    }
  }
  // Taken anew on each call during a match, so the pending snapshot is the last one with players
  // in it; a state with both teams empty leaves the earlier one in place.
  if (state.phase == LivePhase::InMatch && !state.from_log && state.current_match_id &&
      (!state.friendly.empty() || !state.enemy.empty()))
    watcher.pending_capture = make_roster_snapshot(state);
}

}  // namespace vv
