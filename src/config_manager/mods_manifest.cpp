/*
 * Reads and writes the JSON list of stashed mods and the pack-slot map, and finds what in or
 * beside the addons folder the game passes over. Each read of the mods list goes through one gate:
 * size cap, UTF-8, JSON shape, then the record descriptors, whose name readers refuse names that
 * reach outside their folder. Saving runs the same gate on the present file first, so that a list
 * which would load as empty is moved aside and not overwritten. The addon-name rule at the end
 * also drives the folder scan, which reports ".vpk" files that break it.
 */
#include "src/config_manager/mods_manifest.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include <fmt/format.h>

#include "src/config_manager/addon_archive.h"
#include "src/core/atomic_file.h"
#include "src/core/text.h"
#include "src/records/json/json_value.h"
#include "src/vpk_builder/bridge_vpk.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

// The first name that `ok` refuses fails the whole read, and later names are not looked at. An
// empty list passes.
Status checked_names(json::JsonSource& s, const std::vector<std::string>& names, bool (*ok)(std::string_view),
                     std::string_view what) {
  for (const std::string& n : names)
    if (!ok(n)) return s.fail(fmt::format("\"{}\" is no {} inside its folder", utf8_lossy(n), what));
  return {};
}

bool plain_or_empty(std::string_view name) { return name.empty() || is_plain_file_name(name); }

}  // namespace

const json::RecordDescriptor<ModOverlap>& json_descriptor(const ModOverlap*) {
  // A reader set after a field does that field's reading, so `mod` has to be a plain file name.
  // `estimated` may be absent from the file; the other keys may not. The static is built on the
  // first call, so the returned reference stays good afterwards.
  static const auto d = json::RecordDescriptor<ModOverlap>("ModOverlap")
                            .required("mod", &ModOverlap::mod)
                            .reader(read_plain_name)
                            .required("shared", &ModOverlap::shared)
                            .required("entries", &ModOverlap::entries)
                            .required("mod_entries", &ModOverlap::mod_entries)
                            .defaulted("estimated", &ModOverlap::estimated);
  return d;
}

namespace {

const json::RecordDescriptor<ManagedMod>& managed_mod_descriptor() {
  // `replaced_by` and `overlap` may be absent, the seven required keys may not. `filename` has to
  // name a file, while `replaced_by` may also be the empty string, hence the two different
  // readers.
  static const auto d = json::RecordDescriptor<ManagedMod>("ManagedMod")
                            .required("id", &ManagedMod::id)
                            .required("filename", &ManagedMod::filename)
                            .reader(read_plain_name)
                            .required("display_name", &ManagedMod::display_name)
                            .required("enabled", &ManagedMod::enabled)
                            .required("is_trimcore", &ManagedMod::is_trimcore)
                            .required("is_bridge", &ManagedMod::is_bridge)
                            .required("size_bytes", &ManagedMod::size_bytes)
                            .defaulted("replaced_by", &ManagedMod::replaced_by)
                            .reader(read_plain_name_or_empty)
                            .optional("overlap", &ManagedMod::overlap);
  return d;
}

// The record reader also takes positional arrays; the manifest holds objects only.
std::optional<std::string> manifest_shape_error(std::string_view text) {
  // This tree serves the shape check alone; the caller parses the same text a second time into
  // records.
  auto tree = json::read_json<json::JsonValue>(text);
  if (!tree) return tree.error();
  if (!tree->is_object()) return std::string("it is not a JSON object");
  const json::JsonValue* mods = tree->find("mods");
  if (!mods || !mods->is_array()) return std::string("it has no \"mods\" list");
  // all_of holds for an empty list, so a manifest without a single mod is still valid and loads as
  // such.
  if (!std::all_of(mods->items.begin(), mods->items.end(), [](const json::JsonValue& m) { return m.is_object(); }))
    return std::string("a mod of it is not a JSON object");
  return std::nullopt;
}

// The manifest when the file holds a valid one; else why not (none when it is missing).
ResultOf<ModsManifest, std::optional<std::string>> try_load_mods_manifest(const fs::path& path) {
  using Failed = std::unexpected<std::optional<std::string>>;
  std::error_code ec;
  // symlink_status looks at the link itself, so a link that leads nowhere counts as present and
  // its failed read is reported as damage, not as a missing file. The empty error is how callers
  // tell "missing" from "does not read".
  if (!fs::exists(fs::symlink_status(path, ec))) return Failed(std::nullopt);
  auto bytes = read_file_bytes(path, kMaxModsListBytes);
  if (!bytes) return Failed(bytes.error());
  if (!is_valid_utf8(*bytes)) return Failed(std::string("it is not UTF-8 text"));
  if (auto shape = manifest_shape_error(*bytes)) return Failed(std::move(*shape));
  auto manifest = json::read_json<ModsManifest>(*bytes);
  if (!manifest) return Failed(std::move(manifest.error()));
  return std::move(*manifest);
}

uint64_t unix_seconds_now() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  // A clock set before 1970 gives a negative count, which the cast would turn into a huge number;
  // it becomes 0 instead.
  return static_cast<uint64_t>(std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(now).count()));
}

}  // namespace

// The string is stored before it is checked, so `name` already holds the refused text when this
// fails; the status alone tells whether it may be used.
Status read_plain_name(json::JsonSource& s, std::string& name) {
  if (auto r = json::JsonCodec<std::string>::read(s, name); !r) return r;
  return checked_names(s, {name}, is_plain_file_name, "plain file name");
}

Status read_plain_name_or_empty(json::JsonSource& s, std::string& name) {
  if (auto r = json::JsonCodec<std::string>::read(s, name); !r) return r;
  return checked_names(s, {name}, plain_or_empty, "plain file name");
}

Status read_plain_names(json::JsonSource& s, std::vector<std::string>& names) {
  if (auto r = json::JsonCodec<std::vector<std::string>>::read(s, names); !r) return r;
  return checked_names(s, names, is_plain_file_name, "plain file name");
}

Status read_relative_path(json::JsonSource& s, std::string& path) {
  if (auto r = json::JsonCodec<std::string>::read(s, path); !r) return r;
  return checked_names(s, {path}, is_plain_relative_path, "relative path");
}

Status read_relative_paths(json::JsonSource& s, std::vector<std::string>& paths) {
  if (auto r = json::JsonCodec<std::vector<std::string>>::read(s, paths); !r) return r;
  return checked_names(s, paths, is_plain_relative_path, "relative path");
}

const json::RecordDescriptor<ManagedMod>& json_descriptor(const ManagedMod*) { return managed_mod_descriptor(); }

const json::RecordDescriptor<ModsManifest>& json_descriptor(const ModsManifest*) {
  static const auto d = json::RecordDescriptor<ModsManifest>("ModsManifest").required("mods", &ModsManifest::mods);
  return d;
}

fs::path addons_dir_of(const fs::path& deadlock_dir) {
  const fs::path citadel = deadlock_dir / "game" / "citadel";
  const fs::path exact = citadel / "addons";
  std::error_code ec;
  // With an empty `deadlock_dir` the path is relative, and listing it would search the working
  // directory, so the exact name is returned unsearched. An exact "addons" also wins over any
  // other spelling beside it.
  if (deadlock_dir.empty() || fs::exists(fs::symlink_status(exact, ec))) return exact;
  // Copied from Windows, where names are not told apart by case: the game finds it all the same.
  for (fs::directory_iterator it(citadel, ec), end; !ec && it != end; it.increment(ec))
    if (ascii_lower(it->path().filename().native()) == "addons") return it->path();
  return exact;
}

// Uses the folder's name as it stands on disk: where only "Addons" is there, the result is
// "game/citadel/Addons/".
std::string addons_prefix_of(const fs::path& deadlock_dir) {
  return "game/citadel/" + addons_dir_of(deadlock_dir).filename().native() + "/";
}

namespace {

// Whether a folder holds a ".vpk" file somewhere below it (at most a few levels and entries down).
bool holds_vpk(const fs::path& dir) {
  std::error_code ec;
  size_t seen = 0;
  // Without the follow option the walk does not enter linked folders below `dir`, so links that
  // form a loop cannot trap it.
  for (fs::recursive_directory_iterator it(dir, fs::directory_options::none, ec), end; !ec && it != end;
       it.increment(ec)) {
    // Entries directly in `dir` have depth 0, so the deepest file that counts is one like
    // dir/a/b/c/d/x.vpk. Reaching either limit ends the walk with "no", which bounds the time
    // spent on a huge folder.
    if (++seen > 4096 || it.depth() > 4) return false;
    std::error_code e;
    if (it->is_regular_file(e) && ends_with_ignore_ascii_case(it->path().filename().native(), ".vpk")) return true;
  }
  return false;
}

// "pak05_dir (1).vpk", "pak05_dir(2).vpk": the name a browser gives a second download of an addon.
bool second_download_name(std::string_view name) {
  // Traced for "pak05_dir (1).vpk": cutting the five characters ").vpk" leaves "pak05_dir (1", the
  // last "(" is at 10, the digits are "1", and the rest without its trailing space gives
  // "pak05_dir.vpk", an addon name. Empty brackets are refused, as are copies of files that were
  // no addon to begin with.
  if (!ends_with_ignore_ascii_case(name, ").vpk")) return false;
  const std::string_view base = name.substr(0, name.size() - 5);
  const size_t open = base.rfind('(');
  if (open == std::string_view::npos || open + 1 == base.size()) return false;
  const std::string_view digits = base.substr(open + 1);
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  std::string_view first = base.substr(0, open);
  while (!first.empty() && first.back() == ' ') first.remove_suffix(1);
  return is_pak_dir_vpk_name(std::string(first) + ".vpk");
}

}  // namespace

// Two passes fill one list: the entries of the addons folder, then its siblings in game/citadel
// whose name differs from it by case alone. A folder that cannot be listed adds nothing and raises
// no error.
std::vector<UnloadedFile> unloaded_files(const fs::path& deadlock_dir, bool read_bridges) {
  std::vector<UnloadedFile> out;
  if (deadlock_dir.empty()) return out;
  const fs::path addons = addons_dir_of(deadlock_dir);
  const std::string folder = addons.filename().native();
  std::error_code ec;
  for (fs::directory_iterator it(addons, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().native();
    if (!is_valid_utf8(name) || name.starts_with('.')) continue;
    std::error_code e;
    if (it->is_directory(e)) {
      // is_directory follows links, so a linked folder gets this far and is left out here; the
      // `continue` below keeps every folder from the file checks.
      if (!it->is_symlink(e) && holds_vpk(it->path()))
        out.push_back(UnloadedFile{NeverLoaded::Folder, folder + "/" + name + "/", it->path()});
      continue;
    }
    if (!it->is_regular_file(e) || !ends_with_ignore_ascii_case(name, ".vpk") || is_pak_dir_vpk_name(name)) continue;
    // A data part goes with its directory file (present or not: a part alone is no mod); a bridge
    // under any name is the program's, which finds it there.
    const bool bridge = read_bridges ? addon_has_bridge(it->path()) : known_bridge(it->path()).value_or(false);
    if (part_name_stem(name) || bridge) continue;
    out.push_back(UnloadedFile{second_download_name(name) ? NeverLoaded::SecondDownload : NeverLoaded::NotAnAddonName,
                               folder + "/" + name, it->path()});
  }
  const fs::path citadel = deadlock_dir / "game" / "citadel";
  for (fs::directory_iterator it(citadel, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().native();
    std::error_code e;
    // `folder` is the spelling addons_dir_of settled on. With "addons" and "Addons" both there,
    // "addons" is skipped and "Addons" is reported, provided it holds a ".vpk".
    if (name == folder || ascii_lower(name) != "addons" || !it->is_directory(e) || !holds_vpk(it->path())) continue;
    out.push_back(UnloadedFile{NeverLoaded::OtherCaseFolder, name + "/", it->path()});
  }
  // Directory order is unspecified; sorting by name bytes gives the same contents the same order,
  // so that two scans can be compared.
  std::sort(out.begin(), out.end(), [](const UnloadedFile& a, const UnloadedFile& b) { return a.name < b.name; });
  return out;
}

ModsManifest load_mods_manifest(const fs::path& path) { return try_load_mods_manifest(path).value_or(ModsManifest{}); }

ModsManifestRead read_mods_manifest(const fs::path& path) {
  auto read = try_load_mods_manifest(path);
  if (read) return ModsManifestRead{std::move(*read), std::nullopt};
  // The error is itself optional and passes through as it is: empty for a missing file, the reason
  // for a damaged one.
  return ModsManifestRead{{}, std::move(read.error())};
}

Status save_mods_manifest(const fs::path& path, const std::vector<ManagedMod>& mods) {
  std::error_code ec;
  // The error is dropped on purpose of order: if the folder is not there afterwards, the write
  // below fails and reports it.
  fs::create_directories(path.parent_path(), ec);
  // This must come before the write, which replaces the file. A missing or valid list needs no
  // copy; if moving a damaged one aside fails, the function returns with that file still in place.
  if (fs::exists(fs::symlink_status(path, ec)) && !try_load_mods_manifest(path).has_value()) {
    // One bad entry would otherwise lose every stashed mod's entry for good.
    if (auto kept = keep_file_aside(path, unix_seconds_now()); !kept)
      return fail(fmt::format("Failed saving mods manifest: {}", kept.error()));
  }
  if (auto r = write_file_atomic(path, json::write_json(ModsManifest{mods}, json::JsonLayout::Pretty)); !r)
    return fail(fmt::format("Failed saving mods manifest: {}", r.error().text()));
  return {};
}

PackSlotMap load_pack_slots(const fs::path& path) {
  auto bytes = read_file_bytes(path, kMaxStoredFileBytes);
  // Too large, unreadable, not UTF-8 or not a map of strings: each gives an empty map, the same as
  // a missing file.
  if (!bytes || !is_valid_utf8(*bytes)) return {};
  auto slots = json::read_json<PackSlotMap>(*bytes);
  if (!slots) return {};
  return std::move(*slots);
}

Status save_pack_slots(const fs::path& path, const PackSlotMap& slots) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (auto r = write_file_atomic(path, json::write_json(slots, json::JsonLayout::Pretty)); !r)
    return fail(fmt::format("Failed saving pack slots: {}", r.error().text()));
  return {};
}

bool is_pak_dir_vpk_name(std::string_view name) {
  const std::string lower = ascii_lower(name);
  // Twelve is "pak" (3), one digit and "_dir.vpk" (8). The check also keeps the subtraction below
  // from wrapping: "pak05_dir.vpk" has 13 characters, so 13 - 11 = 2 digits are taken from
  // position 3.
  if (lower.size() < 12 || !lower.starts_with("pak") || !lower.ends_with("_dir.vpk")) return false;
  const std::string_view digits = std::string_view(lower).substr(3, lower.size() - 11);
  return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<uint32_t> pak_slot_number(std::string_view name) {
  if (!is_pak_dir_vpk_name(name)) return std::nullopt;
  const std::string_view digits = name.substr(3, name.size() - 11);
  uint64_t value = 0;
  for (char c : digits) {
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Checked after each digit, so `value` is at most 32 bits wide before the next multiplication
    // and the 64-bit sum cannot overflow, however many digits the name has. Leading zeros are
    // harmless: "pak01" and "pak1" both give 1.
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

bool game_loads_addon(std::string_view name) {
  if (!is_pak_dir_vpk_name(name)) return true;
  const auto slot = pak_slot_number(name);
  // Slot 99 loads and slot 100 does not; a number past u32 has no slot and so counts as not
  // loaded.
  return slot && *slot <= kMaxLoadedAddonSlot;
}

}  // namespace vv
