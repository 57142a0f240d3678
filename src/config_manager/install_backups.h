#pragma once
// What the program keeps of one Deadlock install's files, in a folder of its own below backups
// ("installs/{folder name}-{16 hex digits of the folder's MD5}"), so that two installs (two
// libraries, two game versions) never share a backup:
// - game/{path below game/citadel}: the first version of each file an apply replaced there;
// - gameinfo_seen/{md5}.gi: the game's own gameinfo.gi as each apply found it, so that a line an
//   update changed or dropped is known for the older game's (at most 64 versions, the oldest go);
// - player_files.json and player/{md5}: the player's own video.txt and autoexec.cfg as they
//   stood just before a pack's replaced them, or that the player had none.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "src/config_manager/mod_manager_paths.h"
#include "src/core/result.h"

namespace vv {

std::filesystem::path install_backups_dir(const ModManagerPaths& paths, const std::filesystem::path& deadlock_dir);

// Notes `text` among the versions seen of the install's own gameinfo.gi. Failures are ignored:
// the notes only help telling an older game's lines.
void note_seen_gameinfo(const ModManagerPaths& paths, const std::filesystem::path& deadlock_dir, std::string_view text);
// The versions seen other than `current`.
std::vector<std::string> older_seen_gameinfos(const ModManagerPaths& paths, const std::filesystem::path& deadlock_dir,
                                              std::string_view current);

// The player's own file at `below` (a path below game/citadel, "cfg/video.txt") as last kept.
struct KeptPlayerFile {
  enum class State { Unknown, Absent, Kept } state = State::Unknown;
  std::filesystem::path copy;  // Kept: the kept bytes
};
KeptPlayerFile kept_player_file(const ModManagerPaths& paths, const std::filesystem::path& deadlock_dir,
                                std::string_view below);
// Keeps the file at `below` in the install as the player's latest (or that there is none), the
// record of it replaced last. Error: the system's text.
Status keep_player_file(const ModManagerPaths& paths, const std::filesystem::path& deadlock_dir, std::string_view below);

}  // namespace vv
