/*
 * Turns the calls that wait on outside services into sentences for the player. service_waits_text
 * groups the waits by service, leaves out subjects not asked for and writes one sentence a group,
 * with wait_subjects_words naming what the group is for. No state is kept: the caller passes the
 * time in, and changes_at tells it when the text goes stale.
 */
#include "src/ui/live_match/service_wait_words.h"

#include <fmt/format.h>

#include <algorithm>

#include "src/api/api_errors.h"

namespace vv::ui {

namespace {

const char* service_words(WaitService s) {
  switch (s) {
    case WaitService::AssetsService: return "the assets service";
    case WaitService::SteamCommunity: return "Steam's profile pages";
    case WaitService::CommunityApi: break;
  }
  return "the community API";
}

const char* subject_words(WaitSubject s) {
  switch (s) {
    case WaitSubject::History: return "your match history";
    case WaitSubject::Profile: return "your profile";
    case WaitSubject::Match: return "this match";
    case WaitSubject::Rosters: return "the matches' rosters";
    case WaitSubject::PlayerNames: return "players' Steam names";
    case WaitSubject::Players: return "players' profiles";
    case WaitSubject::Lists: return "the hero, item and rank lists";
    case WaitSubject::Other: break;
  }
  return "an answer";
}

// One part stands alone, two read "a and b", three "a, b and c"; an empty list gives empty text.
std::string joined_words(const std::vector<std::string>& parts) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += i + 1 == parts.size() ? " and " : ", ";
    out += parts[i];
  }
  return out;
}

}  // namespace

std::string wait_subjects_words(const std::vector<ServiceWait>& waits) {
  std::vector<std::string> parts;
  // Searched for ahead of the loop, so the shorter word does not depend on which of the two waits
  // is listed first.
  const bool history = std::any_of(waits.begin(), waits.end(), [](const ServiceWait& w) { return w.subject == WaitSubject::History; });
  for (const ServiceWait& w : waits) {
    std::string word = subject_words(w.subject);
    if (w.subject == WaitSubject::Profile && history) word = "profile";  // "your match history and profile"
    // Compared by wording: several waits for one subject are named once.
    if (std::find(parts.begin(), parts.end(), word) == parts.end()) parts.push_back(std::move(word));
  }
  return joined_words(parts);
}

ServiceWaitWords service_waits_text(const std::vector<ServiceWait>& waits, const std::vector<WaitSubject>& subjects,
                                   uint64_t now) {
  ServiceWaitWords out;
  for (WaitService service : {WaitService::CommunityApi, WaitService::AssetsService, WaitService::SteamCommunity}) {
    std::vector<ServiceWait> these;
    for (const ServiceWait& w : waits)
      if (w.service == service &&
          (subjects.empty() || std::find(subjects.begin(), subjects.end(), w.subject) != subjects.end()))
        these.push_back(w);
    if (these.empty()) continue;
    // The earliest start and the longest limit speak for the group: starts 100 and 130 at now =
    // 160 give 60 seconds so far.
    uint64_t since = these.front().since_unix;
    uint32_t limit = 0;
    for (const ServiceWait& w : these) {
      since = std::min(since, w.since_unix);
      limit = std::max(limit, w.limit_s);
    }
    // A start later than now would wrap the unsigned subtraction to a huge number; it counts as 0.
    const uint64_t so_far = now > since ? now - since : 0;
    if (!out.text.empty()) out.text += " ";
    // Minutes are not folded into hours: 3725 seconds read 62:05.
    out.text += fmt::format("Waiting up to {} for {}: {}, {} so far.", limit_words(limit), service_words(service),
                            wait_subjects_words(these), fmt::format("{}:{:02}", so_far / 60, so_far % 60));
    out.changes_at = now + 1;  // the count moves every second
  }
  return out;
}

}  // namespace vv::ui
