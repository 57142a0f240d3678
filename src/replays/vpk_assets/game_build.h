#pragma once
// The game build a 3D cache was made from, so that a game update rebuilds it: the
// "ClientVersion=" of {deadlock}/game/citadel/steam.inf with the length and modification time
// (nanoseconds) of each game archive the cache read, as one id "{version}-{16 hex digits}"
// (version "0" without a steam.inf; at most 32 of its letters, digits and dots).
//
// A cache keeps its build in a stamp: a small text file whose first line is the id ("-" when it
// was not known), named "{cache file}.build" beside a file, or "build.txt" inside a folder. A
// cache is current when its stamp holds the id now, or when the build cannot be told (no game
// folder, no archive): then whatever is cached is used as it is.
//
// A file whose format has no room for a checksum of its own (what the tool exports, a download)
// has its CRC-32 and length in the stamp too, "{crc 8 hex} {length}" on the second line, and a
// folder's stamp lists its files, "{crc 8 hex} {length} {name}" a line (a name below a subfolder
// as "{folder}/{name}"). A file that no longer matches them is damaged and made again like a
// missing one.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/result.h"
#include "src/records/asset_failure.h"

namespace vv {

using GameBuild = std::optional<std::string>;

// {deadlock}/game/citadel/steam.inf.
std::filesystem::path game_steam_inf_path(const std::filesystem::path& deadlock_dir);

// The id over `archives`; none without a game folder or when none of the archives is a regular file.
GameBuild game_build_id(const std::optional<std::filesystem::path>& deadlock_dir,
                        std::span<const std::filesystem::path> archives);
// The builds of the usual archive sets: pak01_dir.vpk (models, textures, hero data), and the map's
// maps/{map}.vpk with pak01_dir.vpk (the map atlas, the world export, entities, stages).
GameBuild game_archive_build(const std::optional<std::filesystem::path>& deadlock_dir);
GameBuild game_map_build(const std::optional<std::filesystem::path>& deadlock_dir, std::string_view map);

// "{file}.build" and "{dir}/build.txt".
std::filesystem::path build_stamp_beside(const std::filesystem::path& cache_file);
std::filesystem::path build_stamp_inside(const std::filesystem::path& cache_dir);

// The id on a stamp's first line, none when it is missing, unreadable or "-".
std::optional<std::string> read_build_stamp(const std::filesystem::path& stamp);
// Writes the stamp atomically; nothing for an unknown build (and succeeds).
Status write_build_stamp(const std::filesystem::path& stamp, const GameBuild& build);
// True for an unknown build, else when the stamp holds it.
bool build_stamp_current(const std::filesystem::path& stamp, const GameBuild& build);

// A cache file made from another file (a model cache from its exported model) takes that file's
// build; without one its own stamp goes, so that it counts as of no build.
void inherit_build_stamp(const std::filesystem::path& from_file, const std::filesystem::path& to_file);

// The stamp beside `file` with its build (or "-") and the file's CRC-32 and length; an error
// when the file cannot be read or the stamp written.
Status stamp_cache_file(const std::filesystem::path& file, const GameBuild& build);
// False when the stamp beside `file` holds a CRC-32 and length that the file no longer matches
// (or the file cannot be read); true without a stamp or without those.
bool cache_file_intact(const std::filesystem::path& file);
// build_stamp_current of the stamp beside `file` and cache_file_intact, the stamp read once.
bool cache_file_current(const std::filesystem::path& file, const GameBuild& build);
// cache_file_current with `bytes` read as the file's content: the file is not read again.
bool cache_bytes_current(const std::filesystem::path& file, std::string_view bytes, const GameBuild& build);
// A damaged file (cache_file_intact false) and its stamp are removed, so that it is made again
// like a missing one; true when it was.
bool drop_damaged_cache_file(const std::filesystem::path& file);

// "build.txt" inside `dir` with the build (or "-") and each named file's CRC-32 and length;
// names are relative to `dir`, "/"-separated, with no line break. Failures: DamagedFile with
// "Failed reading {file}", or the write's as cache_write_failure ("Failed writing {stamp}: {}",
// a full disk naming `dir`).
ResultOf<void, AssetFailure> stamp_cache_folder(const std::filesystem::path& dir, const GameBuild& build,
                                                std::span<const std::string_view> names);
// Every file the folder's stamp lists matches it; true without a stamp. A listed name that
// leaves the folder (absolute, or an empty, "." or ".." part) is passed over.
bool cache_folder_intact(const std::filesystem::path& dir);

// The game installs the 3D caches are made for, so that each install keeps its own: a cache of
// a build that one of them has now stays when another install's is made, and one of a build
// none of them has any more (an install updated, moved or no longer used) goes.
//
//   data/studio/game_installs.txt   one install folder a line, the last used first
//
// At most kNotedGameInstalls are kept; an install whose game/citadel folder is gone is left out.
inline constexpr size_t kNotedGameInstalls = 4;
std::filesystem::path game_installs_path(const std::filesystem::path& data_dir);
// Puts the install first (written only when the list changes; a failed write is ignored).
void note_game_install(const std::filesystem::path& data_dir, const std::filesystem::path& deadlock_dir);
std::vector<std::filesystem::path> noted_game_installs(const std::filesystem::path& data_dir);
// The builds the noted installs have now, each as `build_of` tells it (the unknown ones left out).
std::vector<std::string> builds_in_use(const std::filesystem::path& data_dir,
                                       const std::function<GameBuild(const std::filesystem::path&)>& build_of);

}  // namespace vv
