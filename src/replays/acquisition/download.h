#pragma once
// One replay download: a demo already in the replays folder, else the match's salts (Steam's
// HTTP cache, the salts cache, the community API, in that order), the compressed demo from
// Valve's replay servers streamed into a capped temporary file, and its decompression into
// "{match}.dem". The outcome is returned; the backend sends the events.
//
// A demo address from API data is used only when it begins with "http://" or "https://" and
// names a replay server of the configured domain; otherwise the address is built from the typed
// cluster, match id and salt. Neither request follows a redirect.
#include <asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/api/api_context.h"
#include "src/core/result.h"
#include "src/history/history_records.h"
#include "src/ingest/ingest.h"
#include "src/runtime/guarded.h"

namespace vv {

inline constexpr uint64_t kReplayBodyCap = uint64_t{512} << 20;
inline constexpr uint64_t kSaltsAnswerCap = uint64_t{1} << 20;

struct ReplayDownloadInput {
  uint64_t match_id = 0;
  std::filesystem::path replays_dir;
  std::optional<std::filesystem::path> steam_root;
  std::filesystem::path watched_matches_path;
  std::shared_ptr<ApiContext> api;
  std::shared_ptr<Guarded<std::vector<WatchedMatchRecord>>> watched_matches;
};

// The blocking steps, replaceable by tests.
struct ReplayDownloadSteps {
  // Default: salt_scan_job on the API context's pool with its replay domain.
  std::function<asio::awaitable<Result<std::vector<HarvestedSalts>>>(std::filesystem::path steam_root)> scan;
  // Default: write_downloaded_replay_job; run on the API context's pool.
  std::function<Result<std::filesystem::path>(const std::filesystem::path& replays_dir,
                                              const std::filesystem::path& body, uint64_t match_id)>
      decompress;
  std::chrono::milliseconds demo_timeout{240'000};
  uint64_t body_cap = kReplayBodyCap;
};

struct ReplayDownloadOutcome {
  Result<std::filesystem::path> result = fail("");
  bool already_present = false;  // found in the replays folder, nothing downloaded
  // The watched list after the match's record was marked not live (a download only).
  std::optional<std::vector<WatchedMatchRecord>> watched_matches;
  std::optional<std::string> save_error;  // "Failed saving watched matches: {error}"
};

// "http://replay{cluster}.{domain}/1422450/{match}_{salt}.dem.bz2".
std::string build_demo_url(std::string_view replay_domain, uint32_t cluster_id, uint64_t match_id,
                           uint32_t replay_salt);

asio::awaitable<ReplayDownloadOutcome> download_replay(ReplayDownloadInput input, ReplayDownloadSteps steps = {});

}  // namespace vv
