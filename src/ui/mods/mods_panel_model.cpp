/*
 * Turns the state of a listed mod, and of the game folder around it, into the badges, hover texts,
 * questions and row order that the mods page shows. The functions keep no state: each answer is
 * worked out from the arguments, and an empty optional means there is nothing to show. Most badges
 * rest on two tests, is_switchless_row, which sets rows of the addons folder apart from stashed
 * mods, and mode_mounts_mods, which tells whether the folder's mode lets the player's mods in.
 * Rows refer to each other by filename, through replaced_by and overlap, so several functions need
 * the whole list to find the other row and its display name.
 */
#include "src/ui/mods/mods_panel_model.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "src/config_manager/mod_identity.h"
#include "src/core/text.h"

namespace vv::ui {

// Divides by 1024 and keeps one decimal, so 1536 bytes gives "1.5 KB". The unit stays KB however
// large the file is.
std::string mod_size_text(uint64_t size_bytes) {
  return fmt::format("{:.1f} KB", static_cast<double>(size_bytes) / 1024.0);
}

std::optional<std::string_view> mod_kind_badge(const ManagedMod& mod) {
  if (mod.is_bridge) return "BRIDGE";
  if (mod.is_trimcore) return "TRIMCORE";
  return std::nullopt;
}

bool is_mounted_addon(const ManagedMod& mod) { return mod.id.starts_with("active::"); }

std::string_view mounted_badge_text(bool addons_loaded) { return addons_loaded ? "MOUNTED" : "NOT LOADED"; }

// The view points into the mod's own string, so it must not outlive the mod or a change to that
// string.
std::string_view mod_file_label(const ManagedMod& mod) {
  return is_mounted_addon(mod) ? std::string_view(mod.filename) : std::string_view(mod.display_name);
}

std::optional<RowBadge> not_whole_badge(const ManagedMod& mod) {
  if (mod.missing_parts.empty()) return std::nullopt;
  // The count only picks the verb: one missing part "is" missing, two or more "are".
  const size_t n = mod.missing_parts.size();
  return RowBadge{
      "NOT WHOLE",
      fmt::format("{} {} missing beside {}: the game cannot load an addon without every data archive its directory "
                  "file names, so it is not mounted. Put all of the mod's files into the addons folder together, "
                  "then apply your preset again.",
                  fmt::join(mod.missing_parts, ", "), n == 1 ? "is" : "are", mod_file_label(mod))};
}

std::optional<RowBadge> not_readable_badge(const ManagedMod& mod) {
  if (mod.unreadable.empty()) return std::nullopt;
  return RowBadge{"NOT READABLE",
                  fmt::format("The game cannot read {}: {}. A file like this stops the game from starting with mods on, "
                              "so it is never mounted. Put a whole copy of the mod in its place (download it again, "
                              "then import it or drop it into the addons folder) and apply your preset again.",
                              mod_file_label(mod), mod.unreadable)};
}

// The unreadable test comes first, so a mod that is both unreadable and incomplete shows NOT
// READABLE alone.
std::optional<RowBadge> refusal_badge(const ManagedMod& mod) {
  if (auto unreadable = not_readable_badge(mod)) return unreadable;
  return not_whole_badge(mod);
}

std::optional<RowBadge> checking_badge(const ManagedMod& mod) {
  if (!mod.checking) return std::nullopt;
  return RowBadge{"CHECKING",
                  fmt::format("{} is new here, or changed since it was last read: the program reads it once, whole, "
                              "to know what it holds and that the game can read it. Until then no preset mounts it or "
                              "changes it.",
                              mod_file_label(mod))};
}

std::string checking_text(const CheckState& check) {
  // A total of zero would divide by zero below, so the text then carries no percentage.
  if (check.total == 0) return "checking";
  // Integer division rounds down, so 199 of 200 shows 99 and 100 appears only when done reaches
  // the total. The cap keeps a done count above the total from showing more than 100.
  const uint64_t percent = std::min<uint64_t>(100, check.done * 100 / check.total);
  return fmt::format("checked {} % of {}", percent, format_byte_size(check.total));
}

// An empty optional never equals a mode, so a folder with no preset applied counts as not mounting
// mods.
bool mode_mounts_mods(std::optional<ConfigMode> folder_mode) { return folder_mode == ConfigMode::Competitive; }

// Returns a clause without a closing full stop, because kept_aside_badge sets it after "It stays
// switched on:" and adds the stop itself. `one` picks between "it" and "them".
std::string play_kept_mods_text(bool pack_chosen, bool one) {
  if (pack_chosen) return fmt::format("apply Competitive to play with {}", one ? "it" : "them");
  return fmt::format("Competitive mounts {} with the Trimcore pack, and no pack is chosen yet: choose Trimcore-pack.zip "
                     "with Select Zip... beside Trimcore Pack in Settings \u2192 Paths & Launch, then apply Competitive",
                     one ? "it" : "them");
}

std::optional<RowBadge> kept_aside_badge(const ManagedMod& mod, std::optional<ConfigMode> folder_mode, bool pack_chosen) {
  // Three cases need no badge: a row without a switch, a mod the player switched off, and a mode
  // that does mount mods.
  if (is_switchless_row(mod) || !mod.enabled || mode_mounts_mods(folder_mode)) return std::nullopt;
  // The missing mode is tested before the comparison with Stats. Competitive has already returned
  // above, so the last branch words everything left as Default.
  const std::string_view mode = !folder_mode ? "No preset is applied in this game folder, so" :
                                folder_mode == ConfigMode::Stats ? "STATS mounts the bridge alone, so" :
                                                                   "Default mounts no addon, so";
  return RowBadge{"KEPT ASIDE",
                  fmt::format("{} {} is kept aside in the program's folder and the game does not load it. It stays "
                              "switched on: {}.",
                              mode, mod.display_name, play_kept_mods_text(pack_chosen, true))};
}

// `names` goes into the sentence as it is given, so a caller with several files joins them first
// and passes `one` as false to get the plural wording.
std::string never_loaded_advice(NeverLoaded why, std::string_view names, bool one) {
  const std::string_view it = one ? "it" : "each";
  switch (why) {
    case NeverLoaded::NotAnAddonName:
      return fmt::format("The game loads only addons named pak01_dir.vpk to pak99_dir.vpk, so it never loads {}. Import "
                         "{} with + Import .vpk (the program gives it a free slot), then delete it from the addons "
                         "folder.",
                         names, it);
    case NeverLoaded::SecondDownload:
      return fmt::format("{} {} a browser's second download of an addon (the number in brackets), and the game never "
                         "loads {}. If it is another mod, import it with + Import .vpk; if it is the same mod again, "
                         "delete it.",
                         names, one ? "is" : "are", one ? "it" : "them");
    case NeverLoaded::Folder:
      return fmt::format("The game does not look into folders inside the addons folder, so it never loads the mod in "
                         "{}. Import {} _dir.vpk with + Import .vpk, or move the mod's files up into the addons "
                         "folder and apply your preset again.",
                         names, one ? "its" : "each one's");
    case NeverLoaded::OtherCaseFolder:
      return fmt::format("{} {} a second addons folder beside addons/: the game reads addons/ alone, and this system "
                         "tells names apart by letter case. Move {} files into addons/, then apply your preset again.",
                         names, one ? "is" : "are", one ? "its" : "their");
    case NeverLoaded::No: break;
  }
  // Reached for NeverLoaded::No, which has no advice: the result is an empty string.
  return {};
}

std::optional<RowBadge> never_loaded_badge(const ManagedMod& mod) {
  if (mod.never_loaded == NeverLoaded::No) return std::nullopt;
  return RowBadge{"NOT LOADED", never_loaded_advice(mod.never_loaded, mod.filename)};
}

std::optional<RowBadge> earlier_version_badge(const ManagedMod& mod, const std::vector<ManagedMod>& mods) {
  if (mod.replaced_by.empty() || is_switchless_row(mod)) return std::nullopt;
  // The filename stands in for the display name when no row of the list carries it, so the hover
  // text still names something.
  std::string newer = mod.replaced_by;
  for (const ManagedMod& m : mods)
    if (m.filename == mod.replaced_by) newer = m.display_name;
  return RowBadge{"EARLIER VERSION",
                  fmt::format("An earlier version of {}: a newer one took its place and its switch. It is kept here, "
                              "switched off, until you delete it; switched on, it takes the newer one's place again.",
                              newer)};
}

std::optional<std::string> holds_text(const ManagedMod& mod, const std::vector<ManagedMod>& mods) {
  if (mod.holds.empty()) return std::nullopt;
  const bool shared = std::any_of(mods.begin(), mods.end(), [&](const ManagedMod& m) {
    // A row must not count as its own namesake. The address test skips the very same object, and
    // the filename test also skips it when `mod` is a copy of a list entry. Labels are compared
    // through mod_file_label, so an addon's filename can match a stashed mod's display name.
    return &m != &mod && m.filename != mod.filename && mod_file_label(m) == mod_file_label(mod);
  });
  if (!shared) return std::nullopt;
  return "holds " + mod.holds;
}

namespace {

// The name the player knows the listed mod `file` by.
std::string known_as(const std::vector<ManagedMod>& mods, const std::string& file) {
  // Rows without a switch are passed over, so an addon in the game's folder with the same filename
  // does not lend its name. The first match wins, and a file that is not listed is called by its
  // filename.
  for (const ManagedMod& m : mods)
    if (m.filename == file && !is_switchless_row(m)) return m.display_name;
  return file;
}

}  // namespace

std::optional<RowBadge> waiting_badge(const ManagedMod& mod, const std::vector<ManagedMod>& mods) {
  // The overlap is dereferenced below, so this test has to come first.
  if (!mod.overlap || is_switchless_row(mod)) return std::nullopt;
  const std::string other = known_as(mods, mod.overlap->mod);
  return RowBadge{"WAITS FOR YOUR CHOICE",
                  fmt::format("{} shares {} with {} ({} file{}), and what the two hold cannot tell whether it is a new "
                              "version of {} or a mod of its own (an add-on, another skin). It stays out of the game "
                              "until you choose; {} stays as it is.",
                              mod.display_name, shared_files_text(*mod.overlap), other, mod.overlap->mod_entries,
                              mod.overlap->mod_entries == 1 ? "" : "s", other, other)};
}

std::string waiting_line(const ManagedMod& mod, const std::vector<ManagedMod>& mods) {
  // An empty string means that no line is needed, since the row waits for nothing.
  if (!mod.overlap) return {};
  return fmt::format("Shares {} with the {} above ({} files). Is it that mod's new version, or a mod of its own?",
                     shared_files_text(*mod.overlap), known_as(mods, mod.overlap->mod), mod.overlap->mod_entries);
}

std::optional<RowBadge> new_version_badge(const ManagedMod& mod, const std::vector<ManagedMod>& mods) {
  // A version that has itself been replaced is not the newest, so it gets no badge even when older
  // rows point to it.
  if (!mod.replaced_by.empty() || is_switchless_row(mod)) return std::nullopt;
  std::vector<std::string> earlier;
  // Finds the earlier versions by the link they hold: their replaced_by names this mod's filename.
  // One hit reads "the earlier version below it", three read "3 earlier versions below it".
  for (const ManagedMod& m : mods)
    if (m.replaced_by == mod.filename && !is_switchless_row(m)) earlier.push_back(m.display_name);
  if (earlier.empty()) return std::nullopt;
  return RowBadge{"NEW VERSION",
                  fmt::format("It took the place and the switch of {} earlier version{} below it, kept switched off "
                              "until you delete {}.",
                              earlier.size() == 1 ? "the" : std::to_string(earlier.size()), earlier.size() == 1 ? "" : "s",
                              earlier.size() == 1 ? "it" : "them")};
}

DeleteQuestion delete_question(const ManagedMod& mod, const std::vector<ManagedMod>& mods) {
  // The opening words depend on replaced_by: an earlier version is described by the name of the
  // mod that replaced it, any other mod simply as "This mod", each with its size.
  const std::string what =
      mod.replaced_by.empty() ? fmt::format("This mod ({})", mod_size_text(mod.size_bytes))
                              : fmt::format("This earlier version of {} ({})", known_as(mods, mod.replaced_by),
                                            mod_size_text(mod.size_bytes));
  return DeleteQuestion{fmt::format("Delete {}?", mod.display_name),
                        fmt::format("{} is kept only in the program's folder: that copy is the only one the program "
                                    "has, and the game folder does not hold it. Delete moves it to your trash, from "
                                    "where your file manager can put it back.",
                                    what)};
}

// Works in two passes: the first finds the row each one belongs under, the second writes out the
// rows that stand alone, each followed by its dependants. With A replaced by C, then B, C, and W
// overlapping C, at indices 0 to 3, the result is 1, 2, 3, 0.
std::vector<size_t> mods_page_order(const std::vector<ManagedMod>& mods) {
  // Each row's place: the row it follows (an earlier version its newest, a waiting file the mod).
  const auto index_of = [&](const std::string& file) -> std::optional<size_t> {
    for (size_t i = 0; i < mods.size(); ++i)
      if (mods[i].filename == file && !is_switchless_row(mods[i])) return i;
    return std::nullopt;
  };
  // Holds the index of the parent row for each row; an empty entry means the row stands on its
  // own.
  std::vector<std::optional<size_t>> under(mods.size());
  for (size_t i = 0; i < mods.size(); ++i) {
    if (is_switchless_row(mods[i])) continue;
    // An overlap takes precedence over replaced_by, so a row has at most one parent.
    const std::string& of = mods[i].overlap ? mods[i].overlap->mod : mods[i].replaced_by;
    if (of.empty()) continue;
    // A parent must have neither link itself, which keeps the nesting one level deep. The second
    // pass relies on this: a row placed under another dependant would never be written out and
    // would vanish from the page.
    const std::optional<size_t> at = index_of(of);
    // A row below one that is itself below another stays in the list's order.
    if (at && *at != i && !mods[*at].overlap && mods[*at].replaced_by.empty()) under[i] = at;
  }
  std::vector<size_t> order;
  order.reserve(mods.size());
  for (size_t i = 0; i < mods.size(); ++i) {
    // This row is written when the loop reaches its parent, even if the parent comes later in the
    // list.
    if (under[i]) continue;
    order.push_back(i);
    // An empty entry never equals an index, so rows that stand alone are not picked up here.
    // Within each group the rows keep the order of the list.
    for (size_t j = 0; j < mods.size(); ++j)
      if (under[j] == i && mods[j].overlap) order.push_back(j);  // the choice first, then the earlier ones
    for (size_t j = 0; j < mods.size(); ++j)
      if (under[j] == i && !mods[j].overlap) order.push_back(j);
  }
  return order;
}

// An earlier version that is switched on again gets no Delete; it has to be switched off first.
bool offers_delete(const ManagedMod& mod) { return !mod.replaced_by.empty() && !mod.enabled && !is_switchless_row(mod); }

bool is_switchless_row(const ManagedMod& mod) { return is_mounted_addon(mod) || mod.never_loaded != NeverLoaded::No; }

std::string_view mods_header_text(std::optional<ConfigMode> folder_mode) {
  return mode_mounts_mods(folder_mode) ? "INSTALLED & ACTIVE VPKS" : "INSTALLED VPKS & MODS KEPT ASIDE";
}

// An available width of 400 gives 298. Below 262 the minimum of 160 takes over, so the box no
// longer shrinks with the window.
float path_value_box_width(float available_width) { return std::max(available_width - 102.0f, 160.0f); }

// Labels are matched exactly, including case, so changing a row's label means changing it here
// too. An unmatched label gets the defaults: kind Unknown, no folder picker and no filter.
PathRowDialog path_row_dialog(std::string_view row_label) {
  if (row_label == "Deadlock Folder") return {PathRowKind::DeadlockFolder, true, {}, {}};
  if (row_label == "Trimcore Pack") return {PathRowKind::PackZip, false, "Trimcore Zip", "zip"};
  if (row_label == "Trimcore Hit Sounds") return {PathRowKind::FullPackZip, false, "Trimcore Full Zip", "zip"};
  return {};
}

}  // namespace vv::ui
