#include "src/main/backend/fetch_tasks.h"

#include "src/core/not_built.h"

namespace vv {

asio::awaitable<void> download_replay(DownloadReplayArgs) {
  report_not_built("download_replay");
  co_return;
}

asio::awaitable<void> fetch_match_metadata_task(FetchMatchMetadataArgs) {
  report_not_built("fetch_match_metadata_task");
  co_return;
}

asio::awaitable<void> refetch_match_metadata_task(RefetchMatchMetadataArgs) {
  report_not_built("refetch_match_metadata_task");
  co_return;
}

asio::awaitable<void> match_detail_join_task(MatchDetailJoinArgs) {
  report_not_built("match_detail_join_task");
  co_return;
}

asio::awaitable<void> downloaded_replay_detail_task(CachedDetailLoadArgs) {
  report_not_built("downloaded_replay_detail_task");
  co_return;
}

}  // namespace vv
