/*
 * Finds out whether the folder is still in its mode while the window goes on drawing.
 * refresh_mode_check takes a finished look, decides whether another is due and starts it with
 * read_mode_in_place, or with the reader set in the state. A hash of folder, mode and mods list
 * ties an answer to what it was asked for; if the hash has changed since, the answer is dropped.
 */
#include "src/ui/mods/mode_check.h"

#include <functional>
#include <string>

#include "src/config_manager/addons_record.h"

namespace vv {

namespace {

// With no folder, no mode and one enabled mod "a", the hashed text is "\n-\na+". Switching a mod
// changes it, and so does reordering the list.
size_t checked_for(const ModsState& mods, const std::optional<std::filesystem::path>& deadlock_dir) {
  std::string key = deadlock_dir ? deadlock_dir->string() : std::string();
  key += '\n';
  key += mods.folder_mode ? std::to_string(static_cast<int>(*mods.folder_mode)) : "-";
  for (const ManagedMod& m : mods.managed_mods) ((key += '\n') += m.id) += m.enabled ? "+" : "-";
  return std::hash<std::string>{}(key);
}

}  // namespace

ModeInPlace read_mode_in_place(const ModManagerPaths& paths, const std::filesystem::path& deadlock_dir) {
  // A record that cannot be read is treated like an absent one: both pointers below are null.
  auto read = read_addons_record(paths);
  const std::optional<AddonsRecord> record = read ? std::move(*read) : std::nullopt;
  return check_mode_in_place(record ? record->folder(deadlock_dir) : nullptr, deadlock_dir,
                             record && record->mods ? &*record->mods : nullptr);
}

bool refresh_mode_check(ModsState& mods, const std::optional<std::filesystem::path>& deadlock_dir,
                        std::chrono::steady_clock::time_point now) {
  std::optional<ModeInPlace> answer = mods.mode_read.take();
  // A change under way is looked at once it has answered; what was read before it may be stale.
  if (mods.commands_outstanding > 0) {
    // Forgetting the time makes a new look due as soon as the command has answered.
    if (answer) mods.mode_checked_at.reset();
    return mods.mode_read.out();
  }
  const size_t key = checked_for(mods, deadlock_dir);
  // Compared before mode_checked_for is overwritten below, while it still holds the key this
  // answer was started with.
  if (answer && key == mods.mode_checked_for) mods.mode_check = std::move(*answer);
  if (mods.mode_read.out()) return true;
  if (mods.mode_checked_at && key == mods.mode_checked_for && now - *mods.mode_checked_at < kModeCheckEvery) return false;
  // Noted without a folder too, so that case also waits for the interval or a change.
  mods.mode_checked_at = now;
  mods.mode_checked_for = key;
  if (!deadlock_dir) {
    mods.mode_check = {};
    return false;
  }
  auto reader = mods.mode_reader ? mods.mode_reader : read_mode_in_place;
  return mods.mode_read.start([reader = std::move(reader), paths = mods.paths, dir = *deadlock_dir] { return reader(paths, dir); },
                              now);
}

}  // namespace vv
