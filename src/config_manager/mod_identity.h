#pragma once
// What a mod holds, as a mark that tells one mod from another whatever its file is named: the
// entry paths of its VPK tree (letter case and separators folded), each hashed, the smallest
// kIdentitySketch of the hashes kept (all of them for a mod of that many entries or fewer, so
// that small mods compare exactly and large ones by an even sample of their paths). An author's
// update keeps most of its mod's paths; two authors' mods share few or none, however their files
// are named (every addon the game loads is "pakNN_dir.vpk", and authors number from pak01).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/config_manager/managed_mod.h"

namespace vv {

namespace json {
template <class T>
class RecordDescriptor;
}  // namespace json

inline constexpr size_t kIdentitySketch = 256;

struct ModIdentity {
  uint64_t entries = 0;          // entry paths in the tree
  std::vector<uint64_t> hashes;  // the smallest of their hashes, ascending, at most kIdentitySketch
  bool operator==(const ModIdentity&) const = default;
};
// Written as {"entries": n, "hashes": "{16 hex digits each}"}.
const json::RecordDescriptor<ModIdentity>& json_descriptor(const ModIdentity*);

ModIdentity identity_of_paths(const std::vector<std::string>& paths);
// The identity of the VPK directory file at `dir_file` (links followed); none when its tree does
// not read.
std::optional<ModIdentity> read_mod_identity(const std::filesystem::path& dir_file);

// What a VPK directory file holds, in a few words for a row that shares its name with another:
// the folder all its entries are in ("panorama/images/hud/, 2 files"), else its first two top
// folders ("panorama/, materials/, 5 files"); empty when its tree does not read.
std::string describe_mod_entries(const std::filesystem::path& dir_file);
// The same of a tree's entry paths.
std::string describe_entry_paths(const std::vector<std::string>& paths);

// Whether a stored identity names the entries it was made of: one that reads empty (no hash, or
// no entry) or whose hashes do not fit its count is not trusted, and is read again from its file.
bool trusted_identity(const ModIdentity& id);

// How many entry paths the two hold in common: exact when each sketch holds all of its mod's,
// else estimated from the sketches.
double shared_entries(const ModIdentity& a, const ModIdentity& b);

// What a file found is to a listed mod, by what the two hold:
// - NewVersion, where that is plain: the player wrote it over the file the program placed for
//   that mod (`over_slot`) and they share an entry; or it holds more than half of the mod's entries
//   and more than half of its own are the mod's; or, going by the mod's name (`same_name`: the
//   mod's own name, or the name its addon had in the folder), it holds more than half of the mod's
//   entries (an update that adds many files);
// - Overlap, where the contents cannot tell: they share entries, but not so (an add-on that shares
//   a few of the mod's files, an update that reworks most of them, two skins for one hero); the
//   player chooses;
// - OtherMod: they share none (two authors' mods, however their files are named).
enum class VersionVerdict { OtherMod, NewVersion, Overlap };
struct VersionFacts {
  bool same_name = false;
  bool over_slot = false;
};
VersionVerdict version_verdict(const ModIdentity& found, const ModIdentity& listed, VersionFacts facts = {});
// What `found` shares with the listed mod `mod` holding `listed`, for a file that waits.
ModOverlap overlap_of(const ModIdentity& found, const ModIdentity& listed, std::string mod);
// What a waiting file shares with the mod it overlaps, in words: "3 of its 5 files", "about 120 of
// its 900 files".
std::string shared_files_text(const ModOverlap& overlap);
// How alike the two are, 0 to 1 (shared entries over the larger one's): the nearest of several
// candidates is the one.
double likeness(const ModIdentity& a, const ModIdentity& b);

}  // namespace vv
