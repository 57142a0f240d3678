#include "src/config_manager/install_backups.h"

#include <algorithm>
#include <optional>
#include <system_error>

#include "src/config_manager/addons_record.h"
#include "src/core/atomic_file.h"
#include "src/records/json/record_descriptor.h"
#include "src/vpk_builder/checksums.h"

namespace vv {

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxSeenGameinfos = 64;
constexpr uint64_t kMaxSeenGameinfoBytes = uint64_t{1} << 20;

// One kept file of the player's: its bytes' MD5 under player/, none when there was no file.
struct PlayerFileEntry {
  std::string path;
  std::optional<std::string> md5;
};
struct PlayerFiles {
  std::vector<PlayerFileEntry> files;
};

const json::RecordDescriptor<PlayerFileEntry>& json_descriptor(const PlayerFileEntry*) {
  static const auto d = json::RecordDescriptor<PlayerFileEntry>("PlayerFileEntry")
                            .required("path", &PlayerFileEntry::path)
                            .optional("md5", &PlayerFileEntry::md5);
  return d;
}

const json::RecordDescriptor<PlayerFiles>& json_descriptor(const PlayerFiles*) {
  static const auto d = json::RecordDescriptor<PlayerFiles>("PlayerFiles").required("files", &PlayerFiles::files);
  return d;
}

std::string text_md5(std::string_view text) {
  Md5Context ctx;
  md5_update(ctx, text);
  return md5_hex(md5_finalize(ctx));
}

fs::path player_files_path(const fs::path& dir) { return dir / "player_files.json"; }

PlayerFiles read_player_files(const fs::path& dir) {
  auto text = read_file_bytes(player_files_path(dir), kMaxStoredFileBytes);
  if (!text) return {};
  auto files = json::read_json<PlayerFiles>(*text);
  return files ? std::move(*files) : PlayerFiles{};
}

}  // namespace

fs::path install_backups_dir(const ModManagerPaths& paths, const fs::path& deadlock_dir) {
  const std::string key = folder_key(deadlock_dir);
  std::string name = fs::path(key).filename().string();
  std::replace_if(name.begin(), name.end(), [](char c) {
    return !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_');
  }, '_');
  if (name.size() > 40) name.resize(40);
  if (name.empty()) name = "install";
  return paths.backups_dir / "installs" / (name + "-" + text_md5(key).substr(0, 16));
}

void note_seen_gameinfo(const ModManagerPaths& paths, const fs::path& deadlock_dir, std::string_view text) {
  const fs::path dir = install_backups_dir(paths, deadlock_dir) / "gameinfo_seen";
  const fs::path file = dir / (text_md5(text) + ".gi");
  std::error_code ec;
  if (fs::exists(file, ec)) return;
  fs::create_directories(dir, ec);
  if (!write_file_atomic(file, text)) return;
  // The oldest go past the cap.
  std::vector<std::pair<fs::file_time_type, fs::path>> all;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().extension() == ".gi") all.emplace_back(it->last_write_time(ec), it->path());
  if (all.size() <= kMaxSeenGameinfos) return;
  std::sort(all.begin(), all.end());
  for (size_t i = 0; i + kMaxSeenGameinfos < all.size(); ++i) fs::remove(all[i].second, ec);
}

std::vector<std::string> older_seen_gameinfos(const ModManagerPaths& paths, const fs::path& deadlock_dir,
                                              std::string_view current) {
  std::vector<std::string> out;
  const fs::path dir = install_backups_dir(paths, deadlock_dir) / "gameinfo_seen";
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() != ".gi") continue;
    auto text = read_file_bytes(it->path(), kMaxSeenGameinfoBytes);
    if (text && *text != current) out.push_back(std::move(*text));
    if (out.size() >= kMaxSeenGameinfos) break;
  }
  return out;
}

KeptPlayerFile kept_player_file(const ModManagerPaths& paths, const fs::path& deadlock_dir, std::string_view below) {
  const fs::path dir = install_backups_dir(paths, deadlock_dir);
  const PlayerFiles files = read_player_files(dir);
  for (const PlayerFileEntry& f : files.files) {
    if (f.path != below) continue;
    if (!f.md5) return {KeptPlayerFile::State::Absent, {}};
    const fs::path copy = dir / "player" / *f.md5;
    std::error_code ec;
    if (fs::is_regular_file(copy, ec)) return {KeptPlayerFile::State::Kept, copy};
  }
  return {};
}

Status keep_player_file(const ModManagerPaths& paths, const fs::path& deadlock_dir, std::string_view below) {
  const fs::path dir = install_backups_dir(paths, deadlock_dir);
  const fs::path file = deadlock_dir / "game" / "citadel" / below;
  PlayerFileEntry entry{std::string(below), std::nullopt};
  std::error_code ec;
  if (fs::exists(fs::symlink_status(file, ec))) {
    auto digest = file_digest(file);
    if (!digest) return fail(std::move(digest.error()));
    const fs::path copy = dir / "player" / digest->md5;
    if (auto kept = file_digest(copy); !kept || kept->md5 != digest->md5) {
      if (auto r = copy_file_atomic(file, copy, kMaxCopiedFileBytes); !r) return r;
    }
    entry.md5 = digest->md5;
  }
  PlayerFiles files = read_player_files(dir);
  auto it = std::find_if(files.files.begin(), files.files.end(), [&](const PlayerFileEntry& f) { return f.path == below; });
  if (it != files.files.end()) *it = entry;
  else files.files.push_back(entry);
  fs::create_directories(dir, ec);
  if (auto r = write_file_atomic(player_files_path(dir), json::write_json(files, json::JsonLayout::Pretty)); !r) return r;
  // Copies no entry names any more are older files of the player's, replaced by newer ones.
  for (fs::directory_iterator d(dir / "player", ec), end; !ec && d != end; d.increment(ec)) {
    const std::string name = d->path().filename().string();
    if (std::none_of(files.files.begin(), files.files.end(), [&](const PlayerFileEntry& f) { return f.md5 == name; }))
      fs::remove(d->path(), ec);
  }
  return {};
}

}  // namespace vv
