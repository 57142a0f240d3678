/*
 * Turns technical error texts into sentences for the player, by two routes. Free text is searched
 * for the markers of a fixed table. A replay error instead goes by its kind, which gives a
 * sentence and an Advice, and the advice is then worded from the places where the player can act.
 * Both routes return the program's own text unchanged beside the sentence, and an empty sentence
 * is the signal between the functions that nothing fitted.
 */
#include "src/ui/components/player_errors.h"

#include <cctype>
#include <cstdio>
#include <utility>

#include <fmt/format.h>

#include "src/core/text.h"

namespace vv::ui {
namespace {

// What the player can do next, after the sentence; the places named are the window's own.
enum class Advice : uint8_t { None, Redownload, DeleteAndRedownload };

// The order of the table matters where one marker contains another: the SteamIDPage marker begins
// with "Failed to invoke Steam URI", so placed after that shorter one it would never be reached,
// and a profile that did not open would be reported as a failed launch.
struct Rule {
  std::string_view marker;  // a piece of the technical text
  std::string_view sentence;
};

// First match wins: the more particular markers come first.
constexpr Rule kRules[] = {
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

}  // namespace

// The marker may stand anywhere in the text, and case counts. Both strings are copied, so the
// result outlives the view passed in.
PlayerError player_error(std::string_view technical) {
  for (const Rule& r : kRules)
    if (technical.find(r.marker) != std::string_view::npos) return {std::string(r.sentence), std::string(technical)};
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
  // The history row wins even when the match id is known as well. The wording is a fragment
  // without a full stop, because with_placed_advice and replay_open_error set it into sentences of
  // their own.
  if (p.has_history_row) return "download the replay again with the replay button on its match's row in Hideout & History";
  if (p.match_id)
    return fmt::format("save the replay again from Deadlock, or copy a good one into that folder: Watch Replay in the "
                       "Match ID box then opens match #{}",
                       *p.match_id);
  return {};
}

// Adds the advice to the sentence. For DeleteAndRedownload with the folder /r outside the replays
// folder and a history row, it appends " Delete it from its folder (/r), then download the replay
// again with ..."; without a row or match id it stops after the folder.
std::string with_placed_advice(std::string_view sentence, Advice advice, const ReplayFilePlaces& p) {
  std::string out(sentence);
  const std::string again = get_again(p);
  // A missing file leaves nothing to delete, so with no way to get it again the sentence stands
  // alone.
  if (advice == Advice::Redownload && !again.empty()) {
    out += ' ';
    // toupper is undefined for negative values other than EOF, hence the cast to unsigned char
    // first.
    out += static_cast<char>(std::toupper(static_cast<unsigned char>(again[0])));
    out += again.substr(1) + ".";
  }
  if (advice == Advice::DeleteAndRedownload)
    out += again.empty() ? fmt::format(" Delete it from {}.", folder_phrase(p))
                         : fmt::format(" Delete it from {}, then {}.", folder_phrase(p), again);
  return out;
}

// "at byte 150,012 (tick 97)", "at byte 26,324, in its opening part".
std::string place_phrase(const ReplayErrorPlace& p) {
  std::string out = fmt::format("at byte {}", format_thousands(p.byte));
  // A negative tick stands for the opening part and is not printed as a number; tick 0 is printed
  // as "(tick 0)", and no tick leaves just the byte.
  if (p.tick && *p.tick < 0) return out + ", in its opening part";
  if (p.tick) out += fmt::format(" (tick {})", *p.tick);
  return out;
}

// The sentence of a kind and what the player can do next; an empty sentence for a kind of none.
std::pair<std::string, Advice> replay_sentence(const ReplayError& e) {
  using K = ReplayErrorKind;
  // Unreadable, like a value outside the listed kinds, leaves the switch and gets the empty
  // sentence, for which replay_open_error writes its own text. A new kind without a case here
  // would end up there too.
  switch (e.kind) {
    case K::Missing:
      return {"This replay file is no longer in the replays folder (moved or deleted?).", Advice::Redownload};
    case K::Empty: return {"This replay file is empty (a download that never finished?).", Advice::DeleteAndRedownload};
    case K::EndsInHeader:
      return {"This replay file ends inside its header (a download that never finished?).", Advice::DeleteAndRedownload};
    case K::NotDeadlock:
      return {e.recorded_by.empty() ? std::string("This file is not a Deadlock replay.")
                                    : fmt::format("This file is not a Deadlock replay. It was recorded by {}.", e.recorded_by),
              Advice::DeleteAndRedownload};
    case K::NoHeader: return {"This replay file is damaged: it has no header.", Advice::DeleteAndRedownload};
    case K::CutShort:
      return {"This replay file is cut short (a download that never finished?).", Advice::DeleteAndRedownload};
    case K::Damaged:
      // The byte and tick are named only when the error carries a place.
      return {e.place ? fmt::format("This replay file is damaged {}: the file is whole, but its data there does not read.",
                                    place_phrase(*e.place))
                      : std::string("This replay file is damaged: the file is whole, but its data does not read."),
              Advice::DeleteAndRedownload};
    case K::Unreadable: break;
  }
  return {"", Advice::None};
}

}  // namespace

PlayerError replay_open_error(const ReplayError& error, const ReplayFilePlaces& places) {
  if (auto [sentence, advice] = replay_sentence(error); !sentence.empty())
    return {with_placed_advice(sentence, advice, places), error.text};
  // No sentence for the kind: the file may be sound, so deleting it is advised only on the
  // condition that it is damaged.
  const std::string again = get_again(places);
  std::string sentence = fmt::format("This replay file could not be read. If it is damaged, delete it from {}{}.",
                                     folder_phrase(places), again.empty() ? "" : ", then " + again);
  return {std::move(sentence), error.text};
}

StatusLine player_status(std::string_view technical) {
  // A string_view need not end in a null character, so the length is passed as the precision.
  std::fprintf(stderr, "%.*s\n", static_cast<int>(technical.size()), technical.data());
  std::fflush(stderr);
  PlayerError e = player_error(technical);
  // With no sentence the technical text becomes the line itself and the detail stays empty, so the
  // tooltip does not repeat it.
  if (e.sentence.empty()) return StatusLine{0, std::move(e.technical), {}};
  return StatusLine{0, std::move(e.sentence), std::move(e.technical)};
}

}  // namespace vv::ui
