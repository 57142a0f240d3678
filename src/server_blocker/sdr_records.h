#pragma once
// One Valve relay region of the relay list, and the server block's state after a run.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vv {

// One point of presence of Valve's relay network: its code ("sgp", "bom2"), a description of
// the place, its relays' IPv4 addresses and the UDP port range they use (low, high).
struct SdrPopInfo {
  std::string code;
  std::string desc;
  std::vector<std::string> ips;
  std::optional<std::array<uint16_t, 2>> port_range;
  bool operator==(const SdrPopInfo&) const = default;
};

// A relay list always travels with the label of where it came from.
inline constexpr const char* kSdrSourceCache = "Cached SDR Config";
inline constexpr const char* kSdrSourceBuiltin = "Built-in Fallback";
inline constexpr const char* kSdrSourceSteam = "Steam SDR API (Vada)";

struct SdrPopList {
  std::vector<SdrPopInfo> pops;
  std::string source;
  bool operator==(const SdrPopList&) const = default;
};

// The relay addresses and remote port range that the selected codes resolve to.
struct RelayTargets {
  std::vector<std::string> target_ips;
  uint16_t port_low = 27015;
  uint16_t port_high = 27060;
  bool operator==(const RelayTargets&) const = default;
};

struct ServerBlockStatus {
  std::vector<std::string> remote_ips;  // what the outbound block rule holds
  std::string source_label;
  std::optional<std::string> message;
  bool rules_present = false;
  bool block_due = false;
  bool needs_elevation = false;
  uint8_t message_kind = 2;  // 0 failure, 1 success, 2 hint
  bool operator==(const ServerBlockStatus&) const = default;
};

// One data centre as last seen in the console log.
struct DataCenterSighting {
  std::string code;
  std::string stamp;
  std::optional<uint32_t> ping_ms;
  std::optional<float> loss_percent;
  bool operator==(const DataCenterSighting&) const = default;
};
// By code, in byte order.
using DataCenterSightings = std::map<std::string, DataCenterSighting>;

}  // namespace vv
