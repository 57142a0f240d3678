#pragma once
// Addon archives as the game's tools write them, at real sizes, streamed to disk: a VPK v2 whose
// tree lists entries where mods keep them (textures, models and materials of a hero, sounds,
// particles, panorama images), grouped by extension and folder, their sizes drawn as such files
// run, no preload, each entry's CRC; its data in the directory file itself or, for a large mod,
// in data parts of at most 200 MiB beside it (pak05_000.vpk, ...) with the archive MD5 section
// (one MD5 per MiB of each part); then the tree's, that section's and the whole file's MD5s.
// The bytes are pseudo-random (textures and sounds barely compress).
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vv::bench {

struct RealAddon {
  std::string name;    // "pak05_dir.vpk"
  uint64_t bytes = 0;  // about this many, all its files
  bool parts = false;  // its data in parts beside the directory file
  uint32_t seed = 0;
};

// Writes the addon into `folder`; the bytes written. Each file is flushed to the disk and its
// pages dropped from the page cache (forget_pages) as it is done.
uint64_t write_real_addon(const std::filesystem::path& folder, const RealAddon& addon);

// A player's 30 hand-installed mods, "pak01_dir.vpk" to "pak30_dir.vpk": a map mod and a sound
// pack in data parts, a few skins and sound sets of hundreds of MB, many hero skins of 60 to 100
// MB (60 MB to 2 GB, 7 GB in all), scaled to about `total_mb`.
std::vector<RealAddon> player_mods(uint64_t total_mb = 7040);
// Writes them into `folder`, four at a time; their bytes.
uint64_t write_real_addons(const std::filesystem::path& folder, const std::vector<RealAddon>& addons);

// The file's pages leave the page cache (after it is flushed), so that a later read comes from
// the disk: what a start after a reboot finds.
void forget_pages(const std::filesystem::path& file);

}  // namespace vv::bench
