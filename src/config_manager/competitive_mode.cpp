#include "src/config_manager/competitive_mode.h"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "src/config_manager/game_files.h"
#include "src/config_manager/mods_manifest.h"
#include "src/config_manager/pack_archives.h"
#include "src/config_manager/zip_guard.h"
#include "src/core/atomic_file.h"
#include "src/core/text.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kAddonsPrefix = "game/citadel/addons/";

std::string display(const fs::path& p) { return utf8_lossy(p.native()); }

bool path_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::status(p, ec));
}

std::string stage_error_text(const StageError& e, const fs::path& deadlock_dir) {
  const fs::path target = deadlock_dir / e.name;
  switch (e.step) {
    case StageStep::TooMany:
      return fmt::format("Zip archive has too many entries ({} > {})", e.count, kZipMaxEntries);
    case StageStep::Entry:
      return fmt::format("Zip entry error: {}", e.text);
    case StageStep::Overlap:
      return "Zip entries overlap";
    case StageStep::Clash:
      return fmt::format("Zip entries clash at {}", e.name);
    case StageStep::TooLarge:
      return "Archive exceeds maximum safe uncompressed size limit (2 GiB).";
    case StageStep::OverLimit:
      return "Archive exceeded 2 GiB safety limit during extraction.";
    case StageStep::Copy:
      return fmt::format("Failed reading zip entry {}: {}", e.name, e.text);
    case StageStep::Prepare:
      return e.text;
    case StageStep::Blocked:
    case StageStep::Create:
    case StageStep::Place:
      break;
  }
  if (!e.name.empty() && e.path == target) return fmt::format("Failed writing {}: {}", display(target), e.text);
  return fmt::format("Failed creating {}: {}", display(e.path), e.text);
}

}  // namespace

std::string slot_file_name(uint64_t slot) { return fmt::format("pak{:02}_dir.vpk", slot); }

Result<TrimcorePack> extract_trimcore_pack(const fs::path& deadlock_dir, const fs::path& pack) {
  auto zip = ZipReader::open(pack);
  if (!zip) {
    if (zip.error().kind == ZipReader::OpenFailure::Open)
      return fail(fmt::format("Failed opening {}: {}", display(pack), zip.error().text));
    return fail(fmt::format("Invalid Trimcore zip: {}", zip.error().text));
  }
  TrimcorePack out{StagedFiles(deadlock_dir), {}};
  auto choose = [](uint64_t index, const ZipEntryInfo& entry) -> std::optional<StagedTarget> {
    const std::string& raw = entry.name;
    if (raw.empty() || raw.back() == '/' || raw.back() == '\\' || entry.is_link) return std::nullopt;
    std::string name = raw;
    std::replace(name.begin(), name.end(), '\\', '/');
    if (name.size() < 13 || !name.starts_with("game/citadel/") || name.find("..") != std::string::npos)
      return std::nullopt;
    auto safe = safe_zip_entry_name(name);
    if (!safe || safe->path != name) return std::nullopt;
    return StagedTarget{index, std::move(name), false, entry.declared_size};
  };
  if (auto staged = out.files.add_zip(*zip, choose); !staged) return fail(stage_error_text(staged.error(), deadlock_dir));
  for (const StagedTarget& t : out.files.targets()) {
    const std::string& name = t.path;
    if (name.size() >= 20 && name.starts_with(kAddonsPrefix) && name.ends_with(".vpk")) {
      std::string last = name.substr(name.rfind('/') + 1);
      if (is_valid_utf8(last)) out.addons.push_back(std::move(last));
    }
  }
  return out;
}

Result<TrimcorePack> prepare_competitive_pack(const fs::path& deadlock_dir, const ModManagerPaths& paths,
                                              const std::optional<std::string>& trimcore_zip_path,
                                              const platform::Environment& env) {
  auto pack = resolve_pack_zip_path(paths.packs_dir, trimcore_zip_path, kPackZipName, kPackZipCandidates, env);
  if (!pack) return fail("Trimcore-pack.zip not found. Choose it with Select Zip... beside Trimcore Pack in Settings \u2192 Paths & Launch.");
  const fs::path kept = paths.packs_dir / kPackZipName;
  if (pack->lexically_normal() != kept.lexically_normal()) (void)copy_file_atomic(*pack, kept, kMaxCopiedFileBytes);
  return extract_trimcore_pack(deadlock_dir, *pack);
}

Result<std::string> apply_competitive_mode(const fs::path& deadlock_dir, const ModManagerPaths& paths,
                                           const std::optional<fs::path>& bridge,
                                           const std::vector<ManagedMod>& manifest, TrimcorePack& pack,
                                           const std::optional<std::string>& trimcore_full_zip_path,
                                           GameFileUndo& undo, const platform::Environment& env) {
  const std::string addons = std::string(kAddonsPrefix);
  PackSlotMap slots;
  uint64_t next = 1;
  for (const auto& name : pack.addons) {
    slots[name] = "Trimcore";
    if (auto n = pak_slot_number(name)) next = std::max<uint64_t>(next, uint64_t{*n} + 1);
  }

  bool hit_sounds = false;
  if (auto full = resolve_pack_zip_path(paths.packs_dir, trimcore_full_zip_path, kFullPackZipName,
                                        kFullPackCandidates, env)) {
    const std::string slot = slot_file_name(next);
    // Streamed into its staged file; a pack without a readable addon leaves nothing staged.
    bool found = false;
    auto staged = pack.files.add_produced(addons + slot, [&](BufferedSink& sink) -> Status {
      found = install_trimcore_pack(*full, [&](std::string_view chunk) {
        sink.append(chunk.data(), chunk.size());
        return Status{};
      });
      if (!found) return fail("no hit sounds");
      return {};
    });
    if (found && !staged)
      return fail(fmt::format("Failed mounting Trimcore hit sounds as {}: {}", slot, staged.error().text));
    if (found) {
      slots[slot] = "Trimcore Vessly Hit Sounds";
      ++next;
      hit_sounds = true;
    }
  }

  if (bridge) {
    const std::string slot = slot_file_name(next);
    if (auto staged = pack.files.add_copy(addons + slot, *bridge, kMaxCopiedFileBytes); !staged)
      return fail(fmt::format("Failed mounting bridge VPK as {}: {}", slot, staged.error().text));
    ++next;
  }

  // A mod that cannot be staged is named and takes no slot, so the slots have no gap.
  std::vector<std::string> skipped;
  for (const auto& mod : manifest) {
    if (!mod.enabled || mod.is_trimcore || mod.is_bridge) continue;
    const fs::path stashed = paths.stashed_vpks_dir / mod.filename;
    if (!path_exists(stashed)) {
      skipped.push_back(fmt::format("{} (its stashed copy is missing)", mod.display_name));
      continue;
    }
    if (auto staged = pack.files.add_copy(addons + slot_file_name(next), stashed, kMaxCopiedFileBytes); !staged) {
      skipped.push_back(fmt::format("{} ({})", mod.display_name, staged.error().text));
      continue;
    }
    ++next;
  }

  for (const StagedTarget& t : pack.files.targets()) {
    if (t.is_folder) continue;
    if (auto kept = undo.keep(deadlock_dir / t.path); !kept) return fail(std::move(kept.error()));
  }
  auto placed = pack.files.place(
      [&](const fs::path& target) { return keep_first_game_file_version(paths, deadlock_dir, target); });
  if (!placed) return fail(stage_error_text(placed.error(), deadlock_dir));
  if (auto kept = undo.keep(paths.pack_slots_path); !kept) return fail(std::move(kept.error()));
  if (auto r = save_pack_slots(paths.pack_slots_path, slots); !r) return fail(std::move(r.error()));

  std::string text =
      hit_sounds ? fmt::format("Applied Competitive (Trimcore-pack + {} VPKs + Vessly Hit Sounds)", pack.addons.size())
                 : fmt::format("Applied Competitive (Trimcore-pack + {} VPKs; Trimcore.zip optional hit sounds not found)",
                               pack.addons.size());
  text += bridge ? " with live stats bridge." : "; no live stats bridge VPK found.";
  if (!skipped.empty()) text += fmt::format(" Mods not mounted: {}.", fmt::join(skipped, ", "));
  return text;
}

}  // namespace vv
