/*
 * Draws the replay storage section: the disk footprint, the clean-up buttons or the question that
 * replaces them, the 3D data row and the folder buttons. Clean-up and rebuild take two steps that
 * share `pending`: a button only stores the question there, and confirmation_box later queues the
 * action or drops it. Opening the folder and rescanning ask nothing and go straight to the action
 * queue. Nothing here touches the disk itself; the results leave as queued actions.
 */
#include "src/ui/settings/storage_panel.h"

#include <algorithm>
#include <string>

#include "src/ui/components/fonts.h"
#include "src/ui/components/widgets.h"
#include "src/ui/components/panel_widgets.h"

namespace vv {

namespace {

using ui::Rgba;

constexpr Rgba kFootprintLabel{199, 153, 161};
constexpr Rgba kWhite{255, 255, 255};
constexpr Rgba kFailedLine{255, 107, 122};

using StrongFont = ui::ScopedFont;

// Draws the label and footprint as a left column, then jumps back up to put the total at the right
// of the same row. The cursor ends below whichever side reaches lower, so what follows overlaps
// neither.
void footprint_row(const ui::StoragePanelModel& m, ImFont* strong) {
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  {
    StrongFont bold(strong);
    ui::sized_text("DISK FOOTPRINT", 10.0f, kFootprintLabel);
  }
  ui::sized_text(m.footprint_text, 12.0f, kWhite);
  const ImVec2 left_end = ImGui::GetCursorScreenPos();
  {
    StrongFont bold(strong);
    const ImVec2 extent = ui::sized_text_extent(m.total_text, 16.0f);
    // With 300 available and a total 80 wide the text starts 220 in. A total wider than the row
    // starts at the left edge instead of before it.
    ImGui::SetCursorScreenPos(ImVec2(start.x + std::max(0.0f, width - extent.x), start.y));
    ui::sized_text(m.total_text, 16.0f, kWhite);
    const float bottom = std::max(left_end.y, start.y + extent.y);
    ImGui::SetCursorScreenPos(ImVec2(start.x, bottom));
  }
}

bool strong_button(const std::string& label, const ui::ButtonStyle& style, ImFont* strong) {
  StrongFont bold(strong);
  return ui::styled_button(label.c_str(), style).clicked;
}

const ui::ButtonStyle kDangerButton{11.5f, Rgba{255, 107, 122}, Rgba{28, 5, 8}, Rgba{235, 92, 108}, 1.0f, 4.0f};
const ui::ButtonStyle kConfirmButton{11.5f, kWhite, Rgba{192, 34, 52}, Rgba{255, 107, 122}, 1.0f, 4.0f};
const ui::FrameStyle kConfirmBox{Rgba{92, 18, 28, 225}, Rgba{235, 92, 108}, 1.0f, 10, 10, 8, 8, 7};

void action_buttons(const ui::StoragePanelModel& m, const ReplayStorageStats& stats,
                    std::optional<ui::PendingStorageAction>& pending, ImFont* strong) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 6));
  bool first = true;
  for (const ui::StorageButton& b : m.buttons) {
    if (!first) ImGui::SameLine();
    first = false;
    // ImGui hides what follows "##" but hashes it into the id, so buttons of different kinds stay
    // distinct even under equal labels.
    const std::string label = b.label + "##storage_" + std::to_string(static_cast<int>(b.kind));
    const bool clicked = b.danger ? strong_button(label, kDangerButton, strong) : ui::secondary_button(label.c_str()).clicked;
    // The click only asks. The model was built before this, so the question takes the buttons'
    // place in the next frame.
    if (clicked) pending = ui::storage_confirmation(b.kind, stats);
  }
  ImGui::PopStyleVar();
}

// Call only with m.question set and `pending` filled, since both are dereferenced unchecked. The
// frame's callback just records the clicks, and they are acted on once the frame is done.
void confirmation_box(const ui::StoragePanelModel& m, std::optional<ui::PendingStorageAction>& pending,
                      SettingsActionQueue& actions, ImFont* strong) {
  bool confirmed = false, cancelled = false;
  ui::full_width_frame("storage_confirm", kConfirmBox, false, [&](float inner) {
    {
      StrongFont bold(strong);
      ui::sized_text(*m.question, 11.5f, kWhite, inner);
    }
    ImGui::Dummy(ImVec2(0, 6));
    confirmed = strong_button(m.confirm_label + "##storage_confirm", kConfirmButton, strong);
    ImGui::SameLine(0, 6);
    cancelled = ui::secondary_button("Cancel##storage_cancel").clicked;
  });
  if (confirmed) {
    // The kind is read from `pending`, so the push has to come before the reset.
    actions.push(SettingsAction::plain(ui::storage_confirm_action(pending->kind)));
    pending.reset();
  } else if (cancelled) {
    pending.reset();
  }
}

// The 3D caches: what they are, the button (asking first, like the others) and the rebuild's line.
void rebuild_row(const ui::AssetRebuildRow& row, const ReplayStorageStats& stats,
                 std::optional<ui::PendingStorageAction>& pending, ImFont* strong) {
  {
    StrongFont bold(strong);
    ui::sized_text("3D DATA", 10.0f, kFootprintLabel);
  }
  const float width = ImGui::GetContentRegionAvail().x;
  ui::sized_text(ui::kThreeDDataText, 11.5f, kWhite, width);
  // Hidden while a question is open, so that a click here cannot replace it with another.
  // `pending` is read after the buttons above have run, so the button goes in the very frame one
  // of them is clicked.
  if (row.offered && !pending && ui::secondary_button("Rebuild 3D data##storage_rebuild_3d").clicked)
    pending = ui::storage_confirmation(ui::StorageActionKind::Rebuild3dData, stats);
  if (row.line) ui::sized_text(*row.line, 11.0f, row.failed ? kFailedLine : kWhite, width);
  ImGui::Dummy(ImVec2(0, 10));
}

}  // namespace

void replays_storage_settings(const ReplayStorageStats& stats, std::optional<ui::PendingStorageAction>& pending,
                              SettingsActionQueue& actions, ImFont* strong, const ui::AssetRebuildRow& rebuild,
                              const std::optional<FolderOpenFailure>& folder_failure) {
  // A snapshot for this frame: it decides between question and buttons below, even if `pending`
  // changes while they are drawn.
  const ui::StoragePanelModel m = ui::storage_panel_model(stats, pending);
  footprint_row(m, strong);
  ImGui::Dummy(ImVec2(0, 10));
  if (m.question)
    confirmation_box(m, pending, actions, strong);
  else
    action_buttons(m, stats, pending, strong);
  ImGui::Dummy(ImVec2(0, 10));
  rebuild_row(rebuild, stats, pending, strong);
  if (ui::secondary_button("Open Replays Folder##storage_open").clicked)
    actions.push(SettingsAction::plain(SettingsActionKind::OpenReplaysFolder));
  ImGui::SameLine(0, 6);
  if (ui::secondary_button("Refresh##storage_refresh").clicked)
    actions.push(SettingsAction::plain(SettingsActionKind::RescanReplays));
  // A failure that came from another button's folder is not shown here.
  if (folder_failure && folder_failure->button == SettingsActionKind::OpenReplaysFolder) {
    ImGui::Dummy(ImVec2(0, 4));
    folder_open_failure_line(*folder_failure);
  }
}

void folder_open_failure_line(const FolderOpenFailure& failure, ImFont* mono) {
  const float width = ImGui::GetContentRegionAvail().x;
  ui::sized_text(ui::folder_open_failure_text(failure), 11.0f, kFailedLine, width);
  ImGui::Dummy(ImVec2(0, 2));
  const char* copy = "Copy Path##folder_open_failure";
  // Measured first so that the path leaves room for the button beside it: 400 wide with a button
  // of 80 gives the path 312. The floor of 1 keeps that width positive in a very narrow panel.
  const float button = ui::styled_button_size(copy, ui::secondary_button_style()).x;
  {
    ui::ScopedFont font(mono);
    ui::sized_text(failure.path, 11.0f, kWhite, std::max(width - button - 8.0f, 1.0f));
  }
  ImGui::SameLine(0, 8);
  if (ui::secondary_button(copy).clicked) ImGui::SetClipboardText(failure.path.c_str());
}

}  // namespace vv
