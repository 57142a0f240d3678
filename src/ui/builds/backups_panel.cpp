/*
 * Draws the recovery window and reports what the user asked for without restoring anything itself.
 * The wording of each card is built separately from the drawing, so it depends only on the row,
 * the catalog and the given time. Results leave by three routes: the return value holds the index
 * to restore, a rescan is queued in `actions`, and closing clears `vm.backups_open`. The index
 * refers to `vm.backups` as it stood during the call, so it must be used before that list changes.
 */
#include "src/ui/builds/backups_panel.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>

#include "src/core/text.h"
#include "src/ui/builds/build_list_panel.h"
#include "src/ui/builds/hero_column.h"
#include "src/ui/components/fonts.h"
#include "src/ui/components/widget_math.h"

namespace vv {

namespace {
using ui::Rgba;
}

std::string backups_intro_text(const std::filesystem::path& backups_dir) {
  return fmt::format("Local builds found in {} that are missing from cached_hero_builds.kv3:",
                     utf8_lossy(backups_dir.string()));
}

// Takes the first two characters of the whole name, not one per word: "Unknown Hero" gives "UN".
std::string hero_initials(std::string_view name) { return ascii_upper(utf8_lossy_prefix(name, 2)); }

BackupCardText backup_card_text(const BackupBuildRow& row, const BuildsCatalog* catalog, uint64_t now) {
  BackupCardText t;
  const HeroBuild& b = row.build.build;
  // Stays in place when there is no catalog or no hero in it has the build's id.
  t.hero_name = "Unknown Hero";
  if (catalog)
    for (const HeroCatalogEntry& h : catalog->heroes)
      if (h.id == b.hero_id) {
        t.hero_name = h.name;
        break;
      }
  t.initials = hero_initials(t.hero_name);
  t.title = fmt::format("{} \u2014 {}", t.hero_name, b.name);
  // The age counts from the later of the build's own update time and the row's `modified` time, so
  // a build with a timestamp of 0 still shows the age of its row.
  t.detail = fmt::format("{} items \u00b7 {} categories \u00b7 {} \u00b7 from {}", build_item_count(b),
                         b.details.categories.size(),
                         ui::format_build_age(std::max(b.last_updated_timestamp, row.modified), now), row.file_name);
  return t;
}

std::optional<size_t> show_backups_panel(BuildsState& vm, const std::filesystem::path& backups_dir,
                                         const ui::TextureStore& textures, BuildsTabActions& actions) {
  std::optional<size_t> restore;
  // ImGui clears this when the title bar's close button is clicked; it is carried over to the view
  // state after the window ends.
  bool open = true;
  ImGui::SetNextWindowSize(ImVec2(560, 380), ImGuiCond_FirstUseEver);
  if (ImGui::Begin("Recover Builds from Backups", &open)) {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(244 / 255.0f, 214 / 255.0f, 218 / 255.0f, 1.0f));
    ImGui::TextUnformatted(backups_intro_text(backups_dir).c_str());
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
    ui::space(8);
    // Read once, so the ages on all cards are measured from the same moment.
    const uint64_t now = builds_unix_now(vm);
    // Restoring is blocked while the game runs or a save is in progress; rescanning and closing
    // stay possible.
    const bool enabled = !vm.game_running && !vm.saving;
    if (vm.backups.empty()) {
      ui::sized_label("No missing local builds found in backups.", 12.5f, ui::kMutedText);
    } else {
      // Leaves 40 for the buttons below and keeps the list between 64 and 280 high: with 200
      // available it is 160, with 90 it is 64, with 500 it is 280.
      ImGui::BeginChild("##backup_cards", ImVec2(0, std::min(280.0f, std::max(64.0f, ImGui::GetContentRegionAvail().y - 40))));
      for (size_t i = 0; i < vm.backups.size(); ++i) {
        const BackupCardText t = backup_card_text(vm.backups[i], vm.catalog ? &*vm.catalog : nullptr, now);
        // The "Restore" buttons share one label, so the index gives each its own id.
        ImGui::PushID(static_cast<int>(i));
        const ImVec2 pos = ImGui::GetCursorScreenPos();
        const float w = ImGui::GetContentRegionAvail().x;
        const float h = 48.0f;
        ImDrawList* dl = ImGui::GetWindowDrawList();
        dl->AddRectFilled(pos, ImVec2(pos.x + w, pos.y + h), ui::col(ui::kBackground), 7.0f);
        dl->AddRect(pos, ImVec2(pos.x + w, pos.y + h), ui::col(ui::kDarkRedBorder), 7.0f);
        ImGui::SetCursorScreenPos(ImVec2(pos.x + 8, pos.y + 8));
        ui::icon_tile(textures, fmt::format("hero_{}", vm.backups[i].build.build.hero_id), 32, 32, t.initials,
                      std::nullopt, false);
        ImGui::SameLine(0, 6);
        ImGui::BeginGroup();
        ui::strong_label(t.title, 12.5f, kBuildsWhite);
        ui::sized_label(t.detail, 11.0f, ui::kMutedText);
        ImGui::EndGroup();
        ui::ButtonStyle s{11.5f, ui::kDarkText, enabled ? ui::kGold : ui::kSecondaryFill, Rgba{0, 0, 0, 0}, 0.0f, 4.0f};
        s.strong = true;
        const float bw = ui::styled_button_size("Restore", s).x;
        ImGui::SameLine(w - bw - 8);
        // Places the button by absolute position, 8 in from the card's right edge, so the width of
        // the texts does not move it.
        ImGui::SetCursorScreenPos(ImVec2(pos.x + w - bw - 8, pos.y + 12));
        ImGui::BeginDisabled(!enabled);
        if (ui::styled_button("Restore", s).clicked) restore = i;
        ImGui::EndDisabled();
        if (enabled && ImGui::IsItemHovered()) ImGui::SetTooltip("Restore into Local Builds with a fresh safe ID and save");
        // The contents were placed freely inside the frame, so the cursor is put back at the
        // card's lower edge; each card then takes the same height whatever it holds.
        ImGui::SetCursorScreenPos(ImVec2(pos.x, pos.y + h));
        ui::space(6);
        ImGui::PopID();
      }
      ImGui::EndChild();
    }
    ui::space(8);
    if (ui::secondary_button("Rescan Backups").clicked) actions.emplace_back(builds_actions::ScanBackups{});
    const float cw = ui::styled_button_size("Close", ui::secondary_button_style()).x;
    ImGui::SameLine(std::max(0.0f, ui::content_right() - ImGui::GetWindowPos().x - cw));
    if (ui::secondary_button("Close").clicked) vm.backups_open = false;
  }
  // ImGui requires End even when Begin returned false for a collapsed window, so this stays
  // outside the block.
  ImGui::End();
  if (!open) vm.backups_open = false;
  return restore;
}

}  // namespace vv
