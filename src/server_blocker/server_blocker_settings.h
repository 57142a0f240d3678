/*
 * Plain record of the server blocker's settings; its initial values stand wherever the reader
 * finds no key.
 */
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace vv {

struct ServerBlockerSettings {
  bool enabled = false;
  std::vector<std::string> blocked_pops;
  bool schedule_enabled = true;
  // The default start is greater than the default end, so users of the pair must not assume
  // ascending order.
  uint16_t start_minute_local = 1230;
  uint16_t end_minute_local = 360;

  bool operator==(const ServerBlockerSettings&) const = default;
};

}  // namespace vv
