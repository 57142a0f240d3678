#pragma once
// One run of a firewall tool: argument vector, LC_ALL=C, a time limit (its passing is a start
// failure "timed out after {} s"), output capped at 1 MiB per stream.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "src/core/result.h"
#include "src/platform/firewall/firewall_backend.h"

namespace vv::platform {

inline constexpr auto kFirewallToolLimit = std::chrono::seconds(30);
inline constexpr auto kElevatedToolLimit = std::chrono::minutes(10);

Result<FirewallRun> run_firewall_tool(const std::filesystem::path& program, const std::vector<std::string>& args,
                                      std::optional<std::string> stdin_data = std::nullopt,
                                      std::chrono::seconds limit = kFirewallToolLimit);

// `configured` when set, else the first executable of `candidates`, else `name` on PATH.
std::optional<std::filesystem::path> locate_tool(const std::optional<std::string>& configured,
                                                 std::initializer_list<const char*> candidates, const char* name);

}  // namespace vv::platform
