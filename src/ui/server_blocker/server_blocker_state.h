#pragma once
// The server blocker as the window knows it: the relay list, the last block status, the data
// centres of the console log, how the firewall in use and its rights prompt are named, and the
// page's requests of this frame (run after the Settings window).
#include <vector>

#include "src/platform/firewall/firewall_backend.h"
#include "src/server_blocker/sdr_records.h"
#include "src/ui/server_blocker/server_blocker_requests.h"

namespace vv {

struct ServerBlockerState {
  std::vector<SdrPopInfo> relay_list;
  ServerBlockStatus status;
  DataCenterSightings match_data_center;
  platform::FirewallWording firewall_wording = platform::windows_firewall_wording();
  std::vector<BlockerRequest> requests;
};

}  // namespace vv
