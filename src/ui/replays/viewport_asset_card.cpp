/*
 * Draws the cards that tell how the 3D data is getting on over the replay viewport. Each frame it
 * takes the cards from the model, measures each in a whole, a brief and a one-row form, lets
 * asset_card_stack choose place and form, and draws what got a place. The height functions repeat
 * the rows of full_card by hand, so a row or gap changed in one must be changed in the other. The
 * buttons either queue an action or hide the card in the view state.
 */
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
constexpr float kCompactPad = 8.0f;

constexpr std::string_view kBakeMeanwhile = "The replay plays meanwhile; the map appears when it is ready.";

// The bake card's rows as full_card draws them: the spinner and title, the step, then in the
// whole card the bar, the time so far and the line on the replay; each row is followed by the
// item spacing, each space() by its own height.
float bake_rows_height(const ViewportAssetCard& card, bool brief) {
  const float sp = ImGui::GetStyle().ItemSpacing.y;
  // The first row is as high as the taller of the title and the spinner, whose radius of 8 makes
  // 16. With a spacing of 4, a title of 16 and a step of 12 this gives 16 + 4 + 6 + 12 + 4 + 8 =
  // 50.
  float h = std::max(16.0f, text_extent(card.title, 15.5f).y) + sp + 6.0f + text_extent(card.step_text, 12.0f).y + sp +
            8.0f;
  if (brief) return h;
  h += 6.0f + sp + 6.0f;
  // Skipped under the same test as in full_card, so a card with no time to show is not left with
  // an empty line.
  if (!card.elapsed_text.empty()) h += text_extent(card.elapsed_text, 10.5f).y + sp;
  return h + 4.0f + text_extent(kBakeMeanwhile, 11.0f).y + sp + 8.0f;
}

// The card's height for a text column `width` wide (its padding included).
float card_height(const ViewportAssetCard& card, float width) {
  // `width` is the box's width less both side pads, as full_card works it out: a card 360 wide has
  // a column of 324. The height returned does include the top and bottom pads.
  float h = 0.0f;
  if (card.notice)
    h = failure_notice_height(*card.notice, width) + 8.0f + ImGui::GetFrameHeight();
  else
    h = bake_rows_height(card, false) + ImGui::GetFrameHeight();
  return h + 2 * kAssetCardPad;
}

// The card with its title and reason alone.
AssetFailureNotice brief_notice(const AssetFailureNotice& n) { return {n.title, n.reason, {}, {}}; }

// The same in the brief form: the title and the reason (the bake's step), then the buttons.
float brief_card_height(const ViewportAssetCard& card, float width) {
  float h = 0.0f;
  // Measured on the same shortened notice that full_card draws in the brief form, so box and text
  // agree.
  if (card.notice) h = failure_notice_height(brief_notice(*card.notice), width) + 8.0f + ImGui::GetFrameHeight();
  else h = bake_rows_height(card, true) + ImGui::GetFrameHeight();
  return h + 2 * kAssetCardPad;
}

// What the brief form leaves out, on hover.
void brief_tooltip(const ViewportAssetCard& card) {
  // The texts are passed as arguments and not as the format, so a percent sign in them is printed
  // as it is. kBakeMeanwhile is a string_view, so it is copied to a string for the terminator that
  // %s needs.
  if (card.notice)
    ImGui::SetTooltip("%s%s%s", card.notice->action.c_str(), card.notice->detail.empty() ? "" : "\n\n",
                      card.notice->detail.c_str());
  else
    ImGui::SetTooltip("%s\n%s", card.elapsed_text.c_str(), std::string(kBakeMeanwhile).c_str());
}

// Try again appears only on a failure card that offers it and is queued for later; Hide acts on
// the view at once. The button ids are the same for each card, so the caller must have pushed an
// id for the card.
bool retry_and_hide(const ViewportAssetCard& card, ReplayViewState& view, ReplayActions& actions) {
  if (card.notice && card.offer_retry) {
    if (secondary_button("Try again##asset_retry").clicked) actions.emplace_back(library_actions::RetryReplayAssets{});
    ImGui::SameLine(0, 6.0f);
  }
  if (secondary_button("Hide##asset_hide").clicked) hide_asset_card(view, card);
  return true;
}

// The view points into the card, so it must not be kept longer than the card.
std::string_view card_title(const ViewportAssetCard& card) { return card.notice ? card.notice->title : card.title; }

// The one-row card: the title (the rest on hover) and the buttons.
void compact_card(const ViewportAssetCard& card, const ScreenRect& box, ReplayViewState& view, ReplayActions& actions) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(ImVec2(box.min_x, box.min_y), ImVec2(box.max_x, box.max_y), col(kAssetCardFill), 6.0f);
  dl->AddRect(ImVec2(box.min_x, box.min_y), ImVec2(box.max_x, box.max_y), col(kAssetCardBorder), 6.0f, 0, 1.0f);
  const float row = ImGui::GetFrameHeight();
  // Centres one row of buttons in the box: a box of the row's height and two pads of 8 leaves 8
  // points above it.
  ImGui::SetCursorScreenPos(ImVec2(box.min_x + kCompactPad, box.min_y + (box.height() - row) / 2));
  ImGui::BeginGroup();
  // Lowers the title to the text line of the framed buttons that follow on the same row.
  ImGui::AlignTextToFramePadding();
  strong_label(card_title(card), 12.0f, card.notice ? kRedText : kWhite);
  if (ImGui::IsItemHovered()) {
    if (card.notice)
      ImGui::SetTooltip("%s\n%s\n%s%s%s", card.notice->title.c_str(), card.notice->reason.c_str(),
                        card.notice->action.c_str(), card.notice->detail.empty() ? "" : "\n\n",
                        card.notice->detail.c_str());
    else
      ImGui::SetTooltip("%s\n%s", card.step_text.c_str(), card.elapsed_text.c_str());
  }
  ImGui::SameLine(0, 10.0f);
  retry_and_hide(card, view, actions);
  ImGui::EndGroup();
}

void full_card(const ViewportAssetCard& card, const ScreenRect& b, bool brief, ReplayViewState& view,
               ReplayActions& actions) {
  // Must be the column width the height was measured for, or the notice would wrap into another
  // number of lines than the box has room for.
  const float width = b.width() - 2 * kAssetCardPad;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(ImVec2(b.min_x, b.min_y), ImVec2(b.max_x, b.max_y), col(kAssetCardFill), 10.0f);
  dl->AddRect(ImVec2(b.min_x, b.min_y), ImVec2(b.max_x, b.max_y), col(kAssetCardBorder), 10.0f, 0, 1.0f);
  // Tests the rectangle instead of submitting an item over it, so the buttons inside the card keep
  // their clicks.
  if (brief && ImGui::IsMouseHoveringRect(ImVec2(b.min_x, b.min_y), ImVec2(b.max_x, b.max_y))) brief_tooltip(card);
  ImGui::SetCursorScreenPos(ImVec2(b.min_x + kAssetCardPad, b.min_y + kAssetCardPad));
  ImGui::BeginGroup();
  if (card.notice) {
    failure_notice(brief ? brief_notice(*card.notice) : *card.notice, width);
    space(8.0f);
  } else if (brief) {
    // These rows are the ones bake_rows_height counts before its early return for the brief form.
    busy_spinner(8.0f, kGold);
    ImGui::SameLine(0, 8.0f);
    strong_label(card.title, 15.5f, kWhite);
    space(6.0f);
    sized_label(card.step_text, 12.0f, kPaleText);
    space(8.0f);
  } else {
    busy_spinner(8.0f, kGold);
    ImGui::SameLine(0, 8.0f);
    strong_label(card.title, 15.5f, kWhite);
    space(6.0f);
    sized_label(card.step_text, 12.0f, kPaleText);
    space(8.0f);
    // ImGui takes the filled part of a progress bar from the histogram colour.
    ImGui::PushStyleColor(ImGuiCol_PlotHistogram, ImVec4(1.0f, 0.82f, 0.28f, 1.0f));
    ImGui::ProgressBar(card.fraction, ImVec2(width, 6.0f), "");
    ImGui::PopStyleColor();
    space(6.0f);
    if (!card.elapsed_text.empty()) sized_label(card.elapsed_text, 10.5f, kMutedText);
    space(4.0f);
    sized_label(kBakeMeanwhile, 11.0f, kMutedText);
    space(8.0f);
  }
  retry_and_hide(card, view, actions);
  ImGui::EndGroup();
}

}  // namespace

void viewport_asset_card(platform::GuiContext& gui, ReplayViewState& view, ReplayActions& actions,
                         std::chrono::steady_clock::time_point now, std::span<const ScreenRect> keep_off,
                         const std::map<uint32_t, HeroAsset>& heroes, const BuildsCatalog* catalog) {
  const std::vector<ViewportAssetCard> cards = ::vv::viewport_asset_cards(view, now, heroes, catalog);
  if (cards.empty()) return;
  const ImVec2 win = ImGui::GetWindowPos();
  const ImVec2 size = ImGui::GetWindowSize();
  const ScreenRect r{win.x, win.y, win.x + size.x, win.y + size.y};
  // The cards are placed by absolute position; the cursor is put back at the end so that the
  // caller's layout goes on from where it was.
  const ImVec2 keep = ImGui::GetCursorScreenPos();
  std::vector<AssetCardSize> sizes;
  for (const ViewportAssetCard& card : cards) {
    // A bake's elapsed time changes with no input, so a frame is asked for one second ahead.
    if (card.baking) gui.request_repaint_after(std::chrono::milliseconds(1000));
    // The compact row: the title, then the buttons.
    const float buttons = (card.notice && card.offer_retry
                               ? styled_button_size("Try again##asset_retry", secondary_button_style()).x + 6.0f
                               : 0.0f) +
                          styled_button_size("Hide##asset_hide", secondary_button_style()).x;
    // The functions keep references to the cards, which stay unchanged in `cards` until the
    // drawing is done. The row's width adds up compact_card: a title measured at 200 and buttons
    // of 146 give 16 + 216 + 10 + 146 = 388.
    sizes.push_back({[&card](float w) { return card_height(card, w - 2 * kAssetCardPad); },
                     {2 * kCompactPad + text_extent(card_title(card), 12.0f).x * 1.08f + 10.0f + buttons,
                      ImGui::GetFrameHeight() + 2 * kCompactPad},
                     [&card](float w) { return brief_card_height(card, w - 2 * kAssetCardPad); }});
  }
  // The cards keep their order, top to bottom, clear of what lies over the viewport, in its
  // corner off the middle where the replay is watched.
  const AssetCardLayout layout = asset_card_layout(size.x, size.y);
  const auto spots = asset_card_stack(r, layout.width, sizes, keep_off, view.map_loaded, layout.prefer_corner);
  for (size_t i = 0; i < cards.size(); ++i) {
    // The spots match the cards by index; a card with no spot is not drawn in this frame.
    if (!spots[i]) continue;
    // Keeps the equally named buttons of cards of different kinds apart.
    ImGui::PushID(static_cast<int>(cards[i].kind));
    if (spots[i]->compact) compact_card(cards[i], spots[i]->box, view, actions);
    else full_card(cards[i], spots[i]->box, spots[i]->brief, view, actions);
    ImGui::PopID();
  }
  ImGui::SetCursorScreenPos(keep);
}

}  // namespace vv::ui
