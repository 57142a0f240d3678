#include "src/log_watcher/live_rebuild.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "src/core/text.h"
#include "src/core/atomic_file.h"

namespace vv {
namespace {

namespace ev = console_event;

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    const size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = next;
  }
  return lines;
}

void apply(LogWatcherState& state, ConsoleEvent event, const HeroIdsByName& heroes, uint64_t now) {
  (void)apply_console_event(state, std::move(event), heroes, now);
}

// First pass. `ended`: the last match is over; `awaiting`: a new match was joined and no
// usable roster (schema 4 or later) has been seen, so live payloads would be the old match's.
//
//   event                      | ended                  | not ended
//   bridge roster              | ignored                | awaiting &&= v < 4; apply
//   bridge live payload        | ignored                | ignored while awaiting; else apply, awaiting = false
//   matchmaking, pause, menu   | ignored                | ignored
//   connect                    | new match (below)      | another match id: new match; else nothing
//   status, game in progress   | ignored                | awaiting = false
//   relay, session, data centre| apply                  | apply
//   match ended, hideout       | ended = true, awaiting = false
//
// New match: the name table cleared, awaiting = true, match id taken when the line has one,
// ended = false; the connect itself is not applied.
struct FirstPass {
  LogWatcherState& state;
  const HeroIdsByName& heroes;
  uint64_t now;
  bool ended = false;
  bool awaiting = false;

  void new_match(const ev::MatchConnected& e) {
    state.players_by_name.clear();
    awaiting = true;
    if (e.match_id) state.current_match_id = e.match_id;
    ended = false;
  }

  void operator()(ev::BridgeRoster& e) {
    if (ended) return;
    awaiting = awaiting && e.version < 4;
    apply(state, std::move(e), heroes, now);
  }
  void operator()(ev::BridgeLive& e) {
    if (ended || awaiting) return;
    apply(state, std::move(e), heroes, now);
    awaiting = false;
  }
  void operator()(ev::MatchConnected& e) {
    if (ended) {
      new_match(e);
      return;
    }
    if (!e.match_id || e.match_id == state.current_match_id) return;
    new_match(e);
  }
  void operator()(ev::StatusText&) {
    if (!ended) awaiting = false;
  }
  void operator()(ev::GameInProgress&) {
    if (!ended) awaiting = false;
  }
  void operator()(ev::SdrPrimaryRelay& e) { apply(state, std::move(e), heroes, now); }
  void operator()(ev::SessionRequested& e) { apply(state, std::move(e), heroes, now); }
  void operator()(ev::DataCenter& e) { apply(state, std::move(e), heroes, now); }
  void operator()(ev::MatchEnded&) { end(); }
  void operator()(ev::Hideout&) { end(); }
  void operator()(ev::MatchmakingStarted&) {}
  void operator()(ev::MatchmakingStopped&) {}
  void operator()(ev::PauseChanged&) {}
  void operator()(ev::MainMenu&) {}

  void end() {
    ended = true;
    awaiting = false;
  }
};

}  // namespace

Result<std::string> read_console_log_tail(const std::filesystem::path& log_path, uint64_t window) {
  auto opened = open_regular_file(log_path);
  if (!opened) return fail(fmt::format("Cannot open {}: {}", log_path.string(), opened.error().text()));
  Fd fd(opened->fd);
  if (opened->size > window) {
    if (::lseek(fd.get(), static_cast<off_t>(opened->size - window), SEEK_SET) < 0)
      return fail(fmt::format("Failed seeking console.log: {}", std::strerror(errno)));
  }
  // Only the last `window` bytes are kept, also when the size was unknown or the log grew.
  std::string bytes;
  std::vector<char> chunk(1u << 20);
  for (;;) {
    const ssize_t n = ::read(fd.get(), chunk.data(), chunk.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(fmt::format("Failed reading console.log: {}", std::strerror(errno)));
    }
    if (n == 0) break;
    bytes.append(chunk.data(), static_cast<size_t>(n));
    if (bytes.size() > 2 * window) bytes.erase(0, bytes.size() - window);
  }
  if (bytes.size() > window) bytes.erase(0, bytes.size() - window);
  if (!is_valid_utf8(bytes)) return utf8_lossy(bytes);
  return bytes;
}

bool has_roster_rows(const LogWatcherState& state) { return !state.friendly.empty() || !state.enemy.empty(); }

bool rebuild_live_state(LogWatcherState& state, std::string_view text, const HeroIdsByName& hero_ids_by_name,
                        uint64_t now) {
  const std::vector<std::string_view> lines = split_lines(text);
  FirstPass first{state, hero_ids_by_name, now};
  for (std::string_view line : lines)
    if (std::optional<ConsoleEvent> event = classify_console_line(line)) std::visit(first, *event);
  if (has_roster_rows(state)) return first.ended;
  for (std::string_view line : lines) {
    std::optional<ConsoleEvent> event = classify_console_line(line);
    if (event && (std::holds_alternative<ev::BridgeRoster>(*event) || std::holds_alternative<ev::BridgeLive>(*event)))
      apply(state, std::move(*event), hero_ids_by_name, now);
  }
  return first.ended;
}

}  // namespace vv
