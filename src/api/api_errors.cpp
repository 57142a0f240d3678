#include "src/api/api_errors.h"

#include <fmt/format.h>

#include "src/core/player_message.h"
#include "src/core/text.h"

namespace vv {
namespace {

constexpr std::string_view kWebPageReason =
    "a web page came back instead of data \u2014 your network may ask you to sign in";

// The capitalised subject at the start of a sentence.
std::string capitalised(std::string_view subject) {
  std::string out(subject);
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

// "Try again in 45 s." when a wait is named, else `otherwise`.
std::string try_again(const ServiceFailure& f, std::string_view otherwise) {
  if (f.wait) return fmt::format("Try again in {}.", wait_words(static_cast<uint64_t>(std::max<int64_t>(f.wait->count(), 1))));
  return std::string(otherwise);
}

}  // namespace

std::optional<uint16_t> api_error_status(std::string_view text) {
  constexpr std::string_view kLead = "HTTP ";
  if (!text.starts_with(kLead)) text = split_player_message(text).detail;
  if (!text.starts_with(kLead) || text.size() < kLead.size() + 4) return std::nullopt;
  const std::string_view digits = text.substr(kLead.size(), 3);
  uint16_t status = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    status = static_cast<uint16_t>(status * 10 + (c - '0'));
  }
  if (text[kLead.size() + 3] != ' ') return std::nullopt;
  return status;
}

std::string wait_words(uint64_t s) {
  if (s < 60) return fmt::format("{} s", s);
  const uint64_t minutes = (s + 59) / 60;  // rounded up: "in 1 min" never comes early
  if (minutes < 60) return fmt::format("{} min", minutes);
  const uint64_t h = minutes / 60, m = minutes % 60;
  if (m == 0) return fmt::format("{} h", h);
  return fmt::format("{} h {} min", h, m);
}

std::optional<uint64_t> rate_limited_wait(std::string_view technical) {
  constexpr std::string_view kLead = "(wait: ";
  const size_t at = technical.rfind(kLead);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view rest = technical.substr(at + kLead.size());
  const size_t end = rest.find(" s)");
  if (end == std::string_view::npos) return std::nullopt;
  return parse_unsigned_decimal(rest.substr(0, end));
}

namespace {

// The description after "HTTP request failed ({url}): " and the like.
std::string_view description_of(std::string_view technical) {
  const size_t at = technical.find("): ");
  return at == std::string_view::npos ? std::string_view() : technical.substr(at + 3);
}

}  // namespace

ServiceFailure read_api_failure(std::string_view technical) {
  ServiceFailure f;
  f.technical = std::string(technical);
  if (technical.starts_with("HTTP request failed")) {
    const std::string_view what = description_of(technical);
    if (what.starts_with("operation timed out")) f.kind = FailureKind::TimedOut;
    else if (what.starts_with("connection cut")) f.kind = FailureKind::Cut;
    else if (what.starts_with("TLS handshake failed")) f.kind = FailureKind::Tls;
    else f.kind = FailureKind::Unreachable;
    return f;
  }
  if (technical.starts_with("Web page instead of data") || technical.starts_with("Redirected away from the service")) {
    f.kind = FailureKind::SignIn;
    return f;
  }
  if (technical.starts_with("JSON decode failed")) {
    // Only a body that decoded as JSON can be of a shape this version does not know.
    f.kind = description_of(technical).starts_with("error decoding response body") ? FailureKind::Unreadable
                                                                                   : FailureKind::Malformed;
    return f;
  }
  const std::optional<uint16_t> status = api_error_status(technical);
  if (!status) return f;
  f.kind = FailureKind::Status;
  f.status = *status;
  if (auto wait = rate_limited_wait(technical)) f.wait = std::chrono::seconds(static_cast<int64_t>(*wait));
  // "HTTP 404 Not Found from {url}: {body}"
  constexpr std::string_view kFrom = " from ";
  const size_t from = technical.find(kFrom);
  if (from == std::string_view::npos) return f;
  std::string_view rest = technical.substr(from + kFrom.size());
  const size_t colon = rest.find(": ");
  std::string_view url = rest.substr(0, colon);
  if (colon != std::string_view::npos) f.said = std::string(rest.substr(colon + 2));
  else if (url.ends_with(':')) url.remove_suffix(1);  // an empty body, the blank trimmed
  if (const size_t scheme = url.find("://"); scheme != std::string_view::npos) {
    url.remove_prefix(scheme + 3);
    const size_t slash = url.find('/');
    url = slash == std::string_view::npos ? std::string_view() : url.substr(slash);
  }
  f.route = std::string(url.substr(0, url.find('?')));
  return f;
}

std::string api_failure_sentence(std::string_view subject, const ServiceFailure& f) {
  const std::string what = capitalised(subject);
  switch (f.kind) {
    case FailureKind::Unreachable:
      return fmt::format("{} can't be loaded: the community API could not be reached. Check your internet "
                         "connection, then try again.",
                         what);
    case FailureKind::TimedOut:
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
    case FailureKind::Other:
      return fmt::format("{} can't be loaded: the community API request failed. Try again later.", what);
    case FailureKind::Status: break;
  }
  const uint16_t status = f.status;
  if (status == 429)
    return fmt::format("{} can't be loaded now: the community API limits how often we may ask. {}", what,
                       try_again(f, "Try again later."));
  if (status == 400 && f.said.contains("has metadata already"))
    return "The community API has this match's results but not its replay key, and will not ask Steam for it. "
           "Open the replay once in Deadlock (Watch), then try again.";
  if (status == 400 && f.said.contains("cannot be fetched"))
    return "This match is too old: the community API cannot fetch replay keys for matches played before "
           "December 2024.";
  if (status == 404 && f.route.ends_with("/salts"))
    return "The community API could not get this match's replay key from Steam yet. Replays are ready a few "
           "minutes after a match ends; try again later.";
  if (status == 404 && f.route.ends_with("/metadata"))
    return fmt::format("{} has no results in the community API yet. Matches show up a few minutes after they end; "
                       "try again later.",
                       what);
  if (status == 404) return fmt::format("The community API has no record of {}. Try again later.", subject);
  if (status == 403) return fmt::format("{} is private: the player asked the community API not to share it.", what);
  if (status >= 500 && f.wait)
    return fmt::format("{} can't be loaded now: the community API is busy and asked us to wait. {}", what,
                       try_again(f, ""));
  if (status >= 500)
    return fmt::format("{} can't be loaded: the community API is having trouble. Try again in a few minutes.", what);
  return fmt::format("{} can't be loaded: the community API refused the request (HTTP {}). Try again later.", what,
                     status);
}

std::string asset_list_error_text(std::string_view subject, std::string_view then, const ServiceFailure& f) {
  std::string reason;
  switch (f.kind) {
    case FailureKind::Unreachable: reason = "the assets service could not be reached"; break;
    case FailureKind::TimedOut: reason = "the assets service did not answer in time"; break;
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
    case FailureKind::Other: reason = "their saved copy could not be read"; break;
    case FailureKind::Status:
      if (f.status == 429) reason = "the assets service limits how often we may ask";
      else if (f.status >= 500 && f.wait) reason = "the assets service is busy and asked us to wait";
      else if (f.status >= 500) reason = "the assets service is having trouble";
      else reason = fmt::format("the assets service refused the request (HTTP {})", f.status);
      break;
  }
  return join_player_message(fmt::format("{} can't be loaded: {}. {}", capitalised(subject), reason, then),
                             trim_white_space(f.technical));
}

std::string asset_list_error_text(std::string_view subject, std::string_view then, std::string_view technical) {
  return asset_list_error_text(subject, then, read_api_failure(trim_white_space(technical)));
}

std::string player_error_text(std::string_view subject, const ServiceFailure& failure, std::string_view then) {
  std::string sentence = api_failure_sentence(subject, failure);
  if (!then.empty()) sentence = fmt::format("{} {}", sentence, then);
  return join_player_message(sentence, trim_white_space(failure.technical));
}

std::string player_error_text(std::string_view subject, std::string_view technical) {
  const std::string_view detail = trim_white_space(technical);
  // A text with a line break is a player's already (the API's own texts are one line).
  if (!split_player_message(detail).detail.empty() && !detail.starts_with("HTTP ")) return std::string(detail);
  const ServiceFailure failure = read_api_failure(detail);
  // A text that is not the request layer's is this program's own sentence already.
  if (failure.kind == FailureKind::Other) return std::string(detail);
  return player_error_text(subject, failure);
}

}  // namespace vv
