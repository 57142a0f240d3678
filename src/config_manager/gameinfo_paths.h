#pragma once
// gameinfo.gi as the config modes write it, always derived from the game's own file as it
// stands: pure text operations, the line ending "\r\n" when the input holds one anywhere, else
// "\n", a final newline and a leading UTF-8 byte order mark kept (the mark is no part of the
// first line: a file an editor saved with one reads as the same file without it).
// - the addons search path: removing the lines that this or another mod tool added, inserting
//   the program's own "Game citadel/addons" line before the plain citadel line (where the game
//   gives it priority), and telling whether a file mounts the addons folder;
// - a pack's gameinfo.gi laid over the game's: each of the pack's own settings (what it changes
//   in the game build it was made from) that the game's file lacks or holds with another value is
//   added or replaced in the game's file, nothing of the game's is taken away (a pack made for
//   another game version brings none of that version's lines); the edits are kept so that they
//   can be taken out again, and only where they still stand as written (a line the player
//   changed since is the player's);
// - with no record of those edits, the game's own file read back from the shipped builds.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/result.h"

namespace vv {

namespace json {
template <class T>
class RecordDescriptor;
}  // namespace json

inline constexpr std::string_view kAddonsSearchPathLine = "\t\t\tGame\t\t\t\tcitadel/addons";

// The encodings an editor may save gameinfo.gi in: the text operations below work on UTF-8, and a
// file is written back in the encoding it was read in.
enum class GameinfoEncoding { Utf8, Utf16Le, Utf16Be };
struct GameinfoText {
  std::string text;  // UTF-8
  GameinfoEncoding encoding = GameinfoEncoding::Utf8;
};
// The file's bytes as text: UTF-16 with its byte order mark (either byte order) decoded, UTF-8 as
// it is. Error, for neither: "it is neither UTF-8 nor UTF-16 text ({where}): open it in a text
// editor and save it as UTF-8, or verify the game files in Steam to put the game's own back".
Result<GameinfoText> decode_gameinfo(std::string_view bytes);
// UTF-8 text in `encoding` (UTF-16 with its byte order mark).
std::string encode_gameinfo(std::string_view text, GameinfoEncoding encoding);

// Drops every line whose ASCII-lower-cased text holds "citadel/addons", "citadel/deadworks" or
// "hlx mod manager", and every block a mod tool marked with a pair of comment lines, one naming
// it and Start (or Begin), the next naming it and End ("// Foo Mods Start" ... "// Foo Mods End"),
// markers included, that mounts a folder below one of the game's ("Game citadel/foo"); a marked
// block that holds the plain citadel search path keeps its other lines.
std::string strip_foreign_search_paths(std::string_view text);

// A search path is a line inside the SearchPaths block whose first token is the key Game (quotes
// optional, any case) followed by white space; text after "//" is a comment. The input unchanged
// when a citadel/addons search path stands before the first one whose value is exactly citadel;
// addons lines after it (where the game's own files win over the mods) are moved before it. A
// file without a SearchPaths block or without that line cannot be changed safely: the error says
// which.
Result<std::string> add_addons_search_path(std::string_view text);

enum class AddonsSearchPath {
  Mounted,      // a citadel/addons search path before the plain citadel one
  AfterGame,    // only after it: the game's own files win
  Missing,      // none
  Unreadable,   // no SearchPaths block or no plain citadel line
};
AddonsSearchPath addons_search_path_state(std::string_view text);

// One setting a pack's gameinfo.gi put into the game's: the key-value line `lines[0]` in the block
// `block` (the keys of the blocks around it, lower-cased, joined by "/", as "gameinfo/convars"),
// replacing the game's line `replaced`, or added; or a whole block the game's file lacks (`key`
// its name, `lines` from its name to its closing brace).
struct GameinfoEdit {
  std::string block;
  std::string key;  // lower-cased
  std::vector<std::string> lines;
  std::optional<std::string> replaced;
  bool operator==(const GameinfoEdit&) const = default;
};
const json::RecordDescriptor<GameinfoEdit>& json_descriptor(const GameinfoEdit*);

// The file a pack's gameinfo.gi was made from, or another read against the game's builds.
enum class GameinfoBase {
  None,        // nothing to match: no settings laid over, or a file no mod tool wrote in
  Shipped,     // a build the game shipped (shipped_gameinfo.h)
  GameNow,     // the game's file it is laid over
  SeenBefore,  // the game's file as this install had it before
  Unknown,     // near none of them
};

struct PackGameinfo {
  std::string text;
  std::vector<GameinfoEdit> edits;
  GameinfoBase base = GameinfoBase::None;
  int base_build = 0;  // the client version of a shipped base
};
// `pack`'s own settings over `game` (the mod tools' search paths of both left out). Its own are
// what it changes in the file it was made from: the nearest to it of the shipped builds, `game`
// and `older_games` (the game's file as this install had it before), by the count of settings
// (key-value lines, by block, key and values) that one of the two holds and the other lacks,
// counting the base's only in the blocks where the pack has settings (then, between two as
// near, the fewer of the base's in the other blocks; then the newest shipped build, `game`, an
// older file). A file the pack keeps fewer than half of those settings of is not near (a pack
// of a few settings is near none); near none, every pack line that `game`
// lacks is the pack's, but one that one of `older_games` holds (an update changed or dropped it
// since the pack was made). A key the game's block holds once with another value takes the
// pack's line in its place; a key it lacks, or another value of a key that repeats (as search
// paths do), is added at the end of the block (a search path before the plain citadel one); a
// block it lacks is added whole. Lines that only the game's file has stay.
PackGameinfo overlay_pack_gameinfo(std::string_view game, std::string_view pack,
                                   const std::vector<std::string>& older_games = {});

// What the status says of an overlay that matched no known file, none otherwise.
std::optional<std::string> pack_gameinfo_note(const PackGameinfo& over);

// The game's own gameinfo.gi in `current`: when it mounts the addons folder (so it is a file this
// program wrote, not one Steam put back), each edit that still stands as written is undone;
// then the mod tools' search paths are taken out. The player's own lines stay.
std::string game_own_gameinfo(std::string_view current, const std::vector<GameinfoEdit>& edits);

// The game's own gameinfo.gi in `current` with no record of the edits (a lost or damaged record,
// or a file another mod tool wrote): the mod tools' search paths and marked blocks go; then, in
// a file a mod tool wrote in, read against the nearest shipped build or one of `older_games`
// (measured as overlay_pack_gameinfo does, over all of its blocks: near when `current` keeps at
// least half of that file's settings), each line that file lacks and that one of `packs`
// (the pack gameinfo.gi files the program knows) or a shipped build holds is not the player's:
// it takes that file's line back where that file holds its key once, else goes; a block of
// those goes whole. Every other line is the player's and stays (but one the player set to a
// value another build shipped, which reads as that build's; and a pack's own lines when `packs`
// does not hold its file).
struct ReadBackGameinfo {
  std::string text;
  // Shipped or SeenBefore: read against that file; Unknown: near none, only the tools' lines out;
  // None: no mod tool wrote in it
  GameinfoBase base = GameinfoBase::None;
  int build = 0;         // the client version of a shipped one
  size_t put_back = 0;   // lines given the build's value back
  size_t taken_out = 0;  // lines and blocks taken out
};
ReadBackGameinfo read_back_game_gameinfo(std::string_view current, const std::vector<std::string>& packs,
                                         const std::vector<std::string>& older_games = {});

}  // namespace vv
