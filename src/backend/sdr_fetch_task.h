#pragma once
// Steam's relay configuration fetched once per FetchSdrConfig: one GET of its own (TLS
// verified, compressed answers, a total time limit, no retry, a 16 MiB body cap), turned into
// the relay list and cached. On success the backend's list and label are replaced, SdrPops is
// sent and a silent server block run follows at its turn; on
// failure the firewall is queried at its turn and a failure status carries the text.
#include <asio/awaitable.hpp>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "src/core/result.h"
#include "src/backend/server_block.h"

namespace vv {

inline constexpr auto kSdrFetchTimeout = std::chrono::seconds(12);
inline constexpr uint64_t kSdrBodyCap = 16ull << 20;

// The request's URL under the Steam Web API base.
std::string sdr_config_url(const std::string& steam_api_base);

// The blocking fetch: the relay list, or the failure text of the step that failed.
Result<std::vector<SdrPopInfo>> fetch_sdr_config(const std::string& url, std::chrono::milliseconds timeout);

struct SdrFetchArgs {
  ServerBlockTaskArgs block;
  std::filesystem::path data_dir;
  std::string url;
  std::chrono::milliseconds timeout = kSdrFetchTimeout;
};

asio::awaitable<void> fetch_sdr_config_task(SdrFetchArgs args);

}  // namespace vv
