#pragma once
// The community API's failures in a player's words: what happened and what to do, with the
// technical text kept after the sentence (src/core/player_message.h) for a tooltip; the request
// layer has written that text to standard error already.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vv {

// "30 s", "41 min", "2 h 5 min".
std::string wait_words(uint64_t seconds);

// The wait a rate-limited failure names ("(wait: N s)"), if any.
std::optional<uint64_t> rate_limited_wait(std::string_view technical);

// What a failed request came to, as the sentence needs it. Unreachable: no connection;
// TimedOut: no answer in time; Cut: the connection ended before the answer was whole; Tls: no
// secure connection (what a network that wants a sign-in does to https); WebPage: a web page
// came where data was expected; Malformed: the answer is no JSON at all; UnreadableAnswer:
// well-formed JSON of a shape this version cannot read.
struct ApiFailure {
  enum class Kind { Http, Unreachable, TimedOut, Cut, Tls, WebPage, Malformed, UnreadableAnswer, Other } kind =
      Kind::Other;
  uint16_t status = 0;         // Http only
  std::string_view said;       // the answer's body (its "error" text, or the whole body)
  std::string_view route;      // the request's path, e.g. "/v1/matches/5/metadata"
  std::optional<uint64_t> wait;  // a 429's wait in seconds, when known
};

// The status of a failed request's text ("HTTP {status} from {url}: {body}"): the three digits
// after a leading "HTTP " when a blank follows them; none for any other text.
// A player's text ("{sentence}\n{technical}") is read by its technical part.
std::optional<uint16_t> api_error_status(std::string_view text);

// The request layer's technical text read back into its parts.
ApiFailure read_api_failure(std::string_view technical);
// The sentence alone: what happened to `subject` and what to do.
std::string api_failure_sentence(std::string_view subject, const ApiFailure& failure);

// A failed list of the assets service (heroes, items, ranks, build tags) in a player's words:
// "{Subject} can't be loaded: the assets service {what happened}. {then}", the technical text
// after it. `then` says what the player meets meanwhile and what to do.
std::string asset_list_error_text(std::string_view subject, std::string_view then, std::string_view technical);

// `subject` names what could not be loaded ("your match history", "this match"), the
// technical text is the request layer's. A text that is already a player's, or is not the
// request layer's at all, passes unchanged.
std::string player_error_text(std::string_view subject, std::string_view technical);

}  // namespace vv
