/*
 * Sorts a console line into at most one event by testing for fixed pieces of text in a fixed
 * order; the first test that yields an event wins. Bridge lines come first and carry JSON, while
 * the others are the game's own messages, from which small parsers cut match ids, relay names and
 * ping figures. A test whose parser finds nothing usable mostly lets the line go on to the later
 * tests. No state is kept between lines, so following a match across several of them is left to
 * the caller. The name helpers trim and lower-case alike, so that roster names and looked-up names
 * meet.
 */
#include "src/log_watcher/console_events.h"

#include <array>
#include <limits>

#include "src/core/text.h"

namespace vv {
namespace {

namespace ev = console_event;

bool contains(std::string_view line, std::string_view needle) {
  return line.find(needle) != std::string_view::npos;
}

template <size_t N>
bool contains_any(std::string_view line, const std::array<std::string_view, N>& needles) {
  for (std::string_view n : needles)
    if (contains(line, n)) return true;
  return false;
}

// Text after the first occurrence of `needle`; the caller has checked that it occurs.
std::string_view after_first(std::string_view line, std::string_view needle) {
  // Without the needle, npos plus its length would wrap round to a small, unrelated offset.
  return line.substr(line.find(needle) + needle.size());
}

// Written as plain ranges because std::isdigit and its kin are undefined for negative char values,
// which UTF-8 bytes can have.
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_name_char(char c) { return is_ascii_letter(c) || is_ascii_digit(c) || c == '_'; }

// Leading ASCII digits as a number; none without a digit or on overflow.
template <class T>
std::optional<T> leading_digits(std::string_view text) {
  size_t n = 0;
  while (n < text.size() && is_ascii_digit(text[n])) ++n;
  if (n == 0) return std::nullopt;
  // The number is read as 64 bits and then compared with the range of T: "12ms" gives 12, while
  // "4294967296" gives none for uint32_t instead of wrapping to 0.
  const auto v = parse_unsigned_decimal(text.substr(0, n));
  if (!v || *v > std::numeric_limits<T>::max()) return std::nullopt;
  return static_cast<T>(*v);
}

// The first token of `text`, tokens separated by runs of Unicode white space.
std::string_view first_token(std::string_view text) {
  size_t pos = 0;
  // Starts at the end so that text of white space alone gives an empty token. next_code_point
  // moves `pos` past the character, which is why `at` keeps where it began: " ab c" gives start 1
  // and end 3, so "ab".
  size_t start = text.size();
  while (pos < text.size()) {
    const size_t at = pos;
    if (!is_unicode_white_space(next_code_point(text, pos))) {
      start = at;
      break;
    }
  }
  pos = start;
  size_t end = text.size();
  while (pos < text.size()) {
    const size_t at = pos;
    if (is_unicode_white_space(next_code_point(text, pos))) {
      end = at;
      break;
    }
  }
  return text.substr(start, end - start);
}

// In bytes; a prefix of exactly 64 still passes.
constexpr size_t kMaxBridgePrefix = 64;

// Only the first occurrence of the tag is looked at. A bad prefix or an unreadable payload gives
// none, and the classifier then tries its later tests on the same line.
std::optional<ConsoleEvent> bridge_roster(std::string_view line, std::string_view tag, const char* source) {
  const size_t pos = line.find(tag);
  if (pos == std::string_view::npos || !is_bridge_line_prefix(line.substr(0, pos))) return std::nullopt;
  auto payload = deserialize_raw_roster_payload(trim_white_space(line.substr(pos + tag.size())));
  if (!payload) return std::nullopt;
  return ev::BridgeRoster{roster_players_by_name(*payload), source, payload->v};
}

std::optional<ConsoleEvent> bridge_live(std::string_view line, std::string_view tag, const char* source) {
  const size_t pos = line.find(tag);
  if (pos == std::string_view::npos || !is_bridge_line_prefix(line.substr(0, pos))) return std::nullopt;
  auto payload = deserialize_raw_live_payload(trim_white_space(line.substr(pos + tag.size())));
  if (!payload) return std::nullopt;
  return ev::BridgeLive{std::move(*payload), source};
}

// Step 10: only called once the line holds "pause" or "Pause".
std::optional<ConsoleEvent> pause_event(std::string_view line) {
  const std::string lower = ascii_lower(line);
  // This has to come first: "unpaused the game" also contains "paused the game" and would
  // otherwise be reported as a pause.
  if (contains(lower, "unpause")) return ev::PauseChanged{false};
  static constexpr std::array<std::string_view, 4> kPaused{"game paused", "server paused", "paused the game",
                                                           "ongamepaused"};
  if (contains_any(lower, kPaused)) return ev::PauseChanged{true};
  return std::nullopt;
}

// Step 24.
std::optional<ConsoleEvent> data_center_event(std::string_view line) {
  // The code is what stands before the closing quote, trimmed and lower-cased, so "'FRA'" gives
  // "fra". A missing quote or a blank code gives none.
  const std::string_view rest = after_first(line, "Remote host is in data center '");
  const size_t quote = rest.find('\'');
  if (quote == std::string_view::npos) return std::nullopt;
  const std::string_view code = trim_white_space(rest.substr(0, quote));
  if (code.empty()) return std::nullopt;
  return ev::DataCenter{ascii_lower(code)};
}

ev::StatusText status(const char* text, bool connecting) { return ev::StatusText{text, connecting}; }

}  // namespace

// Scans with one bit of state, inside or outside square brackets. Letters are accepted only
// inside, so "12:30:05 [Client] " passes and "Bob: " does not. Groups do not nest, as "[" is not
// among the characters allowed inside one.
bool is_bridge_line_prefix(std::string_view prefix) {
  if (prefix.size() > kMaxBridgePrefix) return false;
  bool in_group = false;
  for (char c : prefix) {
    if (in_group) {
      if (c == ']') {
        in_group = false;
      } else if (!(is_ascii_letter(c) || is_ascii_digit(c) || c == ' ' || c == '_' || c == '-' || c == '.' ||
                   c == ':' || c == '/')) {
        return false;
      }
    } else if (c == '[') {
      in_group = true;
    } else if (!(is_ascii_digit(c) || c == ' ' || c == '\t' || c == '/' || c == ':' || c == '.' || c == '-' ||
                 c == ',')) {
      return false;
    }
  }
  // A group still open at the end, as in "[Client", is refused.
  return !in_group;
}

std::optional<ConsoleEvent> classify_console_line(std::string_view line) {
  // The closing bracket and the space belong to each tag, so "[HLX-LIVE] " is not found in a line
  // tagged "[HLX-LIVE-ROSTER] ".
  if (auto e = bridge_roster(line, "[VT-ROSTER] ", "VT")) return e;
  if (auto e = bridge_roster(line, "[HLX-LIVE-ROSTER] ", "HLX")) return e;
  if (auto e = bridge_live(line, "[VT-LIVE] ", "VT")) return e;
  if (auto e = bridge_live(line, "[HLX-LIVE] ", "HLX")) return e;

  static constexpr std::array<std::string_view, 3> kStop{"k_EMsgClientToGCStopMatchmaking", "CancelMatchmaking",
                                                         "LeaveMatchmaking"};
  if (contains_any(line, kStop)) return ev::MatchmakingStopped{};
  static constexpr std::array<std::string_view, 2> kStart{"k_EMsgClientToGCStartMatchmaking",
                                                          "k_EMsgClientToGCIsInMatchmaking"};
  if (contains_any(line, kStart)) return ev::MatchmakingStarted{};

  const bool for_match = contains(line, "for Match ");
  // Tested before "created" further down, so a line holding both words counts as an end. The event
  // is sent even when no digits follow "for Match "; its id is then empty.
  if (for_match && contains(line, "destroyed")) return ev::MatchEnded{match_id_from_line(line)};
  static constexpr std::array<std::string_view, 3> kEnded{"OnGameStateChanged: PostGame", "NETWORK_DISCONNECT_EXITING",
                                                          "NETWORK_DISCONNECT_DISCONNECT_BY_USER"};
  if (contains_any(line, kEnded)) return ev::MatchEnded{};

  static constexpr std::array<std::string_view, 5> kHideout{
      "Loading map \"dl_hideout\"", "Spawn Server: dl_hideout", "[Client] Map: \"dl_hideout\"",
      "Host activate: Loading (dl_hideout)", "#Citadel_RP_Hideout"};
  if (contains_any(line, kHideout)) return ev::Hideout{};

  // This cheap test spares other lines the lower-cased copy that pause_event makes. A line that
  // mentions a pause without one of the known phrases goes on to the tests below.
  if (contains(line, "pause") || contains(line, "Pause"))
    if (auto e = pause_event(line)) return e;

  if (for_match && contains(line, "created")) return ev::MatchConnected{match_id_from_line(line)};
  // Must stay ahead of the kInMatch test, whose "Remote Connect (" is part of this text; in the
  // other order these lines would come out as MatchConnected.
  if (contains(line, "Host activate: Remote Connect (")) return status("Joined server", true);
  static constexpr std::array<std::string_view, 3> kLocal{"Connected to 'loopback", "Connected to '127.0.0.1",
                                                          "Connected to 'localhost"};
  // The two spaces after "CL:" are part of the text searched for. Connections to the player's own
  // machine are left out, as they are no remote match server.
  if (contains(line, "[Client] CL:  Connected to '") && !contains_any(line, kLocal))
    return status("Joined server", true);
  // Must come before the general "[Client] Map:" test below, which does not exclude "start" and
  // would report a match.
  if (contains(line, "[Client] Map: \"start\"")) return status("Connecting to match server...", true);

  struct GameState {
    std::string_view needle;
    const char* text;
  };
  static constexpr std::array<GameState, 5> kStates{{
      {"OnGameStateChanged: WaitingForPlayersToJoin", "Waiting for players..."},
      {"OnGameStateChanged: HeroSelection", "Hero selection"},
      {"OnGameStateChanged: MatchIntro", "Match intro"},
      {"OnGameStateChanged: WaitForMapToLoad", "Loading map..."},
      {"OnGameStateChanged: PreGameWait", "Pre-game countdown"},
  }};
  // These texts are sent with connecting = false. The session scan takes only a connecting status
  // as proof of a match, so it reads past these to an older line.
  for (const GameState& s : kStates)
    if (contains(line, s.needle)) return status(s.text, false);
  if (contains(line, "OnGameStateChanged: GameInProgress")) return ev::GameInProgress{};

  static constexpr std::array<std::string_view, 3> kInMatch{"Persisting reconnect info to disk:", "Remote Connect (",
                                                            "#Citadel_RP_InMatch"};
  // None of the tests from here on reads an id, so these MatchConnected events have an empty
  // match_id.
  if (contains_any(line, kInMatch)) return ev::MatchConnected{};
  // Any map other than the hideout and the hero test map counts as a match.
  if (contains(line, "Loading map \"") && !contains(line, "dl_hideout") && !contains(line, "hero_testing"))
    return ev::MatchConnected{};
  if (contains(line, "[Client] Map: \"") && !contains(line, "dl_hideout") && !contains(line, "<empty>") &&
      !contains(line, "hero_testing"))
    return ev::MatchConnected{};

  if (contains(line, "Remote host is in data center '"))
    if (auto e = data_center_event(line)) return e;

  if (contains(line, "Primary router: "))
    if (auto relay = parse_relay_id(after_first(line, "Primary router: ")))
      return ev::SdrPrimaryRelay{std::move(*relay), std::nullopt};

  const bool sdr = contains(line, "SDR server ");
  if (sdr && contains(line, "Selecting ") && contains(line, " as primary")) {
    const std::string_view rest = after_first(line, "Selecting ");
    if (auto relay = parse_relay_id(rest)) {
      std::optional<std::string> pop;
      // The code has to be worked out before the relay string is moved into the event on the next
      // line. A missing or larger ping figure leaves only the data center empty; the relay is
      // still reported.
      if (const auto ping = read_ping_figure(rest)) pop = relay_pop_code(*relay, *ping);
      return ev::SdrPrimaryRelay{std::move(*relay), std::move(pop)};
    }
  }
  if (sdr && contains(line, "Requesting session from ")) {
    const std::string_view rest = after_first(line, "Requesting session from ");
    if (auto relay = parse_relay_id(rest)) {
      const auto ping = read_ping_figure(rest);
      // The limit of 5 repeats the one in relay_pop_code, and that is what makes the dereference
      // valid; change the two together.
      if (ping && *ping <= 5) return ev::SessionRequested{*relay_pop_code(*relay, *ping)};
    }
  }

  if (contains(line, "#Citadel_RP_MainMenu") || contains(line, "Connected to Steam")) return ev::MainMenu{};
  return std::nullopt;
}

// Copies the text while leaping over tags: "<b>Ann</b>" becomes "Ann". A "<" not followed by a
// slash or a letter is kept, as in "<3", and so is a tag that never closes: "<b<i>x" becomes
// "<bx".
std::string strip_markup_tags(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '<' && i + 1 < text.size() && (text[i + 1] == '/' || is_ascii_letter(text[i + 1]))) {
      // A tag ends at the first ">" unless another "<" comes first.
      size_t j = i + 1;
      while (j < text.size() && text[j] != '>' && text[j] != '<') ++j;
      if (j < text.size() && text[j] == '>') {
        i = j + 1;
        continue;
      }
    }
    out.push_back(c);
    ++i;
  }
  const std::string_view trimmed = trim_white_space(out);
  if (trimmed.size() == out.size()) return out;
  // `trimmed` points into `out`, so the shortened text needs a string of its own.
  return std::string(trimmed);
}

// Goes from the strictest match to the loosest, so a key with the exact spelling beats one that
// differs only in case. The first two steps are hash lookups; the last walks the whole map.
std::optional<uint64_t> steam_id_for_name(const PlayersByName& players_by_name, std::string_view name) {
  if (players_by_name.empty()) return std::nullopt;
  // Heterogeneous lookup is not available for this map type; build the key once.
  std::string key(name);
  if (auto it = players_by_name.find(key); it != players_by_name.end()) return it->second;
  const std::string_view trimmed = trim_white_space(name);
  if (trimmed.size() != name.size()) {
    key.assign(trimmed);
    if (auto it = players_by_name.find(key); it != players_by_name.end()) return it->second;
  }
  const std::string wanted = ascii_lower(trimmed);
  for (const auto& [k, v] : players_by_name) {
    const std::string_view kt = trim_white_space(k);
    // Lower-casing ASCII does not change the length in bytes, so keys of another length cannot
    // match and are skipped without making a copy.
    if (kt.size() != wanted.size()) continue;
    if (ascii_lower(kt) == wanted) return v;
  }
  return std::nullopt;
}

// "FRA#12 rest" gives "fra#12". Every character of the token has to fit, so "fra#12," and
// "fra#1#2" give none, and so does a token with nothing before or after the "#". The digits stay
// text, which keeps leading zeros.
std::optional<std::string> parse_relay_id(std::string_view text) {
  const std::string_view token = first_token(text);
  if (token.empty()) return std::nullopt;
  const size_t hash = token.find('#');
  if (hash == std::string_view::npos || hash == 0) return std::nullopt;
  const std::string_view name = token.substr(0, hash);
  const std::string_view digits = token.substr(hash + 1);
  if (digits.empty()) return std::nullopt;
  for (char c : name)
    if (!is_name_char(c)) return std::nullopt;
  for (char c : digits)
    if (!is_ascii_digit(c)) return std::nullopt;
  std::string out = ascii_lower(name);
  out.push_back('#');
  out.append(digits);
  return out;
}

// Cuts the text down step by step. For "Ping = 35=30+5+0" the part after the second "=" is
// "30+5+0", the piece after its first "+" is "5", and the result is 5. A missing "=" or "+" gives
// none, as does a piece that does not begin with a digit.
std::optional<uint32_t> read_ping_figure(std::string_view text) {
  constexpr std::string_view kPing = "Ping = ";
  const size_t at = text.find(kPing);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(at + kPing.size());
  const size_t eq = rest.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  rest = trim_white_space(rest.substr(eq + 1));
  const size_t plus = rest.find('+');
  if (plus == std::string_view::npos) return std::nullopt;
  std::string_view piece = rest.substr(plus + 1);
  // Without a further "+" the find gives npos and the whole piece is kept.
  piece = piece.substr(0, piece.find('+'));
  return leading_digits<uint32_t>(piece);
}

std::optional<std::string> relay_pop_code(std::string_view relay_id, uint32_t ping) {
  if (ping > 5) return std::nullopt;
  // "fra#12" gives "fra"; an id without "#" is used whole.
  return ascii_lower(relay_id.substr(0, relay_id.find('#')));
}

// The digits must follow at once: "for Match 123 created" gives 123, and anything else in their
// place gives none.
std::optional<uint64_t> match_id_from_line(std::string_view line) {
  constexpr std::string_view kFor = "for Match ";
  const size_t at = line.find(kFor);
  if (at == std::string_view::npos) return std::nullopt;
  return leading_digits<uint64_t>(line.substr(at + kFor.size()));
}

std::optional<uint32_t> account_id_for_steam_id(uint64_t steam_id_64) {
  // Checked before the subtraction, which would wrap below the base. The base itself is refused
  // because it would give account id 0.
  if (steam_id_64 <= kSteamId64Base || steam_id_64 > kSteamId64Max) return std::nullopt;
  return static_cast<uint32_t>(steam_id_64 - kSteamId64Base);
}

// Builds the lookup map from the raw roster. A marked-up name goes in twice, once as printed and
// once without tags, so the map can hold more entries than there are players.
PlayersByName roster_players_by_name(const RawRosterPayload& payload) {
  PlayersByName out;
  for (const RawRosterTeam& team : payload.teams) {
    for (const RawRosterPlayer& player : team.players) {
      if (!player.n || !player.id) continue;
      const auto value = parse_unsigned_decimal(trim_white_space(*player.id));
      if (!value) continue;
      uint64_t steam_id;
      // A value that fits in 32 bits is taken as an account id and moved up by the base, so "22"
      // becomes kSteamId64Base + 22. A larger one must already lie in the individual SteamID64
      // range. Zero and everything between the two ranges is skipped.
      if (*value >= 1 && *value <= 4294967295ull) {
        steam_id = kSteamId64Base + *value;
      } else if (*value > kSteamId64Base && *value <= kSteamId64Max) {
        steam_id = *value;
      } else {
        continue;
      }
      const std::string_view trimmed = trim_white_space(*player.n);
      // The printed name overwrites an equal key, so the later of two players with one name wins.
      // The bare name below only fills a free key and cannot push out an entry made before it.
      if (!trimmed.empty()) out.insert_or_assign(std::string(trimmed), steam_id);
      std::string bare = strip_markup_tags(*player.n);
      if (!bare.empty()) out.try_emplace(std::move(bare), steam_id);
    }
  }
  return out;
}

}  // namespace vv
