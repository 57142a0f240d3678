/*
 * Keeps and finds the backups of a game install: first versions of addons, gameinfo texts seen,
 * and the player's own files, all below the folder that install_backups_dir derives from the
 * install's path. Gameinfo texts and player copies are named by the MD5 of their bytes, so equal
 * content lands on one file. A player copy is in place before the GameFolderRecord entry that
 * names it, and drop_unnamed_player_copies later removes what the record stopped naming. Directory
 * walks take error codes instead of throwing, so a folder that does not exist reads as empty.
 */
#include "src/config_manager/install_backups.h"

#include <algorithm>

#include <fmt/format.h>
#include <optional>
#include <set>
#include <system_error>

#include "src/config_manager/addons_record.h"
#include "src/config_manager/known_files.h"
#include "src/config_manager/mods_manifest.h"
#include "src/config_manager/staged_files.h"
#include "src/core/text.h"
#include "src/core/atomic_file.h"
#include "src/records/json/record_descriptor.h"
#include "src/vpk_builder/checksums.h"

namespace vv {

namespace fs = std::filesystem;

namespace {

// Bounds both sides: note_text prunes down to it, and noted_texts stops reading once it has this
// many texts.
constexpr size_t kMaxSeenGameinfos = 64;
constexpr uint64_t kMaxSeenGameinfoBytes = uint64_t{1} << 20;

// player_files.json of an earlier release.
struct PlayerFiles {
  std::vector<PlayerFile> files;
};

const json::RecordDescriptor<PlayerFiles>& json_descriptor(const PlayerFiles*) {
  static const auto d = json::RecordDescriptor<PlayerFiles>("PlayerFiles").required("files", &PlayerFiles::files);
  return d;
}

// File and folder names on disk are built from this digest, so another hash or format would leave
// existing backups unfound.
std::string text_md5(std::string_view text) {
  Md5Context ctx;
  md5_update(ctx, text);
  return md5_hex(md5_finalize(ctx));
}

}  // namespace

fs::path install_backups_dir(const ModManagerPaths& paths, const fs::path& deadlock_dir) {
  const std::string key = folder_key(deadlock_dir);
  std::string name = fs::path(key).filename().string();
  // Works byte by byte, so "My Game (2)" becomes "My_Game__2_" and a letter of several bytes
  // becomes several underscores.
  std::replace_if(name.begin(), name.end(), [](char c) {
    return !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_');
  }, '_');
  // Cutting or replacing characters may make two names equal; the digest of the whole key still
  // tells the installs apart.
  if (name.size() > 40) name.resize(40);
  if (name.empty()) name = "install";
  return paths.backups_dir / "installs" / (name + "-" + text_md5(key).substr(0, 16));
}

std::expected<void, AtomicWriteError> keep_addon_first_version(const ModManagerPaths& paths, const fs::path& target,
                                                               const fs::path& backup) {
  std::error_code ec;
  fs::create_directories(backup.parent_path(), ec);
  // A symbolic link skips the stash search and goes straight to the copy below.
  if (!fs::is_symlink(fs::symlink_status(target, ec))) {
    if (auto digest = file_digest(target)) {
      for (fs::directory_iterator it(paths.stashed_vpks_dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::optional<KnownFile> copy = known_file(it->path(), false);
        // A link that cannot be made is no error: the walk goes on, and the byte copy remains as
        // the last resort.
        if (copy && copy->md5 == digest->md5 && link_file_atomic(it->path(), backup)) return {};
      }
    }
  }
  const std::string name = utf8_lossy(target.filename().native());
  return copy_mod_file(target, backup, kMaxCopiedFileBytes, fmt::format("Keeping {} as it was", name), name);
}

std::optional<fs::path> kept_mod_file(const ModManagerPaths& paths, const fs::path& deadlock_dir, const std::string& md5) {
  if (md5.empty()) return std::nullopt;
  for (const fs::path& dir : {paths.stashed_vpks_dir, install_backups_dir(paths, deadlock_dir) / "game" / "addons"}) {
    std::error_code ec;
    // Files that known_file has no digest for are passed over, so an empty result means that no
    // known copy was found, not that the bytes are nowhere.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      const std::optional<KnownFile> file = known_file(it->path(), false);
      if (file && file->md5 == md5) return it->path();
    }
  }
  return std::nullopt;
}

void unshare_addon_backups(const ModManagerPaths& paths, const fs::path& deadlock_dir) {
  // Device and inode together identify a file, since inode numbers repeat between devices.
  std::set<std::pair<uint64_t, uint64_t>> shown;
  std::error_code ec;
  for (fs::directory_iterator it(addons_dir_of(deadlock_dir), ec), end; !ec && it != end; it.increment(ec))
    if (auto v = file_version(it->path(), false)) shown.insert({v->device, v->inode});
  // Removing a backup here drops one of two names, and the bytes stay under the addons folder's
  // name. When the addons folder cannot be listed, the set is empty and nothing is removed.
  for (fs::directory_iterator it(install_backups_dir(paths, deadlock_dir) / "game" / "addons", ec), end;
       !ec && it != end; it.increment(ec))
    if (auto v = file_version(it->path(), false); v && shown.count({v->device, v->inode})) fs::remove(it->path(), ec);
}

namespace {

// `text` kept in `dir` under its MD5, at most kMaxSeenGameinfos of them (the oldest go).
void note_text(const fs::path& dir, std::string_view text) {
  const fs::path file = dir / (text_md5(text) + ".gi");
  std::error_code ec;
  // The name is the text's digest, so a file already there holds this text. It is not touched, so
  // its age counts from when it was first noted.
  if (fs::exists(file, ec)) return;
  fs::create_directories(dir, ec);
  if (!write_file_atomic(file, text)) return;
  std::vector<std::pair<fs::file_time_type, fs::path>> all;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().extension() == ".gi") all.emplace_back(it->last_write_time(ec), it->path());
  if (all.size() <= kMaxSeenGameinfos) return;
  // Pairs sort by write time first, then by path, which puts the oldest in front.
  std::sort(all.begin(), all.end());
  // With 65 files only i = 0 passes (0 + 64 < 65), so one goes.
  for (size_t i = 0; i + kMaxSeenGameinfos < all.size(); ++i) fs::remove(all[i].second, ec);
}

std::vector<std::string> noted_texts(const fs::path& dir, std::string_view other_than) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() != ".gi") continue;
    auto text = read_file_bytes(it->path(), kMaxSeenGameinfoBytes);
    // An unreadable file is skipped; the rest come in directory order, not by age.
    if (text && *text != other_than) out.push_back(std::move(*text));
    if (out.size() >= kMaxSeenGameinfos) break;
  }
  return out;
}

}  // namespace

void note_seen_gameinfo(const ModManagerPaths& paths, const fs::path& deadlock_dir, std::string_view text) {
  note_text(install_backups_dir(paths, deadlock_dir) / "gameinfo_seen", text);
}

void note_pack_gameinfo(const ModManagerPaths& paths, const fs::path& deadlock_dir, std::string_view text) {
  note_text(install_backups_dir(paths, deadlock_dir) / "pack_gameinfo_seen", text);
}

std::vector<std::string> seen_pack_gameinfos(const ModManagerPaths& paths, const fs::path& deadlock_dir) {
  return noted_texts(install_backups_dir(paths, deadlock_dir) / "pack_gameinfo_seen", {});
}

std::vector<std::string> older_seen_gameinfos(const ModManagerPaths& paths, const fs::path& deadlock_dir,
                                              std::string_view current) {
  return noted_texts(install_backups_dir(paths, deadlock_dir) / "gameinfo_seen", current);
}

fs::path player_copy_path(const ModManagerPaths& paths, const fs::path& deadlock_dir, const std::string& md5) {
  // kept_player_file and keep_player_copy build this same path themselves, so a change of layout
  // must be made in all three.
  return install_backups_dir(paths, deadlock_dir) / "player" / md5;
}

std::vector<PlayerFile> read_player_files_list(const ModManagerPaths& paths, const fs::path& deadlock_dir) {
  auto text = read_file_bytes(install_backups_dir(paths, deadlock_dir) / "player_files.json", kMaxStoredFileBytes);
  if (!text) return {};
  auto files = json::read_json<PlayerFiles>(*text);
  // A missing, unreadable or malformed list gives an empty result, which callers cannot tell from
  // a list that names nothing.
  return files ? std::move(files->files) : std::vector<PlayerFile>{};
}

void save_player_files_copy(const ModManagerPaths& paths, const GameFolderRecord& folder) {
  const fs::path deadlock_dir(folder.root);
  // An empty record leaves a list written earlier as it is.
  if (folder.player_files.empty()) return;
  const fs::path dir = install_backups_dir(paths, deadlock_dir);
  std::error_code ec;
  fs::create_directories(dir, ec);
  (void)write_record_copy(dir / "player_files.json", json::write_json(PlayerFiles{folder.player_files}, json::JsonLayout::Pretty));
}

KeptPlayerFile kept_player_file(const ModManagerPaths& paths, const fs::path& deadlock_dir,
                                const GameFolderRecord* folder, std::string_view below) {
  if (!folder) return {};
  for (const PlayerFile& f : folder->player_files) {
    if (f.path != below) continue;
    // An entry without a digest records that the player had no file, which differs from Unknown,
    // where nothing is recorded.
    if (!f.md5) return {KeptPlayerFile::State::Absent, {}};
    const fs::path copy = install_backups_dir(paths, deadlock_dir) / "player" / *f.md5;
    std::error_code ec;
    // When the named copy is gone the answer falls through to Unknown, so a lost copy is not
    // mistaken for an absent file.
    if (fs::is_regular_file(copy, ec)) return {KeptPlayerFile::State::Kept, copy};
  }
  return {};
}

Status keep_player_file(const ModManagerPaths& paths, const fs::path& deadlock_dir, std::string_view below,
                        GameFolderRecord& folder) {
  return keep_player_copy(paths, deadlock_dir, below, deadlock_dir / "game" / "citadel" / below, folder);
}

Status keep_player_copy(const ModManagerPaths& paths, const fs::path& deadlock_dir, std::string_view below,
                        const fs::path& file, GameFolderRecord& folder) {
  const fs::path dir = install_backups_dir(paths, deadlock_dir);
  PlayerFile entry{std::string(below), std::nullopt};
  std::error_code ec;
  // Looks at the link itself, so a dangling link is not recorded as "no file".
  if (fs::exists(fs::symlink_status(file, ec))) {
    auto digest = file_digest(file, true);  // a link of the player's: the bytes it leads to
    if (!digest) return fail(std::move(digest.error()));
    const fs::path copy = dir / "player" / digest->md5;
    // The kept copy is hashed again rather than trusted by its name, so a damaged one is written
    // anew.
    if (auto kept = file_digest(copy); !kept || kept->md5 != digest->md5) {
      if (auto r = copy_file_atomic(file, copy, kMaxCopiedFileBytes); !r) return fail(std::move(r.error().message));
    }
    entry.md5 = digest->md5;
  }
  // Reached only once the copy is in place; an error above leaves the record as it was. A path
  // keeps one entry, replaced by the newest.
  auto it = std::find_if(folder.player_files.begin(), folder.player_files.end(),
                         [&](const PlayerFile& f) { return f.path == below; });
  if (it != folder.player_files.end()) *it = entry;
  else folder.player_files.push_back(entry);
  return {};
}

void drop_unnamed_player_copies(const ModManagerPaths& paths, const fs::path& deadlock_dir,
                                const GameFolderRecord& folder) {
  std::error_code ec;
  for (fs::directory_iterator d(install_backups_dir(paths, deadlock_dir) / "player", ec), end; !ec && d != end;
       d.increment(ec)) {
    const std::string name = d->path().filename().string();
    // An entry without a digest equals no name. If the record names a and b and the folder holds
    // a, b and c, then c goes, so the record must already name a new copy before this runs.
    if (std::none_of(folder.player_files.begin(), folder.player_files.end(),
                     [&](const PlayerFile& f) { return f.md5 == name; }))
      fs::remove(d->path(), ec);
  }
}

}  // namespace vv
