// Errors in a player's words: each technical text from the issues gets a sentence that says what
// happened and what to do, names places the window has, and keeps the technical text beside it.
#include "src/ui/components/player_errors.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace vv::ui {
namespace {

constexpr const char* kReplaysFolder = "Settings \u2192 Replays & Storage \u2192 Open Replays Folder";
constexpr const char* kRow = "the replay button on its match's row in Hideout & History";

struct Case {
  const char* technical;
  const char* opening;  // how the sentence begins; "" when the text stays as it is
  std::vector<const char*> places{};  // what the sentence must name
};

TEST(PlayerErrors, EachKnownCauseGetsAPlayersSentence) {
  const Case cases[] = {
      // The replay reader's texts for the broken files of a replays folder.
      {"Failed reading .dem file info: unexpected end of data: needed 8 bits, have 0",
       "This replay file is cut short (a download that never finished?).", {kReplaysFolder, kRow}},
      {"Invalid Deadlock .dem file: invalid demo file: magic bytes mismatch (expected PBDEMS2\\0, got [207, 141, 12, "
       "0, 0, 0, 0, 0])",
       "This file is not a Deadlock replay.", {kReplaysFolder, kRow}},
      {"Replay file is empty (0 bytes): /replays/91000001.dem",
       "This replay file is empty (a download that never finished?).", {kReplaysFolder, kRow}},
      {"Invalid Deadlock .dem file: parse error: file too small for demo header",
       "This replay file ends inside its header (a download that never finished?).", {kReplaysFolder, kRow}},
      {"Failed reading .dem header: parse error: DEM_FileHeader not found",
       "This replay file is damaged: it has no header.", {kReplaysFolder, kRow}},
      {"Replay file not found: /replays/5.dem", "This replay file is no longer in the replays folder", {kRow}},
      {"Steam SDR API returned HTTP 404 Not Found", "Valve's list of relay servers could not be fetched just now.",
       {"Refresh Valve IPs"}},
      {"Steam SDR fetch failed: Could not resolve host",
       "Valve's list of relay servers could not be fetched (no connection?).", {"Refresh Valve IPs"}},
      // A name clicked without Steam is not a launch.
      {"Failed to invoke Steam URI 'steam://url/SteamIDPage/76561198000000000': No such file or directory",
       "This player's Steam profile could not be opened: nothing on this computer opens Steam links.",
       {"click the name again"}},
      {"Failed to invoke Steam URI 'steam://run/1422450//-condebug': No such file or directory",
       "Deadlock could not be launched: nothing on this computer opens Steam links."},
      {"Failed launching Steam '/home/p/.steam/steam.sh': Permission denied",
       "Deadlock could not be launched: Steam would not start.", {"Launch Deadlock"}},
      {"Something nobody has seen before", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.technical);
    const PlayerError e = player_error(c.technical);
    EXPECT_EQ(e.sentence.substr(0, std::string_view(c.opening).size()), c.opening);
    if (*c.opening == '\0') {
      EXPECT_EQ(e.sentence, "");
    }
    for (const char* place : c.places) EXPECT_NE(e.sentence.find(place), std::string::npos) << place;
    EXPECT_EQ(e.technical, c.technical);
  }
}

TEST(PlayerErrors, AnyReplayThatWouldNotOpenReadsAsASentence) {
  EXPECT_EQ(replay_open_error("Replay file is empty (0 bytes): /r/1.dem"), player_error("Replay file is empty (0 bytes): /r/1.dem"));
  const PlayerError odd = replay_open_error("Failed parsing .dem stream: snappy: corrupt input");
  EXPECT_EQ(odd.sentence.rfind("This replay file could not be read.", 0), 0u);
  EXPECT_NE(odd.sentence.find(kReplaysFolder), std::string::npos);
  EXPECT_EQ(odd.technical, "Failed parsing .dem stream: snappy: corrupt input");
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
