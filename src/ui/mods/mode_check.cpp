#include "src/ui/mods/mode_check.h"

#include <functional>
#include <string>

#include "src/config_manager/addons_record.h"

namespace vv {

namespace {

size_t checked_for(const ModsState& mods, const std::optional<std::filesystem::path>& deadlock_dir) {
  std::string key = deadlock_dir ? deadlock_dir->string() : std::string();
  key += '\n';
  key += mods.folder_mode ? std::to_string(static_cast<int>(*mods.folder_mode)) : "-";
  for (const ManagedMod& m : mods.managed_mods) ((key += '\n') += m.id) += m.enabled ? "+" : "-";
  return std::hash<std::string>{}(key);
}

}  // namespace

void refresh_mode_check(ModsState& mods, const std::optional<std::filesystem::path>& deadlock_dir,
                        std::chrono::steady_clock::time_point now) {
  // A change under way is looked at once it has answered.
  if (mods.commands_outstanding > 0) return;
  const size_t key = checked_for(mods, deadlock_dir);
  if (mods.mode_checked_at && key == mods.mode_checked_for && now - *mods.mode_checked_at < kModeCheckEvery) return;
  mods.mode_checked_at = now;
  mods.mode_checked_for = key;
  if (!deadlock_dir) {
    mods.mode_check = {};
    return;
  }
  auto read = read_addons_record(mods.paths);
  const std::optional<AddonsRecord> record = read ? std::move(*read) : std::nullopt;
  mods.mode_check = check_mode_in_place(record ? record->folder(*deadlock_dir) : nullptr, *deadlock_dir,
                                        record && record->mods ? &*record->mods : nullptr);
}

}  // namespace vv
