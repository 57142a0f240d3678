#pragma once
// The "Recover Builds from Backups" window: one card per local build found in the backups and
// missing from the game's file, a rescan and a close button. A click on "Restore" is reported in
// the restore slot; the workbench carries it out after the window.
#include <cstdint>
#include <optional>
#include <string>

#include "src/ui/builds/builds_workbench.h"

namespace vv {

// The explanatory line; names the real backups folder.
std::string backups_intro_text(const std::filesystem::path& backups_dir);

struct BackupCardText {
  std::string hero_name;  // "Unknown Hero" when the catalog lacks the hero
  std::string initials;   // first two characters of the hero name, upper-cased
  std::string title;      // "{hero} — {build}"
  std::string detail;     // "{n} items · {c} categories · {age} · from {label}"
};
BackupCardText backup_card_text(const BackupBuildRow& row, const BuildsCatalog* catalog, uint64_t now);

// Draws the window while backups_open is set; returns the candidate whose "Restore" was clicked.
std::optional<size_t> show_backups_panel(BuildsState& vm, const std::filesystem::path& backups_dir,
                                         const ui::TextureStore& textures, BuildsTabActions& actions);

}  // namespace vv
