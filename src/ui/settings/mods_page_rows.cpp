/*
 * Turns the mod list and the game's state into the notices and rows of the settings pages. The
 * card functions only compute: they scan the list and give a title and text, or nullopt when
 * nothing applies. The drawing functions call the widgets in vv::ui and push what was clicked onto
 * the SettingsActionQueue, so no mod is altered here directly. Deleting spans frames: draw_mod_row
 * reports the click, the caller keeps the mod's id, and draw_mods_delete_questions queues the
 * delete once it is confirmed.
 */
#include "src/ui/settings/mods_page_rows.h"

#include <imgui.h>

#include <algorithm>
#include <functional>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "src/config_manager/mods_manifest.h"
#include "src/core/text.h"

#include "src/ui/mods/mods_panel.h"
#include "src/ui/mods/mods_panel_model.h"

namespace vv {

void draw_bridge_card(std::string_view title, ui::Rgba title_colour, std::string_view text) {
  ui::draw_bridge_status(title, title_colour, text);
}

namespace {

// Draws `body` disabled while the page is locked, the lock's words on hover.
template <class Body>
void held_while_locked(const ModsPageLock& lock, Body&& body) {
  // Unlocked, the body runs without the group, so its widgets stay separate items to whatever the
  // caller draws next.
  if (!lock.locked) {
    body();
    return;
  }
  // The group turns the body's widgets into one item, so the single hover test below covers the
  // whole area. ImGui reports no hover on a disabled item by default, hence AllowWhenDisabled.
  ImGui::BeginDisabled();
  ImGui::BeginGroup();
  body();
  ImGui::EndGroup();
  ImGui::EndDisabled();
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", lock.hover.c_str());
}

}  // namespace

ModsPageLock mods_page_lock(bool game_running) {
  // The default lock has `locked` false and empty texts, so callers need to test only that flag.
  if (!game_running) return {};
  return ModsPageLock{true, "Deadlock is running",
                      "Close Deadlock before switching mods on or off, importing one or changing the config preset: "
                      "the game keeps its addon files open while it runs. Nothing is changed until it is closed.",
                      "Close Deadlock to change mods"};
}

std::optional<UnloadedAddonsCard> unloaded_addons_card(const std::vector<ManagedMod>& mods) {
  constexpr size_t kNamed = 3;
  std::vector<std::string> names;
  std::vector<const ManagedMod*> never;
  for (const ManagedMod& m : mods) {
    // A mod lands in one list at most. One that can never load is taken here first, whatever its
    // slot, so adding the two sizes below counts no file twice.
    if (m.never_loaded != NeverLoaded::No) never.push_back(&m);
    else if (ui::is_mounted_addon(m) && !game_loads_addon(m.filename)) names.push_back(m.filename);
  }
  if (names.empty() && never.empty()) return std::nullopt;
  std::string text;
  if (!names.empty()) {
    std::string listed;
    // Names the first three and counts the rest: five names give three of them and " and 2 more".
    for (size_t i = 0; i < names.size() && i < kNamed; ++i) listed += (i ? ", " : "") + names[i];
    if (names.size() > kNamed) listed += fmt::format(" and {} more", names.size() - kNamed);
    text = fmt::format("Deadlock loads at most {} addons, pak01_dir.vpk to pak{}_dir.vpk; {} {} in the addons folder "
                       "past that and the game leaves {} out. Switch some mods off, then apply your preset again.",
                       kMaxLoadedAddonSlot, kMaxLoadedAddonSlot, listed, names.size() == 1 ? "sits" : "sit",
                       names.size() == 1 ? "it" : "them");
  }
  // One sentence for each kind, naming its files.
  for (NeverLoaded why : {NeverLoaded::NotAnAddonName, NeverLoaded::SecondDownload, NeverLoaded::Folder,
                          NeverLoaded::OtherCaseFolder}) {
    // The list of kinds above fixes the order of the sentences. A NeverLoaded value added to the
    // enum must be added there as well, or its mods would count in the title and get no sentence.
    std::vector<std::string> of_kind;
    for (const ManagedMod* m : never)
      if (m->never_loaded == why) of_kind.push_back(m->filename);
    if (of_kind.empty()) continue;
    std::string listed;
    for (size_t i = 0; i < of_kind.size() && i < kNamed; ++i) listed += (i ? ", " : "") + of_kind[i];
    if (of_kind.size() > kNamed) listed += fmt::format(" and {} more", of_kind.size() - kNamed);
    // The separating space is added only after earlier text, so the card never starts with a blank
    // when `names` was empty.
    text += (text.empty() ? "" : " ") + ui::never_loaded_advice(why, listed, of_kind.size() == 1);
  }
  const size_t n = names.size() + never.size();
  // Only `never` is searched for folders, so the entries of `names` count as files: two names and
  // one folder give n = 3 and folders = 1, worded as "2 files and 1 folder".
  const size_t folders = static_cast<size_t>(std::count_if(never.begin(), never.end(), [](const ManagedMod* m) {
    return m->never_loaded == NeverLoaded::Folder || m->never_loaded == NeverLoaded::OtherCaseFolder;
  }));
  const auto counted = [](size_t k, const char* one) { return fmt::format("{} {}{}", k, one, k == 1 ? "" : "s"); };
  const std::string what = folders == 0        ? counted(n, "file")
                           : folders == n      ? counted(n, "folder")
                                               : counted(n - folders, "file") + " and " + counted(folders, "folder");
  // The addon wording is kept for a list with nothing but slots past the limit; a single entry in
  // `never` switches the title to the file and folder count.
  const std::string title = never.empty()
                                ? fmt::format("{} addon{} not loaded by the game", n, n == 1 ? " is" : "s are")
                                : what + " the game never loads";
  return UnloadedAddonsCard{title, std::move(text)};
}

namespace {

// Up to three of the mods `named` says something of (a text per mod, none for the others), joined,
// then "; and {n} more"; and how many there are.
std::pair<std::string, size_t> named_mods(const std::vector<ManagedMod>& mods,
                                          const std::function<std::optional<std::string>(const ManagedMod&)>& named) {
  constexpr size_t kNamed = 3;
  std::vector<std::string> texts;
  size_t n = 0;
  for (const ManagedMod& m : mods) {
    std::optional<std::string> text = named(m);
    if (!text) continue;
    // `n` goes on counting after the third text, and `named` is still called for every mod: five
    // matches leave three texts, n = 5 and "; and 2 more". mods_work_card depends on those further
    // calls for its sums.
    if (n++ < kNamed) texts.push_back(std::move(*text));
  }
  std::string listed = fmt::format("{}", fmt::join(texts, "; "));
  if (n > kNamed) listed += fmt::format("; and {} more", n - kNamed);
  return {std::move(listed), n};
}

// The sentence's first letter in capitals (ASCII).
std::string capitalised(std::string text) {
  // The range test also leaves digits, capitals and the bytes of a non-ASCII letter as they are,
  // and the empty check keeps text[0] from being written on an empty string.
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}

}  // namespace

std::optional<UnloadedAddonsCard> not_whole_mods_card(const std::vector<ManagedMod>& mods) {
  // Parts are joined with commas within a mod, while named_mods puts semicolons between mods, so a
  // reader can tell which parts belong to which mod.
  const auto [listed, n] = named_mods(mods, [](const ManagedMod& m) -> std::optional<std::string> {
    if (m.missing_parts.empty()) return std::nullopt;
    return fmt::format("{} lacks {}", ui::mod_file_label(m), fmt::join(m.missing_parts, ", "));
  });
  if (n == 0) return std::nullopt;
  return UnloadedAddonsCard{
      fmt::format("{} mod{} not whole", n, n == 1 ? " is" : "s are"),
      fmt::format("{}. The game cannot load an addon without every data archive its directory file names, so {} "
                  "not mounted. Put all of a mod's files (its _dir.vpk and its numbered .vpk files) into the addons "
                  "folder together, then apply your preset again.",
                  listed, n == 1 ? "it is" : "they are")};
}

std::optional<UnloadedAddonsCard> unreadable_mods_card(const std::vector<ManagedMod>& mods) {
  const auto [listed, n] = named_mods(mods, [](const ManagedMod& m) -> std::optional<std::string> {
    // `unreadable` serves as both flag and reason: empty means no complaint, and any other text is
    // shown after the mod's label.
    if (m.unreadable.empty()) return std::nullopt;
    return fmt::format("{}: {}", ui::mod_file_label(m), m.unreadable);
  });
  if (n == 0) return std::nullopt;
  return UnloadedAddonsCard{
      fmt::format("{} mod{} the game cannot read", n, n == 1 ? "" : "s"),
      fmt::format("{}. A file like this stops the game from starting with mods on, so {} never mounted. Put a whole "
                  "copy of {} in its place (download it again, then import it or drop it into the addons folder) "
                  "and apply your preset again.",
                  listed, n == 1 ? "it is" : "they are", n == 1 ? "it" : "each")};
}

std::optional<UnloadedAddonsCard> kept_aside_card(const std::vector<ManagedMod>& mods,
                                                  std::optional<ConfigMode> folder_mode, bool pack_chosen) {
  // The count rests on ui::kept_aside_badge instead of a rule of its own, so the card appears
  // exactly when at least one mod would get that badge.
  const size_t n = static_cast<size_t>(std::count_if(mods.begin(), mods.end(), [&](const ManagedMod& m) {
    return ui::kept_aside_badge(m, folder_mode).has_value();
  }));
  if (n == 0) return std::nullopt;
  // The last branch words every mode other than Stats as Default. It therefore relies on
  // kept_aside_badge giving nothing under Competitive, where the function has already returned.
  const std::string_view why = !folder_mode                      ? "No preset is applied in this game folder"
                               : folder_mode == ConfigMode::Stats ? "STATS mounts the live bridge alone"
                                                                  : "Default mounts no addon";
  return UnloadedAddonsCard{
      std::string("YOUR MODS ARE KEPT ASIDE"),
      fmt::format("{}: the {} mod{} switched on below {} kept aside in the program's folder, and the game loads "
                  "none of them. {}.",
                  why, n, n == 1 ? "" : "s", n == 1 ? "is" : "are", capitalised(ui::play_kept_mods_text(pack_chosen, n == 1)))};
}

std::optional<UnloadedAddonsCard> mods_work_card(const std::vector<ManagedMod>& mods,
                                                 const std::optional<WorkProgress>& work) {
  CheckState all;
  // Besides naming the mod, the callback adds its bytes to `all`. The totals thus cover every mod
  // being checked, also those that the text only counts as "more".
  const auto [listed, n] = named_mods(mods, [&](const ManagedMod& m) -> std::optional<std::string> {
    if (!m.checking) return std::nullopt;
    all.done += m.checking->done;
    all.total += m.checking->total;
    return std::string(ui::mod_file_label(m));
  });
  // Checks take precedence over `work`: while one mod is still being read, the progress of an
  // apply is not shown.
  if (n > 0)
    return UnloadedAddonsCard{
        fmt::format("CHECKING {} MOD{}", n, n == 1 ? "" : "S"),
        fmt::format("{} {} read for the first time, or again since {} changed: {} of {} so far. No preset mounts or "
                    "changes {} until then; everything else goes on meanwhile.",
                    listed, n == 1 ? "is" : "are", n == 1 ? "it" : "they", format_byte_size(all.done),
                    format_byte_size(all.total), n == 1 ? "it" : "them")};
  // A total of zero means there is no amount to measure against, so no card is made.
  if (!work || work->total == 0) return std::nullopt;
  return UnloadedAddonsCard{std::string("WORKING ON YOUR MODS"),
                            fmt::format("{}: {} of {}; {} of {} in all.", work->doing, format_byte_size(work->file_done),
                                        format_byte_size(work->file_total), format_byte_size(work->done),
                                        format_byte_size(work->total))};
}

void draw_mods_toolbar(SettingsActionQueue& actions, const ModsPageLock& lock, std::optional<ConfigMode> folder_mode) {
  bool clicked = false;
  held_while_locked(lock, [&] { clicked = ui::draw_mods_header(folder_mode); });
  // The lock is tested again here, so the dialog request depends on the lock itself and not only
  // on the disabled look of the header.
  if (clicked && !lock.locked)
    actions.choose_file(SettingsActionKind::ImportVpk, "Import VPK", FileFilter{"Source 2 VPK", {"vpk"}});
}

bool draw_mod_row(const ManagedMod& mod, SettingsActionQueue& actions, const ModsPageLock& lock, bool addons_loaded,
                  std::optional<ConfigMode> folder_mode, const std::vector<ManagedMod>* mods, bool pack_chosen) {
  ui::ModRowClick click;
  held_while_locked(lock, [&] { click = ui::draw_mod_row(mod, ui::ModRowFacts{mods, addons_loaded, folder_mode, pack_chosen}); });
  // Leaves before anything is queued and reports no Delete click either, so a locked row cannot
  // start the delete question.
  if (lock.locked) return false;
  // The test is for a value being present, not for it being true: switching a mod off arrives as a
  // present false and has to be queued too.
  if (click.enabled) actions.push(SettingsAction::set_mod_enabled(mod.id, *click.enabled));
  if (click.chosen_new_version) actions.push(SettingsAction::choose_mod_version(mod.id, *click.chosen_new_version));
  return click.deleted;
}

void draw_mods_delete_questions(std::string& asked, std::optional<ui::DeleteForGood>& for_good,
                                const std::vector<ManagedMod>& mods, SettingsActionQueue& actions) {
  if (!asked.empty()) {
    // The question holds only an id and the mod is looked up again on each call, because the list
    // can be replaced while the question is open.
    const auto mod = std::find_if(mods.begin(), mods.end(), [&](const ManagedMod& m) { return m.id == asked; });
    if (mod == mods.end()) {
      asked.clear();  // the list changed under the question
    } else {
      const ui::DeleteQuestion q = ui::delete_question(*mod, mods);
      // No answer means the question is still open and `asked` stays for the next frame. A true
      // answer confirms, a false one dismisses, and both close it.
      if (const auto answer = ui::draw_delete_question("##mods_delete_question", q.title, q.text, "Move to Trash")) {
        // The push comes before the clear because `asked` supplies the id for the action.
        if (*answer) actions.push(SettingsAction::delete_mod(asked));
        asked.clear();
      }
    }
  }
  if (for_good) {
    // Unlike the first question, this one stays open when its mod is no longer listed: the title
    // falls back to this general wording, and the stored id is enough for the action.
    std::string title = "Delete for good?";
    for (const ManagedMod& m : mods)
      if (m.id == for_good->mod_id) title = fmt::format("Delete {} for good?", m.display_name);
    if (const auto answer = ui::draw_delete_question("##mods_delete_for_good", title,
                                                     for_good->text + " This cannot be undone.", "Delete for Good")) {
      // The second argument marks the delete as one for good; the first question's delete leaves
      // it out. The id is read before the reset destroys it.
      if (*answer) actions.push(SettingsAction::delete_mod(for_good->mod_id, true));
      for_good.reset();
    }
  }
}

void draw_no_mods_note() { ui::draw_mods_empty_state(); }

void draw_path_row(std::string_view label, std::string_view value, std::string_view button_label,
                   SettingsActionQueue& actions) {
  if (!ui::draw_path_row(label, value, button_label)) return;
  // The label decides which setting the button changes, so a renamed row must still be known to
  // ui::path_row_dialog; with an unknown label the click does nothing.
  const ui::PathRowDialog dialog = ui::path_row_dialog(label);
  switch (dialog.kind) {
    case ui::PathRowKind::DeadlockFolder:
      actions.choose_folder(SettingsActionKind::SetDeadlockDir, "");
      return;
    case ui::PathRowKind::PackZip:
      actions.choose_file(SettingsActionKind::SetPackZip, "", FileFilter{dialog.filter_name, {dialog.extension}});
      return;
    case ui::PathRowKind::FullPackZip:
      actions.choose_file(SettingsActionKind::SetFullPackZip, "", FileFilter{dialog.filter_name, {dialog.extension}});
      return;
    case ui::PathRowKind::Unknown:
      return;
  }
}

}  // namespace vv
