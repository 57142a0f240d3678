// A replay download in a player's words: how far it came, and why it gave no replay.
#include <gtest/gtest.h>

#include <string>

#include "src/core/player_message.h"
#include "src/replays/acquisition/download_words.h"

namespace vv {
namespace {

using namespace std::chrono_literals;

// The words count in binary units but print them as KB and MB, so 7 * kMiB reads "7 MB" and 700 *
// 1024 bytes read "700 KB".
constexpr uint64_t kMiB = 1024 * 1024;

// Percentages are cut, not rounded: 7 of 16 is 43.75 and reads 43 %, 15 of 16 is 93.75 and reads
// 93 %. The slow-line hint comes from what is left: 9 MB at 60 KB/s takes about 154 s, told as
// "about 3 min", while 1 MB at 2 MB/s gets no hint. Without a total there is no percentage, so the
// label falls back to the bytes that came.
TEST(ReplayDownloadWords, HowFarItCame) {
  const struct {
    // Filled by position: bytes so far, the total if known, bytes per second, the time until the
    // next step, whether the server is being asked now, how long no byte has come, and whether a
    // stall now ends the download instead of asking again. A remaining time of 0 s is still told
    // as "within 1 s".
    DownloadProgress progress;
    std::string label, words;
  } cases[] = {
      {{7 * kMiB, 16 * kMiB, 60 * 1024, std::nullopt}, "43 %",
       "Downloading match #5's replay: 7 of 16 MB (43 %) at 60 KB/s. A slow line: about 3 min left."},
      {{15 * kMiB, 16 * kMiB, 2 * kMiB, std::nullopt}, "93 %",
       "Downloading match #5's replay: 15 of 16 MB (93 %) at 2 MB/s."},
      {{700 * 1024, std::nullopt, 0, std::nullopt}, "700 KB", "Downloading match #5's replay: 700 KB."},
      {{7 * kMiB, 16 * kMiB, 0, 8s}, "Waiting",
       "Match #5's replay: the connection stopped at 7 of 16 MB (43 %). It is asked again by itself in 8 s, from "
       "where it stopped."},
      {{0, std::nullopt, 0, 1s}, "Waiting",
       "Match #5's replay: Valve's replay server did not answer. It is asked again by itself in 1 s."},
      {{7 * kMiB, 16 * kMiB, 0, std::nullopt, true}, "Asking\u2026",
       "Match #5's replay: asking Valve's replay server again now, to go on from 7 of 16 MB (43 %)\u2026"},
      {{0, std::nullopt, 0, std::nullopt, true}, "Asking\u2026",
       "Match #5's replay: asking Valve's replay server again now\u2026"},
      // No byte for a while though the answer began: how long, and what comes at the stall limit.
      {{7 * kMiB, 16 * kMiB, 0, 18s, false, 12s}, "Stalled",
       "Match #5's replay: no byte has come for 12 s, at 7 of 16 MB (43 %). If none comes within 18 s, it is asked "
       "again by itself, from where it stopped."},
      {{7 * kMiB, 16 * kMiB, 0, 0s, false, 30s, true}, "Stalled",
       "Match #5's replay: no byte has come for 30 s, at 7 of 16 MB (43 %). If none comes within 1 s, the download "
       "stops; what came is kept."},
  };
  // Label and words are taken from the same progress, so a row fails if the short form and the
  // full sentence disagree about the state. The 5 is the match number the sentences show.
  for (const auto& c : cases) {
    EXPECT_EQ(download_progress_label(c.progress), c.label);
    EXPECT_EQ(download_progress_words(5, c.progress), c.words);
  }
}

// Once a download began again from the first byte, the words of its bytes say so and why; a
// replays folder that does not answer is named while the download waits for it.
TEST(ReplayDownloadWords, AStartOverAndASilentFolderAreSaid) {
  // A download at 1 of 16 MB (6.25 %, shown as 6 %) with no rate, so the words of the three
  // reasons differ only in the reason itself and carry no "at ... /s" part.
  const auto moving = [](DownloadRestart why) {
    DownloadProgress p{kMiB, 16 * kMiB, 0, std::nullopt};
    p.restart = why;
    return p;
  };
  // A restart keeps the label of the state it is in (a percentage, or "Asking…") and changes only
  // the sentence.
  const struct {
    DownloadProgress progress;
    std::string label, words;
  } cases[] = {
      {moving(DownloadRestart::FileChanged), "6 %",
       "Match #5's replay: the file on Valve's replay server changed since the download began, so it is downloaded "
       "again from the start: 1 of 16 MB (6 %)."},
      {moving(DownloadRestart::NotResumed), "6 %",
       "Match #5's replay: Valve's replay server sent the whole file instead of the rest, so it is downloaded again "
       "from the start: 1 of 16 MB (6 %)."},
      {moving(DownloadRestart::KeptPartBroken), "6 %",
       "Match #5's replay: what was kept of it on this disk did not unpack with the rest (a power cut or a crash can "
       "damage it), so it is downloaded again from the start: 1 of 16 MB (6 %)."},
      {[] {
         // Asking again with no byte kept: the sentence gives the reason and "from the start" and
         // leaves out a count of 0 of 16 MB.
         DownloadProgress p{0, 16 * kMiB, 0, std::nullopt, true};
         p.restart = DownloadRestart::FileChanged;
         return p;
       }(),
       "Asking\u2026",
       "Match #5's replay: the file on Valve's replay server changed since the download began, so it is asked again "
       "now from the start\u2026"},
      {[] {
         // No wait and no asking flag is set here, so the folder's name alone has to turn the
         // label from "43 %" into "Waiting".
         DownloadProgress p{7 * kMiB, 16 * kMiB, 0, std::nullopt};
         p.silent_folder = "/mnt/games/Deadlock/game/citadel/replays";
         return p;
       }(),
       "Waiting",
       "Match #5's replay: the replays folder /mnt/games/Deadlock/game/citadel/replays is not answering (a network "
       "drive that stopped?), at 7 of 16 MB (43 %): the download goes on once it answers."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(download_progress_label(c.progress), c.label);
    EXPECT_EQ(download_progress_words(5, c.progress), c.words);
  }
  // Index 4 is the silent folder's row, the last of the table; a row put in before it moves the
  // index.
  EXPECT_FALSE(download_moves(cases[4].progress)) << "a silent folder holds the strip as a dead line does";
  // With no byte and no total known, the "at 7 of 16 MB (43 %)" part has to drop out and leave a
  // sentence that still reads whole.
  DownloadProgress first;
  first.silent_folder = "/r";
  EXPECT_EQ(download_progress_words(5, first),
            "Match #5's replay: the replays folder /r is not answering (a network drive that stopped?): the download "
            "goes on once it answers.");
}

// Each cause says what happened, never "(no connection?)" for a line that moved; every one but
// the community API's own sentence says where to try again, the technical text after it.
TEST(ReplayDownloadWords, EachCauseSaysWhatHappened) {
  using C = ReplayFailureCause;
  // Used under two causes below: with ApiFailed it is told as the community API being out of
  // reach, with Refused as Valve's replay server. The cause picks the subject, the failure kind
  // picks what happened.
  const ServiceFailure refused{.kind = FailureKind::Unreachable};
  // The server did answer, with an error status, so the sentence can carry the number: "(HTTP
  // 503)".
  const ServiceFailure busy{.kind = FailureKind::Status, .status = 503, .request_sent = true, .answered = true};
  const struct {
    // The braces fill the cause, then the service failure, the progress and the disk shortfall. A
    // folder or a name in the way is set by field name in the small lambdas below.
    ReplayDownloadFailure failure;
    std::string sentence;
  } cases[] = {
      {{C::NotReady},
       "Match #5's replay can't be downloaded yet: the community API has no download key for it (it usually has one "
       "a few minutes after the match ends)."},
      {{C::ApiFailed, refused},
       "Match #5's replay key can't be loaded: the community API could not be reached. Check your internet "
       "connection, then try again."},
      {{C::Refused, refused},
       "Match #5's replay could not be downloaded: Valve's replay server could not be reached (the connection was "
       "refused, or there is no network)."},
      {{C::Refused, ServiceFailure{.kind = FailureKind::TimedOut, .request_sent = true}},
       "Match #5's replay could not be downloaded: Valve's replay server did not answer."},
      {{C::ServerError, busy}, "Match #5's replay could not be downloaded: Valve's replay server is having trouble "
                               "(HTTP 503)."},
      {{C::Stopped, std::nullopt, {14 * kMiB, 16 * kMiB, 0, std::nullopt}},
       "Match #5's replay download stopped at 14 of 16 MB (87 %): the connection broke off and did not come back."},
      {{C::NotOnServer},
       "Match #5's replay is not on Valve's replay server: not there yet, or too old (Valve keeps replays for a "
       "limited time)."},
      {{C::Disk}, "Match #5's replay could not be saved in the replays folder (no right to write there?)."},
      {[] {
         ReplayDownloadFailure f{C::Disk};
         // With a folder known, its path takes the place of "the replays folder"; the plain Disk
         // row above shows the wording without one.
         f.folder = "/games/Deadlock/game/citadel/replays";
         return f;
       }(),
       "Match #5's replay could not be saved in /games/Deadlock/game/citadel/replays (no right to write there?)."},
      {[] {
         ReplayDownloadFailure f{C::Disk};
         // The name in the way takes over the sentence: the path and its kind are told instead of
         // the guess about missing rights.
         f.in_the_way = NameInTheWay{"/r/5.dem.bz2.part", NameInTheWay::Kind::Folder};
         return f;
       }(),
       "Match #5's replay could not be saved: /r/5.dem.bz2.part is a folder, and the download needs that name for a "
       "file of its own. Move or rename it (Veltrane Vada leaves it as it is)."},
      {[] {
         ReplayDownloadFailure f{C::Disk};
         // Same path as in the row before, so only the word "link" in place of "folder" may
         // differ.
         f.in_the_way = NameInTheWay{"/r/5.dem.bz2.part", NameInTheWay::Kind::Link};
         return f;
       }(),
       "Match #5's replay could not be saved: /r/5.dem.bz2.part is a link, and the download needs that name for a "
       "file of its own. Move or rename it (Veltrane Vada leaves it as it is)."},
      {{C::Disk, std::nullopt, {}, DiskShortfall{"/games/Deadlock/game/citadel/replays", 9 * kMiB}},
       "Match #5's replay could not be saved: the disk that holds /games/Deadlock/game/citadel/replays is full. Free "
       "9 MB or more there; what came of it is kept."},
      {{C::Broken}, "Match #5's replay came from Valve's server but does not unpack into a replay."},
  };
  // The table holds only the first part of each sentence; the closing hint is added here, so a
  // change of that hint touches one place.
  for (const auto& c : cases) {
    const std::string text = replay_download_failure_text(5, c.failure, "technical");
    // The failure text is one string holding both the player's sentence and the technical text.
    // Splitting it again shows that the two can be told apart, and that "technical" does not leak
    // into the sentence.
    const PlayerMessage m = split_player_message(text);
    // A stopped download still has its bytes (14 of 16 MB, 87.5 % cut to 87 %), so its hint speaks
    // of going on; the other causes in the table speak of trying again.
    const std::string again = c.failure.cause == C::Stopped
                                  ? " What came of it is kept: press the replay button on its row in Hideout & History "
                                    "to go on from there."
                                  : " Press the replay button on its row in Hideout & History to try again.";
    EXPECT_EQ(m.sentence, c.sentence + again);
    EXPECT_EQ(m.detail, "technical");
  }
  // For C::Said the text is already the finished message: it must come back unchanged, without
  // "Match #5" in front or a hint about the replay button behind it.
  const std::string said = "The community API limits replay lookups to 3 an hour from your address, and they are "
                           "used up. Try again in 41 min.";
  EXPECT_EQ(replay_download_failure_text(5, {C::Said}, said), said);
}

}  // namespace
}  // namespace vv
