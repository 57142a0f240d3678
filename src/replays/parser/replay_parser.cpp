#include "src/replays/parser/replay_parser.h"

#include <fmt/format.h>

#include <cstring>
#include <exception>
#include <memory>
#include <system_error>
#include <thread>

#include "demo/entity/property_filter.h"
#include "demo/io/packet_messages.h"
#include "demo/io/reader.h"
#include "demo/parser/playback/command_dispatch.h"
#include "demo/parser/playback/playback_session.h"
#include "demo/parser/playback/prepared_playback.h"
#include "demo/stream/command_walk.h"
#include "demo/stream/demo_stream.h"
#include "src/core/atomic_file.h"
#include "src/core/text.h"
#include "src/platform/file_window.h"
#include "src/platform/page_warmer.h"
#include "src/platform/processors.h"
#include "src/replays/parser/neutral_markers.h"
#include "src/replays/parser/class_requests.h"
#include "src/replays/parser/timeline_finish.h"
#include "src/replays/replay_cache/replay_cache.h"
#include "src/replays/vpk_assets/game_build.h"

namespace vv {

void ReplayTickHandler::on_tick(ReplayParseState& state, const demo::EntityState& entity_state,
                                std::vector<demo::WantedMessage>& messages) const {
  process_replay_tick(state, entity_state, messages);
}

std::string normalize_replay_map_name(const std::optional<std::string>& header_map_name) {
  const std::string name = header_map_name.value_or("start");
  if ((name.size() == 5 && ascii_lower(name) == "start") || name.find("midtown") != std::string::npos)
    return "dl_midtown";
  return name;
}

std::optional<std::string> other_game_folder(const std::optional<std::string>& game_directory) {
  if (!game_directory) return std::nullopt;
  std::string_view dir = *game_directory;
  while (!dir.empty() && (dir.back() == '/' || dir.back() == '\\')) dir.remove_suffix(1);
  const size_t cut = dir.find_last_of("/\\");
  const std::string_view folder = cut == std::string_view::npos ? dir : dir.substr(cut + 1);
  if (folder.empty() || equals_ignore_ascii_case(folder, "citadel")) return std::nullopt;
  return std::string(folder);
}

namespace {

// Outside text: printable, and short enough for a line.
std::string shown(std::string_view text, size_t max_code_points) {
  std::string out;
  for (const char c : utf8_lossy_prefix(text, max_code_points))
    out += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c;
  return out;
}

}  // namespace

std::string other_game_name(std::string_view game_directory) {
  const std::string folder = other_game_folder(std::string(game_directory)).value_or("");
  const std::string lower = ascii_lower(folder);
  return lower == "csgo"   ? "Counter-Strike 2"
         : lower == "dota" ? "Dota 2"
                           : fmt::format("another game (\"{}\")", shown(folder, 64));
}

std::string other_game_text(std::string_view game_directory) {
  return fmt::format("{} It was recorded by {}. Its header names the game directory {}.", kNotADeadlockReplay,
                     other_game_name(game_directory), shown(game_directory, 260));
}

std::string zero_filled_replay_text(uint64_t from) {
  return fmt::format("this replay file ends early: it holds only zero bytes from byte {} on; download it again", from);
}

bool has_deadlock_classes(std::span<const demo::NetworkClass> classes) {
  bool rules = false, controller = false;
  for (const demo::NetworkClass& c : classes) {
    if (!c.network_name) continue;
    rules = rules || *c.network_name == "CCitadelGameRulesProxy";
    controller = controller || *c.network_name == "CCitadelPlayerController";
  }
  return rules && controller;
}

std::optional<uint64_t> replay_match_id_from_path(const std::filesystem::path& dem_path) {
  const std::string name = dem_path.filename().native();
  if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name)) return std::nullopt;
  const size_t dot = name.rfind('.');
  const std::string_view stem = dot == std::string::npos || dot == 0 ? std::string_view(name)
                                                                     : std::string_view(name).substr(0, dot);
  return parse_unsigned_decimal(stem.substr(0, stem.find('_')));
}

std::optional<std::filesystem::path> neutral_markers_path(const std::filesystem::path& data_dir,
                                                          std::string_view map_name) {
  if (map_name.empty() || map_name == "." || map_name == ".." || map_name.size() > 255) return std::nullopt;
  for (const char c : map_name) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || c == ':' || u < 0x20 || u == 0x7f) return std::nullopt;
  }
  return data_dir / "studio" / "maps" / std::string(map_name) / "vents" / "default_ents.vents.txt";
}

const std::vector<NeutralSpawnMarker>& builtin_midtown_markers() {
  // The rows known for the main map; the rest need the map's own entity dump.
  static const std::vector<NeutralSpawnMarker> kRows = {
      {{-49.174f, 6.502f, -122.733f}, 1, 1.1f}, {{-45.517f, 6.502f, -129.337f}, 1, 1.1f},
      {{51.206f, 6.502f, 115.418f}, 7, 0.9f},   {{44.522f, 6.502f, 111.359f}, 8, 1.25f},
      {{61.773f, 6.503f, -111.354f}, 3, 0.8f},  {{6.502f, 7.315f, -237.338f}, 14, 1.55f},
  };
  return kRows;
}

std::vector<NeutralSpawnMarker> load_neutral_markers(const std::filesystem::path& data_dir, std::string_view map_name) {
  std::vector<NeutralSpawnMarker> markers;
  if (auto path = neutral_markers_path(data_dir, map_name)) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(*path, ec)) {
      // A text that no longer matches its checksum (cut short, changed) counts as none.
      if (auto text = read_file_bytes(*path, kMaxStoredFileBytes);
          text && is_valid_utf8(*text) && cache_bytes_current(*path, *text, std::nullopt))
        markers = parse_neutral_spawn_markers(*text);
    }
  }
  if (markers.empty() && map_name == "dl_midtown") markers = builtin_midtown_markers();
  return markers;
}

ReplayResult parse_replay(const std::filesystem::path& dem_path, const std::filesystem::path& data_dir,
                          std::optional<uint64_t> local_steam_id, const ReplayProgressSink* progress) {
  return parse_replay(dem_path, data_dir, local_steam_id, progress, ReplayTickHandler{});
}

ReplayResult parse_replay(const std::filesystem::path& dem_path, const std::filesystem::path& data_dir,
                          std::optional<uint64_t> local_steam_id, const ReplayProgressSink* progress,
                          const ReplayTickHandler& ticks) {
  return parse_replay(dem_path, data_dir, local_steam_id, progress, ticks, nullptr);
}

namespace {

// Pieces of the demo read ahead of the session's walk (the read-ahead walk's batches are in
// the first of them).
constexpr size_t kPiecesAhead = 4;

// The stream index of a demo read as a window, walked on a helper thread over a second window
// of the file while the session plays: its result is awaited only when the session is done.
class IndexAhead {
 public:
  // None when the file cannot be opened again as it was (the caller indexes it itself).
  static std::unique_ptr<IndexAhead> start(const std::filesystem::path& path, size_t size,
                                           std::optional<uint64_t> signon_end) {
    auto window = platform::FileWindow::open(path, demo::kMaxDemoFileBytes);
    if (!window || (*window)->size() != size) return nullptr;
    auto ahead = std::unique_ptr<IndexAhead>(new IndexAhead(std::move(*window)));
    IndexAhead* const self = ahead.get();
    try {
      self->thread_ = std::thread(&IndexAhead::walk, self, signon_end);
    } catch (const std::system_error&) {
      return nullptr;
    }
    return ahead;
  }
  ~IndexAhead() {
    if (thread_.joinable()) thread_.join();
  }
  IndexAhead(const IndexAhead&) = delete;
  IndexAhead& operator=(const IndexAhead&) = delete;

  const demo::PlaybackExpected<demo::DemoStreamIndex>& wait() {
    if (thread_.joinable()) thread_.join();
    if (thrown_) std::rethrow_exception(thrown_);
    return *result_;
  }
  // The first read of the second window that failed or came short.
  std::optional<std::string> read_error() const { return window_->read_error(); }

 private:
  explicit IndexAhead(std::unique_ptr<platform::FileWindow> window) : window_(std::move(window)) {}
  // The helper thread's work.
  void walk(std::optional<uint64_t> signon_end) {
    try {
      const auto b = window_->bytes();
      result_.emplace(demo::index_prepared_stream({reinterpret_cast<const uint8_t*>(b.data()), b.size()},
                                                  window_.get(), signon_end));
    } catch (...) {
      thrown_ = std::current_exception();
    }
  }

  std::unique_ptr<platform::FileWindow> window_;
  std::optional<demo::PlaybackExpected<demo::DemoStreamIndex>> result_;
  std::exception_ptr thrown_;
  std::thread thread_;
};

std::unexpected<ReplayError> refuse(ReplayErrorKind kind, std::string text,
                                    std::optional<ReplayErrorPlace> place = std::nullopt, std::string recorded_by = {}) {
  return std::unexpected<ReplayError>(ReplayError{kind, std::move(text), place, std::move(recorded_by)});
}

// A byte of the file, of no command.
ReplayErrorPlace at_byte(uint64_t byte) { return {byte, std::nullopt, std::nullopt}; }

std::optional<ReplayErrorPlace> place_of(const std::optional<demo::CommandPlace>& p) {
  if (!p) return std::nullopt;
  return ReplayErrorPlace{p->offset, p->kind, p->tick};
}

// A file whose bytes do not read: cut short when it stops before the end the game wrote, else
// damaged where its error names (at `otherwise` when the error names no command).
template <class E>
std::unexpected<ReplayError> bytes_failure(std::span<const uint8_t> bytes, const platform::FileWindow* window,
                                           std::string_view what, const E& e,
                                           std::optional<ReplayErrorPlace> otherwise = std::nullopt) {
  if (const auto cut = demo::demo_file_cut_at(bytes, window))
    return refuse(ReplayErrorKind::CutShort,
                  *cut == bytes.size() ? std::string(kReplayFileEndsEarly) : zero_filled_replay_text(*cut),
                  at_byte(*cut));
  const auto place = place_of(demo::command_place(e));
  return refuse(ReplayErrorKind::Damaged, fmt::format("{}: {}", what, e.display()), place ? place : otherwise);
}

ReplayResult parse_demo_bytes(const demo::DemoFileBytes& demo, const std::filesystem::path& dem_path,
                              std::optional<uint64_t> local_steam_id, const ReplayProgressSink* progress,
                              const ReplayTickHandler& ticks, std::shared_ptr<const ParticleNameTable> particle_names,
                              const std::filesystem::path& data_dir, const ReplayParseOptions& options,
                              bool index_first) {
  using namespace vv::demo;
  const platform::FileWindow* const window = demo.window();
  const std::span<const uint8_t> bytes = demo.bytes();
  const auto stream_error = [&](const auto& e) {
    return bytes_failure(bytes, window, "Failed parsing .dem stream", e);
  };
  need_demo_bytes(window, 0, kDemoHeaderSize);
  if (bytes.size() < 16)
    return refuse(ReplayErrorKind::EndsInHeader,
                  fmt::format("Invalid Deadlock .dem file: {}",
                              PlaybackError::parse("file too small for demo header").display()));
  if (std::memcmp(bytes.data(), "PBDEMS2\0", 8) != 0) {
    if (const auto cut = zero_filled_magic_at(bytes, window))
      return refuse(ReplayErrorKind::CutShort, zero_filled_replay_text(*cut), at_byte(*cut));
    return refuse(ReplayErrorKind::NotDeadlock, fmt::format("Invalid Deadlock .dem file: {}",
                                                            PlaybackError::magic_mismatch(bytes.data()).display()));
  }
  auto header = read_demo_file_header(bytes, window);
  // The header reader's one parse failure: no header command before the stream ends or stops.
  if (!header && header.error().is<playback_err::Parse>() && !demo_file_cut_at(bytes, window))
    return refuse(ReplayErrorKind::NoHeader, fmt::format("Failed reading .dem header: {}", header.error().display()));
  if (!header) return bytes_failure(bytes, window, "Failed reading .dem header", header.error());
  if (other_game_folder(header->game_directory))
    return refuse(ReplayErrorKind::NotDeadlock, other_game_text(*header->game_directory), std::nullopt,
                  other_game_name(*header->game_directory));
  auto info = read_demo_file_info(bytes, window);
  if (!info) {
    // Where the header says the file info is.
    const uint64_t at =
        uint64_t(bytes[8]) | uint64_t(bytes[9]) << 8 | uint64_t(bytes[10]) << 16 | uint64_t(bytes[11]) << 24;
    return bytes_failure(bytes, window, "Failed reading .dem file info", info.error(),
                         at_byte(std::max<uint64_t>(at, kDemoHeaderSize)));
  }

  ReplayParseState state;
  state.focus_steam_id = local_steam_id;
  state.progress = progress;
  state.playback_time = info->playback_time.value_or(0.0f);
  state.total_ticks = static_cast<float>(info->playback_ticks ? std::max(*info->playback_ticks, 1) : 120000);
  // 2. and 3.
  const std::string map_name = normalize_replay_map_name(header->map_name);
  state.timeline.match_id = replay_match_id_from_path(dem_path);
  // 4.
  state.particle_names = particle_names ? std::move(particle_names) : load_particle_names(data_dir);
  // 6.
  state.neutral_markers = load_neutral_markers(data_dir, map_name);

  // 5. and 7. Class requests from the demo's own serializers. A demo read as a window has its
  // signon replayed here and its index walked beside the session; the session then starts as
  // if nothing came after the signon's tables, and is walked again when something did. The
  // index's errors come before the session's, as when it is walked first. On one processor
  // it is walked first: a helper would only take turns with this thread.
  index_first = index_first || !window || options.one_thread || platform::allowed_processors() < 2;
  std::optional<PlaybackExpected<PreparedPlayback>> signon;
  std::unique_ptr<IndexAhead> index_ahead;
  if (!index_first) {
    signon.emplace(build_prepared_signon(bytes, window));
    if (*signon) {
      index_ahead = IndexAhead::start(dem_path, bytes.size(), (*signon)->index.signon_end);
      if (!index_ahead) {
        auto index = index_prepared_stream(bytes, window, (*signon)->index.signon_end);
        if (index)
          (*signon)->index = std::move(*index);
        else
          signon.emplace(playback_fail(std::move(index.error())));
      }
    }
  }
  ScannedReplayClasses scanned;
  if (signon) {
    if (*signon && (*signon)->entity_state.serializers) scanned = scan_replay_classes(*(*signon)->entity_state.serializers);
  } else if (auto prepared = prepare_playback(demo); prepared && (*prepared)->entity_state.serializers) {
    scanned = scan_replay_classes(*(*prepared)->entity_state.serializers);
  }
  ReplayClassRequests requests = build_replay_class_requests(scanned);
  state.projectile_classes = requests.projectile_classes;

  // 8. The reserved lists' pages are faulted in beside the session.
  const platform::PageWarmer warm_lists(reserve_replay_lists(state));

  // 9. Session.
  need_demo_bytes(window, 0, kDemoHeaderSize);  // given back behind the prepared playback's index walk
  auto stream = open_demo_stream(bytes);
  if (!stream) return stream_error(stream.error());
  stream->file = window;
  state.limits = stream->limits;
  const PreparedPlayback* ready = nullptr;
  if (signon) {
    if (!*signon) return stream_error((*signon).error());
    ready = &**signon;
  } else {
    auto prepared = prepare_playback(demo);
    if (!prepared) return stream_error(prepared.error());
    ready = *prepared;
  }
  const PreparedPlayback& pp = *ready;
  // The index walked beside the session: its errors come before the session's, as when it is
  // walked first.
  const auto index_failure = [&]() -> std::optional<std::unexpected<ReplayError>> {
    const auto& index = index_ahead->wait();
    if (auto e = index_ahead->read_error())
      return refuse(ReplayErrorKind::Unreadable, fmt::format("Failed opening {}: {}", utf8_lossy(dem_path.native()),
                                                             PlaybackError::io(*e).display()));
    if (!index) return stream_error(index.error());
    return std::nullopt;
  };
  // Another game's demo may name Deadlock's folder in its header; its classes tell.
  if (!has_deadlock_classes(pp.entity_state.classes)) {
    if (index_ahead)
      if (auto e = index_failure()) return std::move(*e);
    return refuse(ReplayErrorKind::NotDeadlock, kNotADeadlockReplay);
  }
  const bool filtered = !requests.property_requests.empty() && !pp.index.signon_after_sync && pp.entity_state.serializers;
  // A filtered session cannot read tables that come again: it stops there, to be walked again.
  bool tables_again = false;
  const auto played = [&]() -> ResultOf<void, ReplayError> {
    auto session = filtered ? start_replay_session(pp, *stream,
                                                   build_property_filter(*pp.entity_state.serializers,
                                                                         requests.property_requests))
                            : start_session_from_prepared(pp, *stream);
    if (!session) return stream_error(session.error());
    set_wanted_message_types(session->filter, requests.wanted_message_types);
    session->filter.collect_in_place = true;

    if (pp.index.signon_end) {
      auto cursor = demo_stream_at(session->stream, *pp.index.signon_end);
      if (!cursor) return stream_error(cursor.error());
      EntityState& entity_state = session->entity_state;
      MessageContext message_context = new_message_context(entity_state.tick_interval, session->stream.limits);
      std::vector<FieldPath> scratch;
      DecodeContext context{entity_state, message_context, scratch, session->stream.limits, &requests.requested_classes};
      // After a hand-over nothing refers to the bytes before the command being walked: in a new
      // piece, those before it are given back and the next few read ahead.
      uint64_t next_piece = 0;
      const auto hand_over = [&](uint64_t walked) {
        end_collected_tick(session->filter);
        ticks.on_tick(state, entity_state, session->filter.collected);
        recycle_collected(session->filter);
        reset_entity_state(entity_state);
        if (window && walked >= next_piece) {
          window->release_before(walked);
          window->read_ahead(walked, kPiecesAhead);
          next_piece = (walked / platform::FileWindow::kPieceBytes + 1) * platform::FileWindow::kPieceBytes;
        }
      };

      // 10. One hand-over per finished tick.
      bool applied = false;
      int32_t last_tick = 0;
      CommandWalk walk(*cursor, options.one_thread ? CommandWalkMode::Plain : CommandWalkMode::Auto);
      for (;;) {
        auto next = walk.next();
        if (!next) return stream_error(next.error());
        if (!*next) {
          if (applied && last_tick >= 0) hand_over(0);
          break;
        }
        const DemoCommand& command = **next;
        const int32_t tick = command.signed_tick();
        if (applied && tick != last_tick) hand_over(command.byte_offset);
        entity_state.tick = tick;
        if (command.kind == DEM_Stop) {
          if (tick >= 0) hand_over(0);
          break;
        }
        if (filtered && index_ahead && (command.kind == DEM_SendTables || command.kind == DEM_ClassInfo)) {
          tables_again = true;
          break;
        }
        auto body = walk.body();
        if (!body) return stream_error(body.error());
        if (auto s = apply_walked_command(session->filter, walk, command, *body, context); !s)
          return stream_error(at_command(command.byte_offset, int32_t(command.kind), tick, std::move(s.error())));
        applied = true;
        last_tick = tick;
      }
    }
    return {};
  }();
  if (index_ahead) {
    if (auto e = index_failure()) return std::move(*e);
    if (tables_again || (filtered && index_ahead->wait()->signon_after_sync))
      return parse_demo_bytes(demo, dem_path, local_steam_id, progress, ticks, state.particle_names, data_dir, options,
                              true);
  }
  if (!played) return std::unexpected(played.error());

  // 11. Finish.
  ReplayTimeline t = finish_replay_timeline(state);
  t.map_name = map_name;
  t.replay_stem = replay_file_stem(dem_path);
  t.replay_path = dem_path;
  for (ReplayPlayer& p : t.players)
    p.is_local_player = local_steam_id && *local_steam_id != 0 && p.steam_id == *local_steam_id;
  return t;
}

}  // namespace

ReplayResult parse_replay(const std::filesystem::path& dem_path, const std::filesystem::path& data_dir,
                          std::optional<uint64_t> local_steam_id, const ReplayProgressSink* progress,
                          const ReplayTickHandler& ticks, std::shared_ptr<const ParticleNameTable> particle_names) {
  return parse_replay(dem_path, data_dir, local_steam_id, progress, ticks, std::move(particle_names),
                      ReplayParseOptions{});
}

ReplayResult parse_replay(const std::filesystem::path& dem_path, const std::filesystem::path& data_dir,
                          std::optional<uint64_t> local_steam_id, const ReplayProgressSink* progress,
                          const ReplayTickHandler& ticks, std::shared_ptr<const ParticleNameTable> particle_names,
                          const ReplayParseOptions& options) {
  using namespace vv::demo;
  // 1. Open and check. The demo is read as its walks need it, and given back behind the session's
  // walk: a long demo is never in memory whole.
  auto mapped = options.one_thread ? read_demo_file(dem_path) : read_demo_file_window(dem_path);
  if (!mapped) {
    std::error_code ec;
    const bool missing = !std::filesystem::exists(dem_path, ec) && !ec;
    return refuse(missing ? ReplayErrorKind::Missing : ReplayErrorKind::Unreadable,
                  fmt::format("Failed opening {}: {}", utf8_lossy(dem_path.native()), mapped.error().display()));
  }
  const DemoFileBytes& demo = **mapped;
  auto parsed = parse_demo_bytes(demo, dem_path, local_steam_id, progress, ticks, std::move(particle_names),
                                 data_dir, options, false);
  // A read that failed or came short after the opening spoils whatever followed it.
  if (auto e = demo.window() ? demo.window()->read_error() : std::nullopt)
    return refuse(ReplayErrorKind::Unreadable, fmt::format("Failed opening {}: {}", utf8_lossy(dem_path.native()),
                                                           PlaybackError::io(*e).display()));
  return parsed;
}


}  // namespace vv
