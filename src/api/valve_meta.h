#pragma once
// A match's metadata file from Valve's replay servers, turned into a named, cached detail.
#include <asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "src/api/api_context.h"
#include "src/api/meta_payload.h"
#include "src/records/match_detail_cache.h"

namespace vv {

inline constexpr uint64_t kMetaBodyCap = 64ull * 1024 * 1024;

// "http://replay{cluster}.{domain}/1422450/{match}_{salt}.meta.bz2".
std::string build_meta_url(std::string_view replay_domain, uint32_t cluster_id, uint64_t match_id,
                           uint32_t metadata_salt);
// A caller's URL is used only when it parses, is http or https, and names a replay cluster
// host ("replay" + digits + "." + the domain, with the domain's port when it has one).
bool is_replay_server_url(std::string_view url, std::string_view replay_domain);
std::string choose_meta_url(std::string_view replay_domain, uint32_t cluster_id, uint64_t match_id,
                            uint32_t metadata_salt, const std::optional<std::string>& caller_url);

// One GET (no retry, no redirect, body at most 64 MiB), decompressed and decoded; names
// resolved; cached under the match id. The decoded match must be the one asked for.
asio::awaitable<Result<CachedMatchDetail>> download_valve_meta(ApiContext& ctx, uint64_t match_id, uint32_t cluster_id,
                                                               uint32_t metadata_salt,
                                                               std::optional<std::string> caller_url,
                                                               const ItemCatalog& items,
                                                               const KnownPlayerNames& local_names);

}  // namespace vv
