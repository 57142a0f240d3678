#pragma once
// What the fake's files share: the query readers with the real service's refusals, the names and
// times as the service writes them, and the hash and picture the asset lists are made from.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vv::testkit::fake_api {

// Match ids below this one are too old for the salts route.
inline constexpr uint64_t kFirstSaltsMatch = 29507576;
// SteamID64 of account 0: the routes take either form.
inline constexpr uint64_t kSteamId64Base = 76561197960265728ULL;

nlohmann::json or_null(const auto& v) { return v ? nlohmann::json(*v) : nlohmann::json(nullptr); }

std::string error_body(int status, std::string_view message);
std::optional<uint64_t> parse_number(std::string_view s);
uint32_t account_of(uint64_t id);
std::optional<std::string> param(const std::multimap<std::string, std::string>& params, const std::string& key);
// serde's comma-separated list: "1,2,3" (repeated keys are joined too).
std::optional<std::vector<uint64_t>> id_list(const std::multimap<std::string, std::string>& params,
                                             const std::string& key, std::string& error);
// serde's bool: only "true" and "false".
std::optional<bool> flag(const std::multimap<std::string, std::string>& params, const std::string& key,
                         std::string& error);
const char* team_name(int team);
const char* match_mode_name(int mode);
const char* game_mode_name(int mode);
// ClickHouse DateTime in JSONEachRow: "2025-03-17 06:19:56" (UTC).
std::string clickhouse_time(uint32_t t);
// The assets service's item and build-tag ids: MurmurHash2 of the class name, seed 0x31415926.
uint32_t murmur2(std::string_view s);
// A picture for any address under the bucket: a square in a colour taken from the address, a
// lighter diamond inside.
std::vector<uint8_t> picture_pixels(const std::string& path, int size);

}  // namespace vv::testkit::fake_api
