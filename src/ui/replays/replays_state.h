#pragma once
// The replays feature's state: the view state its screens draw, plus what only its handlers
// keep (the bookmarks of every replay, the annotation thumbnail being cut, the map bake).
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>

#include "src/core/atomic_file.h"
#include "src/replays/annotations/annotation_records.h"
#include "src/ui/replays/model/view_state.h"
#include "src/ui/replays/room_watch.h"

namespace vv {

struct ReplaysState {
  // What the screens draw and change.
  ReplayViewState view;
  // Replay key -> where the user left that replay.
  std::unordered_map<std::string, ReplayBookmark> bookmarks;
  // The bookmarks file as the start found it (a damaged one set aside then).
  StoreFile bookmarks_file;
  // When the bookmark file was last written (monotonic); none before the first save.
  std::optional<std::chrono::steady_clock::time_point> bookmarks_saved_at;
  // The annotation thumbnail being captured, and whether it has waited its one drawn frame.
  std::optional<AnnotationThumbnailRequest> thumbnail_capture;
  bool thumbnail_shot_armed = false;

  // The map bake: the atlas key asked for, and whether it is ready or under way (its failure is
  // in the view state); the atlas key of the map drawn (view.map_atlas).
  std::optional<std::string> requested_map_name;
  std::optional<std::filesystem::path> requested_map_install;  // the game folder the bake was asked of
  std::optional<std::string> drawn_map_name;
  bool map_ready = false;
  bool map_baking = false;
  // The room looked for after the bake met a full disk, and after a hero model's export did.
  RoomWatch map_room;
  RoomWatch models_room;
};

}  // namespace vv
