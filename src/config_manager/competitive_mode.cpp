#include "src/config_manager/competitive_mode.h"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "src/config_manager/game_files.h"
#include "src/config_manager/mods_manifest.h"
#include "src/config_manager/pack_archives.h"
#include "src/config_manager/zip_guard.h"
#include "src/core/atomic_file.h"
#include "src/core/text.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

std::string display(const fs::path& p) { return utf8_lossy(p.native()); }

bool path_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::status(p, ec));
}

}  // namespace

std::string slot_file_name(uint64_t slot) { return fmt::format("pak{:02}_dir.vpk", slot); }

Result<std::vector<std::string>> extract_trimcore_pack(const fs::path& deadlock_dir, const fs::path& pack,
                                                       const ModManagerPaths& paths) {
  auto zip = ZipReader::open(pack);
  if (!zip) {
    if (zip.error().kind == ZipReader::OpenFailure::Open)
      return fail(fmt::format("Failed opening {}: {}", display(pack), zip.error().text));
    return fail(fmt::format("Invalid Trimcore zip: {}", zip.error().text));
  }
  const uint64_t n = zip->entry_count();
  if (n > kZipMaxEntries) return fail(fmt::format("Zip archive has too many entries ({} > {})", n, kZipMaxEntries));
  std::vector<std::string> addons;
  uint64_t total = 0;
  for (uint64_t i = 0; i < n; ++i) {
    auto entry = zip->entry(i);
    if (!entry) return fail(fmt::format("Zip entry error: {}", entry.error()));
    const std::string& raw = entry->name;
    if (raw.empty() || raw.back() == '/' || raw.back() == '\\' || entry->is_link) continue;
    std::string name = raw;
    std::replace(name.begin(), name.end(), '\\', '/');
    if (name.size() < 13 || !name.starts_with("game/citadel/") || name.find("..") != std::string::npos) continue;
    auto safe = safe_zip_entry_name(name);
    if (!safe || safe->path != name) continue;
    if (add_saturating(total, entry->declared_size) > kZipMaxTotalBytes)
      return fail("Archive exceeds maximum safe uncompressed size limit (2 GiB).");
    const fs::path target = deadlock_dir / name;
    const size_t slash = name.rfind('/');
    if (auto r = create_folders_below(deadlock_dir, name.substr(0, slash)); !r)
      return fail(fmt::format("Failed creating {}: {}", display(target.parent_path()), r.error()));
    std::string bytes;
    bytes.reserve(static_cast<size_t>(entry->declared_size));
    bool over = false;
    auto read = zip->stream(i, entry->declared_size, total, kZipMaxTotalBytes, [&](std::string_view chunk) {
      bytes.append(chunk);
      return Status{};
    }, over);
    if (!read) {
      if (over) return fail("Archive exceeded 2 GiB safety limit during extraction.");
      return fail(fmt::format("Failed reading zip entry {}: {}", name, read.error()));
    }
    if (auto w = write_game_file(paths, deadlock_dir, target, bytes); !w)
      return fail(fmt::format("Failed writing {}: {}", display(target), w.error()));
    if (name.size() >= 20 && name.starts_with("game/citadel/addons/") && name.ends_with(".vpk")) {
      std::string last = name.substr(slash + 1);
      if (is_valid_utf8(last)) addons.push_back(std::move(last));
    }
  }
  return addons;
}

Result<std::string> apply_competitive_mode(const fs::path& deadlock_dir, const ModManagerPaths& paths,
                                           const std::optional<fs::path>& bridge,
                                           const std::vector<ManagedMod>& manifest,
                                           const std::optional<std::string>& trimcore_zip_path,
                                           const std::optional<std::string>& trimcore_full_zip_path,
                                           const platform::Environment& env) {
  const fs::path addons = addons_dir_of(deadlock_dir);
  auto pack = resolve_pack_zip_path(paths.packs_dir, trimcore_zip_path, kPackZipName, kPackZipCandidates, env);
  if (!pack) return fail("Trimcore-pack.zip not found. Select it in Profile -> Paths & Launch.");
  const fs::path kept = paths.packs_dir / kPackZipName;
  if (pack->lexically_normal() != kept.lexically_normal()) {
    if (auto bytes = read_file_bytes(*pack, kMaxCopiedFileBytes)) (void)write_file_atomic(kept, *bytes);
  }
  auto names = extract_trimcore_pack(deadlock_dir, *pack, paths);
  if (!names) return fail(std::move(names.error()));

  PackSlotMap slots;
  uint64_t next = 1;
  for (const auto& name : *names) {
    slots[name] = "Trimcore";
    if (auto n = pak_slot_number(name)) next = std::max<uint64_t>(next, uint64_t{*n} + 1);
  }

  bool hit_sounds = false;
  if (auto full = resolve_pack_zip_path(paths.packs_dir, trimcore_full_zip_path, kFullPackZipName,
                                        kFullPackCandidates, env)) {
    if (auto bytes = install_trimcore_pack(*full)) {
      const std::string slot = slot_file_name(next);
      if (auto w = write_game_file(paths, deadlock_dir, addons / slot, *bytes); !w)
        return fail(fmt::format("Failed mounting Trimcore hit sounds as {}: {}", slot, w.error()));
      slots[slot] = "Trimcore Vessly Hit Sounds";
      ++next;
      hit_sounds = true;
    }
  }
  save_pack_slots(paths.pack_slots_path, slots);

  if (bridge) {
    const std::string slot = slot_file_name(next);
    auto bytes = read_file_bytes(*bridge, kMaxCopiedFileBytes);
    Status mounted = bytes ? write_game_file(paths, deadlock_dir, addons / slot, *bytes) : fail(bytes.error());
    if (!mounted) return fail(fmt::format("Failed mounting bridge VPK as {}: {}", slot, mounted.error()));
    ++next;
  }

  for (const auto& mod : manifest) {
    if (!mod.enabled || mod.is_trimcore || mod.is_bridge) continue;
    const fs::path stashed = paths.stashed_vpks_dir / mod.filename;
    if (!path_exists(stashed)) continue;
    if (auto bytes = read_file_bytes(stashed, kMaxCopiedFileBytes)) (void)write_game_file(paths, deadlock_dir, addons / slot_file_name(next), *bytes);
    ++next;
  }

  if (hit_sounds)
    return fmt::format("Applied Competitive (Trimcore-pack + {} VPKs + Vessly Hit Sounds) with live stats bridge.",
                       names->size());
  return fmt::format(
      "Applied Competitive (Trimcore-pack + {} VPKs; Trimcore.zip optional hit sounds not found) with live stats "
      "bridge.",
      names->size());
}

}  // namespace vv
