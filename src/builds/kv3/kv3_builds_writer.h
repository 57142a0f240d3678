#pragma once
// Writes a HeroBuildsFile as the game's KV3 text: the standard header comment, line feeds, tabs,
// the LastUsedBuilds block and the Favorites, Unpublished and SavedLastUsed arrays, each build a
// `#[ ... ]` blob in lines of at most 32 upper-case hex bytes.
#include <string>
#include <string_view>
#include <vector>

#include "src/builds/kv3/hero_builds_file.h"

namespace vv {

inline constexpr std::string_view kKv3TextHeader =
    "<!-- kv3 encoding:text:version{e21c7f3c-8a33-41c5-9977-a76d3a32aa0d} "
    "format:generic:version{7412167c-06e9-4698-aff2-e63eb59037e7} -->";

// The whole file text. A last-used line is written only for a key `is_writable_hero_key` accepts.
std::string format_hero_builds_file(const HeroBuildsFile& store);
// Appends one named array of builds.
void write_cached_hero_builds(std::string& out, std::string_view name, const std::vector<HeroBuildEntry>& builds);

// A key that reads back as itself and cannot be mistaken for a section: [A-Za-z_][A-Za-z0-9_]*,
// and none of LastUsedBuilds, Favorites, Unpublished, SavedLastUsed.
bool is_writable_hero_key(std::string_view key);

}  // namespace vv
