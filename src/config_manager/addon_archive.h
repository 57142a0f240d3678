#pragma once
// An addon archive as the game reads it: its directory file ("pak05_dir.vpk") and the data parts
// its tree names beside it ("pak05_000.vpk", "pak05_001.vpk", ...: an entry's archive index other
// than 0x7fff, "in the directory file itself", is the number of the part holding its bytes). The
// mod manager moves, stashes, mounts and lists the directory file and its parts as one addon; the
// directory file's bytes name the addon (its tree holds every entry's CRC), a part goes with it.
// An addon a named part of which is missing is not whole: the game cannot load it.
//
// And what a file picked for import must be: an addon archive the game can read, whole. A VPK
// directory file is checked by its header and its tree (the reader's own checks); a zip, a text
// file or anything else renamed to .vpk is refused in words, and so is a directory file a data
// part of which is not beside it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/config_manager/mod_identity.h"
#include "src/core/result.h"

namespace vv {

// The name without ".vpk" (any case) and then without "_dir": "pak05_dir.vpk" -> "pak05",
// "skin.vpk" -> "skin".
std::string addon_stem(std::string_view name);
// The name of data part `index` of the addon named `name`: its stem, "_{index:03}", and the
// extension as `name` writes it ("pak05_dir.vpk", 1 -> "pak05_001.vpk").
std::string addon_part_name(std::string_view name, uint16_t index);
// The stem of a name written as a data part ("{stem}_{three or more digits}.vpk", any case):
// "pak05_001.vpk" -> "pak05"; none for any other name.
std::optional<std::string> part_name_stem(std::string_view name);

struct AddonPart {
  uint16_t index = 0;
  std::string name;      // beside the directory file
  bool present = false;  // a regular file stands there (or a link to one)
  uint64_t size = 0;
  bool operator==(const AddonPart&) const = default;
};
struct AddonParts {
  std::vector<AddonPart> parts;  // every part the tree names, by index
  bool whole() const;
  std::vector<std::string> missing() const;  // the names of the parts not there
  // The same, named after `name` (as the player knows the addon) in place of the directory file.
  std::vector<std::string> missing_named_after(std::string_view name) const;
  std::vector<std::string> names() const;    // all of them
  uint64_t present_bytes() const;
};
// The data parts the directory file at `dir_file` names, as they stand beside it. A file whose
// header or tree does not read (no VPK, or one the reader refuses) names none.
AddonParts addon_parts(const std::filesystem::path& dir_file);

// An addon as the game would read it: its data parts, and why the game cannot read it, in the
// player's words, when it cannot: "the file is empty", "it is a zip archive, not a VPK", "it is
// not a VPK ({reader's text})", "it is cut short ({n} of its {m} bytes are there)", "{part} is
// cut short (…)": a header or tree the reader refuses, a file shorter than its header says, an
// entry whose bytes lie past the end of the file or of the data part holding them. A missing
// part is no such fault (the addon is not whole: AddonParts::whole).
struct AddonCheck {
  AddonParts parts;
  std::optional<std::string> unreadable;
  // Its bytes (or a data part's) are not known yet (check_known_addon): nothing else is said.
  bool unknown = false;
};
// A data part is named after `named_after` (as the player knows the addon) when given. What is
// not known of its files' versions yet (known_files.h) is read first, each file once, whole: its
// MD5, its header and tree, its entries against their CRCs (learn_addon).
AddonCheck check_addon(const std::filesystem::path& dir_file, std::string_view named_after = {});
// The same from what is known alone: nothing is read (`unknown` when something would be).
AddonCheck check_known_addon(const std::filesystem::path& dir_file, std::string_view named_after = {});

// Reads what is not known yet of the addon at `dir_file` (its directory file, then its data
// parts when it is whole), reporting the bytes to the thread's work progress (work_progress.h)
// under the name `shown`. Error: why a file could not be read ("{name} cannot be read (…)").
Status learn_addon(const std::filesystem::path& dir_file, std::string_view shown = {});
// The bytes learn_addon would read there now: the sizes of its files not known yet.
uint64_t unknown_addon_bytes(const std::filesystem::path& dir_file);
// Reads a file whole once per version (its MD5, and what it says as a VPK when it is one),
// links followed when `follow`: its MD5 and size. Error: the system's text.
struct LearntFile {
  std::string md5;
  uint64_t size = 0;
};
Result<LearntFile> learn_file(const std::filesystem::path& path, bool follow = true);

// Whether the VPK at `path` carries the bridge script: known, else read from its header and tree.
bool addon_has_bridge(const std::filesystem::path& path);
// The same from what is known alone; none when its bytes are not known yet.
std::optional<bool> known_bridge(const std::filesystem::path& path);
// What the VPK directory file at `path` holds (its identity, its entries described): known, else
// read whole (learn_file). None when its tree does not read.
std::optional<ModIdentity> addon_identity(const std::filesystem::path& path);
std::string addon_holds(const std::filesystem::path& path);

// Errors name the file and say what to do: "{file} is a zip archive, not a VPK addon: unpack
// it and import the .vpk inside. Nothing was imported.", "{file} is not a VPK addon the game
// can read ({why}). Nothing was imported.", "{file} keeps its files in {n} data archive(s)
// beside it, and {part, ...} {is/are} not there: pick it where all its files are. Nothing was
// imported." A file the game cannot read otherwise (check_addon) is refused with its reason: "{file}
// cannot be used as a mod: {why}. Nothing was imported." A file that cannot be opened passes (with
// no parts): the copy that follows says why.
// On success its data parts, as addon_parts gives them.
Result<AddonParts> check_addon_archive(const std::filesystem::path& file);

}  // namespace vv
