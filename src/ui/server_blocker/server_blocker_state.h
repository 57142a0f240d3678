#pragma once
// The server blocker as the window knows it: the relay list, the last block status, the data
// centres of the console log and how the firewall in use and its rights prompt are named.
#include <vector>

#include "src/platform/firewall/firewall_backend.h"
#include "src/server_blocker/sdr_records.h"

namespace vv {

struct ServerBlockerState {
  std::vector<SdrPopInfo> relay_list;
  ServerBlockStatus status;
  DataCenterSightings match_data_center;
  platform::FirewallWording firewall_wording = platform::windows_firewall_wording();
};

}  // namespace vv
