#pragma once
// The game's own gameinfo.gi of three real client versions (from the public game-file tracker):
// 5576 and 5747 are one update apart (5747 adds the Game_Language search path, changes render
// modes and shadow sizes, drops an environment-map setting); 6395 is a later one. Beside them,
// what the modes should make of such a file, written out by hand: the player's own lines, the
// addons search path, a pack's settings. Every other shipped build comes from the table in the
// source (shipped_gameinfo.h).
#include <string>
#include <vector>

#include "src/config_manager/shipped_gameinfo.h"
#include "tests/support/files.h"

namespace vv::test {

inline std::string real_gameinfo(int client_version) {
  return testkit::read_file(std::string(VV_SOURCE_DIR) + "/tests/config_manager/data/gameinfo_" +
                            std::to_string(client_version) + ".gi");
}

inline constexpr const char* kPlayersLinePrefix = "\t\t\"cl_players_own_";

// A line of the player's own ("cl_players_own_{n}"), as a player adds it to ConVars.
inline std::string players_line(int n) { return std::string(kPlayersLinePrefix) + std::to_string(n) + "\" \"1\""; }

// `text` with `line` added where the player puts their lines: after fps_max_ui and the lines
// they added before.
inline std::string add_players_line(std::string text, const std::string& line) {
  const std::string anchor = "\t\t\"fps_max_ui\"\t\"120\"\n";
  size_t at = text.find(anchor) + anchor.size();
  while (text.compare(at, std::string(kPlayersLinePrefix).size(), kPlayersLinePrefix) == 0) at = text.find('\n', at) + 1;
  return text.insert(at, line + "\n");
}

// The addons search path before the plain citadel one.
inline std::string with_addons_line(std::string text) {
  return text.insert(text.find("\t\t\tGame\t\t\t\tcitadel\n"), "\t\t\tGame\t\t\t\tcitadel/addons\n");
}

// A pack's gameinfo.gi that sets fps_max to 0 and adds its own convar with `value`.
inline std::string pack_gameinfo(const std::string& value) {
  return "\"GameInfo\"\n{\n\tConVars\n\t{\n\t\t\"fps_max\"\t\t\"0\"\n\t\t\"r_citadel_trimcore\" \"" + value + "\"\n\t}\n}\n";
}

// `text` with that pack's settings: fps_max replaced, its convar at the end of ConVars.
inline std::string with_pack_settings(std::string text, const std::string& value) {
  const std::string fps = "\t\t\"fps_max\"\t\t\"400\"";
  text.replace(text.find(fps), fps.size(), "\t\t\"fps_max\"\t\t\"0\"");
  const std::string last = "\t\t\"citadel_enable_vdata_sound_preload\" \"true\"\n";
  return text.insert(text.find(last) + last.size(), "\t\t\"r_citadel_trimcore\" \"" + value + "\"\n");
}

// The gameinfo.gi of a shipped build, from the table in the source.
inline std::string shipped_text(int client_version) { return shipped_gameinfo(client_version)->text(); }

// `text` with three settings of a pack's own, as a pack made from that build holds them: fps_max
// 400 made 0, MinStreamingPoolSizeMB 1024 made 512 (every shipped build has both lines as
// written) and a convar of its own at the end of ConVars.
inline std::string with_three_pack_changes(std::string text) {
  const auto replace = [&](const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
  };
  replace("\"fps_max\"\t\t\"400\"", "\"fps_max\"\t\t\"0\"");
  replace("\"MinStreamingPoolSizeMB\"\t\"1024\"", "\"MinStreamingPoolSizeMB\"\t\"512\"");
  const size_t convars = text.find("\tConVars\n");
  return text.insert(text.find("\n\t}", convars) + 1, "\t\t\"r_citadel_trimcore\" \"1\"\n");
}

}  // namespace vv::test
