#pragma once
// What the replay screens ask of the replay library; the frame update carries the frame's list
// out after every view has drawn.
#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>

namespace vv {

namespace library_actions {
struct Rescan {};
struct LeaveReplayView {};
struct SaveBookmarks {};
struct OpenDemFile {
  std::filesystem::path path;
};
struct DownloadReplay {
  uint64_t match_id = 0;
};
struct SetReplayLabel {
  std::string key;
  std::string label;
};
struct StopWatchingMatch {
  uint64_t match_id = 0;
};
struct RetryMapBake {};
struct SaveAnnotations {};
struct RequestMatchDetail {
  uint64_t match_id = 0;
};
struct OpenMatch {
  uint64_t match_id = 0;
};
struct ShowInExplorer {
  std::filesystem::path path;
};
struct OpenGameReplaysFolder {};
struct OpenGamePathsSettings {};
struct DeleteDemFile {
  std::filesystem::path path;
};
struct DeleteCacheFile {
  std::filesystem::path path;
};
struct CleanObsoleteCaches {};
struct ClearReplayCaches {};
struct DeleteAllReplays {};
// The 3D card's "Try again": the map, models and pictures that failed for the open replay.
struct RetryReplayAssets {};
}  // namespace library_actions

// The 20 actions, numbered 0 to 19 in this order.
using ReplayLibraryAction =
    std::variant<library_actions::Rescan, library_actions::LeaveReplayView, library_actions::SaveBookmarks,
                 library_actions::OpenDemFile, library_actions::DownloadReplay, library_actions::SetReplayLabel,
                 library_actions::StopWatchingMatch, library_actions::RetryMapBake, library_actions::SaveAnnotations,
                 library_actions::RequestMatchDetail, library_actions::OpenMatch, library_actions::ShowInExplorer,
                 library_actions::OpenGameReplaysFolder, library_actions::OpenGamePathsSettings,
                 library_actions::DeleteDemFile, library_actions::DeleteCacheFile,
                 library_actions::CleanObsoleteCaches, library_actions::ClearReplayCaches,
                 library_actions::DeleteAllReplays, library_actions::RetryReplayAssets>;

}  // namespace vv
