/*
 * Prepares a small game folder whose gameinfo.gi lists just the install's own citadel and core
 * folders as search paths, with a maps link into the install. The folder's place follows from the
 * install path, so repeated calls find and reuse it. Preparation runs in a fixed order: folder,
 * gameinfo.gi, check for the maps source, link, and last a text record of the link's target. That
 * record is what lets a later call keep the existing link.
 */
#include "src/replays/map_tiles/vanilla_sandbox.h"

#include <fmt/format.h>
#include <unistd.h>

#include <system_error>

#include "src/core/atomic_file.h"
#include "src/core/crc32.h"
#include "src/core/io_error.h"
#include "src/core/text.h"
#include "src/replays/map_tiles/atlas_folder.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

std::string path_text(const fs::path& p) { return utf8_lossy(p.native()); }

// The room one folder entry or link takes.
constexpr uint64_t kSandboxEntryBytes = 4096;

// An unreadable file and one that is not UTF-8 both give nullopt, which compares unequal to any
// text, so callers treat either as out of date.
std::optional<std::string> read_text(const fs::path& p) {
  auto bytes = read_file_bytes(p, kMaxStoredFileBytes);
  if (!bytes || !is_valid_utf8(*bytes)) return std::nullopt;
  return std::move(*bytes);
}

// Whatever stands at the link's place goes without recursing: a link or a file is unlinked, a
// folder is removed only when empty. Failures are left to the link creation to report.
void remove_link_place(const fs::path& link) {
  std::error_code ec;
  // symlink_status looks at the link itself, so a link to a folder is not taken for a folder and a
  // dangling link still counts as present. Following it would send a link to rmdir instead of
  // unlink.
  const fs::file_status st = fs::symlink_status(link, ec);
  if (ec || !fs::exists(st)) return;
  if (fs::is_directory(st)) (void)::rmdir(link.c_str());
  else (void)::unlink(link.c_str());
}

}  // namespace

fs::path vanilla_game_dir(const fs::path& data_dir, const fs::path& deadlock_dir) {
  const std::string& install = deadlock_dir.native();
  // The key is taken from the path's bytes, not from the folder it names: the same install spelled
  // with a trailing slash gets another sandbox.
  const uint32_t key = crc32_update(0, install.data(), install.size());
  return data_dir / "studio" / "vanilla_game" / fmt::format("{:08x}", key) / "citadel";
}

std::string vanilla_gameinfo_text(const fs::path& deadlock_dir) {
  const std::string citadel = path_text(deadlock_dir / "game" / "citadel");
  const std::string core = path_text(deadlock_dir / "game" / "core");
  // Doubled braces come out as single ones. The citadel path is listed before the core path, and
  // neither is escaped, so the caller has to rule out quotes and line breaks first.
  return fmt::format(
      "\"GameInfo\"\n{{\n    game \"citadel\"\n    FileSystem\n    {{\n        SearchPaths\n        {{\n"
      "            Game \"{}\"\n            Game \"{}\"\n        }}\n    }}\n}}\n",
      citadel, core);
}

ResultOf<fs::path, AssetFailure> ensure_vanilla_game_dir(const fs::path& data_dir, const fs::path& deadlock_dir,
                                                         std::optional<DiskShortfall>* full_disk) {
  // The sandbox's own failures: the tool never ran.
  auto failed = [](AssetFailureCause cause, std::string text) {
    return std::unexpected(AssetFailure{cause, std::move(text)});
  };
  const fs::path sandbox = vanilla_game_dir(data_dir, deadlock_dir);
  // A write the disk had no room for names the sandbox and what it still had to write.
  auto no_room = [&](bool disk_full, uint64_t bytes) {
    // The caller may pass null. For other failures the value is left as it was, not cleared.
    if (disk_full && full_disk) *full_disk = DiskShortfall{utf8_lossy(sandbox.native()), bytes};
  };
  std::error_code ec;
  fs::create_directories(sandbox, ec);
  if (ec) {
    no_room(is_disk_full_error(ec.value()), kSandboxEntryBytes);
    return failed(AssetFailureCause::Other, fmt::format("Failed creating vanilla sandbox dir: {}", io_error_to_string(ec)));
  }

  const std::string& deadlock_text = deadlock_dir.native();
  // The path goes between double quotes in gameinfo.gi, where a quote or line break would end the
  // string early. The message replaces control characters so that it stays on one line.
  if (deadlock_text.find_first_of("\"\r\n") != std::string::npos)
    return failed(AssetFailureCause::Other,
                  fmt::format("Failed writing vanilla gameinfo.gi: the Deadlock path holds a double quote or a line "
                              "break: {}",
                              replace_control_characters(utf8_lossy(deadlock_text), false)));
  const fs::path gameinfo = sandbox / "gameinfo.gi";
  const std::string composed = vanilla_gameinfo_text(deadlock_dir);
  // Rewritten only when the contents differ, so an up-to-date sandbox needs no write here.
  if (read_text(gameinfo) != composed) {
    if (auto st = write_file_atomic(gameinfo, composed, AtomicWriteOptions{}); !st) {
      no_room(st.error().disk_full(), composed.size() + kSandboxEntryBytes);
      return failed(AssetFailureCause::Other, fmt::format("Failed writing vanilla gameinfo.gi: {}", st.error().message));
    }
  }

  const fs::path source = deadlock_dir / "game" / "citadel" / "maps";
  // The folder holds the game (the callers' asset_sources_failure found its files) but no maps.
  if (!path_present(source))
    return failed(AssetFailureCause::MapMissing, fmt::format("Deadlock maps directory not found: {}", source.string()));

  const fs::path link = sandbox / "maps";
  const fs::path record = sandbox / "maps_target.txt";
  const std::string target = path_text(source);
  // A present link is not enough, as it may lead elsewhere; the recorded target must match too.
  // Surrounding white space in the record is ignored.
  if (path_present(link)) {
    if (auto recorded = read_text(record); recorded && trim_white_space(*recorded) == target) return link;
  }

  remove_link_place(link);
  fs::create_directory_symlink(source, link, ec);
  // An error is let pass when something stands at the link's place after all, as when another
  // process created it in between.
  if (ec && !path_present(link)) {
    no_room(is_disk_full_error(ec.value()), kSandboxEntryBytes);
    return failed(AssetFailureCause::Other, fmt::format("Failed creating maps junction {} -> {}: {}", link.string(),
                                                        source.string(), io_error_to_string(ec)));
  }
  (void)write_file_atomic(record, target);
  // The record is written after the link, and failing to write it is not reported: without a
  // matching record, the next call removes the link and makes it again.
  return link;
}

}  // namespace vv
