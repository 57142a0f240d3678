#include "src/ui/components/player_errors.h"

#include <cstdio>

namespace vv::ui {
namespace {

struct Rule {
  std::string_view marker;  // a piece of the technical text
  std::string_view sentence;
};

// First match wins: the more particular markers come first.
constexpr Rule kRules[] = {
    {"magic bytes mismatch",
     "This file is not a Deadlock replay. Delete it from the replay folder, or download the match's replay again."},
    {"Replay file is empty",
     "This replay file is empty (a download that never finished?). Delete it and download the replay again."},
    {"unexpected end of data",
     "This replay file is cut short (a download that never finished?). Delete it and download the replay again."},
    {"DEM_FileHeader not found",
     "This replay file is damaged: it has no header. Delete it and download the replay again."},
    {"Steam SDR API returned",
     "Valve's list of relay servers could not be fetched just now. The blocker keeps the list it had; press Refresh "
     "Valve IPs to try again later."},
    {"Failed reading Steam SDR response",
     "Valve's list of relay servers came back broken. The blocker keeps the list it had; press Refresh Valve IPs to "
     "try again later."},
    {"Steam SDR fetch failed",
     "Valve's list of relay servers could not be fetched (no connection?). The blocker keeps the list it had; press "
     "Refresh Valve IPs to try again later."},
    {"Failed to invoke Steam URI",
     "Deadlock could not be launched: nothing on this computer opens Steam links. Start Steam (or install it), or "
     "start Deadlock from Steam with -condebug in its launch options."},
    {"Failed launching Steam",
     "Deadlock could not be launched: Steam would not start. Start Steam yourself, then press Launch Deadlock again."},
};

}  // namespace

PlayerError player_error(std::string_view technical) {
  for (const Rule& r : kRules)
    if (technical.find(r.marker) != std::string_view::npos) return {std::string(r.sentence), std::string(technical)};
  return {"", std::string(technical)};
}

StatusLine player_status(std::string_view technical) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(technical.size()), technical.data());
  std::fflush(stderr);
  PlayerError e = player_error(technical);
  if (e.sentence.empty()) return StatusLine{0, std::move(e.technical), {}};
  return StatusLine{0, std::move(e.sentence), std::move(e.technical)};
}

}  // namespace vv::ui
