#pragma once
// How far a long download has come, as it goes: what the window shows beside the row and on
// the status line while a replay is fetched.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace vv {

// Why a download dropped what it had kept and began again from the file's first byte.
enum class DownloadRestart : uint8_t {
  None,
  FileChanged,     // the server's file is another than the one the part held (its validators changed)
  NotResumed,      // the server sent the whole file, or another range, instead of the rest
  KeptPartBroken,  // what was kept on the disk did not unpack with the rest
};

struct DownloadProgress {
  uint64_t bytes = 0;                // of the whole file, kept across a resume
  std::optional<uint64_t> total;     // as the server declared it
  uint64_t bytes_per_second = 0;     // over the last few seconds
  // The line stopped: the download is asked again in this long, from where it stopped (or, with
  // `gives_up`, ends then). None while bytes move.
  std::optional<std::chrono::seconds> retry_in;
  // The download is asked again now (after a stop, or from a part an earlier run kept) and the
  // answer has not begun.
  bool asking = false;
  // The answer had begun and no byte has come for this long: the transfer is still open, and
  // `retry_in` is what is left of its stall limit. None while bytes move or between attempts.
  std::optional<std::chrono::seconds> stalled_for;
  // At `retry_in` the download gives up instead of asking again (what came is kept).
  bool gives_up = false;
  // Set once the download began again from the first byte, for the rest of it.
  DownloadRestart restart = DownloadRestart::None;
  // The replays folder has not answered a read or a write for some seconds (a network drive that
  // stopped): the download waits for it. The folder, as shown.
  std::optional<std::string> silent_folder;
  bool operator==(const DownloadProgress&) const = default;
};

}  // namespace vv
