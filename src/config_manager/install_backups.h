#pragma once
// What the program keeps of one Deadlock install's files, in a folder of its own below backups
// ("installs/{folder name}-{16 hex digits of the folder's MD5}"), so that two installs (two
// libraries, two game versions) never share a backup:
// - game/{path below game/citadel}: the first version of each file an apply replaced there; an
//   addon's is a second name of the stash copy that holds the same bytes (no byte of a mod is kept
//   twice in the data folder: keep_addon_first_version);
// - gameinfo_seen/{md5}.gi: the game's own gameinfo.gi as each apply found it, so that a line an
//   update changed or dropped is known for the older game's (at most 64 versions, the oldest go);
// - pack_gameinfo_seen/{md5}.gi: each pack's gameinfo.gi a Competitive apply laid over it;
// - player/{md5}: the player's own video.txt and autoexec.cfg as they stood just before a pack's
//   replaced them; the folder's record names them (GameFolderRecord::player_files), or that the
//   player had none. An earlier release named them in player_files.json there.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/config_manager/addons_record.h"
#include "src/config_manager/mod_manager_paths.h"
#include "src/core/atomic_file.h"
#include "src/core/result.h"

namespace vv {

std::filesystem::path install_backups_dir(const ModManagerPaths& paths, const std::filesystem::path& deadlock_dir);

// Keeps the addon file `target` (of an addons folder) as its first version at `backup`: a second
// name of the stash copy holding its bytes (a hard link inside the data folder, where nothing but
// the program writes), else a copy of its bytes (a link of the player's: the bytes it leads to).
// Error: the system's text.
std::expected<void, AtomicWriteError> keep_addon_first_version(const ModManagerPaths& paths,
                                                               const std::filesystem::path& target,
                                                               const std::filesystem::path& backup);
// A file of the data folder known to hold the bytes whose MD5 is `md5` (known_files.h: nothing is
// read): a stash copy, else a kept first version of an addon of the install; none when none does.
std::optional<std::filesystem::path> kept_mod_file(const ModManagerPaths& paths, const std::filesystem::path& deadlock_dir,
                                                   const std::string& md5);
// The kept first versions of addons that are a second name of a file of the addons folder (a
// change put back before its move into the stash was done) go: the addon is where it was, and its
// first version is kept again when a change replaces it. Best effort.
void unshare_addon_backups(const ModManagerPaths& paths, const std::filesystem::path& deadlock_dir);

// Notes `text` among the versions seen of the install's own gameinfo.gi. Failures are ignored:
// the notes only help telling an older game's lines.
void note_seen_gameinfo(const ModManagerPaths& paths, const std::filesystem::path& deadlock_dir, std::string_view text);
// The same of the packs' gameinfo.gi files laid over the install's (pack_gameinfo_seen/{md5}.gi),
// so that a pack's settings are known for the pack's after the record is lost and another pack
// chosen.
void note_pack_gameinfo(const ModManagerPaths& paths, const std::filesystem::path& deadlock_dir, std::string_view text);
std::vector<std::string> seen_pack_gameinfos(const ModManagerPaths& paths, const std::filesystem::path& deadlock_dir);
// The versions seen other than `current`.
std::vector<std::string> older_seen_gameinfos(const ModManagerPaths& paths, const std::filesystem::path& deadlock_dir,
                                              std::string_view current);

// The player's own file at `below` (a path below game/citadel, "cfg/video.txt") as the folder's
// record last names it.
struct KeptPlayerFile {
  enum class State { Unknown, Absent, Kept } state = State::Unknown;
  std::filesystem::path copy;  // Kept: the kept bytes
};
KeptPlayerFile kept_player_file(const ModManagerPaths& paths, const std::filesystem::path& deadlock_dir,
                                const GameFolderRecord* folder, std::string_view below);
// Where the install keeps the player's file whose bytes have this MD5.
std::filesystem::path player_copy_path(const ModManagerPaths& paths, const std::filesystem::path& deadlock_dir,
                                       const std::string& md5);
// Keeps the bytes at `below` in the install (or that there is no file) and names them in
// `folder` as the player's latest. Error: the system's text.
Status keep_player_file(const ModManagerPaths& paths, const std::filesystem::path& deadlock_dir, std::string_view below,
                        GameFolderRecord& folder);
// The same with the bytes of `from` (a copy kept elsewhere of the player's file at `below`).
Status keep_player_copy(const ModManagerPaths& paths, const std::filesystem::path& deadlock_dir, std::string_view below,
                        const std::filesystem::path& from, GameFolderRecord& folder);
// Removes the kept copies `folder` no longer names (older files of the player's, replaced by
// newer ones); best effort.
void drop_unnamed_player_copies(const ModManagerPaths& paths, const std::filesystem::path& deadlock_dir,
                                const GameFolderRecord& folder);
// player_files.json there: a copy of what `folder` names, written where it reads otherwise (failures
// ignored), read back where the record is lost.
void save_player_files_copy(const ModManagerPaths& paths, const GameFolderRecord& folder);
// What player_files.json names there (an earlier release kept it as its only record of them).
std::vector<PlayerFile> read_player_files_list(const ModManagerPaths& paths, const std::filesystem::path& deadlock_dir);

}  // namespace vv
