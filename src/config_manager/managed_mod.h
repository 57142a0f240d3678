#pragma once
// One mod of the mods list: an addon in the game's addons folder ("active::" + file name,
// never stored) or a stashed mod of mods_manifest.json ("custom_" + file name for an addon
// moved aside, "user_" + file name for an import).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vv {

// Why the game never loads a file of the addons folder or one beside it (a scan row's, never
// stored): its name is no addon name ("coolhud.vpk"), it is a browser's second download of one
// ("pak05_dir (1).vpk"), it is a folder in the addons folder ("CoolMod/"), or a second addons
// folder in another letter case ("Addons/" beside "addons/").
enum class NeverLoaded : uint8_t { No, NotAnAddonName, SecondDownload, Folder, OtherCaseFolder };

// A mod whose files are read for the first time, or again since they changed (a scan row's or a
// stashed row's, never stored): its check reads `total` bytes, `done` of them so far. It is held
// out of the game until its check ends.
struct CheckState {
  uint64_t done = 0;
  uint64_t total = 0;
  bool operator==(const CheckState&) const = default;
};

// A file that shares entries with a listed mod where what they hold cannot tell whether it is that
// mod's new version or a mod of its own (mod_identity.h's Overlap): it waits out of the game, its
// switch off, until the player chooses; stored with the list, so that the question stays.
struct ModOverlap {
  std::string mod;           // the listed mod's file name (the list's newest version of it)
  uint64_t shared = 0;       // the entries the two hold in common
  uint64_t entries = 0;      // this file's entries
  uint64_t mod_entries = 0;  // the listed mod's
  bool estimated = false;    // counted from a sample of the paths (a mod of many entries)
  bool operator==(const ModOverlap&) const = default;
};

struct ManagedMod {
  std::string id;
  std::string filename;      // in the addons folder (scan rows) or the stash folder
  std::string display_name;
  bool enabled = true;       // always true for scan rows
  bool is_trimcore = false;  // belongs to the config pack
  bool is_bridge = false;    // carries the live-stats bridge script
  uint64_t size_bytes = 0;  // with its data parts
  // The data parts its directory file names that are not there (scan rows only, never stored):
  // the game cannot load it.
  std::vector<std::string> missing_parts = {};
  // Why the game cannot read it (check_addon; scan rows only, never stored): it is never mounted.
  std::string unreadable = {};
  // An earlier version of a mod (stashed rows): the file name of the version that took its place
  // (the list's newest of that mod); it stays switched off, kept until the player deletes it.
  std::string replaced_by = {};
  // A file the game never loads (an "unloaded::" row: id "unloaded::" + its path below
  // game/citadel, `filename` that path), and why.
  NeverLoaded never_loaded = NeverLoaded::No;
  // What it holds (describe_mod_entries; stashed scan rows only, never stored), so that two mods
  // that came in under one name can be told apart.
  std::string holds = {};
  // Being checked (CheckState); none once its files are known.
  std::optional<CheckState> checking = {};
  // Waiting for the player's choice: new version of `overlap->mod`, or a mod of its own.
  std::optional<ModOverlap> overlap = {};
  bool operator==(const ManagedMod&) const = default;
};

}  // namespace vv
