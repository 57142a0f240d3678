/*
 * Turns the blocker's settings, the firewall status and the relay list into texts, colours and row
 * orders, and carries out the edits the controls ask for. Nothing is drawn, saved or sent: an edit
 * writes to the settings and raises `changed`, on which the caller has to act. For the list,
 * listed_clusters filters and sorts, then steady_cluster_order may restore the remembered order.
 * steady_status does the same for the status card; both follow `pointer_inside`, which the caller
 * must keep up to date.
 */
#include "src/ui/server_blocker/server_blocker_panels_model.h"

#include <fmt/format.h>

#include <algorithm>

#include "src/core/text.h"
#include "src/server_blocker/block_schedule.h"
#include "src/ui/components/player_errors.h"

namespace vv::ui {
namespace {

constexpr Rgba kLight{244, 214, 218};
constexpr Rgba kMuted{199, 153, 161};
constexpr Rgba kGoldText{255, 209, 71};
constexpr Rgba kGreenText{52, 217, 123};
constexpr Rgba kRed{255, 107, 122};
constexpr Rgba kWhiteText{255, 255, 255};

// Equal ends mean the whole day, not an empty window. They are compared modulo a day, so 1440 and
// 0 count as equal and the window is active at every minute.
bool window_active(const ServerBlockerSettings& s, uint16_t minute) {
  return s.start_minute_local % kMinutesPerDay == s.end_minute_local % kMinutesPerDay ||
         in_block_window(s.start_minute_local, s.end_minute_local, minute);
}

// Codes outside RELAY_CODE_ORDER share the rank past its end: "sgp" gives 0, "syd" 7 and "fra" 8.
size_t relay_rank(std::string_view code) {
  for (size_t i = 0; i < RELAY_CODE_ORDER.size(); ++i)
    if (RELAY_CODE_ORDER[i] == code) return i;
  return RELAY_CODE_ORDER.size();
}

}  // namespace

// While out of sync, `rules_present` plays no part: `block_due` alone says whether an apply or a
// clear is pending.
BadgeModel firewall_state_badge_model(bool in_sync, bool rules_present, bool block_due) {
  if (in_sync && rules_present) return {"FIREWALL BLOCK ACTIVE", kGreenText, {44, 178, 104}, premul(16, 62, 38, 220)};
  if (in_sync) return {"UNBLOCKED", kMuted, {106, 32, 43}, premul(28, 5, 8, 255)};
  return {block_due ? "PENDING FIREWALL APPLY" : "PENDING FIREWALL CLEAR", kGoldText, {225, 180, 52},
          premul(74, 52, 14, 225)};
}

// `in_sync` counts only when a block is due and rules are present; the other cases are settled by
// the first two flags.
std::string primary_action_label(bool block_due, bool rules_present, bool in_sync) {
  if (block_due && !rules_present) return "Block Selected Now";
  if (block_due) return in_sync ? "Re-sync Firewall" : "Sync Firewall Now";
  return rules_present ? "Unblock Now" : "Re-sync Firewall";
}

// The order of the checks matters: the window is read only with both the blocker and its schedule
// on.
std::string blocker_state_text(const ServerBlockerSettings& s, uint16_t minute) {
  if (!s.enabled) return "Blocker disabled";
  if (!s.schedule_enabled) return "Always active";
  return window_active(s, minute) ? "Inside active schedule window" : "Outside schedule window (standby)";
}

StatusPanelModel status_panel_model(const ServerBlockStatus& status, bool in_sync, bool block_due,
                                    std::string_view clock_text, const ServerBlockerSettings& settings,
                                    uint16_t minute, const platform::FirewallWording& wording) {
  StatusPanelModel m;
  m.badge = firewall_state_badge_model(in_sync, status.rules_present, block_due);
  m.caption = status.source_label.empty() ? fmt::format("Local {}", clock_text)
                                          : fmt::format("Local {} \u00b7 {}", clock_text, status.source_label);
  if (settings.blocked_pops.empty()) {
    m.main_line = "No server clusters selected yet. Pick one below (for example SGP / Singapore).";
  } else {
    std::string codes;
    for (const auto& c : settings.blocked_pops) {
      if (!codes.empty()) codes += ", ";
      // Upper case is for display only; the stored codes stay as they are, since is_selected and
      // the sort compare them exactly.
      codes += ascii_upper(c);
    }
    // The codes come from the settings but the IP count from the last status, so after an edit the
    // two can differ until a new status arrives.
    m.main_line = fmt::format("Targets: {} ({} IPs installed) \u00b7 {} \u00b7 {}", codes, status.remote_ips.size(),
                              describe_block_schedule(settings), blocker_state_text(settings, minute));
  }
  // At most one of the two is set, from the same text, so the card can keep its height when the
  // firewall comes into sync.
  if (status.needs_elevation && !in_sync) m.elevation_hint = wording.background_hint;
  else if (status.needs_elevation) m.hint_room = wording.background_hint;
  if (status.message) {
    m.message = *status.message;
    // Only errors (kind 0) are looked up for a player's sentence; when no rule knows the text, it
    // stays as the message and the detail stays empty.
    if (status.message_kind == 0) {
      if (PlayerError e = player_error(*status.message); !e.sentence.empty()) {
        m.message = std::move(e.sentence);
        m.message_detail = std::move(e.technical);
      }
    }
    m.message_colour = status.message_kind == 0 ? kRed : status.message_kind == 2 ? kMuted : kGreenText;
  }
  m.primary_label = primary_action_label(block_due, status.rules_present, in_sync);
  // Hidden only when no rules are present and the blocker is off, when there is nothing to clear.
  m.show_clear = status.rules_present || settings.enabled;
  return m;
}

// 1230 gives 20 and 30; 1440 wraps to 0 and 0.
PickerParts picker_parts(uint16_t value) {
  const int v = value % kMinutesPerDay;
  return {v / 60, v % 60};
}

// Fields out of range are clamped, not carried over: 20 and 75 give 20:59, which is 1259. The
// stored value is therefore at most 1439.
bool apply_picker(uint16_t& value, int hour, int minute) {
  const int v = std::clamp(hour, 0, 23) * 60 + std::clamp(minute, 0, 59);
  if (v == value) return false;
  value = static_cast<uint16_t>(v);
  return true;
}

// No wrap here, unlike window_active: a stored end of 1440 does not light the preset that ends at
// 0.
bool preset_lit(const ServerBlockerSettings& s, const SchedulePreset& p) {
  return s.start_minute_local == p.start && s.end_minute_local == p.end;
}

// Also turns the blocker on and reports a change even when the preset was already lit;
// `schedule_enabled` is left alone.
void apply_preset(ServerBlockerSettings& s, const SchedulePreset& p, bool& changed) {
  s.start_minute_local = p.start;
  s.end_minute_local = p.end;
  s.enabled = true;
  changed = true;
}

NowLine schedule_now_line(const ServerBlockerSettings& s, uint16_t minute) {
  // Off, the blocker blocks nothing, whatever the window says.
  const bool active = s.enabled && window_active(s, minute);
  const char* state = !s.enabled ? "BLOCKER OFF" : active ? "ACTIVE RIGHT NOW" : "OUTSIDE WINDOW RIGHT NOW";
  return {fmt::format("{} \u00b7 {}", describe_block_schedule(s), state), active ? kGreenText : kMuted};
}

std::string clusters_header(size_t count) { return fmt::format("VALVE RELAY CLUSTERS ({})", count); }

// Done once for the whole list; pop_matches_filter expects its result, so " Sing " becomes "sing"
// and finds "Singapore".
std::string prepare_filter(std::string_view text) { return ascii_lower(trim_white_space(text)); }

// Only the description is lowered here. The code is compared as stored, so one holding capitals
// would not match a prepared filter.
bool pop_matches_filter(const SdrPopInfo& pop, std::string_view f) {
  return f.empty() || pop.code.find(f) != std::string::npos || ascii_lower(pop.desc).find(f) != std::string::npos;
}

bool is_selected(const ServerBlockerSettings& s, std::string_view code) {
  return std::find(s.blocked_pops.begin(), s.blocked_pops.end(), code) != s.blocked_pops.end();
}

bool relay_code_is_less(const std::vector<std::string>& selected, const DataCenterSightings& measured,
                        const SdrPopInfo& a, const SdrPopInfo& b) {
  // Tuples compare field by field and false sorts before true, hence the negated flags. A
  // selected, unmeasured "fra" has (false, true, 8) and comes before an unselected, measured "sgp"
  // with (true, false, 0).
  const auto key = [&](const SdrPopInfo& p) {
    const bool chosen = std::find(selected.begin(), selected.end(), p.code) != selected.end();
    // std::string_view compares its bytes as unsigned values.
    return std::make_tuple(!chosen, !measured.contains(p.code), relay_rank(p.code), std::string_view(p.code));
  };
  return key(a) < key(b);
}

// The result points into `pops`, so it holds only while that vector is neither changed nor
// destroyed.
std::vector<const SdrPopInfo*> listed_clusters(const std::vector<SdrPopInfo>& pops, const ServerBlockerSettings& s,
                                               const DataCenterSightings& sightings, std::string_view filter) {
  const std::string f = prepare_filter(filter);
  std::vector<const SdrPopInfo*> out;
  for (const auto& p : pops)
    if (pop_matches_filter(p, f)) out.push_back(&p);
  if (out.size() > 1)
    std::stable_sort(out.begin(), out.end(), [&](const SdrPopInfo* a, const SdrPopInfo* b) {
      return relay_code_is_less(s.blocked_pops, sightings, *a, *b);
    });
  return out;
}

std::vector<const SdrPopInfo*> steady_cluster_order(std::vector<const SdrPopInfo*> listed, ClusterListMemory& memory) {
  if (memory.pointer_inside) {
    // A code not remembered gets the rank past the end, and the stable sort keeps such codes in
    // their incoming order. With "sgp", "hkg" remembered, the list "hkg", "fra", "sgp" becomes
    // "sgp", "hkg", "fra".
    const auto rank = [&](const SdrPopInfo* p) {
      const auto it = std::find(memory.order.begin(), memory.order.end(), p->code);
      return static_cast<size_t>(it - memory.order.begin());
    };
    std::stable_sort(listed.begin(), listed.end(),
                     [&](const SdrPopInfo* a, const SdrPopInfo* b) { return rank(a) < rank(b); });
  }
  // Rewritten on each call, even with the pointer inside, so a code the filter hides loses its
  // place and returns after the remembered ones.
  memory.order.clear();
  for (const SdrPopInfo* p : listed) memory.order.push_back(p->code);
  return listed;
}

// The reference points into `memory` and sees the next status stored there. With nothing
// remembered yet, `now` is stored even if the pointer is inside.
const StatusPanelModel& steady_status(StatusPanelModel now, ClusterListMemory& memory) {
  if (!memory.pointer_inside || !memory.shown_status) memory.shown_status = std::move(now);
  return *memory.shown_status;
}

std::string tick_hint(const ServerBlockerSettings& s) {
  const char* when = s.schedule_enabled ? "within the scheduled hours" : "at once";
  if (!s.enabled)
    return fmt::format("The blocker is off: ticking a cluster turns it on and blocks that cluster {}.", when);
  return fmt::format("Ticked clusters are blocked {}; untick one to unblock it.", when);
}

std::string chip_label(std::string_view code) { return ascii_upper(code) + "  \u00d7"; }

// Erasing shifts the strings in the list, so a reference into it could change its text halfway
// through; the copy prevents that.
void remove_blocked(ServerBlockerSettings& s, const std::string& entry, bool& changed) {
  const std::string e = entry;  // the entry may live in the list
  std::erase(s.blocked_pops, e);
  changed = true;
}

bool show_queue_warning(const std::vector<std::string>& blocked_pops) { return blocked_pops.size() > 3; }

// Adding a code twice has no effect, and unticking the last one leaves the blocker on. `code` is
// not copied as in remove_blocked, so it must not refer into `blocked_pops`.
void toggle_cluster(ServerBlockerSettings& s, const std::string& code, bool on, bool& changed) {
  if (on) {
    if (!is_selected(s, code)) s.blocked_pops.push_back(code);
    s.enabled = true;
  } else {
    std::erase(s.blocked_pops, code);
  }
  changed = true;
}

ClusterRowModel cluster_row_model(const SdrPopInfo& pop, bool selected, const DataCenterSightings& sightings) {
  ClusterRowModel m;
  m.code_text = ascii_upper(pop.code);
  m.code_colour = selected ? kGoldText : kWhiteText;
  m.desc = pop.desc;
  if (auto it = sightings.find(pop.code); it != sightings.end()) {
    const DataCenterSighting& s = it->second;
    const std::string ping = s.ping_ms ? fmt::format("{}ms", *s.ping_ms) : std::string("?-ms");
    // An unknown loss is shown as 0.0% and so in green, while an unknown ping is shown as "?-ms".
    const float loss = s.loss_percent.value_or(0.0f);
    m.log_text = s.stamp.empty() ? fmt::format("Log: {} \u00b7 {:.1f}% loss", ping, loss)
                                 : fmt::format("Log {}: {} \u00b7 {:.1f}% loss", s.stamp, ping, loss);
    // The unrounded loss is compared: 4.96 reads "5.0%" but is still green.
    m.log_colour = loss >= 5.0f ? kRed : kGreenText;
  }
  m.relays_text = fmt::format("{} relays", pop.ips.size());
  return m;
}

}  // namespace vv::ui
