// Errors in a player's words: each technical text from the issue gets a sentence that says what
// happened and what to do, and keeps the technical text beside it.
#include "src/ui/components/player_errors.h"

#include <gtest/gtest.h>

#include <string>

namespace vv::ui {
namespace {

struct Case {
  const char* technical;
  const char* sentence;  // "" when the text stays as it is
};

TEST(PlayerErrors, EachKnownCauseGetsAPlayersSentence) {
  const Case cases[] = {
      {"Failed reading .dem file info: unexpected end of data: needed 8 bits, have 0",
       "This replay file is cut short (a download that never finished?). Delete it and download the replay again."},
      {"Invalid Deadlock .dem file: invalid demo file: magic bytes mismatch (expected PBDEMS2\\0, got [207, 141, 12, "
       "0, 0, 0, 0, 0])",
       "This file is not a Deadlock replay. Delete it from the replay folder, or download the match's replay again."},
      {"Replay file is empty (0 bytes): /replays/91000001.dem",
       "This replay file is empty (a download that never finished?). Delete it and download the replay again."},
      {"Failed reading .dem header: parse error: DEM_FileHeader not found",
       "This replay file is damaged: it has no header. Delete it and download the replay again."},
      {"Steam SDR API returned HTTP 404 Not Found",
       "Valve's list of relay servers could not be fetched just now. The blocker keeps the list it had; press Refresh "
       "Valve IPs to try again later."},
      {"Steam SDR fetch failed: Could not resolve host",
       "Valve's list of relay servers could not be fetched (no connection?). The blocker keeps the list it had; press "
       "Refresh Valve IPs to try again later."},
      {"Failed to invoke Steam URI 'steam://run/1422450//-condebug': No such file or directory",
       "Deadlock could not be launched: nothing on this computer opens Steam links. Start Steam (or install it), or "
       "start Deadlock from Steam with -condebug in its launch options."},
      {"Failed launching Steam '/home/p/.steam/steam.sh': Permission denied",
       "Deadlock could not be launched: Steam would not start. Start Steam yourself, then press Launch Deadlock "
       "again."},
      {"Something nobody has seen before", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.technical);
    const PlayerError e = player_error(c.technical);
    EXPECT_EQ(e.sentence, c.sentence);
    EXPECT_EQ(e.technical, c.technical);
  }
}

TEST(PlayerErrors, AStatusLineShowsTheSentenceAndKeepsTheTechnicalText) {
  const StatusLine known = player_status("Steam SDR API returned HTTP 404 Not Found");
  EXPECT_EQ(known.ok, 0);
  EXPECT_EQ(known.text.rfind("Valve's list of relay servers", 0), 0u);
  EXPECT_EQ(known.detail, "Steam SDR API returned HTTP 404 Not Found");
  EXPECT_EQ(player_status("odd failure"), (StatusLine{0, "odd failure"}));
}

}  // namespace
}  // namespace vv::ui
