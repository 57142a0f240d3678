#pragma once
// The Competitive mode's own steps, in two halves so that a pack that fails changes nothing:
// prepare_competitive_pack finds the pack, keeps a copy in packs and stages its files; then
// plan_competitive_mode numbers the pack's addon slots and stages the hit sounds (streamed), the
// bridge and the player's enabled mods on the following slots, each as the addons record will
// keep it. The caller moves it all into the game folder at once.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "src/config_manager/addon_archive.h"
#include "src/config_manager/addons_record.h"
#include "src/config_manager/managed_mod.h"
#include "src/config_manager/mod_manager_paths.h"
#include "src/config_manager/staged_files.h"
#include "src/core/result.h"
#include "src/platform/environment.h"

namespace vv {

// "pak{:02}_dir.vpk".
std::string slot_file_name(uint64_t slot);

// A pack checked and unpacked into staging below the Deadlock folder; nothing has landed yet.
struct TrimcorePack {
  StagedFiles files;
  std::vector<std::string> addons;  // file names of its addon archives ("game/citadel/addons/*.vpk"), in entry order
  std::map<std::string, std::string> sources;  // target path -> the entry it comes from (zip_entry_source)
  // The targets left as they are (StagedTarget::unchanged at extraction): target path -> what
  // the folder's record knows of the bytes they hold.
  std::map<std::string, RecordedFile> kept;
  // The pack's game/citadel/gameinfo.gi: never placed as it is, its settings are laid over the
  // game's own file (gameinfo_paths.h).
  std::optional<std::string> gameinfo;
};

// Stages every entry of the pack named "game/citadel/..." (backslashes read as slashes, no
// "..", safe names only, no links; at most 16384 entries and 2 GiB) through StagedFiles, but
// gameinfo.gi, which is read (at most 64 MiB) into `gameinfo`. An
// entry that `folder` records as placed from the same source, at a target that still shows the
// recorded stamp, is checked with the others but not unpacked again.
// Errors: "Failed opening {}: {}", "Invalid Trimcore zip: {}", "Zip archive has too many
// entries ({} > {})", "Zip entry error: {}", "Zip entries overlap", "Zip entries clash at {}",
// "Archive exceeds maximum safe uncompressed size limit (2 GiB).", "Archive exceeded 2 GiB
// safety limit during extraction.", "Failed reading zip entry {}: {}", "Failed creating {}:
// {}", "Failed writing {}: {}".
Result<TrimcorePack> extract_trimcore_pack(const std::filesystem::path& deadlock_dir,
                                           const std::filesystem::path& pack,
                                           const GameFolderRecord* folder = nullptr);

// The pack from the configured path, the packs folder or Downloads ("Trimcore-pack.zip not
// found. Choose it with Select Zip... beside Trimcore Pack in Settings → Paths & Launch." when
// none), copied into packs (unless the copy there lists the same entries), then staged.
Result<TrimcorePack> prepare_competitive_pack(const std::filesystem::path& deadlock_dir, const ModManagerPaths& paths,
                                              const std::optional<std::string>& trimcore_zip_path,
                                              const GameFolderRecord* folder,
                                              const platform::Environment& env = platform::process_environment());

// An addon archive of the addons folder: its directory file's bytes and its data parts.
struct PresentAddon {
  std::string name;
  std::filesystem::path path;
  std::optional<FileDigest> digest;  // none: it does not read
  std::optional<DiskStamp> stamp;    // taken before its bytes were read
  std::string error;
  AddonParts parts;
};
// The addon archives ("pak{digits}_dir.vpk") of the addons folder, sorted by name, with the data
// parts each names; an MD5 the folder's record holds for a file that still shows the recorded
// stamp is taken as it is.
std::vector<PresentAddon> list_present_addons(const std::filesystem::path& addons, const GameFolderRecord* folder);

// Where a listed mod's bytes are while its stash copy is not made yet (an adopted addon, an
// import): the file, and its digest.
struct UnstashedMod {
  std::filesystem::path from;
  FileDigest digest;
};

struct CompetitivePlan {
  std::string message;                   // the status text
  std::vector<RecordedAddon> addons;     // the pack's, the hit sounds, the bridge, the mods, as mounted
  std::vector<RecordedFile> pack_files;  // the pack's other files (path below game/citadel)
};

// The status text names what was mounted (the hit sounds, the bridge) and each enabled mod that
// could not be staged (those take no slot). An enabled mod is mounted once, and not when its
// bytes are mounted already (the pack's, the hit sounds', the bridge's, another mod's); a mod
// that is not whole (a data part its directory file names is missing) is not mounted. A mod's
// data parts are staged with it, renamed after its slot. A file that `present` (the addons
// folder) shows at its slot with the same bytes is not staged again; nor is a pack file that is
// in place already, nor the hit sounds that `folder` records at their slot from the same source
// while the file is unchanged. A pack's file named as a data part of one of its addons is that
// addon's part. A mod of `unstashed` is staged from where its bytes are. Errors: "Failed
// mounting Trimcore hit sounds as {}: {}", "Failed mounting bridge VPK as {}: {}".
Result<CompetitivePlan> plan_competitive_mode(const std::filesystem::path& deadlock_dir, const ModManagerPaths& paths,
                                              const std::optional<std::filesystem::path>& bridge,
                                              const std::vector<ManagedMod>& mods, TrimcorePack& pack,
                                              const std::optional<std::string>& trimcore_full_zip_path,
                                              AddonsRecord& record, const GameFolderRecord* folder,
                                              const std::vector<PresentAddon>& present,
                                              const std::map<std::string, UnstashedMod>& unstashed,
                                              const platform::Environment& env = platform::process_environment());

// How a staging failure reads, for the pack's and the mode's files.
std::string stage_error_text(const StageError& e, const std::filesystem::path& deadlock_dir);

}  // namespace vv
