/*
 * Turns the state of a replay download, running or failed, into text for the player. Several flags
 * of a DownloadProgress can be set at once, so the functions test them in a fixed order and the
 * first match picks the wording. Both the long progress words and the failure text take "how far
 * it came" from one helper, so the same byte counts read the same in each. Nothing is stored here:
 * each text is built from the arguments alone.
 */
#include "src/replays/acquisition/download_words.h"

#include <algorithm>

#include <fmt/format.h>

#include "src/api/api_errors.h"
#include "src/core/player_message.h"
#include "src/core/text.h"

namespace vv {
namespace {

// Whole per cent of a total above 0.
uint64_t percent_of(uint64_t bytes, uint64_t total) { return std::min(bytes, total) * 100 / total; }

// "7 of 16 MB (45 %)", "7 MB" without a total.
std::string reached_words(const DownloadProgress& p) {
  // A total of 0 is treated like a missing one, which also keeps percent_of from dividing by zero.
  if (!p.total || *p.total == 0) return format_byte_size(p.bytes);
  // Rounds down and is capped, so 7 of 16 gives 43 and 100 appears only once the bytes reach the
  // total. The byte count itself is not capped.
  const uint64_t percent = percent_of(p.bytes, *p.total);
  std::string total = format_byte_size(*p.total);
  std::string bytes = format_byte_size(p.bytes);
  // "7 of 16 MB" when both are in the same unit.
  const size_t unit = total.rfind(' ');
  // Cuts the unit, with its leading blank, off the first number. With "7 MB" and "16 MB" the blank
  // is at index 2, the unit is 3 characters long, and "7 MB" shrinks to "7". With different units,
  // as in "900 KB" and "16 MB", both stay.
  if (unit != std::string::npos && bytes.ends_with(std::string_view(total).substr(unit)))
    bytes.resize(bytes.size() - (total.size() - unit));
  return fmt::format("{} of {} ({} %)", bytes, total, percent);
}

// `f` may be null: it then counts as Other and gets the closing sentence without a reason, as does
// a kind that has no case here.
std::string server_sentence(uint64_t match_id, const ServiceFailure* f) {
  const std::string head = fmt::format("Match #{}'s replay could not be downloaded: ", match_id);
  switch (f ? f->kind : FailureKind::Other) {
    case FailureKind::Unreachable:
      return head + "Valve's replay server could not be reached (the connection was refused, or there is no network).";
    case FailureKind::TimedOut: return head + "Valve's replay server did not answer.";
    case FailureKind::Tls:
      return head + "no secure connection to Valve's replay server could be made \u2014 the network may ask you to sign in.";
    case FailureKind::Cut: return head + "the connection to Valve's replay server broke off before the download began.";
    case FailureKind::Status:
      // The status alone parts trouble on the server from a refusal: 503 takes this line, 403 the
      // next.
      if (f->status >= 500) return head + fmt::format("Valve's replay server is having trouble (HTTP {}).", f->status);
      return head + fmt::format("Valve's replay server refused it (HTTP {}).", f->status);
    default: break;
  }
  return fmt::format("Match #{}'s replay could not be downloaded.", match_id);
}

// Why the download began again from the first byte.
std::string_view restart_words(DownloadRestart why) {
  switch (why) {
    case DownloadRestart::FileChanged: return "the file on Valve's replay server changed since the download began";
    case DownloadRestart::NotResumed: return "Valve's replay server sent the whole file instead of the rest";
    case DownloadRestart::KeptPartBroken:
      return "what was kept of it on this disk did not unpack with the rest (a power cut or a crash can damage it)";
    case DownloadRestart::None: break;
  }
  // Reached for None only. download_progress_words tests for None before it asks for a reason, so
  // the empty text doesn't end up inside a sentence.
  return {};
}

// What has the name the download needs, and what to do about it.
std::string in_the_way_sentence(uint64_t match_id, const NameInTheWay& way) {
  // The starting value serves NotAFile; the two tests below replace it for the other kinds.
  const char* what = "a pipe or a device";
  if (way.kind == NameInTheWay::Kind::Folder) what = "a folder";
  else if (way.kind == NameInTheWay::Kind::Link) what = "a link";
  return fmt::format("Match #{}'s replay could not be saved: {} is {}, and the download needs that name for a file "
                     "of its own. Move or rename it (Veltrane Vada leaves it as it is).",
                     match_id, way.path, what);
}

}  // namespace

// stalled_for is not looked at: a stall that has its retry_in set is caught by that field.
bool download_moves(const DownloadProgress& p) { return !p.retry_in && !p.asking && !p.silent_folder; }

std::string download_progress_label(const DownloadProgress& p) {
  // Must come before the retry_in test: a stall waiting for its next try has both fields set, and
  // would read "Waiting" the other way round.
  if (p.stalled_for) return "Stalled";
  if (p.retry_in || p.silent_folder) return "Waiting";
  if (p.asking) return "Asking\u2026";
  if (!p.total || *p.total == 0) return format_byte_size(p.bytes);
  return fmt::format("{} %", percent_of(p.bytes, *p.total));
}

std::string download_progress_words(uint64_t match_id, const DownloadProgress& p) {
  // Tested first, so a folder that does not answer hides whatever the connection is doing at that
  // moment.
  if (p.silent_folder) {
    const std::string at = p.bytes > 0 ? fmt::format(", at {}", reached_words(p)) : std::string();
    return fmt::format("Match #{}'s replay: the replays folder {} is not answering (a network drive that stopped?){}: "
                       "the download goes on once it answers.",
                       match_id, *p.silent_folder, at);
  }
  if (p.asking) {
    // The reason for a restart is given only while no byte has come since. Once bytes are there,
    // the words name the point to go on from instead.
    if (p.bytes == 0 && p.restart != DownloadRestart::None)
      return fmt::format("Match #{}'s replay: {}, so it is asked again now from the start\u2026", match_id,
                         restart_words(p.restart));
    if (p.bytes == 0) return fmt::format("Match #{}'s replay: asking Valve's replay server again now\u2026", match_id);
    return fmt::format("Match #{}'s replay: asking Valve's replay server again now, to go on from {}\u2026", match_id,
                       reached_words(p));
  }
  // Needs both fields, because the sentence tells the time gone and the time left. It stands
  // before the plain retry_in case, which would otherwise take stalls too and say that the
  // connection stopped.
  if (p.stalled_for && p.retry_in) {
    // How long it has been, rounded down; what is left, rounded up ("in 1 min" never comes early).
    const auto stalled = static_cast<uint64_t>(std::max<int64_t>(p.stalled_for->count(), 0));
    // The division drops the rest: 59 reads "59 s", 119 reads "1 min".
    const std::string since = stalled < 60 ? fmt::format("{} s", stalled) : fmt::format("{} min", stalled / 60);
    // Raised to at least 1 before the cast: a wait that has just run out could be 0 or negative,
    // and a negative count would turn into a huge unsigned one.
    const std::string left = wait_words(static_cast<uint64_t>(std::max<int64_t>(p.retry_in->count(), 1)));
    const std::string head =
        fmt::format("Match #{}'s replay: no byte has come for {}, at {}.", match_id, since, reached_words(p));
    // Same deadline, different outcome: gives_up says that this wait is the last one.
    if (p.gives_up) return fmt::format("{} If none comes within {}, the download stops; what came is kept.", head, left);
    return fmt::format("{} If none comes within {}, it is asked again by itself, from where it stopped.", head, left);
  }
  if (p.retry_in) {
    const std::string again = fmt::format("It is asked again by itself in {}", wait_words(static_cast<uint64_t>(
                                                                                   std::max<int64_t>(p.retry_in->count(), 1))));
    // Without a byte there is no point to go on from, so the words speak of a missing answer, not
    // of a connection that stopped.
    if (p.bytes == 0)
      return fmt::format("Match #{}'s replay: Valve's replay server did not answer. {}.", match_id, again);
    return fmt::format("Match #{}'s replay: the connection stopped at {}. {}, from where it stopped.", match_id,
                       reached_words(p), again);
  }
  std::string out =
      p.restart == DownloadRestart::None
          ? fmt::format("Downloading match #{}'s replay: {}", match_id, reached_words(p))
          : fmt::format("Match #{}'s replay: {}, so it is downloaded again from the start: {}", match_id,
                        restart_words(p.restart), reached_words(p));
  // A speed of 0 leaves this part out.
  if (p.bytes_per_second > 0) out += fmt::format(" at {}/s", format_byte_size(p.bytes_per_second));
  out += ".";
  // The speed test guards the division and the last test the unsigned subtraction, which would
  // wrap if more bytes came than the total says.
  if (p.total && p.bytes_per_second > 0 && *p.total > p.bytes) {
    const uint64_t left_s = (*p.total - p.bytes) / p.bytes_per_second;
    // 9,000,000 bytes left at 60,000 a second make 150 s, which is told; at 300,000 a second they
    // make 30 s, which is not. Exactly 60 is not told either.
    if (left_s > 60) out += fmt::format(" A slow line: about {} left.", wait_words(left_s));
  }
  return out;
}

std::string replay_download_failure_text(uint64_t match_id, const ReplayDownloadFailure& f, std::string_view technical) {
  // Points into `f`, so it holds for this call only; null when the failure carries no service
  // answer.
  const ServiceFailure* service = f.service ? &*f.service : nullptr;
  std::string said;
  switch (f.cause) {
    // Returns at once: this text is already meant for the player, so neither the hint about the
    // button nor a technical part is added.
    case ReplayFailureCause::Said: return std::string(technical);
    case ReplayFailureCause::NotReady:
      said = fmt::format("Match #{}'s replay can't be downloaded yet: the community API has no download key for it "
                         "(it usually has one a few minutes after the match ends).",
                         match_id);
      break;
    case ReplayFailureCause::ApiFailed:
      said = service ? api_failure_sentence(fmt::format("match #{}'s replay key", match_id), *service)
                     : fmt::format("Match #{}'s replay key can't be loaded.", match_id);
      break;
    case ReplayFailureCause::NotOnServer:
      said = fmt::format("Match #{}'s replay is not on Valve's replay server: not there yet, or too old (Valve keeps "
                         "replays for a limited time).",
                         match_id);
      break;
    case ReplayFailureCause::Refused:
    // Both causes share one helper, which words them by the service failure's kind and status, not
    // by the cause.
    case ReplayFailureCause::ServerError: said = server_sentence(match_id, service); break;
    case ReplayFailureCause::Stopped:
      said = fmt::format("Match #{}'s replay download stopped at {}: the connection broke off and did not come back.",
                         match_id, reached_words(f.reached));
      break;
    case ReplayFailureCause::TooLarge:
      said = fmt::format("Match #{}'s replay is larger than Veltrane Vada takes.", match_id);
      break;
    case ReplayFailureCause::Disk:
      // The Disk cause has three wordings, the most exact first: a name that is taken, a full
      // disk, then a general one that guesses at missing rights.
      if (f.in_the_way) {
        said = in_the_way_sentence(match_id, *f.in_the_way);
        break;
      }
      if (f.disk) {
        said = fmt::format("Match #{}'s replay could not be saved: the disk that holds {} is full.", match_id,
                           f.disk->folder);
        // With 0 needed bytes no amount is named.
        if (f.disk->needed_bytes > 0)
          said += fmt::format(" Free {} or more there; what came of it is kept.", format_byte_size(f.disk->needed_bytes));
        else
          said += " Free some room there; what came of it is kept.";
        break;
      }
      said = fmt::format("Match #{}'s replay could not be saved in {} (no right to write there?).", match_id,
                         f.folder.empty() ? std::string("the replays folder") : f.folder);
      break;
    case ReplayFailureCause::Broken:
      said = fmt::format("Match #{}'s replay came from Valve's server but does not unpack into a replay.", match_id);
      break;
    case ReplayFailureCause::Other: said = fmt::format("Match #{}'s replay could not be downloaded.", match_id); break;
  }
  // Only a stopped download with bytes promises to go on. A full disk has already said above that
  // its bytes are kept, and gets the general ending.
  if (f.cause == ReplayFailureCause::Stopped && f.reached.bytes > 0)
    said += " What came of it is kept: press the replay button on its row in Hideout & History to go on from there.";
  else
    said += " Press the replay button on its row in Hideout & History to try again.";
  return join_player_message(said, technical);
}

}  // namespace vv
