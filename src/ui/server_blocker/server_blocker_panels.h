#pragma once
// The Server Blocker page's three cards, drawn in the current ImGui frame from their models
// (server_blocker_panels_model.h). Edits change the settings at once and raise `changed`;
// each click of the status card appends its request (server_blocker_requests.h).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "src/ui/server_blocker/server_blocker_panels_model.h"
#include "src/ui/server_blocker/server_blocker_requests.h"

namespace vv::ui {

// `memory` is the relay list's (drawn below this card): while the pointer is over the list the
// card shows what it showed when the pointer came.
void server_blocker_status_panel(const ServerBlockStatus& status, bool in_sync, bool block_due,
                                 std::string_view clock_text, const ServerBlockerSettings& settings,
                                 uint16_t now_minute, const platform::FirewallWording& wording,
                                 std::vector<BlockerRequest>& requests, ClusterListMemory& memory);
void server_blocker_schedule_panel(ServerBlockerSettings& settings, bool& changed, uint16_t now_minute);
// Two drag fields (hours, minutes) for a minute of the day; true when the value changed.
bool time_of_day_picker(const char* id, const char* label, uint16_t& value);
void server_blocker_clusters_panel(const std::vector<SdrPopInfo>& relay_list, const DataCenterSightings& sightings,
                                   ServerBlockerSettings& settings, bool& changed, std::string& filter_text,
                                   ClusterListMemory& memory);

}  // namespace vv::ui
