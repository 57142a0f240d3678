// Sections:
//   Styles and helpers
//   header band
//   navigation column
//   pages
//   footer band
//   typed path, when no dialog tool is installed
//   the window

#include "src/ui/settings/settings_window.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <any>

#include "src/config_manager/launch_args.h"
#include "src/core/text.h"
#include "src/ui/components/fonts.h"
#include "src/net/endpoints.h"
#include "src/server_blocker/block_schedule.h"
#include "src/server_blocker/server_block_apply.h"
#include "src/ui/components/widgets.h"
#include "src/ui/components/panel_widgets.h"
#include "src/ui/mods/mods_panel.h"
#include "src/ui/settings/preset_cards.h"
#include "src/ui/settings/mods_page_rows.h"
#include "src/ui/server_blocker/server_blocker_panels.h"
#include "src/ui/settings/settings_window_model.h"
#include "src/ui/settings/steam_account_panel.h"
#include "src/ui/settings/storage_panel.h"

namespace vv {

// ---- Styles and helpers ----

namespace {

using ui::col;
using ui::Rgba;
using ui::space;

constexpr Rgba kBand{38, 8, 13};
constexpr Rgba kNavFill{28, 5, 8};
constexpr Rgba kWhite{255, 255, 255};
constexpr Rgba kSelectedFill{68, 16, 24};
const Rgba kEdge = ui::premul(36, 30, 31, 36);

const ui::FrameStyle kCard{ui::colors::kCardFill, ui::colors::kCardStroke, 1.0f, 14, 14, 12, 12, 10};
const ui::FrameStyle kRowBox{ui::colors::kCardFill, ui::colors::kCardStroke, 1.0f, 12, 12, 10, 10, 7};
const ui::FrameStyle kModRow{ui::colors::kCardFill, ui::colors::kCardStroke, 1.0f, 12, 12, 8, 8, 7};
// A file that waits for the player's choice: the amber of the notices around it.
const ui::FrameStyle kWaitingRow{ui::colors::kCardFill, ui::Rgba{225, 180, 52}, 1.0f, 12, 12, 8, 8, 7};
const ui::FrameStyle kCodeBox{ui::colors::kTileFill, ui::colors::kCardStroke, 1.0f, 10, 10, 8, 8, 7};

ImVec2 extent(std::string_view text, float size) { return ui::sized_text_extent(text, size); }

// Paints through the draw list, which neither moves the cursor nor adds an item, so callers place
// what follows themselves. The explicit end pointer lets a view without a terminating zero be
// drawn.
void paint_text(ImVec2 at, std::string_view text, float size, Rgba colour) {
  ImGui::GetWindowDrawList()->AddText(ImGui::GetFont(), size, at, col(colour), text.data(), text.data() + text.size());
}

// Monospace text while the monospace face is installed.
struct MonoFont : ui::ScopedFont {
  // The face stays on for the life of the object, so the enclosing block decides which text it
  // covers.
  explicit MonoFont(const SettingsFonts& fonts) : ui::ScopedFont(fonts.monospace) {}
};

void small_label(std::string_view text) { ui::sized_text(text, 10.0f, ui::colors::kMuted); }

void page_heading(const SettingsWindowView& state, uint8_t page) {
  const ui::PageHeading h = ui::settings_page_heading(page);
  ui::draw_section_header(h.title, h.subtitle);
  space(10);
}

// A value kept between frames under a fixed id of the current ID stack.
template <class T>
T* memory_value(SettingsWindowView& state, const char* id) {
  // The key depends on the ID stack, so a value must be read and written at the same depth. The
  // result is null when nothing is kept or when the kept value has another type. It points into
  // the map, so callers copy the value before they change or erase the entry.
  auto it = state.settings_ui_memory.find(ImGui::GetID(id));
  if (it == state.settings_ui_memory.end()) return nullptr;
  return std::any_cast<T>(&it->second);
}

// ---- header band ----

void draw_settings_title(const SettingsWindowView& state, ImVec2 at_left, float mid_y) {
  const std::string title = ui::settings_title(state.profile.persona_name);
  const std::string_view subtitle = "Account Profile, Deadlock Config Presets & Mod Manager";
  // Adds up the two lines and the 1 px gap drawn below, so that the pair is centred on mid_y.
  // Changing a font size or the gap means changing it here too.
  const float height = extent(title, 16.0f).y + 1.0f + extent(subtitle, 11.0f).y;
  ImGui::SetCursorScreenPos(ImVec2(at_left.x, mid_y - height * 0.5f));
  ImGui::BeginGroup();
  ui::sized_text(title, 16.0f, kWhite);
  space(1);
  ui::sized_text(subtitle, 11.0f, ui::colors::kMuted);
  ImGui::EndGroup();
}

// Right to left from `right`: close button, 4 px, bridge badge, 6 px, mode badge.
void draw_settings_header_badges(const SettingsWindowView& state, float right, float mid_y, bool& close) {
  ui::ButtonStyle close_style{12.5f, kWhite, ui::premul(58, 14, 21, 180), ui::kDarkRedBorder};
  close_style.radius = 4.0f;
  close_style.min_size = ImVec2(26, 24);
  close_style.hand_cursor = true;
  // The part after ## counts towards the ID but is not shown, so the button reads as a bare cross.
  const char* close_label = "\u00d7##settings_close";
  const ImVec2 close_size = ui::styled_button_size(close_label, close_style);
  float x = right - close_size.x;
  ImGui::SetCursorScreenPos(ImVec2(x, mid_y - close_size.y * 0.5f));
  const ui::WidgetResponse r = ui::styled_button(close_label, close_style);
  if (r.hovered) ImGui::SetTooltip("Close settings");
  if (r.clicked) close = true;
  x -= 4.0f;

  // Steps left by the badge's own width before drawing, then by the gap. With x at 900 and a badge
  // 80 px wide, it is drawn from 820 and x is left at 814 for the next one.
  auto badge = [&](std::string_view text, const ui::BadgeColours& c) {
    const ImVec2 e = ui::badge_extent(text, 10.5f);
    x -= e.x;
    ui::draw_badge(ImVec2(x, mid_y - e.y * 0.5f), text, ui::BadgeStyle{c.text, c.fill, c.stroke}, 10.5f);
    x -= 6.0f;  // the next badge stands apart
  };
  badge(ui::bridge_badge_text(state.bridge_ready), ui::bridge_badge_colours(state.bridge_ready));
  // A mode that is set but no longer in place gets amber colours and the longer text; otherwise
  // the badge takes the colours of the mode itself.
  if (ui::folder_mode_undone(state.folder_mode, state.mode_check))
    badge(ui::folder_mode_badge_text(state.folder_mode, state.mode_check),
          ui::BadgeColours{{255, 209, 71}, ui::premul(74, 52, 14, 225), {225, 180, 52}});
  else
    badge(ui::folder_mode_label(state.folder_mode), ui::mode_badge_colours(state.folder_mode));
}

void draw_header(const SettingsWindowView& state, ImVec2 origin, float width, bool& close) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 end(origin.x + width, origin.y + ui::kSettingsHeaderHeight);
  dl->AddRectFilled(origin, end, col(kBand), 10.0f, ImDrawFlags_RoundCornersTop);
  dl->AddLine(ImVec2(origin.x, end.y - 0.5f), ImVec2(end.x, end.y - 0.5f), col(kEdge), 1.0f);
  const float left = origin.x + 18.0f;
  const float right = end.x - 18.0f;
  const float mid = origin.y + ui::kSettingsHeaderHeight * 0.5f;
  // Half of the tile's 34 px height, which centres it in the band.
  ImGui::SetCursorScreenPos(ImVec2(left, mid - 17.0f));
  ui::icon_tile(state.textures, fmt::format("avatar_{}", state.account_id), 34, 34, "VT", ui::kDarkRedBorder, false);
  draw_settings_title(state, ImVec2(left + 34.0f + 10.0f, 0), mid);
  draw_settings_header_badges(state, right, mid, close);
}

// ---- navigation column ----

void draw_running_badge(bool running, float left, float right, float bottom) {
  const std::string_view text = running ? "Deadlock Running" : "Deadlock Closed";
  const ImVec2 te = extent(text, 11.0f);
  // Built upwards from the bottom edge: 8 px of padding above and below the taller of the dot's 8
  // px box and the text. Text 11 px high gives a badge of 27 px.
  const float height = 8.0f + std::max(8.0f, te.y) + 8.0f;
  const ImVec2 min(left, bottom - height);
  const ImVec2 max(right, bottom);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(min, max, col(ui::kPopupFill), 7.0f);
  dl->AddRect(min, max, col(ui::kDarkRedBorder), 7.0f, 0, 1.0f);
  const float mid = (min.y + max.y) * 0.5f;
  dl->AddCircleFilled(ImVec2(min.x + 10.0f + 4.0f, mid), 3.4f, col(running ? ui::kGreen : ui::kMutedText), 16);
  // The text starts 24 px in: a 10 px margin, the dot's 8 px box and a 6 px gap.
  paint_text(ImVec2(min.x + 10.0f + 8.0f + 6.0f, mid - te.y * 0.5f), text, 11.0f, running ? kWhite : ui::kMutedText);
}

// Returns the page clicked in this frame, if any.
std::optional<uint8_t> draw_settings_nav(const SettingsWindowView& state, ImVec2 origin, float body_height) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 end(origin.x + ui::kSettingsNavWidth, origin.y + body_height);
  dl->AddRectFilled(origin, end, col(kNavFill));
  dl->AddLine(ImVec2(end.x - 0.5f, origin.y), ImVec2(end.x - 0.5f, end.y), col(kEdge), 1.0f);
  // Entries that do not fit a low column are cut at its edge.
  ImGui::PushClipRect(origin, end, true);
  const float left = origin.x + 10.0f;
  const float right = end.x - 10.0f;
  float y = origin.y + 14.0f;
  paint_text(ImVec2(left, y), "SETTINGS", 9.5f, ui::kMutedText);
  y += extent("SETTINGS", 9.5f).y + 8.0f;

  std::optional<uint8_t> clicked;
  // Built anew in each frame from the current blocked regions, firewall rule state and mod count,
  // so the column needs no refresh when one of them changes.
  const auto entries = ui::settings_nav_entries(state.settings.server_blocker.blocked_pops.size(),
                                                state.server_block_status.rules_present, state.managed_mods.size());
  for (const ui::NavEntry& entry : entries) {
    const ImVec2 min(left, y);
    const ImVec2 max(right, y + 34.0f);
    ImGui::SetCursorScreenPos(min);
    ImGui::PushID(entry.page);
    // The invisible button takes the click and the hover, and the entry is painted by hand
    // afterwards, once its hover state is known. The page number pushed as an ID keeps the entries
    // apart although they share one label.
    const bool pressed = ImGui::InvisibleButton("##settings_nav_entry", ImVec2(max.x - min.x, 34.0f));
    ImGui::PopID();
    const bool hovered = ImGui::IsItemHovered();
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    const bool selected = entry.page == state.settings_page;
    if (selected)
      dl->AddRectFilled(min, max, col(kSelectedFill), 7.0f);
    else if (hovered)
      dl->AddRectFilled(min, max, col(Rgba{68, 16, 24, 140}), 7.0f);
    if (selected)
      dl->AddRectFilled(ImVec2(min.x + 2.0f, min.y + 7.0f), ImVec2(min.x + 4.5f, max.y - 7.0f), col(ui::kGold), 2.0f);
    // The selected entry is slightly larger, so the same size must be used for measuring and for
    // painting, or its label would sit off centre.
    const float size = selected ? 13.0f : 12.5f;
    const Rgba colour = selected || hovered ? kWhite : ui::kPaleText;
    paint_text(ImVec2(min.x + 14.0f, (min.y + max.y - extent(entry.label, size).y) * 0.5f), entry.label, size, colour);
    // Handed back to the caller instead of being written to settings_page, so the page and the
    // footer drawn later in this frame still agree with the entry shown as selected.
    if (pressed) clicked = entry.page;
    // The entry's height plus a 4 px gap: entries start 38 px apart.
    y += 34.0f + 4.0f;
  }
  // Painted after the entries, so in a low column the badge covers those that reach down to it.
  draw_running_badge(state.live_state.game_running, left, right, end.y - 14.0f);
  ImGui::PopClipRect();
  return clicked;
}

// ---- pages ----

void draw_effective_args_box(const SettingsWindowView& state) {
  // Follows the preset chosen on the page, not the one applied to the folder, so the box previews
  // the arguments before Apply is pressed.
  const std::string args = effective_launch_args(state.settings_preset_choice == ConfigMode::Competitive,
                                                 state.settings.launch_extra_args);
  ui::full_width_frame("effective_args", kCodeBox, false, [&](float inner) {
    MonoFont mono(state.fonts);
    ui::sized_text(args, 11.5f, ui::kPaleText, inner);
  });
}

void draw_presets_page(SettingsWindowView& state) {
  // A click on a card changes just the choice, which is passed by reference. The folder is left
  // alone until the footer's apply button queues its action. The result can be ignored because
  // later code reads the choice afresh.
  ui::draw_config_preset_cards(state.settings_preset_choice, state.folder_mode, state.full_pack_available,
                               state.mode_check);
  space(4);
  small_label("EFFECTIVE LAUNCH ARGUMENTS");
  space(4);
  draw_effective_args_box(state);
}

void draw_server_blocker_page(SettingsWindowView& state, const SettingsPorts& ports) {
  page_heading(state, 1);
  ServerBlockerSettings& blocker = state.settings.server_blocker;
  // Either port may be null, in which case the system's clock or time zone is used. The minute is
  // taken once, so the status and the schedule below are judged by the same time.
  const uint16_t now = current_local_minute(ports.clock ? *ports.clock : platform::system_clock(),
                                            ports.local_time ? *ports.local_time : platform::system_local_time());
  // The relay targets are passed as a callable, which leaves it to the page state whether and when
  // to resolve the blocked regions against the relay list.
  const ui::ServerBlockerPageState page = ui::server_blocker_page_state(
      blocker, now, state.server_block_status,
      [&] { return resolve_blocked_relay_targets(blocker.blocked_pops, state.relay_list).target_ips; });
  bool changed = false;
  ui::ClusterListMemory list;
  // Works on a copy that the status panel and the cluster panel share during this frame; it goes
  // back into the memory once both are drawn.
  if (const auto* kept = memory_value<ui::ClusterListMemory>(state, "relay_list_memory")) list = *kept;
  ui::full_width_frame("blocker_status", kCard, false, [&](float) {
    ui::server_blocker_status_panel(state.server_block_status, page.in_sync, page.active_now, page.clock_text, blocker,
                                    page.now_minute, state.firewall_wording, state.blocker_requests, list);
  });
  space(10);
  ui::full_width_frame("blocker_schedule", kCard, false,
                       [&](float) { ui::server_blocker_schedule_panel(blocker, changed, page.now_minute); });
  space(10);
  std::string filter;
  if (const auto* kept = memory_value<std::string>(state, "relay_filter_text")) filter = *kept;
  ui::full_width_frame("blocker_clusters", kCard, false, [&](float) {
    ui::server_blocker_clusters_panel(state.relay_list, state.match_data_center, blocker, changed, filter, list);
  });
  // Written back outside the frames, at the ID depth where the values were read. Inside a frame
  // that pushes an ID, the key could differ and the next frame would not find them.
  state.settings_ui_memory[ImGui::GetID("relay_filter_text")] = std::move(filter);
  state.settings_ui_memory[ImGui::GetID("relay_list_memory")] = std::move(list);
  // Both panels report through the same flag, so several edits in one frame still make a single
  // request, which is built from the blocker settings after the last edit.
  if (changed) state.blocker_requests.push_back(settings_changed_request(blocker));
}

void draw_profile_page(SettingsWindowView& state, SettingsActionQueue& actions) {
  page_heading(state, 2);
  // Picking an account does not switch it while the panel is being drawn: the callback queues the
  // Steam id, and the profile shown stays the same for the rest of the frame.
  ui::draw_steam_account_panel(state.settings, state.steam_accounts, state.profile,
                               ui::ProfileCardFacts{state.account_id, state.profile_answered, state.profile_loading},
                               state.textures,
                               [&](uint64_t id) { actions.push(SettingsAction::select_account(id)); });
}

void draw_mods_page(SettingsWindowView& state, SettingsActionQueue& actions) {
  page_heading(state, 3);
  const bool ready = state.bridge_ready;
  const ui::FrameStyle bridge{ready ? ui::premul(16, 62, 38, 220) : ui::premul(92, 18, 28, 225),
                              ready ? Rgba{44, 178, 104} : Rgba{235, 92, 108}, 1.0f, 12, 12, 10, 10, 10};
  ui::full_width_frame("bridge_card", bridge, false, [&](float) {
    if (ready)
      draw_bridge_card("Vada Bridge VPK Mounted", ui::kGreen,
                       "Panorama telemetry hooks are active and ready to stream rosters and souls to console.log.");
    else
      draw_bridge_card("Vada Bridge VPK Missing", ui::kRedText, ui::bridge_missing_text(state.folder_mode));
  });
  space(12);
  // Computed once from the running state and passed to both the toolbar and the rows, so they
  // cannot disagree within a frame.
  const ModsPageLock lock = mods_page_lock(state.live_state.game_running);
  const auto warning_card = [](const char* id, std::string_view title, std::string_view text) {
    const ui::FrameStyle warning{ui::premul(92, 18, 28, 225), Rgba{235, 92, 108}, 1.0f, 12, 12, 10, 10, 8};
    ui::full_width_frame(id, warning, false, [&](float) { draw_bridge_card(title, ui::kRedText, text); });
    space(12);
  };
  if (lock.locked) warning_card("game_running", lock.title, lock.text);
  if (ui::folder_mode_undone(state.folder_mode, state.mode_check)) {
    // Dereferences mode_check, which relies on folder_mode_undone being false when there is no
    // check.
    ui::draw_mode_undone_card(state.mode_check->why);
    space(12);
  }
  if (const auto unloaded = unloaded_addons_card(state.managed_mods))
    warning_card("unloaded_addons", unloaded->title, unloaded->text);
  if (const auto not_whole = not_whole_mods_card(state.managed_mods))
    warning_card("not_whole_mods", not_whole->title, not_whole->text);
  if (const auto unreadable = unreadable_mods_card(state.managed_mods))
    warning_card("unreadable_mods", unreadable->title, unreadable->text);
  // Tests whether a path is set, not whether it leads to a pack: even a path whose file is gone
  // counts as chosen.
  const bool pack_chosen = state.settings.trimcore_zip_path.has_value();
  if (const auto aside = kept_aside_card(state.managed_mods, state.folder_mode, pack_chosen)) {
    ui::draw_mode_undone_card(aside->text, aside->title);
    space(12);
  }
  // A null pointer and an empty optional mean the same here: no work is reported.
  if (const auto work = mods_work_card(state.managed_mods, state.mods_work ? *state.mods_work : std::nullopt)) {
    ui::draw_mode_undone_card(work->text, work->title);
    space(12);
  }
  if (!state.mods_notice.empty()) {
    // The notice stays across frames until the call returns true. The spacing after it is still
    // added in that last frame, so the page moves up one frame later.
    if (ui::draw_mods_notice(state.mods_notice)) state.mods_notice.clear();
    space(12);
  }
  ImGui::BeginGroup();
  draw_mods_toolbar(actions, lock, state.folder_mode);
  ImGui::EndGroup();
  space(6);
  // With no mods the page ends here, so the rows and the delete questions below are reached with
  // at least one mod in the list.
  if (state.managed_mods.empty()) {
    const ui::FrameStyle empty{ui::colors::kCardFill, ui::colors::kCardStroke, 1.0f, 14, 14, 16, 16, 7};
    ui::full_width_frame("no_mods", empty, false, [](float) { draw_no_mods_note(); });
    return;
  }
  // Without a check the add-ons are taken as loaded, so rows do not claim a problem that nobody
  // has looked for.
  const bool loaded = !state.mode_check || state.mode_check->addons_loaded;
  // Delete asks first; the question stays open across frames.
  std::string asked;
  if (const auto* kept = memory_value<std::string>(state, "mods_delete_asked")) asked = *kept;
  // A mod's versions and a file that waits stand together, the newest first.
  for (const size_t i : ui::mods_page_order(state.managed_mods)) {
    // The index is the mod's place in managed_mods, not its place on the page, so sorting the rows
    // differently does not change their IDs. Without it, equal button labels in two rows would
    // collide.
    ImGui::PushID(static_cast<int>(i));
    const ManagedMod& mod = state.managed_mods[i];
    ui::full_width_frame("mod_row", mod.overlap ? kWaitingRow : kModRow, false, [&](float) {
      // Remembers the mod's id instead of its index, because the list may have changed by the time
      // the question is answered.
      if (draw_mod_row(mod, actions, lock, loaded, state.folder_mode, &state.managed_mods, pack_chosen)) asked = mod.id;
    });
    ImGui::PopID();
    space(5);
  }
  // Gives the conditional below an empty value of the same type when the view has no pointer to
  // the second question.
  std::optional<ui::DeleteForGood> none;
  draw_mods_delete_questions(asked, state.mods_delete_for_good ? *state.mods_delete_for_good : none,
                             state.managed_mods, actions);
  // Stored after the rows and the questions have run. A Delete pressed in this frame thus reaches
  // the questions right away, and what is asked at the end of the frame is what the next one
  // starts from.
  state.settings_ui_memory[ImGui::GetID("mods_delete_asked")] = std::move(asked);
}

void draw_s2v_cli_row(SettingsWindowView& state, float inner, SettingsActionQueue& actions) {
  std::optional<std::string> location;
  if (state.s2v_cli_location) location = utf8_lossy(state.s2v_cli_location->native());
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float label_width = 116.0f;
  // The model gets the width left after the label column, before the buttons take their share; the
  // box is narrowed again further down.
  const ui::S2vRowModel row =
      ui::s2v_cli_row_model(location, state.settings.s2v_cli_path, state.tool_install_status, inner - label_width);

  // The value box sets the row's height.
  const float value_text_height = extent("Ag", 11.5f).y;
  // Text 11 px high needs 21 px with its padding and gets the minimum of 22; text 15 px high makes
  // the row 25 px.
  const float row_height = std::max(22.0f, value_text_height + 10.0f);
  const float mid = origin.y + row_height * 0.5f;
  paint_text(ImVec2(origin.x, mid - extent("Source2Viewer-CLI", 12.0f).y * 0.5f), "Source2Viewer-CLI", 12.0f,
             ui::kPaleText);

  // Right to left from the row's end.
  float x = origin.x + inner;
  const ImVec2 locate = ui::styled_button_size("Locate...##s2v_locate", ui::secondary_button_style());
  // From here x is the left edge of what has been placed so far. Each control subtracts its own
  // width and gap, and the value box finally takes what is left.
  x -= locate.x;
  ImGui::SetCursorScreenPos(ImVec2(x, mid - locate.y * 0.5f));
  if (ui::secondary_button("Locate...##s2v_locate").clicked)
    actions.choose_file(SettingsActionKind::SetS2vCliPath, "Locate Source2Viewer-CLI", FileFilter{"Executable", {}});
  if (row.right == ui::S2vRowModel::Right::Progress) {
    // Relies on the model choosing Progress just when an installation status is set, since the
    // optional is dereferenced unchecked.
    const std::string& text = *state.tool_install_status;
    const ImVec2 te = extent(text, 10.5f);
    x -= 6.0f + te.x;
    paint_text(ImVec2(x, mid - te.y * 0.5f), text, 10.5f, ui::kGold);
    // The spinner has a radius of 7 px, so it needs 14 px besides the 6 px gap to the text.
    x -= 6.0f + 14.0f;
    ImGui::SetCursorScreenPos(ImVec2(x, mid - 7.0f));
    ui::busy_spinner(7.0f, ui::kGold);
  } else if (row.right == ui::S2vRowModel::Right::InstallButton) {
    const ImVec2 install = ui::styled_button_size("Install Source2Viewer-CLI##s2v_install", ui::accent_button_style());
    x -= 6.0f + install.x;
    ImGui::SetCursorScreenPos(ImVec2(x, mid - install.y * 0.5f));
    if (ui::accent_button("Install Source2Viewer-CLI##s2v_install").clicked)
      actions.push(SettingsAction::plain(SettingsActionKind::InstallTools));
  }

  // The value box, never reaching under the controls on its right.
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 box_min(origin.x + label_width, mid - (value_text_height + 10.0f) * 0.5f);
  // Takes the width the model wants, capped 6 px short of the nearest control, but at least 24 px.
  // With the origin at 0, x at 520 and a wanted width of 484, the room is 520 - 6 - 116, so the
  // box becomes 398 px wide.
  const float box_width = std::max(std::min(row.value_width, x - 6.0f - box_min.x), 24.0f);
  const ImVec2 box_max(box_min.x + box_width, box_min.y + value_text_height + 10.0f);
  dl->AddRectFilled(box_min, box_max, col(ui::colors::kTileFill), 4.0f);
  dl->AddRect(box_min, box_max, col(ui::colors::kCardStroke), 4.0f, 0, 1.0f);
  {
    // Switched on before fit_text runs, so the value is shortened and painted in the same face.
    // The 16 px taken off are the 8 px of padding on both sides.
    MonoFont mono(state.fonts);
    paint_text(ImVec2(box_min.x + 8.0f, box_min.y + 5.0f),
               ui::fit_text(row.value, 11.5f, std::max(box_width - 16.0f, 1.0f)), 11.5f,
               row.located ? ui::kGreen : kWhite);
  }
  ImGui::SetCursorScreenPos(box_min);
  // The box is only painted, so this invisible item supplies the hover for the tooltip with the
  // full value. The value goes through %s because a percent sign in a path would otherwise be read
  // as a format.
  ImGui::InvisibleButton("##s2v_value", ImVec2(box_max.x - box_min.x, box_max.y - box_min.y));
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", row.value.c_str());

  // The painting above left the cursor elsewhere. It is moved under the taller of row and button,
  // and the empty item makes ImGui count that height towards the enclosing frame.
  ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + std::max(row_height, locate.y)));
  ImGui::Dummy(ImVec2(0, 0));
}

void draw_launch_args_section(SettingsWindowView& state, SettingsActionQueue& actions) {
  ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x, 1.0f));
  // Edits the setting in place and returns true for each change, so a save is queued with every
  // edit and there is no separate confirm step.
  if (ImGui::InputTextWithHint("##launch_extra_args", "e.g. +net_option DualWifi_Enable 0",
                               &state.settings.launch_extra_args))
    actions.push(SettingsAction::plain(SettingsActionKind::SaveSettings));
  space(6);
  ui::sized_text("Note: Veltrane Vada automatically includes -condebug and preset flags whenever you click Launch "
                 "Deadlock.",
                 11.0f, ui::kMutedText, std::max(ImGui::GetContentRegionAvail().x, 1.0f));
}

void draw_paths_page(SettingsWindowView& state, SettingsActionQueue& actions) {
  page_heading(state, 4);
  const AppSettings& s = state.settings;
  ui::full_width_frame("deadlock_dir_row", kRowBox, false, [&](float) {
    draw_path_row("Deadlock Folder", s.deadlock_dir ? *s.deadlock_dir : "Not detected", "Browse...", actions);
    if (state.deadlock_dir_refusal) {
      space(6);
      ui::sized_text(*state.deadlock_dir_refusal, 11.5f, ui::kRedText, std::max(ImGui::GetContentRegionAvail().x, 1.0f));
    }
  });
  space(8);
  ui::full_width_frame("s2v_cli_row", kRowBox, false, [&](float inner) { draw_s2v_cli_row(state, inner, actions); });
  space(8);
  // An unset path shows how the pack is looked for instead, so the row is never blank just because
  // nothing was selected.
  ui::full_width_frame("pack_row", kRowBox, false, [&](float) {
    draw_path_row("Trimcore Pack", s.trimcore_zip_path ? *s.trimcore_zip_path : "Auto-detect Trimcore-pack.zip in Downloads",
                  "Select Zip...", actions);
  });
  space(8);
  ui::full_width_frame("full_pack_row", kRowBox, false, [&](float) {
    draw_path_row("Trimcore Hit Sounds",
                  s.trimcore_full_zip_path ? *s.trimcore_full_zip_path
                                           : "Auto-detect Trimcore.zip / Trimcore folder in Downloads",
                  "Select Zip...", actions);
  });
  space(12);
  small_label("EXTRA LAUNCH ARGUMENTS");
  space(4);
  ui::full_width_frame("launch_args", kRowBox, false, [&](float) { draw_launch_args_section(state, actions); });
}

void draw_replays_folder_box(const SettingsWindowView& state) {
  const ui::FrameStyle box{ui::colors::kTileFill, ui::colors::kCardStroke, 1.0f, 12, 12, 8, 8, 7};
  ui::full_width_frame("replays_folder", box, false, [&](float inner) {
    ui::sized_text("REPLAYS FOLDER", 9.5f, ui::kMutedText);
    // Declared after the heading so that just the path below it is set in monospace.
    MonoFont mono(state.fonts);
    ui::sized_text(ui::replays_folder_text(state.settings.deadlock_dir), 11.0f, ui::kPaleText, inner);
  });
}

void draw_storage_page(SettingsWindowView& state, SettingsActionQueue& actions) {
  page_heading(state, 5);
  std::optional<ui::PendingStorageAction> pending;
  // The pending action is copied out, given to the panel and stored again afterwards, so a
  // question that needs a second click survives from one frame to the next.
  if (const auto* kept = memory_value<ui::PendingStorageAction>(state, "storage_panel_state")) pending = *kept;
  ui::full_width_frame("storage_card", kCard, false, [&](float) {
    replays_storage_settings(state.replays.storage_stats, pending, actions, state.fonts.strong,
                             ui::asset_rebuild_row(state.replays.asset_rebuild, state.replays.map_bake_status),
                             state.folder_open_failure);
  });
  space(10);
  draw_replays_folder_box(state);
  const ImGuiID key = ImGui::GetID("storage_panel_state");
  // The entry is removed when nothing is pending, so that a missing entry and an empty optional
  // mean the same on the next read.
  if (pending)
    state.settings_ui_memory[key] = *pending;
  else
    state.settings_ui_memory.erase(key);
}

std::string update_host() {
  // The feed's base address may fail to parse; the host is then empty, and the texts built from it
  // have to cope with that.
  const auto feed = parse_url(endpoints::service_base(endpoints::Service::UpdateFeed));
  return feed ? feed->host : std::string();
}

void draw_about_card(SettingsWindowView& state, SettingsActionQueue& actions) {
  ui::full_width_frame("about_card", kCard, false, [&](float inner) {
    // The update row: version and status on the left, the button at the right end.
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const std::string version = fmt::format("Veltrane Vada v{}", ui::kAppVersion);
    const std::string status = state.update_status_text.value_or(ui::update_default_status(update_host()));
    const char* button = "Check for Updates##check_updates";
    const ImVec2 button_size = ui::styled_button_size(button, ui::secondary_button_style());
    // Leaves room for the button and a 10 px gap. With 500 px inside and a button of 140 px, the
    // text wraps at 350 px.
    const float text_width = std::max(inner - button_size.x - 10.0f, 1.0f);
    const float left_height =
        extent(version, 14.0f).y + 2.0f + ui::sized_text_extent(status, 11.5f, text_width).y;
    const float row_height = std::max(left_height, button_size.y);
    ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + (row_height - left_height) * 0.5f));
    ImGui::BeginGroup();
    ui::sized_text(version, 14.0f, kWhite);
    space(2);
    ui::sized_text(status, 11.5f, ui::kPaleText, text_width);
    ImGui::EndGroup();
    ImGui::SetCursorScreenPos(ImVec2(origin.x + inner - button_size.x, origin.y + (row_height - button_size.y) * 0.5f));
    if (ui::secondary_button(button).clicked) actions.push(SettingsAction::plain(SettingsActionKind::CheckForUpdate));
    // Whichever side was drawn last, the next row starts below the taller one.
    ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + row_height));
    space(10);

    // The diagnostics buttons, wrapping: 8 px across, 6 px down.
    const char* labels[] = {"Copy Sanitized Diagnostics", "Open App Data Folder"};
    // Labels and kinds are paired by index, and the loop's bound of 2 must match both arrays: a
    // new button needs a change in three places.
    const SettingsActionKind kinds[] = {SettingsActionKind::CopyDiagnostics, SettingsActionKind::OpenDataFolder};
    const ImVec2 start = ImGui::GetCursorScreenPos();
    float x = 0, y = 0, line = 0;
    for (int i = 0; i < 2; ++i) {
      const ImVec2 size = ui::styled_button_size(labels[i], ui::secondary_button_style());
      // The test for x > 0 keeps a button wider than the card on its own line instead of wrapping
      // forever downwards from an empty one. With 300 px inside and widths of 180 and 150, the
      // second would span 188 to 338, so it moves down by the line's height plus 6.
      if (x > 0 && x + size.x > inner) {
        x = 0;
        y += line + 6.0f;
        line = 0;
      }
      ImGui::SetCursorScreenPos(ImVec2(start.x + x, start.y + y));
      if (ui::secondary_button(labels[i]).clicked) actions.push(SettingsAction::plain(kinds[i]));
      x += size.x + 8.0f;
      // The line is as high as its tallest button, which is what the next wrap and the final
      // cursor position build on.
      line = std::max(line, size.y);
    }
    ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + y + line));
    ImGui::Dummy(ImVec2(0, 0));
    // The state keeps a single failure for the folder buttons, so this card checks that it belongs
    // to its own button before showing it.
    if (state.folder_open_failure && state.folder_open_failure->button == SettingsActionKind::OpenDataFolder) {
      space(6);
      folder_open_failure_line(*state.folder_open_failure, state.fonts.monospace);
    }
  });
}

void draw_legal_card(const SettingsWindowView& state) {
  ui::full_width_frame("legal_card", kCard, false, [&](float inner) {
    // Shares one layout between the three texts: gold title, 6 px, then the body wrapped at the
    // card's inner width.
    auto section = [&](std::string_view title, const std::string& text, Rgba colour) {
      ui::sized_text(title, 10.0f, ui::kGold);
      space(6);
      ui::sized_text(text, 11.5f, colour, inner);
    };
    section("NON-AFFILIATION & ASSET POLICY",
            "Veltrane Vada is an independent community companion tool and is not affiliated with, endorsed by, or "
            "sponsored by Valve Corporation or Deadlock. Deadlock game models, maps, and icons remain the property of "
            "Valve Corporation and are read from your local Deadlock installation or official public metadata APIs.",
            ui::kPaleText);
    space(6 + 4);
    section("PRIVACY & TELEMETRY", ui::privacy_paragraph(utf8_lossy(state.data_dir.native()), update_host()),
            ui::kPaleText);
    space(6 + 4);
    section("OPEN-SOURCE LICENSES", std::string(ui::licenses_paragraph()), ui::kMutedText);
  });
}

// The community API's address: typed, checked as it is typed, saved only when it is an address.
void draw_community_api_card(SettingsWindowView& state, SettingsActionQueue& actions) {
  // The saved address fills the field just the first time. The typed text is stored at the end of
  // each frame and wins from then on, so an unfinished address survives a change of page.
  std::string typed = ui::community_api_field_text(state.settings.community_api_base);
  if (const auto* kept = memory_value<std::string>(state, "community_api_text")) typed = *kept;
  std::optional<std::string> note;
  if (const auto* kept = memory_value<std::string>(state, "community_api_note")) note = *kept;
  // Judged before the field is drawn, so the verdict belongs to the text as it stood at the start
  // of the frame; an edit is judged in the next one.
  const auto choice = ui::community_api_choice(typed);
  ui::full_width_frame("community_api_card", kCard, false, [&](float inner) {
    ui::sized_text("COMMUNITY API", 10.0f, ui::kGold);
    space(6);
    const char* save = "Save##community_api_save";
    const char* reset = "Default##community_api_default";
    const float buttons = ui::styled_button_size(save, ui::secondary_button_style()).x +
                          ui::styled_button_size(reset, ui::secondary_button_style()).x + 16.0f;
    ImGui::SetNextItemWidth(std::max(inner - buttons, 60.0f));
    // The note speaks about the text as it was when a button was pressed, so an edit removes it.
    if (ImGui::InputText("##community_api", &typed)) note.reset();
    ImGui::SameLine();
    if (ui::secondary_button(save).clicked) {
      // Just a text that passes the check reaches the settings, and what is stored is the
      // checker's result, not the raw text.
      if (choice) {
        state.settings.community_api_base = *choice;
        actions.push(SettingsAction::plain(SettingsActionKind::SaveSettings));
        note = "Saved. Veltrane Vada uses this address from its next start.";
      } else {
        note = "Not saved: " + choice.error();
      }
    }
    ImGui::SameLine();
    if (ui::secondary_button(reset).clicked) {
      // Clears the setting instead of storing the default address as text, so an unset value goes
      // on meaning the default. The field is refilled by hand because the kept text would
      // otherwise win over the cleared setting.
      typed = ui::community_api_field_text(std::nullopt);
      state.settings.community_api_base.reset();
      actions.push(SettingsAction::plain(SettingsActionKind::SaveSettings));
      note = "Saved. Veltrane Vada uses the default address from its next start.";
    }
    space(4);
    // A complaint about the current text takes precedence over the note left by an earlier press.
    if (!choice) ui::sized_text(choice.error(), 11.0f, ui::kRedText, inner);
    else if (note) ui::sized_text(*note, 11.0f, ui::kPaleText, inner);
    ui::sized_text("Match history, profiles, ranks and match details come from this address.", 11.0f,
                   ui::kMutedText, inner);
  });
  state.settings_ui_memory[ImGui::GetID("community_api_text")] = typed;
  // Erased when there is no note, since a kept entry would bring the old one back in the next
  // frame.
  if (note) state.settings_ui_memory[ImGui::GetID("community_api_note")] = *note;
  else state.settings_ui_memory.erase(ImGui::GetID("community_api_note"));
}

void draw_about_page(SettingsWindowView& state, SettingsActionQueue& actions) {
  page_heading(state, 6);
  draw_about_card(state, actions);
  space(10);
  draw_community_api_card(state, actions);
  space(10);
  draw_legal_card(state);
}

void draw_settings_page(SettingsWindowView& state, const SettingsPorts& ports,
                        SettingsActionQueue& actions) {
  // These numbers must match the page numbers given to page_heading and those carried by the
  // navigation entries. Zero and unknown values both fall to the presets page.
  switch (state.settings_page) {
    case 1: draw_server_blocker_page(state, ports); break;
    case 2: draw_profile_page(state, actions); break;
    case 3: draw_mods_page(state, actions); break;
    case 4: draw_paths_page(state, actions); break;
    case 5: draw_storage_page(state, actions); break;
    case 6: draw_about_page(state, actions); break;
    default: draw_presets_page(state); break;
  }
}

// The scrolling page column: margins 18, 18, 16, 16 around the page of width C.
void draw_settings_page_scroll(SettingsWindowView& state, const SettingsPorts& ports,
                               SettingsActionQueue& actions, ImVec2 origin, const ui::SettingsLayout& layout) {
  ImGui::SetCursorScreenPos(origin);
  // Makes the scrolling child transparent, so what lies behind shows through. It is popped after
  // EndChild, which ImGui requires whatever BeginChild returned.
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  ImGui::BeginChild("##settings_page_scroll", ImVec2(layout.page_width, layout.body_height), ImGuiChildFlags_None,
                    ImGuiWindowFlags_NoSavedSettings);
  ImGui::SetCursorPos(ImVec2(18.0f, 16.0f));
  ImGui::BeginGroup();
  {
    // Limits the page's contents to the column's width. The inner block ends the limit before the
    // group is closed.
    const ui::ScopedContentWidth width(layout.content_width);
    draw_settings_page(state, ports, actions);
  }
  ImGui::EndGroup();
  // The bottom margin is an item of its own after the group, so it counts towards the scroll
  // height and the last card does not end flush with the edge.
  space(16);
  ImGui::EndChild();
  ImGui::PopStyleColor();
}

// ---- footer band ----

void draw_footer(SettingsWindowView& state, ImVec2 origin, float width, bool& close) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 end(origin.x + width, origin.y + ui::kSettingsFooterHeight);
  dl->AddRectFilled(origin, end, col(kBand), 10.0f, ImDrawFlags_RoundCornersBottom);
  dl->AddLine(ImVec2(origin.x, origin.y + 0.5f), ImVec2(end.x, origin.y + 0.5f), col(kEdge), 1.0f);
  const float left = origin.x + 18.0f;
  const float right = end.x - 18.0f;
  const float mid = origin.y + ui::kSettingsFooterHeight * 0.5f;

  // The page's own message, on up to two lines beside the buttons.
  if (const StatusLine* message = ui::footer_message(state.settings_message, state.settings_page)) {
    // Keeps 250 px free for the buttons on the right. A footer 900 px wide has 864 px between its
    // margins, which leaves 614 px for the message.
    const float box_width = std::max(right - left - 250.0f, 120.0f);
    const std::vector<std::string> lines =
        ui::footer_message_lines(message->text, box_width, [](std::string_view t) { return extent(t, 11.5f).x; });
    const float line_h = extent("Ag", 11.5f).y;
    // Centres the block of lines on the band: two lines of 14 px start 14 px above the middle, a
    // single one 7 px.
    const float top = mid - line_h * static_cast<float>(lines.size()) * 0.5f;
    float widest = 0.0f;
    for (size_t i = 0; i < lines.size(); ++i) {
      paint_text(ImVec2(left, top + line_h * static_cast<float>(i)), lines[i], 11.5f,
                 message->ok ? ui::kGreen : ui::kRedText);
      widest = std::max(widest, extent(lines[i], 11.5f).x);
    }
    // An ellipsis at the end of the last line is taken as the sign of shortened text. A message
    // that itself ends in one also matches, and its tooltip then merely repeats it.
    const bool cut = !lines.empty() && lines.back().ends_with("\u2026");
    // Painted text is no ImGui item, so the hover is tested against the rectangle of the lines, as
    // wide as the widest. The tooltip appears when it has something to add: the full text or a
    // detail.
    if (ImGui::IsMouseHoveringRect(ImVec2(left, top), ImVec2(left + widest, top + line_h * float(lines.size()))) &&
        (cut || !message->detail.empty()))
      ImGui::SetTooltip("%s%s%s", message->text.c_str(), message->detail.empty() ? "" : "\n\n", message->detail.c_str());
  }

  float x = right;
  if (state.settings_page == 0) {
    // The label changes with the chosen and the applied mode. The visible part counts towards the
    // ID as well, so the size and the button must use this one string.
    const std::string label =
        ui::apply_config_label(state.settings_preset_choice, state.folder_mode) + "##apply_config";
    const ImVec2 size = ui::styled_button_size(label.c_str(), ui::accent_button_style());
    x -= size.x;
    ImGui::SetCursorScreenPos(ImVec2(x, mid - size.y * 0.5f));
    // Appends to the same list that the page's queue writes to. The page was drawn earlier, so
    // whatever it queued in this frame is carried out before the mode is applied.
    if (ui::accent_button(label.c_str()).clicked)
      state.settings_actions.push_back(SettingsAction::apply_config_mode(state.settings_preset_choice));
    x -= 6.0f;
  }
  const ImVec2 done = ui::styled_button_size("Done##settings_done", ui::secondary_button_style());
  x -= done.x;
  ImGui::SetCursorScreenPos(ImVec2(x, mid - done.y * 0.5f));
  // Set to true but never back to false here, as in the header, so the caller has to start each
  // frame with its own value.
  if (ui::secondary_button("Done##settings_done").clicked) close = true;
}

// ---- typed path, when no dialog tool is installed ----

void draw_typed_path_prompt(SettingsWindowView& state, SettingsActionQueue& actions) {
  if (!state.typed_path_prompt) return;
  TypedPathPrompt& p = *state.typed_path_prompt;
  // The same ID must reach OpenPopup and BeginPopupModal at the same ID depth, or the popup would
  // be opened under one name and looked for under another.
  const char* id = p.folder ? "Enter a folder path##typed_path" : "Enter a file path##typed_path";
  // Opened once per prompt. If it were opened in each frame, a popup that ImGui had closed would
  // come straight back.
  if (!p.opened) {
    ImGui::OpenPopup(id);
    p.opened = true;
  }
  // Starts true so that a popup that is no longer shown also ends the prompt; while the box is
  // shown, it turns false until a button or key finishes it.
  bool finished = true;
  ImGui::SetNextWindowSize(ImVec2(440, 0));
  // ImGui reads the window padding when the popup begins, so the style is popped right after that
  // call, whether or not the popup is shown.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(14, 12));
  const bool shown = ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoResize);
  ImGui::PopStyleVar();
  if (shown) {
    finished = false;
    ui::sized_text(p.title, 13.0f, kWhite);
    space(6);
    const std::string ask =
        p.folder ? std::string("No folder picker (zenity or kdialog) was found. Type the folder's path:")
                 : fmt::format("No file dialog (zenity or kdialog) was found. Type the file's path: {}",
                               filter_label(p.filter));
    ui::sized_text(ask, 11.5f, ui::kMutedText, ImGui::GetContentRegionAvail().x);
    space(6);
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
    ui::ask_field_focus(p.focus_pending);
    // With this flag the call returns true on Enter and not on each edit, so Enter acts like the
    // OK button.
    const bool entered = ImGui::InputText("##typed_path_text", &p.text, ImGuiInputTextFlags_EnterReturnsTrue);
    ui::settle_field_focus(p.focus_pending);
    space(8);
    // A view into the prompt's text. Input made up of white space counts as empty: OK and Enter
    // then do nothing and the box stays open.
    const std::string_view path = trim_white_space(p.text);
    if ((ui::secondary_button("OK##typed_path_ok").clicked || entered) && !path.empty()) {
      // Queued with the kind of the original request, so later code cannot tell a typed path from
      // one picked in a dialog. The path is copied before the prompt that owns the text is reset.
      actions.push(SettingsAction::with_path(p.kind, std::filesystem::path(std::string(path))));
      finished = true;
    }
    ImGui::SameLine(0, 8);
    // Escape closes this box only (Settings stays open behind it).
    if (ui::secondary_button("Cancel##typed_path_cancel").clicked || ImGui::IsKeyPressed(ImGuiKey_Escape, false))
      finished = true;
    // Has to come before EndPopup, since it closes the popup being built at that moment.
    if (finished) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
  // Destroys the prompt that p refers to, so nothing may use p after this line.
  if (finished) state.typed_path_prompt.reset();
}

}  // namespace

// ---- the window ----

void show_settings_window(SettingsWindowView& state, const SettingsPorts& ports, float width, float height, bool& close) {
  // The list holds one frame's requests: the caller has to carry them out after this call returns
  // and before the next one, which drops them.
  state.settings_actions.clear();
  // The queue refers to the view's list and prompt instead of copying them, so a page's push and
  // the footer's direct append end up in one sequence.
  SettingsActionQueue actions(state.settings_actions, ports.file_dialog, &state.typed_path_prompt, ports.dialog_starter);
  const ui::SettingsLayout layout = ui::settings_layout(width, height);

  // With no automatic spacing, gaps come from explicit space calls and coordinates. The height
  // sums in the header and the cards count on this.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  ImGui::BeginChild("##settings_area", ImVec2(width, height), ImGuiChildFlags_None,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoSavedSettings);
  // Taken inside the child, so the bands, the navigation and the page are all placed from the same
  // corner.
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  draw_header(state, origin, width, close);
  const ImVec2 body(origin.x, origin.y + ui::kSettingsHeaderHeight);
  const std::optional<uint8_t> clicked = draw_settings_nav(state, body, layout.body_height);
  draw_settings_page_scroll(state, ports, actions, ImVec2(body.x + layout.nav_width, body.y), layout);
  draw_footer(state, ImVec2(origin.x, body.y + layout.body_height), width, close);
  // Comes after the page, so a Browse press that finds no dialog opens its typed-path box in the
  // same frame.
  draw_typed_path_prompt(state, actions);
  // The parts above left the cursor wherever they ended. One item over the whole area gives the
  // child a fixed content size, whatever the page drew.
  ImGui::SetCursorScreenPos(origin);
  ImGui::Dummy(ImVec2(width, height));
  ImGui::EndChild();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();
  // The page chosen in the navigation shows from the next frame.
  if (clicked) state.settings_page = *clicked;
}

}  // namespace vv
