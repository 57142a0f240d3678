#include "src/config_manager/config_modes.h"

#include <stdio.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "src/config_manager/competitive_mode.h"
#include "src/config_manager/game_files.h"
#include "src/config_manager/gameinfo_paths.h"
#include "src/config_manager/mods_manifest.h"
#include "src/config_manager/pack_archives.h"
#include "src/core/atomic_file.h"
#include "src/core/text.h"
#include "src/platform/dirs.h"
#include "src/vpk_builder/bridge_vpk.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kStockSlots[] = {"pak01_dir.vpk", "pak02_dir.vpk", "pak03_dir.vpk", "pak04_dir.vpk",
                                            "pak05_dir.vpk", "pak06_dir.vpk", "pak07_dir.vpk"};

bool path_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::status(p, ec));
}

fs::path game_config_dir(const fs::path& deadlock_dir) { return deadlock_dir / "game" / "citadel"; }

// The file as UTF-8 text; the system's text on failure.
Result<std::string> read_text(const fs::path& p) {
  auto bytes = read_file_bytes(p, kMaxStoredFileBytes);
  if (!bytes) return fail(std::move(bytes.error()));
  if (!is_valid_utf8(*bytes)) return fail("stream did not contain valid UTF-8");
  return std::move(*bytes);
}

// A whole-file copy into the data folder.
Status copy_to_data(const fs::path& from, const fs::path& to) { return copy_file_atomic(from, to, kMaxCopiedFileBytes); }

// A whole-file copy into the game folder.
Status copy_to_game(const ModManagerPaths& paths, const fs::path& deadlock_dir, const fs::path& from,
                    const fs::path& to) {
  auto bytes = read_file_bytes(from, kMaxCopiedFileBytes);
  if (!bytes) return fail(std::move(bytes.error()));
  return write_game_file(paths, deadlock_dir, to, *bytes);
}

bool same_bytes(const fs::path& a, const fs::path& b) {
  std::error_code ec1, ec2;
  const auto sa = fs::file_size(a, ec1), sb = fs::file_size(b, ec2);
  if (ec1 || ec2 || sa != sb) return false;
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  if (!fa || !fb) return false;
  char ba[65536], bb[65536];
  for (;;) {
    fa.read(ba, sizeof ba);
    fb.read(bb, sizeof bb);
    const auto na = fa.gcount(), nb = fb.gcount();
    if (na != nb || std::string_view(ba, na) != std::string_view(bb, nb)) return false;
    if (na < static_cast<std::streamsize>(sizeof ba)) return !fa.bad() && !fb.bad();
  }
}

// The addons an apply takes out of the addons folder, moved into a folder inside it until the
// apply ends, so that a failed apply can put them back. Whatever a killed run leaves there
// has a copy in the data folder, and the folder is swept at the next start.
class HeldAddons {
 public:
  explicit HeldAddons(fs::path addons) : addons_(std::move(addons)) {}
  HeldAddons(const HeldAddons&) = delete;
  HeldAddons& operator=(const HeldAddons&) = delete;
  ~HeldAddons() {
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }

  // Takes the addon out of the folder; one that cannot be moved stays where it is.
  // `added_entry`: the stash copy and manifest entry this apply made for it.
  void take(const std::string& name, std::optional<std::string> added_entry = std::nullopt) {
    if (dir_.empty()) {
      fs::path dir = atomic_temp_path(addons_ / "held");
      std::error_code ec;
      fs::remove_all(dir, ec);
      if (!fs::create_directory(dir, ec) || ec) return;
      dir_ = std::move(dir);
    }
    if (::rename((addons_ / name).c_str(), (dir_ / name).c_str()) == 0) held_.push_back(Held{name, std::move(added_entry)});
  }

  bool empty() const { return held_.empty(); }

  // Puts every held addon back, then drops the manifest entries and stash copies made for them;
  // when the manifest cannot be saved the copies stay, so its entries still find them.
  void restore(const ModManagerPaths& paths, std::vector<ManagedMod>& manifest) {
    std::vector<std::string> added;
    for (auto it = held_.rbegin(); it != held_.rend(); ++it) {
      if (::rename((dir_ / it->name).c_str(), (addons_ / it->name).c_str()) != 0) continue;
      if (it->added_entry) added.push_back(*it->added_entry);
    }
    held_.clear();
    if (added.empty()) return;
    std::erase_if(manifest, [&](const ManagedMod& m) {
      return std::find(added.begin(), added.end(), m.filename) != added.end();
    });
    if (!save_mods_manifest(paths.mods_manifest_path, manifest)) return;
    std::error_code ec;
    for (const auto& file : added) fs::remove(paths.stashed_vpks_dir / file, ec);
  }

 private:
  struct Held {
    std::string name;
    std::optional<std::string> added_entry;
  };
  fs::path addons_;
  fs::path dir_;
  std::vector<Held> held_;
};

// The user's own addon: copied to "custom_{}" (replacing an older copy) and recorded in the
// saved manifest before it leaves the addons folder, so a kill at any point loses nothing.
Status stash_as_custom(const fs::path& file, const std::string& name, const ModManagerPaths& paths,
                       std::vector<ManagedMod>& manifest, HeldAddons& held) {
  const std::string custom = "custom_" + name;
  const bool known = std::any_of(manifest.begin(), manifest.end(), [&](const ManagedMod& m) { return m.filename == custom; });
  const bool copy_existed = path_exists(paths.stashed_vpks_dir / custom);
  if (auto r = copy_to_data(file, paths.stashed_vpks_dir / custom); !r)
    return fail(fmt::format("Failed stashing custom mod {}: {}", name, r.error()));
  std::error_code ec;
  uint64_t size = fs::file_size(file, ec);
  if (ec) size = 0;
  if (!known) {
    manifest.push_back(ManagedMod{custom, custom, name, true, false, false, size});
    if (auto r = save_mods_manifest(paths.mods_manifest_path, manifest); !r) return r;
  }
  held.take(name, !known && !copy_existed ? std::optional<std::string>(custom) : std::nullopt);
  return {};
}

Status stash_addons(const fs::path& addons, const ModManagerPaths& paths, const std::optional<fs::path>& bridge,
                    std::vector<ManagedMod>& manifest, HeldAddons& held) {
  std::error_code ec;
  fs::directory_iterator it(addons, ec), end;
  if (ec) return {};
  const std::set<std::string, std::less<>> stock(std::begin(kStockSlots), std::end(kStockSlots));
  const PackSlotMap slots = load_pack_slots(paths.pack_slots_path);
  std::error_code bridge_ec;
  const bool bridge_kept = bridge && fs::is_regular_file(fs::status(*bridge, bridge_ec));
  std::vector<fs::path> files;
  for (; !ec && it != end; it.increment(ec)) files.push_back(it->path());
  for (const fs::path& file : files) {
    const std::string name = file.filename().native();
    if (!is_valid_utf8(name) || !is_pak_dir_vpk_name(name)) continue;
    if (bridge_kept && vpk_has_bridge_script(file)) {
      held.take(name);
      continue;
    }
    if (slots.count(name) || stock.count(name)) {
      const fs::path target = paths.stashed_vpks_dir / ("stashed_" + name);
      if (!path_exists(target)) {
        if (copy_to_data(file, target)) held.take(name);
        continue;
      }
      if (same_bytes(file, target)) {
        held.take(name);
        continue;
      }
      // Not the stashed version: a file of the user's own under a managed name.
    }
    if (auto r = stash_as_custom(file, name, paths, manifest, held); !r) return r;
  }
  return save_mods_manifest(paths.mods_manifest_path, manifest);
}

// A game-folder write of the mode's steps, kept in `undo` first.
Status write_kept(const ModManagerPaths& paths, const fs::path& deadlock_dir, GameFileUndo& undo, const fs::path& target,
                  std::string_view bytes) {
  if (auto kept = undo.keep(target); !kept) return kept;
  return write_game_file(paths, deadlock_dir, target, bytes);
}
Status copy_kept(const ModManagerPaths& paths, const fs::path& deadlock_dir, GameFileUndo& undo, const fs::path& from,
                 const fs::path& to) {
  if (auto kept = undo.keep(to); !kept) return kept;
  return copy_to_game(paths, deadlock_dir, from, to);
}
Status save_slots_kept(const ModManagerPaths& paths, GameFileUndo& undo, const PackSlotMap& slots) {
  if (auto kept = undo.keep(paths.pack_slots_path); !kept) return kept;
  return save_pack_slots(paths.pack_slots_path, slots);
}

Result<std::string> apply_default_steps(const fs::path& deadlock_dir, const ModManagerPaths& paths, GameFileUndo& undo) {
  const fs::path orig = paths.backups_dir / "gameinfo.gi.orig";
  if (!path_exists(orig)) return fail("Vanilla gameinfo.gi backup not found.");
  const fs::path game = game_config_dir(deadlock_dir);
  if (auto r = copy_kept(paths, deadlock_dir, undo, orig, game / "gameinfo.gi"); !r)
    return fail(fmt::format("Failed restoring vanilla gameinfo.gi: {}", r.error()));
  const fs::path video = paths.backups_dir / "video.txt.orig";
  if (path_exists(video)) {
    if (auto r = copy_kept(paths, deadlock_dir, undo, video, game / "cfg" / "video.txt"); !r)
      return fail(fmt::format("Failed restoring vanilla video.txt: {}", r.error()));
  }
  if (auto r = save_slots_kept(paths, undo, {}); !r) return fail(std::move(r.error()));
  return std::string("Applied Default (Vanilla): restored stock gameinfo.gi & video.txt, cleared active addons.");
}

Result<std::string> apply_stats_steps(const fs::path& deadlock_dir, const ModManagerPaths& paths,
                                      const std::optional<fs::path>& bridge, GameFileUndo& undo) {
  const fs::path orig = paths.backups_dir / "gameinfo.gi.orig";
  const fs::path game = game_config_dir(deadlock_dir);
  std::string base;
  if (path_exists(orig)) {
    auto text = read_text(orig);
    if (!text) return fail(fmt::format("Failed reading vanilla gameinfo.gi: {}", text.error()));
    base = std::move(*text);
  } else {
    auto text = read_text(game / "gameinfo.gi");
    if (!text) return fail(fmt::format("Failed reading current gameinfo.gi: {}", text.error()));
    base = strip_foreign_search_paths(*text);
  }
  auto with_addons = add_addons_search_path(base);
  if (!with_addons) return fail(fmt::format("Left gameinfo.gi unchanged: {}.", with_addons.error()));
  if (auto r = write_kept(paths, deadlock_dir, undo, game / "gameinfo.gi", *with_addons); !r)
    return fail(fmt::format("Failed writing STATS gameinfo.gi: {}", r.error()));
  if (auto r = save_slots_kept(paths, undo, {}); !r) return fail(std::move(r.error()));
  if (bridge) {
    if (auto r = copy_kept(paths, deadlock_dir, undo, *bridge, addons_dir_of(deadlock_dir) / "pak01_dir.vpk"); !r)
      return fail(fmt::format("Failed mounting bridge VPK in pak01_dir.vpk: {}", r.error()));
    return std::string("Applied STATS: graphics untouched, mounted live bridge VPK only (pak01_dir.vpk).");
  }
  return std::string("Applied STATS: graphics untouched & addons enabled (place bridge VPK to capture live stats).");
}

// A failure after the game folder changed: its files and addons put back, and the text says
// whether they all came back.
std::string put_back(std::string error, GameFileUndo& undo, HeldAddons& held, const ModManagerPaths& paths,
                     std::vector<ManagedMod>& manifest) {
  const bool changed = !undo.empty() || !held.empty();
  const std::vector<std::string> left = undo.restore();
  held.restore(paths, manifest);
  if (!changed) return error;
  error += error.ends_with('.') ? " " : ". ";
  if (left.empty()) return error + "The game files were put back as they were.";
  return error + fmt::format("Could not put back {}.", fmt::join(left, "; "));
}

}  // namespace

Status ensure_config_backups(const fs::path& deadlock_dir, const ModManagerPaths& paths,
                             const platform::Environment& env) {
  const fs::path game = game_config_dir(deadlock_dir);
  const fs::path orig = paths.backups_dir / "gameinfo.gi.orig";
  if (!path_exists(orig)) {
    if (path_exists(game / "gameinfo.gi.bak")) {
      if (auto r = copy_to_data(game / "gameinfo.gi.bak", orig); !r)
        return fail(fmt::format("Failed backing up vanilla gameinfo.gi.bak: {}", r.error()));
    } else if (path_exists(game / "gameinfo.gi")) {
      auto text = read_text(game / "gameinfo.gi");
      if (!text) return fail(fmt::format("Failed reading gameinfo.gi: {}", text.error()));
      if (auto r = write_file_atomic(orig, strip_foreign_search_paths(*text)); !r)
        return fail(fmt::format("Failed writing vanilla gameinfo backup: {}", r.error()));
    }
  }
  for (const char* name : {"video.txt", "autoexec.cfg"}) {
    const fs::path file = game / "cfg" / name;
    const fs::path backup = paths.backups_dir / (std::string(name) + ".orig");
    if (!path_exists(file) || path_exists(backup)) continue;
    if (auto r = copy_to_data(file, backup); !r) return fail(fmt::format("Failed backing up {}: {}", name, r.error()));
  }
  if (!path_exists(paths.packs_dir / kPackZipName)) {
    // A convenience copy: a pack that is still missing is reported where it is needed.
    if (auto downloads = platform::downloads_dir(env); downloads && path_exists(*downloads / kPackZipName))
      (void)copy_to_data(*downloads / kPackZipName, paths.packs_dir / kPackZipName);
  }
  (void)adopt_bridge_vpk(addons_dir_of(deadlock_dir), paths.bridge_dir);
  return {};
}

Status stash_addon_vpks(const fs::path& addons, const ModManagerPaths& paths, const std::optional<fs::path>& bridge,
                        std::vector<ManagedMod>& manifest) {
  HeldAddons held(addons);
  return stash_addons(addons, paths, bridge, manifest, held);
}

Result<ConfigApplyOutcome> apply_config_mode(ConfigMode mode, const fs::path& deadlock_dir,
                                             const ModManagerPaths& paths,
                                             const std::optional<std::string>& trimcore_zip_path,
                                             const std::optional<std::string>& trimcore_full_zip_path,
                                             const platform::Environment& env) {
  if (auto r = create_working_dirs(paths); !r) return fail(std::move(r.error()));
  if (auto r = ensure_config_backups(deadlock_dir, paths, env); !r) return fail(std::move(r.error()));
  const fs::path addons = addons_dir_of(deadlock_dir);
  {
    std::error_code ec;
    fs::create_directories(addons, ec);
    if (!ec && !fs::is_directory(addons, ec)) ec = std::make_error_code(std::errc::not_a_directory);
    if (ec) return fail(fmt::format("Failed creating addons dir: {}", ec.message()));
  }
  const std::optional<fs::path> bridge = locate_bridge_vpk(paths.bridge_dir, addons);
  std::vector<ManagedMod> manifest = load_stashed_mods(paths).mods;
  // A pack that does not unpack whole fails here, before the addons folder is touched.
  std::optional<TrimcorePack> pack;
  if (mode == ConfigMode::Competitive) {
    auto staged = prepare_competitive_pack(deadlock_dir, paths, trimcore_zip_path, env);
    if (!staged) return fail(std::move(staged.error()));
    pack = std::move(*staged);
  }
  HeldAddons held(addons);
  GameFileUndo undo(game_config_dir(deadlock_dir));
  if (auto r = stash_addons(addons, paths, bridge, manifest, held); !r)
    return fail(put_back(std::move(r.error()), undo, held, paths, manifest));

  Result<std::string> message = [&]() -> Result<std::string> {
    switch (mode) {
      case ConfigMode::Stats:
        return apply_stats_steps(deadlock_dir, paths, bridge, undo);
      case ConfigMode::Competitive:
        return apply_competitive_mode(deadlock_dir, paths, bridge, manifest, *pack, trimcore_full_zip_path, undo, env);
      case ConfigMode::Default:
        break;
    }
    return apply_default_steps(deadlock_dir, paths, undo);
  }();
  if (!message) return fail(put_back(std::move(message.error()), undo, held, paths, manifest));

  auto mods = scan_addon_vpks(deadlock_dir, paths.pack_slots_path, manifest);
  if (!mods) return fail(put_back(std::move(mods.error()), undo, held, paths, manifest));
  return ConfigApplyOutcome{std::move(*mods), std::move(*message)};
}

Result<ConfigApplyOutcome> apply_config_mode(const ConfigModeInput& config, const ModManagerPaths& paths,
                                             const platform::Environment& env) {
  return apply_config_mode(config.mode, fs::path(config.deadlock_dir), paths, config.trimcore_zip_path,
                           config.trimcore_full_zip_path, env);
}

Result<std::vector<ManagedMod>> update_mod_enabled(const ModManagerPaths& paths, std::string_view mod_id,
                                                   bool enabled, const ConfigModeInput& config,
                                                   const platform::Environment& env) {
  ModsManifest manifest = load_stashed_mods(paths);
  for (auto& m : manifest.mods)
    if (m.id == mod_id) m.enabled = enabled;
  if (auto r = save_mods_manifest(paths.mods_manifest_path, manifest.mods); !r) return fail(std::move(r.error()));
  if (config.mode == ConfigMode::Competitive) {
    auto applied = apply_config_mode(config, paths, env);
    if (!applied) return fail(std::move(applied.error()));
    return std::move(applied->mods);
  }
  return scan_addon_vpks(fs::path(config.deadlock_dir), paths.pack_slots_path, manifest.mods);
}

Result<std::vector<ManagedMod>> import_vpk(const ModManagerPaths& paths, const fs::path& source,
                                           const ConfigModeInput& config, const platform::Environment& env) {
  if (auto r = create_working_dirs(paths); !r) return fail(std::move(r.error()));
  const std::string name = source.filename().native();
  if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name)) return fail("Invalid VPK filename");
  std::error_code ec;
  uint64_t size = fs::file_size(source, ec);
  if (ec) size = 0;
  if (vpk_has_bridge_script(source)) {
    if (auto r = copy_to_data(source, paths.bridge_dir / kImportedBridgeName); !r)
      return fail(fmt::format("Failed importing bridge VPK: {}", r.error()));
    auto applied = apply_config_mode(config, paths, env);
    if (!applied) return fail(std::move(applied.error()));
    return std::move(applied->mods);
  }
  // "user_" keeps an import apart from a stashed addon of the same name ("custom_").
  const std::string stored = "user_" + name;
  if (auto r = copy_to_data(source, paths.stashed_vpks_dir / stored); !r)
    return fail(fmt::format("Failed copying VPK: {}", r.error()));
  ModsManifest manifest = load_stashed_mods(paths);
  const bool known =
      std::any_of(manifest.mods.begin(), manifest.mods.end(), [&](const ManagedMod& m) { return m.filename == stored; });
  if (!known) manifest.mods.push_back(ManagedMod{stored, stored, name, true, false, false, size});
  if (auto r = save_mods_manifest(paths.mods_manifest_path, manifest.mods); !r) return fail(std::move(r.error()));
  if (config.mode == ConfigMode::Competitive) {
    auto applied = apply_config_mode(config, paths, env);
    if (!applied) return fail(std::move(applied.error()));
    return std::move(applied->mods);
  }
  return scan_addon_vpks(fs::path(config.deadlock_dir), paths.pack_slots_path, manifest.mods);
}

}  // namespace vv
