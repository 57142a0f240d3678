#pragma once
// The mods list: mods_manifest.json (stashed mods with their enabled flags), the pack-slot map
// active_pack_slots.json (addon file name -> pack label, written from the addons record for a
// look, never read for a decision), the addon-name rule and the scan that joins the addons
// folder with the manifest (scan_addon_vpks, in addons_record.h). Loads never fail (any problem
// gives an empty result; read_mods_manifest says why); a save's failure is "Failed saving
// {what}: {error}", the previous file kept. A damaged list is rebuilt where the addons record
// is opened (mods_heal.h).
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/config_manager/managed_mod.h"
#include "src/config_manager/mod_manager_paths.h"
#include "src/core/result.h"
#include "src/records/json/record_descriptor.h"

namespace vv {

struct ModsManifest {
  std::vector<ManagedMod> mods;
  bool operator==(const ModsManifest&) const = default;
};

const json::RecordDescriptor<ModOverlap>& json_descriptor(const ModOverlap*);
const json::RecordDescriptor<ManagedMod>& json_descriptor(const ManagedMod*);

// Readers of the names a stored file gives, for its descriptors: each read fails ("{name} is no
// plain file name inside its folder", "… no relative path inside its folder") unless every name is
// a plain file name (is_plain_file_name; empty allowed where said) or a relative path below its
// folder (is_plain_relative_path), so that a hand-edited or damaged file is no record.
Status read_plain_name(json::JsonSource& s, std::string& name);
Status read_plain_name_or_empty(json::JsonSource& s, std::string& name);
Status read_plain_names(json::JsonSource& s, std::vector<std::string>& names);
Status read_relative_path(json::JsonSource& s, std::string& path);
Status read_relative_paths(json::JsonSource& s, std::vector<std::string>& paths);
const json::RecordDescriptor<ModsManifest>& json_descriptor(const ModsManifest*);

using PackSlotMap = std::map<std::string, std::string>;  // ordered by key bytes

// The most bytes a mods list is read from; thousands of mods take a few hundred KiB.
inline constexpr uint64_t kMaxModsListBytes = uint64_t{8} << 20;

// Strict: one JSON object with "mods" once, each mod an object with all seven keys once and
// of their types; anything else gives an empty list.
ModsManifest load_mods_manifest(const std::filesystem::path& path);

struct ModsManifestRead {
  ModsManifest manifest;
  // The file is there and does not read: why ("it is cut short: …", "it is larger than 8 MiB").
  std::optional<std::string> damage;
};
// load_mods_manifest with the reason a present file does not read.
ModsManifestRead read_mods_manifest(const std::filesystem::path& path);
// Pretty JSON, written atomically. A present file that does not load is first kept aside as
// "mods_manifest.json.invalid-{unix seconds}"; when that rename fails nothing is written.
// On failure: "Failed saving mods manifest: {error}".
Status save_mods_manifest(const std::filesystem::path& path, const std::vector<ManagedMod>& mods);

PackSlotMap load_pack_slots(const std::filesystem::path& path);
// Pretty JSON, keys in byte order, "{}" when empty; written atomically. On failure:
// "Failed saving pack slots: {error}".
Status save_pack_slots(const std::filesystem::path& path, const PackSlotMap& slots);

// "pak" + decimal digits + "_dir.vpk", ASCII case ignored.
bool is_pak_dir_vpk_name(std::string_view name);
// The digits of an addon name as a u32; none for other names and values past u32.
std::optional<uint32_t> pak_slot_number(std::string_view name);
// The game mounts at most 99 addon archives of a search path, pak01 to pak99: one at a higher
// slot sits in the folder unloaded.
inline constexpr uint32_t kMaxLoadedAddonSlot = 99;
// Whether the game loads the addon of this name: false past kMaxLoadedAddonSlot (and for a slot
// no u32 holds), true for any other name.
bool game_loads_addon(std::string_view name);

// game/citadel/addons under the Deadlock folder; where that is not there, a folder of game/citadel
// whose name is "addons" in another case ("Addons", copied from Windows) when there is one.
std::filesystem::path addons_dir_of(const std::filesystem::path& deadlock_dir);
// Its path below the Deadlock folder with a closing "/": "game/citadel/addons/".
std::string addons_prefix_of(const std::filesystem::path& deadlock_dir);

// A file of the addons folder, or a folder in or beside it, that the game never loads.
struct UnloadedFile {
  NeverLoaded why = NeverLoaded::No;
  std::string name;  // below game/citadel, "/"-separated, a folder's with a closing "/": "addons/CoolMod/"
  std::filesystem::path path;
  bool operator==(const UnloadedFile&) const = default;
};
// Of the addons folder (addons_dir_of): each ".vpk" file (any letter case; a link to one among
// them) that is no addon name, no data part of an addon and no bridge (the program's, found under
// any name) ("coolhud.vpk", "pak05_dir (1).vpk"),
// and each folder there that holds a ".vpk" file, at any depth; of game/citadel, each folder
// named "addons" in another letter case than the one the game reads that holds one. By name.
// `read_bridges` false: a file's bridge script is taken from what is known of it alone (the
// window's look reads no byte of a mod; one not known yet is listed).
std::vector<UnloadedFile> unloaded_files(const std::filesystem::path& deadlock_dir, bool read_bridges = true);

}  // namespace vv
