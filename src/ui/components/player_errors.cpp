#include "src/ui/components/player_errors.h"

#include <cctype>
#include <cstdio>

#include <fmt/format.h>

namespace vv::ui {
namespace {

// What the player can do next, after the sentence; the places named are the window's own.
enum class Advice : uint8_t { None, Redownload, DeleteAndRedownload };

constexpr std::string_view kRedownload =
    " Download the replay again with the replay button on its match's row in Hideout & History.";
constexpr std::string_view kDeleteAndRedownload =
    " Delete it from the replays folder (Settings \u2192 Replays & Storage \u2192 Open Replays Folder), then download "
    "the replay again with the replay button on its match's row in Hideout & History.";


struct Rule {
  std::string_view marker;  // a piece of the technical text
  std::string_view sentence;  // empty: the text's own two sentences from the marker on
  Advice advice = Advice::None;
};

// First match wins: the more particular markers come first.
constexpr Rule kRules[] = {
    // A demo of another game: the reader names the game in the sentence after this one.
    {"This file is not a Deadlock replay.", "", Advice::DeleteAndRedownload},
    {"magic bytes mismatch", "This file is not a Deadlock replay.", Advice::DeleteAndRedownload},
    {"Replay file is empty", "This replay file is empty (a download that never finished?).",
     Advice::DeleteAndRedownload},
    {"file too small for demo header",
     "This replay file ends inside its header (a download that never finished?).", Advice::DeleteAndRedownload},
    {"unexpected end of data", "This replay file is cut short (a download that never finished?).",
     Advice::DeleteAndRedownload},
    {"this replay file ends early", "This replay file is cut short (a download that never finished?).",
     Advice::DeleteAndRedownload},
    {"DEM_FileHeader not found", "This replay file is damaged: it has no header.", Advice::DeleteAndRedownload},
    {"Replay file not found", "This replay file is no longer in the replays folder (moved or deleted?).",
     Advice::Redownload},
    {"Steam SDR API returned",
     "Valve's list of relay servers could not be fetched just now. The blocker keeps the list it had; press Refresh "
     "Valve IPs to try again later."},
    {"Failed reading Steam SDR response",
     "Valve's list of relay servers came back broken. The blocker keeps the list it had; press Refresh Valve IPs to "
     "try again later."},
    {"Steam SDR fetch failed",
     "Valve's list of relay servers could not be fetched (no connection?). The blocker keeps the list it had; press "
     "Refresh Valve IPs to try again later."},
    {"Failed to invoke Steam URI 'steam://url/SteamIDPage/",
     "This player's Steam profile could not be opened: nothing on this computer opens Steam links. Start Steam (or "
     "install it), then click the name again."},
    {"Failed to invoke Steam URI",
     "Deadlock could not be launched: nothing on this computer opens Steam links. Start Steam (or install it), or "
     "start Deadlock from Steam with -condebug in its launch options."},
    {"Failed launching Steam",
     "Deadlock could not be launched: Steam would not start. Start Steam yourself, then press Launch Deadlock again."},
};

std::string with_advice(std::string_view sentence, Advice advice) {
  std::string out(sentence);
  if (advice == Advice::Redownload) out += kRedownload;
  if (advice == Advice::DeleteAndRedownload) out += kDeleteAndRedownload;
  return out;
}

// The rule's sentence, or the text's own: from the marker to the end of the sentence after it.
std::string_view sentence_of(const Rule& r, std::string_view technical, size_t at) {
  if (!r.sentence.empty()) return r.sentence;
  const std::string_view from = technical.substr(at);
  const size_t next = from.find(". ", r.marker.size());
  return next == std::string_view::npos ? from : from.substr(0, next + 1);
}

}  // namespace

PlayerError player_error(std::string_view technical) {
  for (const Rule& r : kRules)
    if (const size_t at = technical.find(r.marker); at != std::string_view::npos)
      return {with_advice(sentence_of(r, technical, at), r.advice), std::string(technical)};
  return {"", std::string(technical)};
}

namespace {

// "the replays folder ({path}; … opens it)" or "its folder ({path})".
std::string folder_phrase(const ReplayFilePlaces& p) {
  if (p.in_replays_folder)
    return fmt::format("the replays folder ({}; Settings \u2192 Replays & Storage \u2192 Open Replays Folder opens it)",
                       p.folder);
  return fmt::format("its folder ({})", p.folder);
}

// How the match's replay is had again, without a leading capital; empty when there is no way.
std::string get_again(const ReplayFilePlaces& p) {
  if (p.has_history_row) return "download the replay again with the replay button on its match's row in Hideout & History";
  if (p.match_id)
    return fmt::format("save the replay again from Deadlock, or copy a good one into that folder: Watch Replay in the "
                       "Match ID box then opens match #{}",
                       *p.match_id);
  return {};
}

std::string with_placed_advice(std::string_view sentence, Advice advice, const ReplayFilePlaces& p) {
  std::string out(sentence);
  const std::string again = get_again(p);
  if (advice == Advice::Redownload && !again.empty()) {
    out += ' ';
    out += static_cast<char>(std::toupper(static_cast<unsigned char>(again[0])));
    out += again.substr(1) + ".";
  }
  if (advice == Advice::DeleteAndRedownload)
    out += again.empty() ? fmt::format(" Delete it from {}.", folder_phrase(p))
                         : fmt::format(" Delete it from {}, then {}.", folder_phrase(p), again);
  return out;
}

}  // namespace

PlayerError replay_open_error(std::string_view technical, const ReplayFilePlaces& places) {
  for (const Rule& r : kRules)
    if (const size_t at = technical.find(r.marker); r.advice != Advice::None && at != std::string_view::npos)
      return {with_placed_advice(sentence_of(r, technical, at), r.advice, places), std::string(technical)};
  const std::string again = get_again(places);
  std::string sentence = fmt::format("This replay file could not be read. If it is damaged, delete it from {}{}.",
                                     folder_phrase(places), again.empty() ? "" : ", then " + again);
  return {std::move(sentence), std::string(technical)};
}

StatusLine player_status(std::string_view technical) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(technical.size()), technical.data());
  std::fflush(stderr);
  PlayerError e = player_error(technical);
  if (e.sentence.empty()) return StatusLine{0, std::move(e.technical), {}};
  return StatusLine{0, std::move(e.sentence), std::move(e.technical)};
}

}  // namespace vv::ui
