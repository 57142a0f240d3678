// Errors in a player's words: each technical text from the issues gets a sentence that says what
// happened and what to do, names places the window has, and keeps the technical text beside it.
#include "src/ui/components/player_errors.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace vv::ui {
namespace {

// These two phrases are built into sentences that are compared in full, so they have to match the
// window's wording character for character.
constexpr const char* kReplaysFolder = "Settings \u2192 Replays & Storage \u2192 Open Replays Folder";
constexpr const char* kRow = "the replay button on its match's row in Hideout & History";

// One technical text and what its sentence must contain. The places have a default, so a row can
// leave them out.
struct Case {
  const char* technical;
  const char* opening;  // how the sentence begins; "" when the text stays as it is
  std::vector<const char*> places{};  // what the sentence must name
};

// Similar texts can need different advice: an HTTP 404 is an answer from the service, while an
// unresolved host suggests no connection. The two Steam links fail with the same message and are
// told apart by the address inside it.
TEST(PlayerErrors, EachKnownCauseGetsAPlayersSentence) {
  const Case cases[] = {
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
    // Only the beginning is compared. A sentence shorter than the opening gives a shorter string
    // and fails, without throwing.
    EXPECT_EQ(e.sentence.substr(0, std::string_view(c.opening).size()), c.opening);
    // An empty opening matches the start of any sentence, so an unknown cause needs its own check
    // that no sentence was made up.
    if (*c.opening == '\0') {
      EXPECT_EQ(e.sentence, "");
    }
    for (const char* place : c.places) EXPECT_NE(e.sentence.find(place), std::string::npos) << place;
    // The technical text comes back unchanged, whether or not a sentence was found for it.
    EXPECT_EQ(e.technical, c.technical);
  }
}

// A replay's failure is said from its kind, whatever the reader's line: a damaged file names where
// it stops reading and is never taken for a download that stopped.
TEST(PlayerErrors, EachKindOfReplayFailureGetsItsSentence) {
  using K = ReplayErrorKind;
  // One set of places serves all the rows, because only the openings are compared here; the advice
  // that depends on places has its own test.
  const ReplayFilePlaces in_rows{"/g/replays", true, true, 58740000};
  // The place holds byte, command and tick. Byte 150012 is shown as 150,012, and a tick of -1
  // becomes "in its opening part" instead of a number. For a file from another game, the recorded
  // name is put into the sentence.
  const struct {
    ReplayError error;
    const char* opening;
  } cases[] = {
      {{K::CutShort, "this replay file ends early: download it again", ReplayErrorPlace{180000}},
       "This replay file is cut short (a download that never finished?)."},
      {{K::Empty, "Replay file is empty (0 bytes): /g/replays/58740000.dem"},
       "This replay file is empty (a download that never finished?)."},
      {{K::EndsInHeader, "Invalid Deadlock .dem file: parse error: file too small for demo header"},
       "This replay file ends inside its header (a download that never finished?)."},
      {{K::NoHeader, "Failed reading .dem header: parse error: DEM_FileHeader not found"},
       "This replay file is damaged: it has no header."},
      {{K::NotDeadlock, "Invalid Deadlock .dem file: invalid demo file: magic bytes mismatch"},
       "This file is not a Deadlock replay. Delete it"},
      {{K::NotDeadlock, "This file is not a Deadlock replay. It was recorded by Counter-Strike 2. Its header names…",
        std::nullopt, "Counter-Strike 2"},
       "This file is not a Deadlock replay. It was recorded by Counter-Strike 2. Delete it"},
      {{K::Damaged, "Failed parsing .dem stream: command 7 (packet) at byte 150012, tick 97: unexpected end of data",
        ReplayErrorPlace{150012, 7, 97}},
       "This replay file is damaged at byte 150,012 (tick 97): the file is whole, but its data there does not read."},
      {{K::Damaged, "Failed parsing .dem stream: command 4 (send tables) at byte 26324, before the first tick: …",
        ReplayErrorPlace{26324, 4, -1}},
       "This replay file is damaged at byte 26,324, in its opening part:"},
      {{K::Missing, "Failed opening /g/replays/58740000.dem: IO error: No such file or directory"},
       "This replay file is no longer in the replays folder (moved or deleted?). Download the replay again"},
      {{K::Unreadable, "Failed opening /g/replays/58740000.dem: IO error: Permission denied"},
       "This replay file could not be read."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error.text);
    const PlayerError e = replay_open_error(c.error, in_rows);
    EXPECT_EQ(e.sentence.substr(0, std::string_view(c.opening).size()), c.opening);
    // Checked in both directions: a cut file must say so and no other kind may. Empty files and
    // files ending in their header also mention an unfinished download, yet must not be called cut
    // short.
    EXPECT_EQ(e.sentence.find("cut short") != std::string::npos, c.error.kind == K::CutShort);
    EXPECT_EQ(e.technical, c.error.text);
  }
}

// A replay that would not open names only the places there are for it: its folder by its path
// (and Open Replays Folder only for the game's replays folder), its row's replay button only when
// the match has a row, else the Match ID box's Watch Replay for a copy put back; a file of no
// match is only to be deleted.
TEST(PlayerErrors, AReplayThatWouldNotOpenNamesThePlacesThereAre) {
  // The fields are the folder, whether it is the game's replays folder, whether the match has a
  // row, and the match id. The four sets below change these so that each gets different advice.
  const ReplayFilePlaces in_rows{"/g/replays", true, true, 58740000};
  const ReplayFilePlaces beyond_rows{"/g/replays", true, false, 58739000};
  const ReplayFilePlaces downloaded{"/d/downloaded_replays", false, false, 77};
  const ReplayFilePlaces no_match{"/g/replays", true, false, std::nullopt};
  // Only the game's replays folder is given with the button that opens it; the downloads folder
  // further down is named by its path alone.
  const std::string folder = "the replays folder (/g/replays; " + std::string(kReplaysFolder) + " opens it)";
  const std::string download = std::string("download the replay again with ") + kRow;
  // Ends at the number sign, so each row adds its own match id and the full stop.
  const std::string copy_back = "save the replay again from Deadlock, or copy a good one into that folder: Watch Replay "
                                "in the Match ID box then opens match #";
  using K = ReplayErrorKind;
  // Whole sentences are compared here, so a place that does not apply to the file would show up as
  // a difference.
  const struct {
    ReplayError error;
    // A reference to one of the sets above, which have to outlive this table.
    const ReplayFilePlaces& places;
    // A missing file leaves nothing to delete, so the advice starts a sentence of its own. Those
    // rows replace the first letter with a capital: "S" plus the rest of "save", "D" plus the rest
    // of "download".
    std::string sentence;
  } cases[] = {
      {{K::Empty, "Replay file is empty (0 bytes): /g/replays/58740000.dem"}, in_rows,
       "This replay file is empty (a download that never finished?). Delete it from " + folder + ", then " + download + "."},
      {{K::Empty, "Replay file is empty (0 bytes): /g/replays/58739000.dem"}, beyond_rows,
       "This replay file is empty (a download that never finished?). Delete it from " + folder + ", then " + copy_back +
           "58739000."},
      {{K::Empty, "Replay file is empty (0 bytes): /d/downloaded_replays/77.dem"}, downloaded,
       "This replay file is empty (a download that never finished?). Delete it from its folder "
       "(/d/downloaded_replays), then " + copy_back + "77."},
      {{K::Missing, "Failed opening /g/replays/58739000.dem: IO error: No such file or directory"}, beyond_rows,
       "This replay file is no longer in the replays folder (moved or deleted?). S" + copy_back.substr(1) + "58739000."},
      {{K::Missing, "Failed opening /g/replays/58740000.dem: IO error: No such file or directory"}, in_rows,
       "This replay file is no longer in the replays folder (moved or deleted?). D" + download.substr(1) + "."},
      {{K::NotDeadlock, "Invalid Deadlock .dem file: invalid demo file: magic bytes mismatch"}, no_match,
       "This file is not a Deadlock replay. Delete it from " + folder + "."},
      {{K::NotDeadlock, "This file is not a Deadlock replay. It was recorded by another game (\"hlvr\"). Its header "
                        "names the game directory /srv/game/hlvr.",
        std::nullopt, "another game (\"hlvr\")"},
       no_match, "This file is not a Deadlock replay. It was recorded by another game (\"hlvr\"). Delete it from " +
                     folder + "."},
      {{K::Unreadable, "Failed opening /g/replays/58739000.dem: IO error: Input/output error"}, beyond_rows,
       "This replay file could not be read. If it is damaged, delete it from " + folder + ", then " + copy_back +
           "58739000."},
  };
  for (const auto& c : cases) {
    const PlayerError e = replay_open_error(c.error, c.places);
    EXPECT_EQ(e.sentence, c.sentence) << c.error.text;
    // The game directory from a foreign replay's header stays in this text and does not reach the
    // sentence.
    EXPECT_EQ(e.technical, c.error.text);
  }
}

// With a known cause the status line shows the sentence and keeps the original text in detail.
TEST(PlayerErrors, AStatusLineShowsTheSentenceAndKeepsTheTechnicalText) {
  const StatusLine known = player_status("Steam SDR API returned HTTP 404 Not Found");
  EXPECT_EQ(known.ok, 0);
  // rfind with position 0 can only match at the start, so this tests the beginning of the text.
  EXPECT_EQ(known.text.rfind("Valve's list of relay servers", 0), 0u);
  EXPECT_EQ(known.detail, "Steam SDR API returned HTTP 404 Not Found");
  // With no sentence to show, the technical text becomes the line itself. Detail keeps its
  // default, so the same words do not appear twice.
  EXPECT_EQ(player_status("odd failure"), (StatusLine{0, "odd failure"}));
}

}  // namespace
}  // namespace vv::ui
