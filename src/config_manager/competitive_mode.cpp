#include "src/config_manager/competitive_mode.h"

#include <algorithm>
#include <set>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "src/config_manager/addon_archive.h"
#include "src/config_manager/mods_manifest.h"
#include "src/config_manager/zip_guard.h"
#include "src/core/text.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCitadel = "game/citadel/";
constexpr std::string_view kPackLabel = "Trimcore";
constexpr std::string_view kHitSoundsLabel = "Trimcore Vessly Hit Sounds";

// The slots as they are given out, and what the folder holds at them.
class Slots {
 public:
  Slots(const FolderView& view, CompetitivePlan& plan) : view_(view), plan_(plan) {}
  uint64_t next = 1;

  // The addon of the addons folder at `name` when it holds these bytes.
  const PresentAddon* at(std::string_view name, const std::string& md5) const {
    auto it = std::find_if(view_.present.begin(), view_.present.end(), [&](const PresentAddon& p) { return p.name == name; });
    return it != view_.present.end() && it->digest && it->digest->md5 == md5 ? &*it : nullptr;
  }
  // The addon of the folder holding these bytes: the one at `slot` first.
  const PresentAddon* holding(std::string_view slot, const std::string& md5) const {
    if (const PresentAddon* p = at(slot, md5)) return p;
    auto it = std::find_if(view_.present.begin(), view_.present.end(),
                           [&](const PresentAddon& p) { return p.digest && p.digest->md5 == md5; });
    return it != view_.present.end() ? &*it : nullptr;
  }
  bool mounted(const std::string& md5) const {
    return std::any_of(plan_.addons.begin(), plan_.addons.end(), [&](const RecordedAddon& a) { return a.md5 == md5; });
  }
  const std::string& prefix() const { return view_.addons_prefix; }
  // `file` placed at the slot's name unless the folder holds its bytes there.
  void place(const std::string& slot, const std::string& md5, PlannedFile file) {
    file.path = prefix() + slot;
    if (at(slot, md5)) plan_.in_place.insert(file.path);
    else plan_.files.push_back(std::move(file));
  }

 private:
  const FolderView& view_;
  CompetitivePlan& plan_;
};

// The pack's files: each addon archive in the addons folder at its own name (a file named as a
// data part of one of them is its part), each other file recorded as the pack's. The number of
// its addon archives.
size_t plan_pack_files(const FolderView& view, CompetitivePlan& plan, Slots& slots) {
  for (const PackFile& f : view.pack->files) {
    const TargetNow& now = view.targets.at(f.path);
    if (now.digest && now.digest->md5 == f.md5)
      plan.in_place.insert(f.path);
    else
      plan.files.push_back(PlannedFile{PlannedFile::From::PackEntry, f.path, {}, {}, f.index, f.size, {}, {}, {}});
    const std::string name = f.path.substr(f.path.rfind('/') + 1);
    // An addon archive the game loads, or a data part of one; another file of the addons folder
    // (a "readme.vpk") is one of the pack's other files, which Default takes out by its bytes.
    const bool addon = f.path == view.addons_prefix + name && is_valid_utf8(name) &&
                       (is_pak_dir_vpk_name(name) || part_name_stem(name));
    if (!addon) {
      plan.pack_files.push_back(RecordedFile{f.path.substr(kCitadel.size()), f.md5, f.size, {}, f.source});
      continue;
    }
    if (auto n = pak_slot_number(name)) slots.next = std::max<uint64_t>(slots.next, uint64_t{*n} + 1);
    plan.addons.push_back(RecordedAddon{name, std::string(kOwnerPack), std::string(kPackLabel), f.md5, f.size, {}, f.source, {}});
  }
  std::set<std::string> parts;
  for (const RecordedAddon& part : plan.addons) {
    const std::optional<std::string> stem = part_name_stem(part.file);
    if (!stem) continue;
    auto dir = std::find_if(plan.addons.begin(), plan.addons.end(), [&](const RecordedAddon& a) {
      return is_pak_dir_vpk_name(a.file) && addon_stem(a.file) == *stem;
    });
    if (dir == plan.addons.end()) continue;
    dir->parts.push_back(part.file);
    parts.insert(part.file);
  }
  // A part of no directory file of the pack's is one of its other files too.
  const std::string below_citadel = view.addons_prefix.substr(kCitadel.size());
  for (const RecordedAddon& a : plan.addons)
    if (!parts.count(a.file) && !is_pak_dir_vpk_name(a.file))
      plan.pack_files.push_back(RecordedFile{below_citadel + a.file, a.md5, a.size, {}, a.source});
  std::erase_if(plan.addons, [&](const RecordedAddon& a) { return parts.count(a.file) > 0 || !is_pak_dir_vpk_name(a.file); });
  return plan.addons.size();
}

// An enabled mod on the next slot, its data parts renamed after it; why not when it is not.
std::optional<std::string> plan_mod(const ManagedMod& mod, const std::map<std::string, ModBytes>& bytes,
                                    CompetitivePlan& plan, Slots& slots) {
  const auto found = bytes.find(mod.filename);
  if (found == bytes.end() || !found->second.present) return std::string(kStashCopyMissing);
  const ModBytes& b = found->second;
  if (!b.md5) return "its stashed copy does not read";
  if (slots.mounted(*b.md5)) return std::nullopt;  // these bytes are on a slot already
  if (b.unreadable) return fmt::format("not readable: {}", *b.unreadable);
  // An addon the game cannot load whole is not mounted as if it were.
  if (!b.parts.whole()) {
    const std::vector<std::string> missing = b.parts.missing_named_after(mod.display_name);
    return fmt::format("not whole: {} {} missing", fmt::join(missing, ", "), missing.size() == 1 ? "is" : "are");
  }
  const std::string slot = slot_file_name(slots.next++);
  // A mod that moves to another slot keeps its bytes: the addon that holds them is linked, its
  // data parts with it.
  const PresentAddon* holder = slots.holding(slot, *b.md5);
  // Kept as a link by the player: mounted as a link to the same file.
  const PlannedFile::From own = b.link ? PlannedFile::From::Symlink : PlannedFile::From::File;
  const auto from = [&](const fs::path& file) {
    return PlannedFile{holder ? PlannedFile::From::Link : own, {}, {}, file, 0, 0, {}, mod.filename, {}};
  };
  slots.place(slot, *b.md5, from(holder ? holder->path : b.from));
  RecordedAddon placed{slot, std::string(kOwnerMod), mod.filename, *b.md5, b.size, {}, {}, {}};
  for (const AddonPart& part : b.parts.parts) {
    const std::string target = addon_part_name(slot, part.index);
    const AddonPart* held = nullptr;
    if (holder)
      for (const AddonPart& h : holder->parts.parts)
        if (h.index == part.index && h.present) held = &h;
    if (held && holder->name == slot) {
      plan.in_place.insert(slots.prefix() + target);  // the holder's own part, where it stands
    } else {
      PlannedFile f{held ? PlannedFile::From::Link : own, slots.prefix() + target, {},
                    held ? holder->path.parent_path() / held->name : b.from.parent_path() / part.name, 0, 0, {},
                    mod.filename, {}};
      plan.files.push_back(std::move(f));
    }
    placed.parts.push_back(target);
  }
  plan.addons.push_back(std::move(placed));
  return std::nullopt;
}

}  // namespace

std::string slot_file_name(uint64_t slot) { return fmt::format("pak{:02}_dir.vpk", slot); }

Result<CompetitivePlan> plan_competitive_mode(const FolderView& view, const std::vector<ManagedMod>& mods,
                                              const std::map<std::string, ModBytes>& bytes,
                                              const std::map<std::string, std::string>& left_out) {
  CompetitivePlan plan;
  Slots slots(view, plan);
  const size_t pack_vpks = plan_pack_files(view, plan, slots);

  const bool hit_sounds = view.hit_sounds.has_value();
  if (hit_sounds) {
    const std::string slot = slot_file_name(slots.next++);
    const SourceFile& hs = *view.hit_sounds;
    slots.place(slot, hs.digest.md5,
                PlannedFile{PlannedFile::From::HitSounds, {}, {}, hs.path, 0, 0, hs.digest.md5, {},
                            fmt::format("Failed mounting Trimcore hit sounds as {}: ", slot)});
    plan.addons.push_back(RecordedAddon{slot, std::string(kOwnerHitSounds), std::string(kHitSoundsLabel),
                                        hs.digest.md5, hs.digest.size, {}, hs.source, {}});
  }
  const bool bridge = view.bridge || !view.bridge_error.empty();
  if (bridge) {
    const std::string slot = slot_file_name(slots.next++);
    if (!view.bridge) return fail(fmt::format("Failed mounting bridge VPK as {}: {}", slot, view.bridge_error));
    slots.place(slot, view.bridge->digest.md5,
                PlannedFile{PlannedFile::From::File, {}, {}, view.bridge->path, 0, 0, {}, {},
                            fmt::format("Failed mounting bridge VPK as {}: ", slot)});
    plan.addons.push_back(RecordedAddon{slot, std::string(kOwnerBridge), {}, view.bridge->digest.md5,
                                        view.bridge->digest.size, {}, {}, {}});
  }

  // A mod that is not mounted is named and takes no slot, so the slots have no gap.
  std::vector<std::string> skipped;
  for (const ManagedMod& mod : mods) {
    // A file waiting for the player's choice stays out whatever its switch.
    if (!mod.enabled || mod.is_trimcore || mod.is_bridge || mod.overlap) continue;
    std::optional<std::string> why;
    if (auto out = left_out.find(mod.filename); out != left_out.end()) why = out->second;
    else why = plan_mod(mod, bytes, plan, slots);
    if (!why) continue;
    skipped.push_back(fmt::format("{} ({})", mod.display_name, *why));
    plan.not_mounted[mod.filename] = *why;
  }

  plan.message =
      hit_sounds                        ? fmt::format("Applied Competitive (Trimcore-pack + {} VPKs + Vessly Hit Sounds)", pack_vpks)
      : !view.hit_sounds_refused.empty() ? fmt::format("Applied Competitive (Trimcore-pack + {} VPKs; Trimcore.zip's hit sounds "
                                                      "were not mounted: {})",
                                                      pack_vpks, view.hit_sounds_refused)
                                        : fmt::format("Applied Competitive (Trimcore-pack + {} VPKs; Trimcore.zip optional hit "
                                                      "sounds not found)",
                                                      pack_vpks);
  plan.message += bridge ? " with live stats bridge." : "; no live stats bridge VPK found.";
  if (!skipped.empty()) plan.message += fmt::format(" Mods not mounted: {}.", fmt::join(skipped, ", "));
  return plan;
}

}  // namespace vv
