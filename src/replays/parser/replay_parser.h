#pragma once
// Turns a demo file into a finished ReplayTimeline.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "demo/entity/entities.h"
#include "demo/parser/playback/message_filter.h"
#include "src/core/result.h"
#include "src/records/replay_error.h"
#include "src/replays/analytics/replay_timeline.h"
#include "src/replays/parser/replay_parse_state.h"

namespace vv {

// Where a long replay job reports how far it got; whoever runs it adapts this to its events.
class ReplayProgressSink {
 public:
  virtual ~ReplayProgressSink() = default;
  virtual void report(float fraction, std::string_view text) const = 0;
};

// One call per finished tick of the demo, with the tick's entity state and its messages.
void process_replay_tick(ReplayParseState& state, const demo::EntityState& entity_state,
                         std::vector<demo::WantedMessage>& messages);

// Receives every finished tick; the default hands it to process_replay_tick.
class ReplayTickHandler {
 public:
  virtual ~ReplayTickHandler() = default;
  virtual void on_tick(ReplayParseState& state, const demo::EntityState& entity_state,
                       std::vector<demo::WantedMessage>& messages) const;
};

// A timeline, or why the file would not give one.
using ReplayResult = ResultOf<ReplayTimeline, ReplayError>;

// What a replay whose file was cut short (a download that stopped) is refused with.
inline constexpr char kReplayFileEndsEarly[] = "this replay file ends early: download it again";
// The same for a file that holds only zeros from byte `from` on (one made at its full size).
std::string zero_filled_replay_text(uint64_t from);

// How a demo another game recorded is refused: this sentence, then the game (other_game_text).
inline constexpr char kNotADeadlockReplay[] = "This file is not a Deadlock replay.";
// The game folder a demo's header names when it is another game's: the last folder of its
// game_directory ("…\game\csgo" gives "csgo"); none for "citadel" in any case, and none when the
// header names no folder. A demo of any Source 2 game begins with the same bytes, and the
// network protocol number does not tell the games apart.
std::optional<std::string> other_game_folder(const std::optional<std::string>& game_directory);
// The game a demo whose header names the game directory `game_directory` was recorded by:
// "Counter-Strike 2" for "csgo", "Dota 2" for "dota", "another game ("{folder}")" for the rest
// (outside text made printable and cut short).
std::string other_game_name(std::string_view game_directory);
// Its refusal: the sentence kNotADeadlockReplay, "It was recorded by {other_game_name}.", then
// "Its header names the game directory {dir}.".
std::string other_game_text(std::string_view game_directory);

// Whether a demo's network classes are Deadlock's: its game rules proxy and its player
// controllers (CCitadelGameRulesProxy, CCitadelPlayerController) are among them. A header that
// names Deadlock's folder does not make a demo Deadlock's.
bool has_deadlock_classes(std::span<const demo::NetworkClass> classes);

// Players whose steam_id equals `local_steam_id` are marked as the local player.
// Errors, by kind: Missing and Unreadable "Failed opening {}: {}"; EndsInHeader and NotDeadlock
// "Invalid Deadlock .dem file: {}"; NoHeader "Failed reading .dem header: {}"; NotDeadlock
// other_game_text for a demo whose header names another game and kNotADeadlockReplay for one
// without Deadlock's classes; CutShort kReplayFileEndsEarly or zero_filled_replay_text for a file
// that stops before the end the game wrote; Damaged "Failed reading .dem header: {}", "Failed
// reading .dem file info: {}" or "Failed parsing .dem stream: {}" for a whole file whose bytes do
// not read, placed at the command whose bytes they are.
ReplayResult parse_replay(const std::filesystem::path& dem_path, const std::filesystem::path& data_dir,
                          std::optional<uint64_t> local_steam_id, const ReplayProgressSink* progress);
ReplayResult parse_replay(const std::filesystem::path& dem_path, const std::filesystem::path& data_dir,
                          std::optional<uint64_t> local_steam_id, const ReplayProgressSink* progress,
                          const ReplayTickHandler& ticks);
// The same with the given particle-name table in place of the data directory's (null loads that one).
ReplayResult parse_replay(const std::filesystem::path& dem_path, const std::filesystem::path& data_dir,
                          std::optional<uint64_t> local_steam_id, const ReplayProgressSink* progress,
                          const ReplayTickHandler& ticks, std::shared_ptr<const ParticleNameTable> particle_names);

// How the demo is read. By default it is read as a window, its pieces ahead of the walk on
// helper threads, its commands read and decompressed ahead on a worker thread, and its stream
// index walked beside the session on another; with `one_thread` the whole file is read first
// and every command on the calling thread. Both give the same timeline and the same errors. A
// demo whose tables come again after the signon is walked twice by default: the ticks before
// those tables are handed over twice, the first time to a state that is then dropped.
struct ReplayParseOptions {
  bool one_thread = false;
};
ReplayResult parse_replay(const std::filesystem::path& dem_path, const std::filesystem::path& data_dir,
                          std::optional<uint64_t> local_steam_id, const ReplayProgressSink* progress,
                          const ReplayTickHandler& ticks, std::shared_ptr<const ParticleNameTable> particle_names,
                          const ReplayParseOptions& options);

// "dl_midtown" for a name equal to "start" in any ASCII case or containing "midtown"; "start"
// stands for a missing name.
std::string normalize_replay_map_name(const std::optional<std::string>& header_map_name);
// The leading decimal number of the file name's stem, before its first '_'.
std::optional<uint64_t> replay_match_id_from_path(const std::filesystem::path& dem_path);
// data_dir/studio/maps/{map}/vents/default_ents.vents.txt, or none when the map name cannot
// be one path component (empty, "." or "..", a separator, ':', a control byte, over 255 bytes).
std::optional<std::filesystem::path> neutral_markers_path(const std::filesystem::path& data_dir,
                                                          std::string_view map_name);

// The map's neutral spawn markers from its entity dump under the data directory (while it
// matches the checksum beside it); the built-in rows for "dl_midtown" when that gives none.
std::vector<NeutralSpawnMarker> load_neutral_markers(const std::filesystem::path& data_dir, std::string_view map_name);
const std::vector<NeutralSpawnMarker>& builtin_midtown_markers();

}  // namespace vv
