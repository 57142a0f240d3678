/*
 * Builds the sentences a player reads when a download fails or a saved list turns out damaged.
 * api_failure_sentence settles every kind of failure except Status in its switch, then sorts
 * Status by HTTP code, special cases before general ones. player_error_text adds advice and the
 * technical detail to that sentence, while asset_list_error_text has its own reasons for the
 * assets service. Subjects arrive in lower case, as they would stand mid-sentence, and are
 * capitalised where they open one. Technical text is handed to join_player_message separately from
 * the sentence.
 */
#include "src/api/api_errors.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>

#include "src/core/player_message.h"
#include "src/core/text.h"

namespace vv {
namespace {

// Lower case and without a full stop, since both users place it after a colon and add the
// punctuation themselves.
constexpr std::string_view kWebPageReason =
    "a web page came back instead of data \u2014 your network may ask you to sign in";

// The capitalised subject at the start of a sentence.
std::string capitalised(std::string_view subject) {
  std::string out(subject);
  // Only a to z is changed; an empty subject, a digit or the first byte of a multi-byte character
  // passes through untouched.
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

// "Try again in 45 s." when a wait is named, else `otherwise`.
std::string try_again(const ServiceFailure& f, std::string_view otherwise) {
  // Raised to 1 before the unsigned cast, so a zero reads "1 s" and a negative wait does not turn
  // into a huge one.
  if (f.wait) return fmt::format("Try again in {}.", wait_words(static_cast<uint64_t>(std::max<int64_t>(f.wait->count(), 1))));
  return std::string(otherwise);
}

}  // namespace

std::string wait_words(uint64_t s) {
  if (s < 60) return fmt::format("{} s", s);
  const uint64_t minutes = (s + 59) / 60;  // rounded up: "in 1 min" never comes early
  // Compares the rounded minutes, not the seconds, so "60 min" cannot appear: 61 gives "2 min",
  // 3540 gives "59 min", 3541 already gives "1 h" and 3601 gives "1 h 1 min".
  if (minutes < 60) return fmt::format("{} min", minutes);
  const uint64_t h = minutes / 60, m = minutes % 60;
  if (m == 0) return fmt::format("{} h", h);
  return fmt::format("{} h {} min", h, m);
}

std::string limit_words(uint32_t seconds) {
  if (seconds < 60) return fmt::format("{} s", seconds);
  // Rounds to the nearest minute, as this names a limit that has run out and not a wait to sit
  // through: 89 gives "1 min", 90 gives "2 min".
  return fmt::format("{} min", (seconds + 30) / 60);
}

namespace {

// A request that went out and whose answer never began: the line carried it, the service is slow.
bool service_slow(const ServiceFailure& f) { return f.kind == FailureKind::TimedOut && f.gave_up_after.count() > 0; }

std::string slow_words(std::string_view service, const ServiceFailure& f) {
  // The count is capped before it is narrowed to 32 bits, so an oversized one does not wrap to a
  // small number. service_slow has already required it to be above zero.
  return fmt::format("the {} is slow and did not answer within {}", service,
                     limit_words(static_cast<uint32_t>(std::min<int64_t>(f.gave_up_after.count(), UINT32_MAX))));
}

}  // namespace

std::string api_failure_sentence(std::string_view subject, const ServiceFailure& f) {
  const std::string what = capitalised(subject);
  switch (f.kind) {
    case FailureKind::Unreachable:
      return fmt::format("{} can't be loaded: the community API could not be reached. Check your internet "
                         "connection, then try again.",
                         what);
    case FailureKind::TimedOut:
      // With a positive gave_up_after the service is to blame, so the advice to check the internet
      // connection is left out.
      if (service_slow(f)) return fmt::format("{} can't be loaded now: {}.", what, slow_words("community API", f));
      return fmt::format("{} can't be loaded: the community API did not answer in time. Check your internet "
                         "connection, then try again.",
                         what);
    case FailureKind::Cut:
      return fmt::format("{} can't be loaded: the connection to the community API broke off before the answer was "
                         "complete. Check your internet connection, then try again.",
                         what);
    case FailureKind::Tls:
      return fmt::format("{} can't be loaded: no secure connection to the community API could be made \u2014 the "
                         "network may ask you to sign in. Sign in with your web browser, then try again.",
                         what);
    case FailureKind::SignIn:
      return fmt::format("{} can't be read: {}. Sign in with your web browser, then try again.", what, kWebPageReason);
    case FailureKind::Malformed:
    case FailureKind::TooLarge:
      return fmt::format("{} can't be read: the community API sent a broken answer. Try again later.", what);
    case FailureKind::Unreadable:
      return fmt::format("{} can't be read: the community API sent an answer this version does not understand. "
                         "Try again later, or update Veltrane Vada.",
                         what);
    case FailureKind::Empty:
      return fmt::format("{} was not updated: the community API sent an empty list.", what);
    case FailureKind::Other:
      return fmt::format("{} can't be loaded: the community API request failed. Try again later.", what);
    // The one kind that leaves the switch; the code below relies on f.status, which the other
    // kinds do not use.
    case FailureKind::Status: break;
  }
  const uint16_t status = f.status;
  if (status == 429)
    return fmt::format("{} can't be loaded now: the community API limits how often we may ask. {}", what,
                       try_again(f, "Try again later."));
  // These two cases hang on the API's own wording, matched case-sensitively. A 400 with other
  // words falls through to the last sentence, which shows the HTTP number.
  if (status == 400 && f.said.contains("has metadata already"))
    return "The community API has this match's results but not its replay key, and will not ask Steam for it. "
           "Open the replay once in Deadlock (Watch), then try again.";
  if (status == 400 && f.said.contains("cannot be fetched"))
    return "This match is too old: the community API cannot fetch replay keys for matches played before "
           "December 2024.";
  // The 404s with a known route ending must come before the general 404, which would otherwise
  // answer for them.
  if (status == 404 && f.route.ends_with("/salts"))
    return "The community API could not get this match's replay key from Steam yet. Replays are ready a few "
           "minutes after a match ends; try again later.";
  if (status == 404 && f.route.ends_with("/metadata"))
    return fmt::format("{} has no results in the community API yet. Matches show up a few minutes after they end; "
                       "try again later.",
                       what);
  // Uses the subject as passed, not capitalised, because it stands inside the sentence.
  if (status == 404) return fmt::format("The community API has no record of {}. Try again later.", subject);
  if (status == 403) return fmt::format("{} is private: the player asked the community API not to share it.", what);
  // The wait is known to be set here, so the empty fallback text is not used. A 5xx without a wait
  // gets the next sentence.
  if (status >= 500 && f.wait)
    return fmt::format("{} can't be loaded now: the community API is busy and asked us to wait. {}", what,
                       try_again(f, ""));
  if (status >= 500)
    return fmt::format("{} can't be loaded: the community API is having trouble. Try again in a few minutes.", what);
  return fmt::format("{} can't be loaded: the community API refused the request (HTTP {}). Try again later.", what,
                     status);
}

// Each case yields only a lower-case clause; the frame "... can't be loaded: {reason}. {then}" is
// put around it at the end.
std::string asset_list_error_text(std::string_view subject, std::string_view then, const ServiceFailure& f) {
  std::string reason;
  switch (f.kind) {
    case FailureKind::Unreachable: reason = "the assets service could not be reached"; break;
    case FailureKind::TimedOut:
      reason = service_slow(f) ? slow_words("assets service", f) : "the assets service did not answer in time";
      break;
    case FailureKind::Cut:
      reason = "the connection to the assets service broke off before the answer was complete";
      break;
    case FailureKind::Tls:
      reason = "no secure connection to the assets service could be made \u2014 the network may ask you to sign in";
      break;
    case FailureKind::SignIn: reason = kWebPageReason; break;
    case FailureKind::Malformed:
    case FailureKind::TooLarge: reason = "the assets service sent a broken answer"; break;
    case FailureKind::Unreadable:
      reason = "the assets service sent an answer this version does not understand";
      break;
    case FailureKind::Empty: reason = "the assets service sent an empty list"; break;
    // Here this kind means that the saved list could not be read, whereas api_failure_sentence
    // words it as a failed request.
    case FailureKind::Other: reason = "their saved copy could not be read"; break;
    case FailureKind::Status:
      // Ordered from narrow to broad: a 503 with a wait is "busy", a 503 without one is "having
      // trouble", and a 404 ends in the refusal with its number. The length of the wait is not
      // told.
      if (f.status == 429) reason = "the assets service limits how often we may ask";
      else if (f.status >= 500 && f.wait) reason = "the assets service is busy and asked us to wait";
      else if (f.status >= 500) reason = "the assets service is having trouble";
      else reason = fmt::format("the assets service refused the request (HTTP {})", f.status);
      break;
  }
  return join_player_message(fmt::format("{} can't be loaded: {}. {}", capitalised(subject), reason, then),
                             trim_white_space(f.technical));
}

std::string damaged_copy_text(std::string_view subject, std::string_view kept, const std::filesystem::path& kept_as,
                              std::string_view aside_error, std::string_view then,
                              const std::vector<std::string>& faults) {
  // An empty `kept` means nothing could be rescued from the file.
  std::string sentence = fmt::format("{} was damaged: {}", capitalised(subject),
                                     kept.empty() ? std::string_view("nothing of it could be read") : kept);
  // A path in `kept_as` takes precedence over `aside_error`; with both empty the sentence just
  // ends. All three branches close with a full stop, so `then` can follow after a space.
  if (!kept_as.empty())
    sentence += fmt::format("; the file is kept as {}.", utf8_lossy(kept_as.filename().native()));
  else if (!aside_error.empty())
    sentence += fmt::format("; it could not be set aside ({}), so it is not replaced in this run.", aside_error);
  else
    sentence += ".";
  if (!then.empty()) sentence += fmt::format(" {}", then);
  std::string detail;
  // The sentence names only the file, while the full path goes into the detail. utf8_lossy is
  // needed because a native path need not be UTF-8.
  if (!kept_as.empty()) detail = fmt::format("Set aside as {}", utf8_lossy(kept_as.native()));
  // The newline goes in only when something precedes it, so the detail does not open with a blank
  // line when no file was set aside.
  for (const std::string& f : faults) detail += (detail.empty() ? "" : "\n") + f;
  return join_player_message(sentence, detail);
}

std::string player_error_text(std::string_view subject, const ServiceFailure& failure, std::string_view then) {
  std::string sentence = api_failure_sentence(subject, failure);
  // An empty `then` is skipped to avoid a trailing space after the sentence.
  if (!then.empty()) sentence = fmt::format("{} {}", sentence, then);
  return join_player_message(sentence, trim_white_space(failure.technical));
}

}  // namespace vv
