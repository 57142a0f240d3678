/*
 * Turns the profile on hand, the detected accounts and the typed id into plain display models,
 * then draws those models with ImGui as a card, a list of rows and an entry field. The model
 * builders make no ImGui calls, and draw_steam_account_panel pairs them with the draw functions
 * from top to bottom. A picked account leaves the same way from a row or from the field: its
 * SteamID64 is written to selected_steam_id_64 and then handed to the select_profile sink. Text
 * from the field goes through parse_steam_id_input first, so an account id is already a SteamID64
 * by the time it is selected.
 */
#include "src/ui/settings/steam_account_panel.h"

#include <algorithm>

#include <fmt/format.h>
#include <imgui_stdlib.h>

#include "src/core/text.h"
#include "src/steam/steam_id.h"

namespace vv::ui {
namespace {

constexpr std::string_view kDot = "\xE2\x80\xA2";  // U+2022

// Right-aligned text ending at `right`, drawn without taking layout space.
void text_right_aligned(float right, float y, std::string_view text, float size, Rgba colour) {
  const ImVec2 extent = sized_text_extent(text, size);
  ImGui::GetWindowDrawList()->AddText(ImGui::GetFont(), size, ImVec2(right - extent.x, y), col(colour),
                                      text.data(), text.data() + text.size());
}

}  // namespace

// Tells the two forms apart by size alone: up to kSteamId64Base the number can only be an account
// id, above it only a SteamID64. "12345678" gives kSteamId64Base + 12345678, while "0", blank text
// and text that is not a number give none.
std::optional<uint64_t> parse_steam_id_input(std::string_view text) {
  text = trim_white_space(text);
  if (text.empty()) return std::nullopt;
  const auto value = parse_unsigned_decimal(text);
  if (!value) return std::nullopt;
  // The base itself lands in this branch and is refused, since it would stand for account id 0. So
  // is everything between 4294967295 and the base: 4294967296 no longer fits 32 bits and is not
  // yet a SteamID64.
  if (*value <= kSteamId64Base) {
    if (*value >= 1 && *value <= 4294967295ull) return kSteamId64Base + *value;
    return std::nullopt;
  }
  if (*value <= kSteamId64Max) return *value;
  return std::nullopt;
}

// Works from three flags: `own` (the profile belongs to the chosen account), `loading` and
// `complete`. A non-zero rank or match count needs only `own`, while a zero needs `complete`,
// because before that it cannot be told from a value that has not arrived.
ProfileCardModel profile_card_model(const LocalProfileSummary& profile, const ProfileCardFacts& facts) {
  constexpr std::string_view kUnknown = "\u2014";
  const uint32_t id = facts.account_id;
  const bool own = id != 0 && profile.account_id == id;  // the profile on hand is the chosen account's
  // An account that has not answered yet counts as loading even when no request is flagged, so the
  // card starts at "Loading…" instead of a dash.
  const bool loading = id != 0 && (facts.loading || profile.loading || !facts.answered);
  const bool complete = own && facts.answered && !loading && !profile.error;
  ProfileCardModel m;
  if (id == 0) m.name = "No Active Account";
  else m.name = profile.persona_name.empty() ? fmt::format("Player {}", id) : profile.persona_name;
  if (id != 0) m.id_line = fmt::format("Account ID {}  {}  SteamID64 {}", id, kDot, kSteamId64Base + id);
  m.avatar_key = fmt::format("avatar_{}", id);
  // Tier 0 on a complete profile still gets a key, such as "rank_0_0", and its own name. The same
  // tier 0 after an error takes the else branch: a muted dash, and rank_key stays empty so that no
  // badge is drawn.
  if (own && (profile.rank_tier != 0 || complete)) {
    m.rank_key = fmt::format("rank_{}_{}", profile.rank_tier, profile.rank_subrank);
    m.rank_name = profile.rank_name;
    m.rank_colour = parse_hex_color(profile.rank_color, colors::kWhite);
  } else {
    m.rank_name = std::string(kUnknown);
    m.rank_colour = colors::kMuted;
  }
  // With 1234 games the card reads "1,234 matches" even during a reload. With 0 games it reads "0
  // matches" when complete, "Loading…" while waiting and "— matches" after an error.
  if (own && (profile.total_games > 0 || complete)) m.matches_text = fmt::format("{} matches", format_thousands(profile.total_games));
  else if (loading) m.matches_text = "Loading\u2026";
  else m.matches_text = fmt::format("{} matches", kUnknown);
  return m;
}

// Keeps the order of `accounts`. With nothing selected no row is marked, and a selected id that is
// not in the list, such as one loaded by hand, marks none either.
std::vector<AccountRowModel> account_row_models(const std::vector<LocalSteamAccount>& accounts,
                                                std::optional<uint64_t> selected_steam_id_64) {
  std::vector<AccountRowModel> rows;
  rows.reserve(accounts.size());
  for (const LocalSteamAccount& a : accounts) {
    rows.push_back(AccountRowModel{a.steam_id_64, a.persona_name,
                                   fmt::format("Account {}  {}  SteamID64 {}", a.account_id, kDot, a.steam_id_64),
                                   selected_steam_id_64 && *selected_steam_id_64 == a.steam_id_64});
  }
  return rows;
}

SteamEntryModel steam_entry_model(std::string_view custom_input) {
  SteamEntryModel m;
  m.parsed = parse_steam_id_input(custom_input);
  // Blank or white-space input is no mistake, so it shows no hint; "abc" does.
  m.show_hint = !m.parsed && !trim_white_space(custom_input).empty();
  return m;
}

void draw_profile_card(const ProfileCardModel& card, const TextureStore& textures) {
  const FrameStyle style{colors::kCardFill, colors::kCardStroke, 1.0f, 12, 12, 12, 12, 10};
  full_width_frame("profile_card", style, false, [&](float inner) {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    icon_tile(textures, card.avatar_key, 46, 46, "VT", colors::kWhite, false);
    ImGui::SameLine(0, 10);
    ImGui::BeginGroup();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 2));
    sized_text(card.name, 15.5f, colors::kWhite);
    if (card.id_line) sized_text(*card.id_line, 11.0f, colors::kMuted);
    ImGui::PopStyleVar();
    ImGui::EndGroup();
    // After EndGroup the last item is the whole group, so this is the height of the text column.
    // The avatar's 46 is the lower limit, and the rank block is centred on the taller of the two.
    const float row_height = std::max(46.0f, ImGui::GetItemRectSize().y);

    // Rank block at the row's right end: tile outermost, then the column right-aligned beside it.
    const float right = start.x + inner;
    const ImVec2 name_ext = sized_text_extent(card.rank_name, 13.0f);
    const ImVec2 games_ext = sized_text_extent(card.matches_text, 10.5f);
    const float column_height = name_ext.y + 1.0f + games_ext.y;
    // From here on positions are absolute, measured from `start` and the right edge. In a row 46
    // high the 36-pixel tile begins 5 below the top.
    ImGui::SetCursorScreenPos(ImVec2(right - 36, start.y + (row_height - 36) / 2));
    icon_tile(textures, card.rank_key, 36, 36, card.rank_key ? "R" : "", std::nullopt, false);
    const float column_right = right - 36 - 6;
    const float column_top = start.y + (row_height - column_height) / 2;
    text_right_aligned(column_right, column_top, card.rank_name, 13.0f, card.rank_colour);
    text_right_aligned(column_right, column_top + name_ext.y + 1.0f, card.matches_text, 10.5f, colors::kMuted);
    // The rank tile moved the cursor and the texts beside it take no layout space, so the cursor
    // goes back to the row's lower left. The empty Dummy submits an item there, which makes ImGui
    // count the row's full height.
    ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + row_height));
    ImGui::Dummy(ImVec2(0, 0));
  });
}

// The frame's id comes from the SteamID64, so two accounts with the same persona name remain
// separate click targets. `min` and `max` may each be null.
bool draw_account_row(const AccountRowModel& row, ImVec2* min, ImVec2* max) {
  const FrameStyle style = row.selected ? FrameStyle{colors::kChosenFill, colors::kGold, 1.5f, 12, 12, 9, 9, 7}
                                        : FrameStyle{colors::kCardFill, colors::kCardStroke, 1.0f, 12, 12, 9, 9, 7};
  const std::string id = fmt::format("account_{}", row.steam_id_64);
  const FrameResult r = full_width_frame(id.c_str(), style, true, [&](float inner) {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    ImGui::BeginGroup();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 1));
    sized_text(row.name, 13.0f, colors::kWhite);
    sized_text(row.id_line, 11.0f, colors::kMuted);
    ImGui::PopStyleVar();
    ImGui::EndGroup();
    const float height = ImGui::GetItemRectSize().y;
    const float right = start.x + inner;
    if (row.selected) {
      const ImVec2 ext = badge_extent("ACTIVE");
      draw_badge(ImVec2(right - ext.x, start.y + (height - ext.y) / 2), "ACTIVE", kActiveBadge);
    } else {
      const ImVec2 ext = sized_text_extent("Switch ->", 11.5f);
      text_right_aligned(right, start.y + (height - ext.y) / 2, "Switch ->", 11.5f, colors::kSoft);
    }
  });
  if (min) *min = r.min;
  if (max) *max = r.max;
  return r.clicked;
}

void draw_no_accounts_note() {
  const FrameStyle style{colors::kCardFill, colors::kCardStroke, 1.0f, 12, 12, 10, 10, 7};
  full_width_frame("no_accounts", style, false,
                   [](float inner) { sized_text(kNoAccountsNote, 12.0f, colors::kMuted, inner); });
}

void draw_steam_account_entry(std::optional<uint64_t>& selected_steam_id_64, std::string& custom_steam_id_input,
                              const SteamEntryModel& parsed, const SelectProfileSink& select_profile,
                              SteamPanelRects* rects) {
  ImGui::PushID("steam_entry");
  const float button_width = styled_button_size("Load Profile", light_button_style()).x;
  // The field takes what the button and the 8-pixel gap leave: 400 available and a button of 100
  // give 292. It does not shrink below 180, even if the button then runs past the edge.
  ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x - button_width - 8.0f, 180.0f));
  ImGui::InputTextWithHint("##custom_steam_id", "76561198000000000 or 12345678", &custom_steam_id_input);
  if (rects) rects->entry_field = {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
  // Has to come before the button is drawn, because IsItemDeactivated asks about the last item.
  // Losing focus alone is not enough, as Tab or a click elsewhere does that too; Enter must be
  // down in the same frame.
  const bool entered = ImGui::IsItemDeactivated() && ImGui::IsKeyPressed(ImGuiKey_Enter, true);
  ImGui::SameLine(0, 8.0f);
  const bool clicked = light_button("Load Profile").clicked;
  if (rects) rects->load_button = {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
  ImGui::PopID();
  // An invalid id leaves the selection as it was, and the panel's hint tells the player why.
  if ((clicked || entered) && parsed.parsed) {
    selected_steam_id_64 = *parsed.parsed;
    if (select_profile) select_profile(*parsed.parsed);
  }
}

void draw_steam_account_panel(AppSettings& settings, const std::vector<LocalSteamAccount>& accounts,
                              const LocalProfileSummary& profile, const ProfileCardFacts& facts,
                              const TextureStore& textures, const SelectProfileSink& select_profile,
                              SteamPanelRects* rects) {
  ImGui::PushID("steam_account_panel");
  draw_profile_card(profile_card_model(profile, facts), textures);

  space(12);
  sized_text("DETECTED STEAM ACCOUNTS", 10.0f, colors::kMuted);
  space(6);
  if (rects) rects->account_rows.clear();
  if (accounts.empty()) {
    draw_no_accounts_note();
  } else {
    // The rows are built once before the loop, so a click changes the settings but not the rows
    // still to be drawn; "ACTIVE" moves in the next frame.
    for (const AccountRowModel& row : account_row_models(accounts, settings.selected_steam_id_64)) {
      ImVec2 min, max;
      if (draw_account_row(row, &min, &max)) {
        settings.selected_steam_id_64 = row.steam_id_64;
        // The sink may be empty, and calling an empty std::function throws.
        if (select_profile) select_profile(row.steam_id_64);
      }
      if (rects) rects->account_rows.emplace_back(min, max);
      space(6);
    }
  }

  space(10);
  sized_text("LOAD CUSTOM STEAM ID", 10.0f, colors::kMuted);
  space(6);
  const SteamEntryModel entry = steam_entry_model(settings.custom_steam_id_input);
  draw_steam_account_entry(settings.selected_steam_id_64, settings.custom_steam_id_input, entry, select_profile,
                           rects);
  // Parsed again because the field may have edited the text since `entry` was taken, so the hint
  // matches what the field now holds.
  if (steam_entry_model(settings.custom_steam_id_input).show_hint) {
    space(4);
    sized_text(kInvalidSteamIdHint, 11.0f, colors::kError);
  }
  ImGui::PopID();
}

}  // namespace vv::ui
