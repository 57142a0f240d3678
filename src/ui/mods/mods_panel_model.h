#pragma once
// What the mods part of the Settings window shows, computed without drawing: size texts,
// badges, the path rows' dialogs and the value box width.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/config_manager/config_mode.h"
#include "src/config_manager/managed_mod.h"

namespace vv::ui {

// "{bytes / 1024:.1f} KB".
std::string mod_size_text(uint64_t size_bytes);

// "BRIDGE" (wins), "TRIMCORE", or none.
std::optional<std::string_view> mod_kind_badge(const ManagedMod& mod);

// An addon of the game's addons folder ("active::" id): shown mounted, without a checkbox.
bool is_mounted_addon(const ManagedMod& mod);
// Its badge: "MOUNTED" while the game loads the addons folder, else "NOT LOADED".
std::string_view mounted_badge_text(bool addons_loaded);

// A badge of a mod the game does not load, in place of any mounted badge, with why and what to do
// on hover.
struct RowBadge {
  std::string_view text;
  std::string hover;
  bool operator==(const RowBadge&) const = default;
};
// A mod a data part of which is missing, in the addons folder or stashed: "NOT WHOLE" (the game
// cannot load it, and it is never mounted), and which part is missing and what to do. None for a
// whole one.
std::optional<RowBadge> not_whole_badge(const ManagedMod& mod);
// A mod the game cannot read (cut short, empty, no VPK): "NOT READABLE", why and what to do.
std::optional<RowBadge> not_readable_badge(const ManagedMod& mod);
// The first of those two that applies.
std::optional<RowBadge> refusal_badge(const ManagedMod& mod);
// A mod whose files are read for the first time or again since they changed (`checking`):
// "CHECKING", and that no preset mounts or changes it until its check ends. None otherwise.
std::optional<RowBadge> checking_badge(const ManagedMod& mod);
// How far its check has come, in place of its size: "checked 45 % of 1.91 GB".
std::string checking_text(const CheckState& check);
// A stashed mod switched on while the folder's mode keeps the player's mods out of the game (STATS,
// Default, or none applied): "KEPT ASIDE", and that the game loads it only under Competitive (which
// needs the Trimcore pack: where to choose it, while `pack_chosen` is false).
std::optional<RowBadge> kept_aside_badge(const ManagedMod& mod, std::optional<ConfigMode> folder_mode,
                                         bool pack_chosen = true);
// What to do to play with the mods kept aside: "apply Competitive to play with {it}", or, with no
// pack chosen, that Competitive needs it and where it is chosen.
std::string play_kept_mods_text(bool pack_chosen, bool one);
// A file of the addons folder the game never loads ("unloaded::" row): "NOT LOADED", why and what
// to do. None for another row.
std::optional<RowBadge> never_loaded_badge(const ManagedMod& mod);
// What to do about such files, by why: `names` of one file (`one`) or of several, joined.
std::string never_loaded_advice(NeverLoaded why, std::string_view names, bool one = true);
// An earlier version of a mod (`replaced_by` set): "EARLIER VERSION", which version of the list
// took its place (named as the player knows it) and that it is kept until deleted. None otherwise.
std::optional<RowBadge> earlier_version_badge(const ManagedMod& mod, const std::vector<ManagedMod>& mods);
// What the row says the mod holds ("holds panorama/images/hud/, 2 files") when another row of
// `mods` goes by the same name, so that two mods under one name are told apart; none otherwise.
std::optional<std::string> holds_text(const ManagedMod& mod, const std::vector<ManagedMod>& mods);
// A file waiting for the player's choice (ManagedMod::overlap): "WAITS FOR YOUR CHOICE", and why on
// hover. None otherwise.
std::optional<RowBadge> waiting_badge(const ManagedMod& mod, const std::vector<ManagedMod>& mods);
// The line under such a row: what it shares with the mod above it and the question.
std::string waiting_line(const ManagedMod& mod, const std::vector<ManagedMod>& mods);
// The newest version of a mod whose earlier versions are listed (below it): "NEW VERSION", with the
// earlier ones named on hover. None otherwise.
std::optional<RowBadge> new_version_badge(const ManagedMod& mod, const std::vector<ManagedMod>& mods);
// Whether the row offers Delete: an earlier version, switched off.
bool offers_delete(const ManagedMod& mod);
// What Delete asks first, naming the mod and its size: the title, and that the program's folder
// holds its only copy, which goes to the trash.
struct DeleteQuestion {
  std::string title;
  std::string text;
};
DeleteQuestion delete_question(const ManagedMod& mod, const std::vector<ManagedMod>& mods);
// A delete that found no trash on the copy's disk, nothing changed: the question whether to delete
// the mod for good, as the backend put it.
struct DeleteForGood {
  std::string mod_id;
  std::string text;
};
// The order the page lists `mods` in (indices): the list's order, but each earlier version right
// below the newest version it was replaced by, and each file that waits right below the mod it
// overlaps.
std::vector<size_t> mods_page_order(const std::vector<ManagedMod>& mods);
// A row without a switch: an addon of the addons folder, or a file the game never loads.
bool is_switchless_row(const ManagedMod& mod);
// Whether the folder's mode mounts the player's mods: Competitive alone.
bool mode_mounts_mods(std::optional<ConfigMode> folder_mode);
// The list's title: "INSTALLED & ACTIVE VPKS" under Competitive, else "INSTALLED VPKS & MODS KEPT
// ASIDE" (the addons folder's own rows say on their badge whether the game loads them).
std::string_view mods_header_text(std::optional<ConfigMode> folder_mode);
// The name the player knows the mod's files by: its file in the addons folder, else its own.
std::string_view mod_file_label(const ManagedMod& mod);

// The value box of a path row: the available width minus 102, at least 160.
float path_value_box_width(float available_width);

enum class PathRowKind { DeadlockFolder, PackZip, FullPackZip, Unknown };
struct PathRowDialog {
  PathRowKind kind = PathRowKind::Unknown;
  bool folder = false;       // a folder picker, no filter
  std::string filter_name;   // "Trimcore Zip", "Trimcore Full Zip"
  std::string extension;     // "zip"
};
// The dialog of the row with this label ("Deadlock Folder", "Trimcore Pack", "Trimcore Hit Sounds").
PathRowDialog path_row_dialog(std::string_view row_label);

}  // namespace vv::ui
