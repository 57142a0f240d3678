#pragma once
// The Server Blocker page's three panels as data: the texts, colours and choices of the status,
// schedule and clusters cards, and the edits and actions their controls make. The ImGui layer
// (server_blocker_panels.h) only draws what these give.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/platform/firewall/firewall_backend.h"
#include "src/server_blocker/sdr_records.h"
#include "src/server_blocker/server_blocker_settings.h"
#include "src/ui/components/colors.h"

namespace vv::ui {

struct BadgeModel {
  std::string text;
  Rgba text_colour, stroke, fill;  // fill straight (stored premultiplied)
  bool operator==(const BadgeModel&) const = default;
};
BadgeModel firewall_state_badge_model(bool in_sync, bool rules_present, bool block_due);
std::string primary_action_label(bool block_due, bool rules_present, bool in_sync);

struct StatusPanelModel {
  BadgeModel badge;
  std::string caption;  // "Local HH:MM · label"
  std::string main_line;
  std::optional<std::string> elevation_hint;
  // The text whose lines stay free while the hint is absent (the firewall still needs rights).
  std::optional<std::string> hint_room;
  std::optional<std::string> message;  // for an error, in a player's words when a rule knows it
  std::string message_detail;          // the program's own text beneath such a sentence
  Rgba message_colour;
  std::string primary_label;
  bool show_clear = false;
  bool operator==(const StatusPanelModel&) const = default;
};
StatusPanelModel status_panel_model(const ServerBlockStatus& status, bool in_sync, bool block_due,
                                    std::string_view clock_text, const ServerBlockerSettings& settings,
                                    uint16_t minute, const platform::FirewallWording& wording);
// "Blocker disabled", "Always active", "Inside active schedule window" or "Outside schedule
// window (standby)".
std::string blocker_state_text(const ServerBlockerSettings& settings, uint16_t minute);

// Schedule card.
struct PickerParts {
  int hour = 0;
  int minute = 0;
  bool operator==(const PickerParts&) const = default;
};
PickerParts picker_parts(uint16_t value);
// The clamped value of two edited fields; true when it differs from `value` (then stored).
bool apply_picker(uint16_t& value, int hour, int minute);

struct SchedulePreset {
  std::string_view label;
  uint16_t start, end;
};
inline constexpr SchedulePreset kSchedulePresets[] = {
    {"Night (20:30-06:00)", 1230, 360}, {"Prime (19:00-00:00)", 1140, 0}, {"Late (21:00-03:00)", 1260, 180}};
// Lit when the stored values equal the preset's exactly.
bool preset_lit(const ServerBlockerSettings& settings, const SchedulePreset& preset);
void apply_preset(ServerBlockerSettings& settings, const SchedulePreset& preset, bool& changed);
struct NowLine {
  std::string text;
  Rgba colour;
  bool operator==(const NowLine&) const = default;
};
NowLine schedule_now_line(const ServerBlockerSettings& settings, uint16_t minute);

// Clusters card.
std::string clusters_header(size_t count);
std::string prepare_filter(std::string_view text);
bool pop_matches_filter(const SdrPopInfo& pop, std::string_view prepared);
bool is_selected(const ServerBlockerSettings& settings, std::string_view code);
// The relays listed right after the selected and measured ones, in this order (the rank).
inline constexpr std::array<std::string_view, 8> RELAY_CODE_ORDER = {"sgp", "hkg", "tyo", "seo",
                                                                     "gum", "bom", "maa", "syd"};
// The cluster list's order: `a` strictly before `b` when it is selected (in `selected`) and `b`
// is not; else measured (a key of `measured`) and `b` is not; else of a lower rank in
// RELAY_CODE_ORDER (no rank after every rank); else of a smaller code, byte by byte. Codes
// match exactly (case and length).
bool relay_code_is_less(const std::vector<std::string>& selected, const DataCenterSightings& measured,
                        const SdrPopInfo& a, const SdrPopInfo& b);
// The POPs the filter lets through, in display order.
std::vector<const SdrPopInfo*> listed_clusters(const std::vector<SdrPopInfo>& pops, const ServerBlockerSettings& settings,
                                               const DataCenterSightings& sightings, std::string_view filter);
std::string chip_label(std::string_view code);

// What keeps the relay list still under the pointer. While the pointer is over the list, its
// rows keep the order they had when it came, and the status card and the "Blocked:" chips above
// them stay as they were (the firewall's answer to a tick changes the card's lines), so a tick
// moves nothing and a second click on the same place unticks; once the pointer leaves, the
// ticked ones sort to the top and the card and the chips follow.
struct ClusterListMemory {
  std::vector<std::string> order;          // codes as last shown
  std::vector<std::string> shown_blocked;  // the chips as last shown
  std::optional<StatusPanelModel> shown_status;  // the status card as last shown
  bool pointer_inside = false;             // over the list in the last frame
};
// The status card to draw: `now` while the pointer is away from the list (and remembered), else
// the one remembered.
const StatusPanelModel& steady_status(StatusPanelModel now, ClusterListMemory& memory);

// The line above the relay list that says what a tick does: it turns the blocker on (the
// settings' `enabled`) and blocks the ticked clusters, at once or within the schedule's hours.
std::string tick_hint(const ServerBlockerSettings& settings);
// `listed` as shown: while the pointer is inside, in the remembered order (codes not in it
// after, as listed); the order shown is remembered.
std::vector<const SdrPopInfo*> steady_cluster_order(std::vector<const SdrPopInfo*> listed, ClusterListMemory& memory);
// Removes every entry equal to `entry`.
void remove_blocked(ServerBlockerSettings& settings, const std::string& entry, bool& changed);
bool show_queue_warning(const std::vector<std::string>& blocked_pops);
void toggle_cluster(ServerBlockerSettings& settings, const std::string& code, bool on, bool& changed);

struct ClusterRowModel {
  std::string code_text;
  Rgba code_colour;
  std::string desc;
  std::optional<std::string> log_text;
  Rgba log_colour;
  std::string relays_text;
  bool operator==(const ClusterRowModel&) const = default;
};
ClusterRowModel cluster_row_model(const SdrPopInfo& pop, bool selected, const DataCenterSightings& sightings);

inline constexpr std::string_view kNoClusterMatch = "No matching Valve SDR servers found.";
inline constexpr std::string_view kQueueWarning =
    "Warning: Blocking 4+ clusters may delay matchmaking queues. Usually blocking only the bad cluster (e.g. SGP) is "
    "enough.";

}  // namespace vv::ui
