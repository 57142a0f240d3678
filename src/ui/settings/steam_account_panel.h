#pragma once
// The "STEAM PROFILE" section of the Settings window: the loaded profile, the accounts found
// in loginusers.vdf and an entry for any SteamID64 or account id.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/config_manager/settings.h"
#include "src/records/profile_records.h"
#include "src/steam/login_users.h"
#include "src/ui/components/panel_widgets.h"

namespace vv::ui {

inline constexpr std::string_view kSteamProfileTitle = "STEAM PROFILE";
inline constexpr std::string_view kSteamProfileSubtitle =
    "Switch between locally detected Steam accounts or load any player by SteamID64 / Account ID.";
inline constexpr std::string_view kInvalidSteamIdHint =
    "Enter a valid SteamID64 (e.g. 76561198000000000) or 32-bit Account ID.";
inline constexpr std::string_view kNoAccountsNote =
    "No Steam account found on this computer (none has signed in to Steam here, or Steam is not installed). Enter "
    "your SteamID64 or Account ID below and press Load Profile.";

// Trimmed text as an unsigned decimal (one leading "+" allowed): an account id 1..4294967295
// becomes its SteamID64; an individual SteamID64 is kept; anything else gives none.
std::optional<uint64_t> parse_steam_id_input(std::string_view text);

// What the window knows of the profile: the chosen account (0: none), whether its profile
// answered in this run, and whether a profile request is outstanding (before the first answer
// one is).
struct ProfileCardFacts {
  uint32_t account_id = 0;
  bool answered = false;
  bool loading = false;
};

struct ProfileCardModel {
  std::string name;                    // persona name, "Player {id}" before one is known, or "No Active Account"
  std::optional<std::string> id_line;  // only for a chosen account
  std::string avatar_key;              // "avatar_{account_id}"
  std::optional<std::string> rank_key;  // "rank_{tier}_{subrank}"; none (no badge) for a rank nobody knows
  std::string rank_name;               // "—" for a rank nobody knows
  Rgba rank_colour;                    // white when rank_color is not a colour
  std::string matches_text;            // "1,234 matches", "Loading…" or "— matches" while not known
  bool operator==(const ProfileCardModel&) const = default;
};
// A rank and a count of matches are facts only once the chosen account's profile answered with
// every part (its "Unranked" and its 0 then are); a rank the service estimated stands on its own.
ProfileCardModel profile_card_model(const LocalProfileSummary& profile, const ProfileCardFacts& facts);

struct AccountRowModel {
  uint64_t steam_id_64 = 0;
  std::string name;
  std::string id_line;  // "Account {}  •  SteamID64 {}"
  bool selected = false;  // shows "ACTIVE", else "Switch ->"
  bool operator==(const AccountRowModel&) const = default;
};
std::vector<AccountRowModel> account_row_models(const std::vector<LocalSteamAccount>& accounts,
                                                std::optional<uint64_t> selected_steam_id_64);

struct SteamEntryModel {
  std::optional<uint64_t> parsed;  // what "Load Profile" would select
  bool show_hint = false;          // trimmed text not empty and not a valid id
  bool operator==(const SteamEntryModel&) const = default;
};
SteamEntryModel steam_entry_model(std::string_view custom_input);

// Appends a select-profile action with the SteamID64 to the frame's action queue.
using SelectProfileSink = std::function<void(uint64_t steam_id_64)>;

// Where the clickable parts landed in the last drawn frame (for automated runs).
struct SteamPanelRects {
  std::vector<std::pair<ImVec2, ImVec2>> account_rows;
  std::pair<ImVec2, ImVec2> load_button;
  std::pair<ImVec2, ImVec2> entry_field;
};

void draw_profile_card(const ProfileCardModel& card, const TextureStore& textures);
// True when the row was clicked.
bool draw_account_row(const AccountRowModel& row, ImVec2* min = nullptr, ImVec2* max = nullptr);
void draw_no_accounts_note();
// The id field and "Load Profile"; a click or Enter (the field losing focus) with a valid id
// selects it and queues the action.
void draw_steam_account_entry(std::optional<uint64_t>& selected_steam_id_64, std::string& custom_steam_id_input,
                              const SteamEntryModel& parsed, const SelectProfileSink& select_profile,
                              SteamPanelRects* rects = nullptr);

// The whole section below its header.
void draw_steam_account_panel(AppSettings& settings, const std::vector<LocalSteamAccount>& accounts,
                              const LocalProfileSummary& profile, const ProfileCardFacts& facts,
                              const TextureStore& textures,
                              const SelectProfileSink& select_profile, SteamPanelRects* rects = nullptr);

}  // namespace vv::ui
