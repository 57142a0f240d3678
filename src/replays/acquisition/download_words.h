#pragma once
// A replay download in a player's words: how far it has come while it runs (the history row's
// label and the status line), and why it gave no replay.
#include <cstdint>
#include <string>
#include <string_view>

#include "src/records/download_progress.h"
#include "src/replays/acquisition/download.h"

namespace vv {

// The row's short label: "45 %", "7 MB" without a declared size, "Stalled" while no byte comes
// though the answer began, "Waiting" while the line is down or the replays folder does not
// answer, "Asking…" while it is asked again.
std::string download_progress_label(const DownloadProgress& progress);

// Bytes move: the line is not down, not asked again, and the folder answers.
bool download_moves(const DownloadProgress& progress);

// "Downloading match #5's replay: 7 of 16 MB (45 %) at 60 KB/s." (with "A slow line: about 4 min
// left." when more than a minute is left), or, while the line is down, "Match #5's replay: the
// connection stopped at 7 of 16 MB (45 %). It is asked again by itself in 8 s, from where it
// stopped.", and while it is asked again "Match #5's replay: asking Valve's replay server again
// now, to go on from 7 of 16 MB (45 %)…". While no byte comes though the answer began: "Match
// #5's replay: no byte has come for 12 s, at 7 of 16 MB (45 %). If none comes within 18 s, it is
// asked again by itself, from where it stopped." (or "…, the download stops; what came is kept."
// where it gives up then). While the replays folder does not answer: "Match #5's replay: the
// replays folder F is not answering (a network drive that stopped?), at 7 of 16 MB (45 %): the
// download goes on once it answers." (without "at …" before any byte). Once the download began
// again from the first byte, its words say why ("…the file on Valve's replay server changed since
// the download began, so it is downloaded again from the start: 1 of 16 MB (6 %)." while bytes
// come, "…, so it is asked again now from the start…" before the first).
std::string download_progress_words(uint64_t match_id, const DownloadProgress& progress);

// The player's sentence, then the technical text after a line break: what happened (not ready,
// refused, stopped, not on the server, the folder and what stands in the way there, …) and where
// to try again (to go on, for a download that stopped with its bytes kept). A text the community API's answer made (its
// quota, its refusal) is the player's already and passes as it is.
std::string replay_download_failure_text(uint64_t match_id, const ReplayDownloadFailure& failure,
                                         std::string_view technical);

}  // namespace vv
