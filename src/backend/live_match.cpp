#include "src/backend/live_match.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "src/api/roster_profiles.h"
#include "src/core/atomic_file.h"
#include "src/core/player_message.h"
#include "src/core/text.h"
#include "src/history/local_match_store.h"
#include "src/history/match_row_ops.h"
#include "src/history/match_views.h"
#include "src/backend/history.h"
#include "src/backend/server_block.h"
#include "src/history/history_fetch_tasks.h"
#include "src/records/rank_display.h"
#include "src/log_watcher/console_log_age.h"
#include "src/log_watcher/console_watcher.h"
#include "src/log_watcher/live_rebuild.h"
#include "src/log_watcher/roster_archive.h"
#include "src/steam/steam.h"

namespace vv {
namespace {

using console_event::BridgeLive;
using console_event::BridgeRoster;
using console_event::GameInProgress;
using console_event::Hideout;
using console_event::MainMenu;
using console_event::MatchConnected;
using console_event::MatchEnded;
using console_event::MatchmakingStarted;
using console_event::StatusText;

size_t roster_size(const LogWatcherState& s) { return s.friendly.size() + s.enemy.size(); }

bool roster_has_gap(const LogWatcherState& s) {
  auto gap = [](const RosterEntry& e) { return !e.steam_id_64; };
  return std::any_of(s.friendly.begin(), s.friendly.end(), gap) || std::any_of(s.enemy.begin(), s.enemy.end(), gap);
}

template <class E>
bool is(const ConsoleEvent& ev) {
  return std::holds_alternative<E>(ev);
}

// The game among the processes (the one rule of src/steam), and whether it writes its log: its
// arguments carry -condebug (in any case, also inside a longer argument).
struct GameSeen {
  bool running = false;
  bool logs = false;
};
GameSeen look_for_game(platform::ProcessTable& table) {
  table.refresh();
  const auto& procs = table.processes();
  const auto game = std::find_if(procs.begin(), procs.end(), [](const auto& p) { return is_deadlock_process(p); });
  if (game == procs.end()) return {};
  const bool logs = std::any_of(game->args.begin(), game->args.end(), [](const std::string& a) {
    return ascii_lower(a).find("-condebug") != std::string::npos;
  });
  return {true, logs};
}

// Step 1: the game process and its console-log flag; true when the live view changed.
bool check_process(ServiceContext& ctx, bool& running) {
  ConsoleWatcher& w = ctx.loop.console_tail;
  LogWatcherState& s = ctx.loop.live_state;
  bool changed = false;
  const GameSeen game = look_for_game(w.process_table);
  running = game.running;
  if (running && !game.logs) {
    if (!s.missing_condebug) s.missing_condebug = changed = true;
    if (!s.game_running) s.game_running = changed = true;
    return changed;
  }
  if (s.missing_condebug) {
    s.missing_condebug = false;
    changed = true;
  }
  if (running != s.game_running) {
    s.game_running = running;
    changed = true;
    if (!running) {
      w.startup_idle = false;
      w.backfill_attempted = false;
      archive_roster_snapshot(w, s);
      if (s.phase != LivePhase::Idle && !s.from_log) {
        if (s.current_match_id) s.last_ended_match_id = s.current_match_id;
        s.phase = LivePhase::Idle;
        s.idle = false;
        s.matchmaking_started_at.reset();
        reset_live_state(s);
        archive_roster_snapshot(w, s);
      }
    }
  }
  return changed;
}

// Step 2: the start-up scan's one-shot hints.
bool take_hints(ServiceContext& ctx, bool running, uint64_t now) {
  ConsoleWatcher& w = ctx.loop.console_tail;
  LogWatcherState& s = ctx.loop.live_state;
  bool changed = false;
  const bool act = running && !s.from_log;
  if (std::exchange(w.startup_hideout, false) && act) {
    s.idle = true;
    w.startup_idle = true;
    if (s.phase == LivePhase::Idle) {
      s.phase = LivePhase::InHideout;
      changed = true;
    }
  }
  if (std::exchange(w.startup_matchmaking, false) && act && s.phase < LivePhase::Connecting) {
    s.phase = LivePhase::Matchmaking;
    changed = true;
    if (!s.matchmaking_started_at) s.matchmaking_started_at = now;
  }
  return changed;
}

// Steps 4.4 to 4.6 for one line.
bool apply_line(ServiceContext& ctx, const std::string& line, bool running, uint64_t now) {
  ConsoleWatcher& w = ctx.loop.console_tail;
  LogWatcherState& s = ctx.loop.live_state;
  std::optional<ConsoleEvent> ev = classify_console_line(line);
  if (!ev || !(running || s.from_log)) return false;

  bool& suppress = w.startup_idle;
  if (is<MatchEnded>(*ev) || is<MainMenu>(*ev) || is<Hideout>(*ev)) {
    suppress = true;
    w.backfill_attempted = false;
    s.idle = true;
  } else if (is<MatchConnected>(*ev)) {
    suppress = false;
    w.backfill_attempted = false;
    s.idle = false;
  } else if (const auto* st = std::get_if<StatusText>(&*ev); st && st->connecting) {
    if (suppress) w.backfill_attempted = false;
    suppress = false;
    s.idle = false;
  } else {
    s.idle = suppress;
    if (suppress && (is<BridgeRoster>(*ev) || is<BridgeLive>(*ev) || is<StatusText>(*ev) || is<GameInProgress>(*ev)))
      return false;
  }
  const bool clears_view = is<BridgeRoster>(*ev) || is<BridgeLive>(*ev) || is<MatchmakingStarted>(*ev) ||
                           is<MatchConnected>(*ev) || is<StatusText>(*ev) || is<GameInProgress>(*ev);
  if (clears_view && running) s.from_log = false;

  archive_roster_snapshot(w, s);
  bool changed = false;
  if (apply_console_event(s, std::move(*ev), ctx.loop.hero_ids_by_name, now)) {
    changed = true;
    if (s.idle) suppress = true;
  }
  archive_roster_snapshot(w, s);
  return changed;
}

// Step 5: names and SteamIDs of the live rosters from the archive, or from the log backwards.
// The backward reading of the log waits while the log does not answer (`log_answers` false).
bool fill_roster_gaps(ServiceContext& ctx, bool log_answers, uint64_t now) {
  ConsoleWatcher& w = ctx.loop.console_tail;
  LogWatcherState& s = ctx.loop.live_state;
  if (s.from_log || (s.phase != LivePhase::Connecting && s.phase != LivePhase::InMatch) || !roster_has_gap(s))
    return false;
  auto backfill = [&] {
    if (!log_answers) return false;
    w.backfill_attempted = true;
    auto found = backfill_console_events(w.console_log_path, w.read_offset);
    if (found) write_roster_archive(w, found->match_id, found->roster_map, now);
    return found.has_value();
  };
  if (!s.current_match_id && !w.backfill_attempted && roster_size(s) >= 4) backfill();
  if (apply_roster_archive(s, w.archive)) return true;
  if (!w.backfill_attempted && roster_size(s) >= 4 && backfill()) return apply_roster_archive(s, w.archive);
  return false;
}

// Step 6: without a console log, a fresh reconnect.dat stands for a running match. While the
// log's folder does not answer, the state stays as it was.
bool reconnect_fallback(ServiceContext& ctx, bool running, bool log_answers, uint64_t now) {
  ConsoleWatcher& w = ctx.loop.console_tail;
  LogWatcherState& s = ctx.loop.live_state;
  if (!running || !s.missing_condebug || s.from_log || !log_answers) return false;
  const bool fresh = reconnect_file_is_fresh(w.console_log_path.parent_path() / "reconnect.dat", now);
  if (fresh && s.phase != LivePhase::InMatch) {
    s.idle = false;
    s.phase = LivePhase::InMatch;
    s.clock = "ACTIVE";
    s.status_text.clear();
    s.matchmaking_started_at.reset();
    s.inferred_active_match = true;
    s.last_event_at = now;
    return true;
  }
  if (!fresh && s.inferred_active_match) {
    s.idle = true;
    s.phase = LivePhase::InHideout;
    s.clock = "0:00";
    s.inferred_active_match = false;
    s.current_match_id.reset();
    return true;
  }
  return false;
}

// Step 7: a match shown live that the game no longer writes (the game closed, runs without its
// log or stopped writing it for a while) is over: its board stays as the log left it, as a
// rebuilt one that ended does (from_log and idle), and a live line brings it back.
bool end_unwritten_match(ServiceContext& ctx, bool running, uint64_t now) {
  const ConsoleWatcher& w = ctx.loop.console_tail;
  LogWatcherState& s = ctx.loop.live_state;
  if (s.phase < LivePhase::Connecting || s.inferred_active_match || (s.from_log && s.idle)) return false;
  if (log_follows_game(running, !s.missing_condebug, w.log_modified_s, now)) return false;
  s.from_log = true;
  s.idle = true;
  return true;
}

// Step 8: finished matches become local rows.
void store_finished_matches(ServiceContext& ctx, uint64_t now) {
  ConsoleWatcher& w = ctx.loop.console_tail;
  std::vector<LogWatcherState> finished = std::exchange(w.finished_captures, {});
  if (finished.empty() || !ctx.shared.local_matches) return;
  const uint32_t account = selected_account_id(ctx);
  for (auto& f : finished)
    if (ctx.shared.asset_names) index_item_names(f, *ctx.shared.asset_names);
  bool merged = false;
  auto copy = ctx.shared.local_matches->change([&](std::vector<LocalMatchSnapshot>& rows) {
    for (const auto& f : finished)
      if (auto row = mark_match_ended(f, account, ctx.loop.hero_ids_by_name, now)) {
        upsert_local_match(rows, std::move(*row));
        merged = true;
      }
  });
  if (!merged) return;
  ctx.shared.local_matches->write_in_order(copy, [&](const std::vector<LocalMatchSnapshot>& rows) {
    save_local_matches_or_notify(ctx, rows);
    (void)ctx.inputs.event_sender.send(BackendEvent(backend_events::LocalMatches{rows}));
  });
}

// The scan's watcher made the loop's; the process table is the loop's view of the system, not
// of the log, so it stays.
void adopt_console_watcher(ServiceContext& ctx, ConsoleWatcher watcher) {
  platform::ProcessTable processes = std::move(ctx.loop.console_tail.process_table);
  ctx.loop.console_tail = std::move(watcher);
  ctx.loop.console_tail.process_table = std::move(processes);
}

void say_log_not_answering(ServiceContext& ctx, const std::filesystem::path& console_log_path) {
  send_and_repaint(ctx.inputs.event_sender,
                   backend_events::LiveViewFailed{fmt::format(
                       "Deadlock's console log {} is not answering (a network drive that stopped?): the live match "
                       "is shown as it was last read until it answers.",
                       utf8_lossy(console_log_path.native()))},
                   ctx.gui());
}
void say_log_not_answering(ServiceContext& ctx) { say_log_not_answering(ctx, ctx.loop.console_tail.console_log_path); }

// The MATCH click's reading of the log's tail, and what the failure's words need of the folder.
struct TailRead {
  std::optional<Result<std::string>> text;
  std::optional<int64_t> modified;
  std::string missing;  // console_log_missing_sentence
};
TailRead read_tail(const std::filesystem::path& log) {
  TailRead r;
  r.text = read_console_log_tail(log);
  if (*r.text) r.modified = modification_time(log);
  else r.missing = console_log_missing_sentence(log);
  return r;
}

// Step 3: the log's new lines, read on a thread of their own. False while the scan or a reading
// is out (the folder does not answer); that is said once for each reading. A reading is waited
// for kConsoleReadWait once: a healthy log's lines come in the same tick.
bool read_console_log(ServiceContext& ctx, std::vector<std::string>& lines) {
  using ReadClock = BackgroundRead<ConsoleRead>::Clock;
  LoopState& loop = ctx.loop;
  if (loop.console_scan.out()) {
    if (auto scanned = loop.console_scan.take()) adopt_console_watcher(ctx, std::move(*scanned));
    if (loop.console_scan.out()) {
      if (loop.console_scan.overdue_once(ReadClock::now(), ReadClock::duration::zero())) say_log_not_answering(ctx);
      return false;
    }
  }
  ConsoleReadOut& out = loop.console_read;
  ConsoleWatcher& w = loop.console_tail;
  bool replaced = false;
  auto take = [&] {
    std::optional<ConsoleRead> got = out.read.take();
    if (!got || out.path != w.console_log_path || out.offset != w.read_offset || out.known != w.log_identity) return;
    // A file in the place of one that was no regular file (a pipe the player replaced by the
    // game's own log) is read as a start reads it, from its scan: its running match from the
    // tail, its history left alone.
    if (got->opened && w.log_not_regular) {
      replaced = true;
      return;
    }
    for (std::string& line : take_console_read(w, *got)) lines.push_back(std::move(line));
  };
  // The replaced log scanned: true when the scan answered (the next reading goes on from it).
  const auto rescan = [&] {
    out = ConsoleReadOut{};
    scan_console_log(ctx, w.console_log_path);
    return !loop.console_scan.out();
  };
  take();
  if (replaced) return rescan();
  // A reading of a log the watcher no longer follows (the folder changed while it hung) is let go.
  if (out.read.out() && out.path != w.console_log_path) out = ConsoleReadOut{};
  if (!out.read.out()) {
    out.path = w.console_log_path;
    out.offset = w.read_offset;
    out.known = w.log_identity;
    auto read = [reader = ctx.services.read_console_bytes, path = out.path, offset = out.offset, known = out.known] {
      return reader ? reader(path, offset, known, kConsoleBytesPerPoll)
                    : read_console_bytes(path, offset, known, kConsoleBytesPerPoll);
    };
    if (!out.read.start(std::move(read), ReadClock::now())) return true;  // no thread: the next tick tries again
    out.read.wait_for(kConsoleReadWait);
    take();
    if (replaced) return rescan();
  }
  if (!out.read.out()) return true;
  if (out.read.overdue_once(ReadClock::now(), ReadClock::duration::zero())) say_log_not_answering(ctx);
  return false;
}

// The row label and poll of a match that has just ended (no repaint of their own).
void await_match(ServiceContext& ctx, uint64_t match_id, const char* label) {
  ctx.loop.polled_match_id = match_id;
  if (ctx.shared.local_matches) {
    BackendHistorySink quiet(ctx.inputs.event_sender, nullptr);
    update_local_match_row(ctx.shared.local_matches_path, label, match_id, ctx.clock.unix_seconds(),
                           *ctx.shared.local_matches, quiet, selected_account_id(ctx));
  }
  const Instant now = ctx.clock.now();
  ctx.loop.pending_match_poll = PendingMatchPoll{match_id, 0, now, saturating_after(now, kPendingPollFirstDelay)};
  (void)ctx.inputs.event_sender.send(BackendEvent(backend_events::AwaitedMatch{match_id}));
}

}  // namespace

std::string_view console_log_missing_sentence(const std::filesystem::path& console_log_path) {
  std::error_code ec;
  const bool absent = !std::filesystem::exists(std::filesystem::symlink_status(console_log_path, ec));
  // The folder holds the game (its gameinfo.gi beside where the log goes): the game was only
  // started without the option that makes it write the log.
  if (absent && std::filesystem::is_regular_file(console_log_path.parent_path() / "gameinfo.gi", ec))
    return "Deadlock has not written a console log yet: it writes one only when started with -condebug. Start it "
           "with Launch Deadlock (which adds -condebug), or add -condebug to its launch options in Steam, then press "
           "MATCH again.";
  return "Deadlock's console log could not be read, so no live match can be shown. Check the Deadlock folder in "
         "Settings \u2192 Paths & Launch.";
}

std::string log_not_regular_sentence(const std::filesystem::path& console_log_path) {
  return join_player_message(
      "Deadlock's console log is not a file the game writes (a pipe or a device is in its place), so it is not "
      "read and no live match can be shown. Remove it: the game writes a new one when started with -condebug.",
      fmt::format("{}: {}", console_log_path.string(), kNotRegularFileText));
}

bool reconnect_file_is_fresh(const std::filesystem::path& path, uint64_t now) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || st.st_mtime < 0) return false;
  const auto modified = static_cast<uint64_t>(st.st_mtime);
  const uint64_t age = now > modified ? now - modified : 0;
  return age < kReconnectFreshSeconds;
}

void scan_console_log(ServiceContext& ctx, const std::filesystem::path& log) {
  if (!ctx.services.scan_console_log_session) return;
  BackgroundRead<ConsoleWatcher> scan;
  const bool started = scan.start([scan_session = ctx.services.scan_console_log_session, log,
                                   data_dir = ctx.inputs.data_dir] { return scan_session(log, data_dir); },
                                  BackgroundRead<ConsoleWatcher>::Clock::now());
  if (!started) {
    adopt_console_watcher(ctx, ctx.services.scan_console_log_session(log, ctx.inputs.data_dir));
    return;
  }
  scan.wait_for(kConsoleReadWait);
  ConsoleWatcher watcher;
  watcher.console_log_path = log;
  if (std::optional<ConsoleWatcher> scanned = scan.take()) watcher = std::move(*scanned);
  adopt_console_watcher(ctx, std::move(watcher));
  ctx.loop.console_scan = std::move(scan);  // the one still out, or none; one before it is let go
}

asio::awaitable<void> live_state_tick(ServiceContext& ctx) {
  LogWatcherState& s = ctx.loop.live_state;
  std::vector<std::string> lines;
  const bool log_answers = read_console_log(ctx, lines);
  ConsoleWatcher& w = ctx.loop.console_tail;
  bool running = false;
  bool changed = check_process(ctx, running);
  const uint64_t now = ctx.clock.unix_seconds();
  changed = take_hints(ctx, running, now) || changed;

  // New lines of the log; an unreadable log leaves the offset where it was.
  for (const std::string& line : lines) changed = apply_line(ctx, line, running, now) || changed;
  if (w.log_not_regular && !std::exchange(w.log_not_regular_told, true))
    send_and_repaint(ctx.inputs.event_sender, backend_events::LiveViewFailed{log_not_regular_sentence(w.console_log_path)},
                     ctx.gui());
  if (!w.log_not_regular) w.log_not_regular_told = false;
  // The live state says whether the log is read, so that the window's line about it goes when it
  // is again.
  std::optional<std::string> load_error;
  if (w.log_not_regular) load_error = log_not_regular_sentence(w.console_log_path);
  if (s.load_error != load_error) {
    s.load_error = std::move(load_error);
    changed = true;
  }
  changed = fill_roster_gaps(ctx, log_answers, now) || changed;
  changed = reconnect_fallback(ctx, running, log_answers, now) || changed;
  changed = end_unwritten_match(ctx, running, now) || changed;
  archive_roster_snapshot(w, s);
  if (!changed) co_return;

  store_finished_matches(ctx, ctx.clock.unix_seconds());

  if (s.current_match_id) ctx.loop.last_seen_match_id = s.current_match_id;
  if (s.phase == LivePhase::InMatch && !s.from_log && s.current_match_id &&
      ctx.loop.polled_match_id == s.current_match_id)
    ctx.loop.polled_match_id.reset();
  const bool just_ended = s.phase != LivePhase::InMatch && ctx.loop.previous_phase == LivePhase::InMatch && !s.from_log;
  ctx.loop.previous_phase = s.phase;
  LogWatcherState snapshot = make_roster_snapshot(s);
  if (ctx.shared.asset_names) index_item_names(snapshot, *ctx.shared.asset_names);
  send_and_repaint(ctx.inputs.event_sender, backend_events::LiveSnapshot{std::move(snapshot)}, ctx.gui());
  const std::optional<uint64_t> candidate = s.last_ended_match_id ? s.last_ended_match_id : ctx.loop.last_seen_match_id;

  std::optional<uint64_t> focus;
  if (just_ended && candidate) {
    await_match(ctx, *candidate, "Checking Valve API…");
    focus = candidate;
  } else if (just_ended) {
    start_delayed_profile_refresh(ctx);
  } else if (s.phase != LivePhase::InMatch && !s.from_log && s.last_ended_match_id &&
             ctx.loop.polled_match_id != s.last_ended_match_id) {
    await_match(ctx, *s.last_ended_match_id, "Match ended — polling Valve API…");
    focus = s.last_ended_match_id;
  } else {
    co_return;
  }
  spawn_history_sync(ctx, focus, false);
}

// ---- the live board's profiles ----

void spawn_roster_profiles(ServiceContext& ctx, std::vector<RosterProfileKey> keys) {
  if (keys.empty()) return;
  // The rank catalog as the badges' names and colours, converted once per task.
  std::shared_ptr<const std::map<uint32_t, RankAsset>> ranks;
  if (ctx.shared.ranks) ranks = std::make_shared<const std::map<uint32_t, RankAsset>>(ctx.shared.ranks->begin(),
                                                                                       ctx.shared.ranks->end());
  RankDisplayFn display = [ranks](uint32_t tier, uint32_t subrank) {
    static const std::map<uint32_t, RankAsset> kNone;
    return resolve_rank_display(tier, subrank, ranks ? *ranks : kNone);
  };
  spawn_task(ctx, ctx.services.tasks.average_badges_task,
             AverageBadgesArgs{history_env(ctx.shared, ctx.inputs.event_sender, ctx.inputs.gui_context),
                               std::move(keys), ctx.shared.hero_names, std::move(display)});
}

void take_roster_profiles_outcome(ServiceContext& ctx, const AskOutcome& o, Instant now) {
  std::vector<RosterProfileKey>& open = ctx.loop.unanswered_roster_profiles;
  auto listed = [](const std::vector<RosterProfileKey>& keys, const RosterProfileKey& k) {
    return std::find(keys.begin(), keys.end(), k) != keys.end();
  };
  std::erase_if(open, [&](const RosterProfileKey& k) { return listed(o.answered_roster_keys, k) || listed(o.roster_keys, k); });
  std::vector<RosterProfileKey> failed = o.roster_keys;
  std::sort(failed.begin(), failed.end());  // the answer's order is its map's
  keep_newest(open, failed, kLiveBoardReAskKeys);
  if (open.empty()) {
    ctx.loop.re_asks.answered(ReAsk::RosterProfiles, now);
    return;
  }
  ctx.loop.re_asks.failed(ReAsk::RosterProfiles, now,
                          o.wait ? std::optional(saturating_after(now, *o.wait)) : std::nullopt);
}

void re_ask_roster_profiles(ServiceContext& ctx) { spawn_roster_profiles(ctx, ctx.loop.unanswered_roster_profiles); }

asio::awaitable<void> profile_visibility_task(PlayerReAskArgs args) {
  AskOutcome o;
  o.ask = ReAsk::ProfileVisibility;
  backend_events::PlayerVisibility came;
  const VisibilityAnswers got = co_await fetch_steam_visibility(args.api, args.accounts);
  for (uint32_t account : args.accounts) {
    const auto it = got.find(account);
    if (it != got.end() && it->second) {
      o.answered_accounts.push_back(account);
      came.visibility.emplace(account, *it->second);
      continue;
    }
    o.accounts.push_back(account);
    if (it != got.end()) keep_longest_wait(o.wait, it->second.error().wait);
  }
  o.answered = o.accounts.empty();
  if (!came.visibility.empty()) send_and_repaint(args.event_sender, std::move(came), args.gui_context.get());
  post_outcome(args.mail, std::move(o));
}

asio::awaitable<void> handle(ServiceContext& ctx, commands::FetchAverageBadges command) {
  std::erase_if(ctx.loop.unanswered_roster_profiles, [&](const RosterProfileKey& k) {
    return std::find(command.keys.begin(), command.keys.end(), k) != command.keys.end();
  });
  if (ctx.loop.unanswered_roster_profiles.empty()) ctx.loop.re_asks.sent(ReAsk::RosterProfiles);
  spawn_roster_profiles(ctx, std::move(command.keys));
  co_return;
}

// ---- the console-log commands ----

// The tasks started from now on get the new log; the live tick follows the new tail.
asio::awaitable<void> handle(ServiceContext& ctx, commands::ScanConsoleLog command) {
  ctx.inputs.console_log_path = command.console_log_path;
  read_match_data_centers(ctx);
  scan_console_log(ctx, command.console_log_path);
  co_return;
}

// A failed rebuild keeps the live state. The tail is read off the loop, as the tick's reading
// is; a log whose folder does not answer (the tick's reading of it still out, or this one not
// answering within kConsoleReadWait) is said so.
asio::awaitable<void> handle(ServiceContext& ctx, commands::RefreshLiveView command) {
  const ConsoleWatcher& w = ctx.loop.console_tail;
  const bool followed = w.console_log_path == command.console_log_path;
  const auto answered = [](const auto& read) { return read.wait_for(std::chrono::milliseconds(0)); };
  if (followed && (!answered(ctx.loop.console_scan) || !answered(ctx.loop.console_read.read))) {
    say_log_not_answering(ctx, command.console_log_path);
    co_return;
  }
  BackgroundRead<TailRead> reading;  // a reading still out is let go with it
  const auto read = [log = command.console_log_path] { return read_tail(log); };
  std::optional<TailRead> tail;
  if (!reading.start(read, BackgroundRead<TailRead>::Clock::now())) tail = read();  // no thread
  else if (reading.wait_for(kConsoleReadWait)) tail = reading.take();
  if (!tail || !tail->text) {
    say_log_not_answering(ctx, command.console_log_path);
    co_return;
  }
  Result<std::string>& text = *tail->text;
  if (!text) {
    std::string said = w.log_not_regular && followed ? log_not_regular_sentence(command.console_log_path)
                                                     : join_player_message(tail->missing, text.error());
    send_and_repaint(ctx.inputs.event_sender, backend_events::LiveViewFailed{std::move(said)}, ctx.gui());
    co_return;
  }
  LogWatcherState state = default_log_watcher_state();
  const GameSeen game = look_for_game(ctx.loop.console_tail.process_table);
  state.game_running = game.running;
  state.from_log = true;
  const uint64_t now = ctx.clock.unix_seconds();
  const bool ended = rebuild_live_state(state, *text, ctx.loop.hero_ids_by_name, now);
  if (!has_roster_rows(state)) {
    send_and_repaint(ctx.inputs.event_sender,
                     backend_events::LiveViewFailed{join_player_message(
                         "No live match in Deadlock's console log yet: join a match, then press MATCH again.",
                         "No live match snapshots found in console.log yet.")},
                     ctx.gui());
    co_return;
  }
  state.phase = LivePhase::InMatch;
  // The log's last match is over when the log says so, or when the game does not write it now
  // (log_follows_game): the view shows it as over, never as live.
  const std::optional<int64_t> modified = tail->modified;
  state.idle = ctx.loop.console_tail.startup_idle || ended || !log_follows_game(game.running, game.logs, modified, now);
  ctx.loop.live_state = make_roster_snapshot(state);
  send_and_repaint(ctx.inputs.event_sender, backend_events::LiveSnapshot{std::move(state)}, ctx.gui());
}

// A fresh state; in the game's menus (the tail's suppress flag) it starts in the hideout. A
// match the log follows live now is kept: the window left a match it had opened, not the game.
asio::awaitable<void> handle(ServiceContext& ctx, commands::ResetLiveView) {
  LogWatcherState& state = ctx.loop.live_state;
  if (state.phase >= LivePhase::Connecting && !state.from_log) {
    send_and_repaint(ctx.inputs.event_sender, backend_events::LiveSnapshot{make_roster_snapshot(state)}, ctx.gui());
    co_return;
  }
  const bool running = is_deadlock_running(ctx.loop.console_tail.process_table);
  const bool menus = running && ctx.loop.console_tail.startup_idle;
  state = default_log_watcher_state();
  state.game_running = running;
  state.idle = menus;
  state.phase = menus ? LivePhase::InHideout : LivePhase::Idle;
  send_and_repaint(ctx.inputs.event_sender, backend_events::LiveSnapshot{make_roster_snapshot(state)}, ctx.gui());
  co_return;
}

}  // namespace vv
