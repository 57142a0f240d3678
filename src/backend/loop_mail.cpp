#include "src/backend/loop_mail.h"

#include <algorithm>
#include <utility>

#include "src/api/api_errors.h"
#include "src/core/player_message.h"

namespace vv {

void post_outcome(const std::shared_ptr<LoopMailbox>& mail, AskOutcome outcome) {
  if (mail) mail->with_lock([&](LoopMail& m) { m.outcomes.push_back(std::move(outcome)); });
}

void post_asset_lists(const std::shared_ptr<LoopMailbox>& mail, AssetCatalogLists lists) {
  if (mail) mail->with_lock([&](LoopMail& m) { m.asset_lists.push_back(std::move(lists)); });
}

std::optional<std::chrono::seconds> named_wait(std::string_view error_text) {
  const PlayerMessage m = split_player_message(error_text);
  const std::optional<uint64_t> wait = rate_limited_wait(m.detail.empty() ? m.sentence : m.detail);
  if (!wait) return std::nullopt;
  return std::chrono::seconds(static_cast<std::chrono::seconds::rep>(std::min<uint64_t>(*wait, 86'400)));
}

}  // namespace vv
