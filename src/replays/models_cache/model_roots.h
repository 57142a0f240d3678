#pragma once
// Where each game build's models lie, so that each install keeps its own (game_build.h): the
// models, rigs and hero exports of a build are made below its own data root, with the layout the
// data folder itself has (replays/models, studio/heroes, cache/...):
//
//   data/game_builds/{build}   the root of a build (game_archive_build)
//   data                       the root while the build cannot be told; the models made there
//                              before each build had its own go to their builds' roots at the
//                              first run that knows its build (take_over_unbuilt_models)
//
// A model not yet made for the build is drawn from another root meanwhile (the data folder's,
// then the other builds', the newest first); one there that is of this build moves into its
// root instead of being made again. A build's root goes once no noted install has that build
// (remove_unused_model_roots), but one a run still uses.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vv {

// data/game_builds.
std::filesystem::path model_roots_dir(const std::filesystem::path& data_dir);
// data/game_builds/{build}, or data without a build.
std::filesystem::path model_data_dir(const std::filesystem::path& data_dir, const std::optional<std::string>& build);

struct ModelRoots {
  std::filesystem::path own;                 // the build's root
  std::vector<std::filesystem::path> others;  // the roots a model is drawn from meanwhile
};
// Blocking: the other roots are listed.
ModelRoots model_roots(const std::filesystem::path& data_dir, const std::optional<std::string>& build);

// `file` (below roots.own) in each other root, in their order.
std::vector<std::filesystem::path> same_file_elsewhere(const ModelRoots& roots, const std::filesystem::path& file);

// Moves `from` and its build stamp to `to` (made with its folders); false when it did not move.
bool move_model_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Marks a root as used by a run until the answer (and every copy of it) goes.
std::shared_ptr<const void> use_model_root(const std::filesystem::path& root);

// The folders of the data folder that held every model before each build had its root
// (replays/models, studio/heroes).
std::vector<std::filesystem::path> unbuilt_model_folders(const std::filesystem::path& data_dir);
// What those folders hold moves into the root of the build it was made for, when that is one of
// `in_use` and the root has none of it yet: a cache file by its stamp, an export's source folder
// or a studio hero by its model's stamp. A cache whose stamp names no build (the release before
// this one wrote unreadable stamps on caches it made from a source) is made again from its
// source, which moved. The folders then go, with what did not move; not while a run of no known
// build uses the data folder as its root. Blocking.
void take_over_unbuilt_models(const std::filesystem::path& data_dir, const std::vector<std::string>& in_use);

// Removes the build roots of builds none of `in_use` is, but those a run uses. Blocking.
void remove_unused_model_roots(const std::filesystem::path& data_dir, const std::vector<std::string>& in_use);

// A run's place: the roots of the game folder's build, its own marked as used. The game folder
// is noted (note_game_install), the unbuilt models are taken over (take_over_unbuilt_models) and
// the roots no noted install has any more go first. Blocking.
struct ModelPlace {
  ModelRoots roots;
  std::shared_ptr<const void> use;
};
ModelPlace model_place(const std::filesystem::path& data_dir, const std::optional<std::filesystem::path>& game_dir);

}  // namespace vv
