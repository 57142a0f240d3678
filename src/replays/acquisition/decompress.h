#pragma once
// A downloaded compressed demo turned into "{match}.dem" in the replays folder. The body is
// decoded (zstd when it starts with the zstd frame magic, else one bzip2 stream) in 8 KiB
// pieces into ".{match}.dem.part", which is flushed and renamed over the final name only when
// complete and at least 1024 bytes long; a failed decode removes it.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "src/core/result.h"

namespace vv {

inline constexpr uint64_t kReplayOutputCap = uint64_t{2} << 30;
inline constexpr uint64_t kMinDownloadedDemoBytes = 1024;

// Fills the buffer from the start and gives the bytes put there; 0 at the end.
using ReplayBodyReader = std::function<Result<size_t>(std::span<char> buffer)>;
// Takes one decoded piece.
using ReplayOutputSink = std::function<Status(std::string_view piece)>;

struct ReplayDecodeError {
  bool decoder_init = false;  // the zstd decoder could not be made
  std::string text;
};

// The decode loop: the decoded byte count, or the failure ("output larger than {cap} bytes"
// past `output_cap`).
std::expected<uint64_t, ReplayDecodeError> decode_replay_stream(const ReplayBodyReader& read,
                                                                const ReplayOutputSink& write, uint64_t output_cap);

// The body is the file `body_path` (read, not removed). Errors: "Failed creating replays
// folder: {}", "Failed creating temp replay file: {}", "Failed initializing .dem zstd decoder:
// {}", "Failed decompressing .dem.bz2: {}", "Downloaded replay #{} was unexpectedly small ({}
// bytes).", "Failed finalizing {}: {}" (the .part then stays); `disk` says whether the folder
// could not be written or the body did not unpack, and when the disk had no room (ENOSPC,
// EDQUOT) about how much the replay needs there: its size as the bytes unpacked so far promise.
struct ReplayWriteFailure {
  bool disk = false;
  std::string text;
  std::optional<uint64_t> room_needed;
};
ResultOf<std::filesystem::path, ReplayWriteFailure> write_downloaded_replay(const std::filesystem::path& replays_dir,
                                                                            const std::filesystem::path& body_path,
                                                                            uint64_t match_id,
                                                                            uint64_t output_cap = kReplayOutputCap);

}  // namespace vv
