#include "src/ui/replays/viewport_asset_card.h"

#include <algorithm>
#include <chrono>

#include <imgui.h>

#include "src/ui/components/failure_notice.h"
#include "src/ui/components/fonts.h"
#include "src/ui/components/widgets.h"
#include "src/ui/replays/model/asset_status.h"

namespace vv::ui {
namespace {

constexpr Rgba kAssetCardFill{52, 12, 19, 236};
constexpr Rgba kAssetCardBorder{153, 51, 66};
constexpr float kAssetCardPad = 18.0f;

}  // namespace

void viewport_asset_card(platform::GuiContext& gui, ReplayViewState& view, ReplayActions& actions,
                         std::chrono::steady_clock::time_point now) {
  const auto card = ::vv::viewport_asset_card(view, now);
  if (!card) return;
  if (card->baking) gui.request_repaint_after(std::chrono::milliseconds(1000));
  const ImVec2 win = ImGui::GetWindowPos();
  const ImVec2 size = ImGui::GetWindowSize();
  const float width = std::min(480.0f, std::max(0.0f, size.x - 2 * kAssetCardPad - 40.0f));
  if (width < 120.0f) return;
  // An older map drawn behind: the card keeps to the top, else it stands where the map would be.
  const bool over_map = view.map_loaded;
  float height = 0.0f;
  if (card->notice) {
    height = failure_notice_height(*card->notice, width) + 8.0f + ImGui::GetFrameHeight();
  } else {
    height = 15.5f + 6.0f + 12.0f + 8.0f + 6.0f + 10.5f + 8.0f + 11.0f + 8.0f + ImGui::GetFrameHeight();
  }
  const float x = win.x + (size.x - width) * 0.5f - kAssetCardPad;
  const float y = over_map ? win.y + 12.0f : win.y + std::max(12.0f, (size.y - height) * 0.4f - kAssetCardPad);
  // The card is drawn behind its content once the content's height is known: the estimate only
  // places it.
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->ChannelsSplit(2);
  dl->ChannelsSetCurrent(1);
  const ImVec2 keep = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(x + kAssetCardPad, y + kAssetCardPad));
  ImGui::BeginGroup();
  if (card->notice) {
    failure_notice(*card->notice, width);
    space(8.0f);
    if (card->offer_retry) {
      if (secondary_button("Try again##asset_retry").clicked) actions.emplace_back(library_actions::RetryReplayAssets{});
      ImGui::SameLine(0, 6.0f);
    }
    if (secondary_button("Hide##asset_notice_hide").clicked) view.asset_notice_hidden = true;
  } else {
    busy_spinner(8.0f, kGold);
    ImGui::SameLine(0, 8.0f);
    strong_label(card->title, 15.5f, kWhite);
    space(6.0f);
    sized_label(card->step_text, 12.0f, kPaleText);
    space(8.0f);
    ImGui::PushStyleColor(ImGuiCol_PlotHistogram, ImVec4(1.0f, 0.82f, 0.28f, 1.0f));
    ImGui::ProgressBar(card->fraction, ImVec2(width, 6.0f), "");
    ImGui::PopStyleColor();
    space(6.0f);
    if (!card->elapsed_text.empty()) sized_label(card->elapsed_text, 10.5f, kMutedText);
    space(4.0f);
    sized_label("The replay plays meanwhile; the map appears when it is ready.", 11.0f, kMutedText);
    space(8.0f);
    if (secondary_button("Hide##asset_bake_hide").clicked) view.bake_card_hidden = true;
  }
  ImGui::EndGroup();
  const float drawn = ImGui::GetItemRectMax().y - (y + kAssetCardPad);
  dl->ChannelsSetCurrent(0);
  const ImVec2 min(x, y), max(x + width + 2 * kAssetCardPad, y + std::max(height, drawn) + 2 * kAssetCardPad);
  dl->AddRectFilled(min, max, col(kAssetCardFill), 10.0f);
  dl->AddRect(min, max, col(kAssetCardBorder), 10.0f, 0, 1.0f);
  dl->ChannelsMerge();
  ImGui::SetCursorScreenPos(keep);
}

}  // namespace vv::ui
