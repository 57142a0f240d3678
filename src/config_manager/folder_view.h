#pragma once
// What a change of a game folder reads before anything is planned, read once: the addons
// folder, the files the mode may write, the pack and the hit sounds with their bytes' MD5s, the
// bridge, the mods' stash copies and the player's own cfg files kept in the data folder. The
// plan (mode_plan.h) is a function of this and the addons record alone; nothing here writes the
// game folder or the record.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "src/config_manager/addon_archive.h"
#include "src/config_manager/addons_record.h"
#include "src/config_manager/config_mode.h"
#include "src/config_manager/mod_manager_paths.h"
#include "src/core/result.h"
#include "src/platform/environment.h"

namespace vv {

// An addon archive of the addons folder: its directory file's bytes and its data parts.
struct PresentAddon {
  std::string name;
  std::filesystem::path path;
  std::optional<FileDigest> digest;  // none: it does not read
  std::optional<DiskStamp> stamp;    // taken before its bytes were read
  std::string error;
  AddonParts parts;
  bool bridge = false;  // it carries the bridge script
  std::optional<std::string> unreadable = {};  // why the game cannot read it (check_addon)
  std::optional<std::string> link = {};        // a link of the player's: where it points (its bytes are read there)
  std::map<uint16_t, std::string> part_links = {};  // its data parts that are links, by index: where they point
  std::optional<ModIdentity> identity = {};  // what it holds, read where its bytes were (none: no tree)
};
// The addon archives ("pak{digits}_dir.vpk") of the addons folder, sorted by name, with the data
// parts each names; each file read once per version (known_files.h). A link is read through: its
// bytes are those of the file it points to.
std::vector<PresentAddon> list_present_addons(const std::filesystem::path& addons, const GameFolderRecord* folder);
// The same of one file, read whole (its MD5, parts, links and what it holds).
PresentAddon read_present_addon(const std::filesystem::path& file);

// A file below the Deadlock folder as it stands.
struct TargetNow {
  bool exists = false;               // anything stands there (links not followed)
  std::optional<FileDigest> digest;  // a regular file's bytes
  std::optional<DiskStamp> stamp;
};

// One entry of the pack that lands in the game folder.
struct PackFile {
  uint64_t index = 0;  // its archive entry
  std::string path;    // below the Deadlock folder ("game/citadel/...", "/"-separated)
  bool is_folder = false;
  uint64_t size = 0;
  std::string source;  // zip_entry_source; empty when the archive gives no CRC
  std::string md5;     // of its unpacked bytes; empty for a folder
};
struct PackView {
  std::filesystem::path archive;
  std::vector<PackFile> files;  // in entry order; gameinfo.gi is not among them
  // The pack's game/citadel/gameinfo.gi: never placed as it is, its settings are laid over the
  // game's own file (gameinfo_paths.h).
  std::optional<std::string> gameinfo;
};

// A file the mode copies in (the bridge, the hit sounds), with its bytes.
struct SourceFile {
  std::filesystem::path path;
  FileDigest digest;
  std::string source;  // what names its bytes (the hit sounds' trimcore_hit_sounds_source)
};

// Where a listed mod's bytes are: its stash copy, or, while that is not made yet (an import),
// the file it is made from.
struct ModBytes {
  std::filesystem::path from;
  std::optional<std::string> md5;  // none: it does not read
  uint64_t size = 0;
  AddonParts parts;
  bool present = false;
  std::optional<std::string> unreadable = {};  // why the game cannot read it (check_addon)
  bool link = false;  // its stash copy is a link the player keeps (to a file of their library)
  std::optional<ModIdentity> identity = {};  // what it holds
};

struct FolderView {
  std::filesystem::path deadlock_dir;
  std::string addons_prefix;  // the addons folder below the Deadlock folder, as it is named there (addons_prefix_of)
  std::string gameinfo;      // game/citadel/gameinfo.gi as it stands, as UTF-8 text
  GameinfoEncoding gameinfo_encoding = GameinfoEncoding::Utf8;  // as it is saved
  std::string gameinfo_own;  // the game's own file in it (ours taken out)
  std::optional<uint32_t> gameinfo_read_only;  // its permission bits, when no one may write it
  std::vector<std::string> older_gameinfos;  // the game's files this install had before
  std::vector<PresentAddon> present;
  // What the game never loads there (unloaded_files), and of those the addon files that read,
  // each of which may be a listed mod's new version.
  std::vector<UnloadedFile> unloaded;
  std::vector<PresentAddon> unloaded_addons;
  std::map<std::string, TargetNow> targets;  // the files a mode may write, by path below the Deadlock folder
  std::optional<PackView> pack;              // read for Competitive
  std::optional<SourceFile> hit_sounds;      // read for Competitive
  std::string hit_sounds_refused;            // why the full pack's hit sounds are left out (zip_bomb_text)
  std::optional<SourceFile> bridge;
  std::string bridge_error;  // a bridge was found that does not read: why
  bool bridge_kept = false;  // the bridge folder keeps a copy: a bridge in the addons folder is the program's
  std::map<std::string, ModBytes> mods;      // by the listed mod's file name (and the change's copies)
  std::vector<StashChecksum> checksums;      // the record's, with those read now
  // The MD5s the pack's own cfg files have had ("cfg/video.txt" -> MD5s): as the pack archive
  // shows them, and as any folder's record noted them.
  std::map<std::string, std::set<std::string>> pack_cfg_md5;
  // The first version kept of each of the pack's other files recorded there (its path below the
  // Deadlock folder): what stood before the pack's came, for Default to put back.
  std::map<std::string, SourceFile> first_versions;
  // The player's own cfg file for a path ("cfg/video.txt") where the pack's stands: none when the
  // player had none (or none is known).
  std::map<std::string, std::optional<SourceFile>> players_cfg;

  bool pack_holds(const std::string& below, const std::optional<FileDigest>& digest) const;
};

// The player's files a pack's may replace.
inline constexpr std::string_view kPackCfgFiles[] = {"cfg/video.txt", "cfg/autoexec.cfg"};

// Where the addons folder is a link the program cannot move files into all at once (to a folder
// on another disk than the Deadlock folder, or to nothing): "The addons folder {path} is a link
// to {target}, …. Nothing was changed."; none for a real folder or a link it can use as it is.
std::optional<std::string> linked_addons_refusal(const std::filesystem::path& deadlock_dir);
// The addons folder's path below the Deadlock folder when it is a link the program uses as it is.
std::optional<std::string> linked_addons_folder(const std::filesystem::path& deadlock_dir);

// Reads the view for `mode` (none: a change of the list alone, which reads the mods' bytes only)
// with `mods` the list as the change leaves it and `copies` the stash copies it will make.
// Errors: "Failed reading current gameinfo.gi: {}", those of the pack (read_pack_view).
Result<FolderView> read_folder_view(std::optional<ConfigMode> mode, const ConfigModeInput& config,
                                    const ModManagerPaths& paths, const AddonsRecord& record,
                                    const std::vector<ManagedMod>& mods, const std::vector<JournalCopy>& copies,
                                    const platform::Environment& env);

// The pack from the configured path, the packs folder or Downloads ("Trimcore-pack.zip not
// found. Choose it with Select Zip... beside Trimcore Pack in Settings → Paths & Launch." when
// none), copied into packs (unless the copy there lists the same entries); its entries named
// "game/citadel/..." (backslashes read as slashes, no "..", safe names only, no links; at most
// 16384 entries and 2 GiB) with their bytes' MD5s, each checked whole against its CRC, an entry
// `folder` records as placed from the same source taking the recorded MD5. Errors: "Failed
// opening {}: {}", "Invalid Trimcore zip: {}", "Zip archive has too many entries ({} > {})", "Zip
// entry error: {}", "Zip entries overlap", "Zip entries clash at {}", "Archive exceeds maximum
// safe uncompressed size limit (2 GiB).", "Archive exceeded 2 GiB safety limit during
// extraction.", "Failed reading zip entry {}: {}".
Result<PackView> read_pack_view(const ModManagerPaths& paths, const std::optional<std::string>& trimcore_zip_path,
                                const GameFolderRecord* folder, const std::filesystem::path& deadlock_dir,
                                const platform::Environment& env);
// The same of the archive at `archive`, found already.
Result<PackView> read_pack_archive(const std::filesystem::path& archive, const GameFolderRecord* folder,
                                   const std::filesystem::path& deadlock_dir);

}  // namespace vv
