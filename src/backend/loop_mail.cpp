#include "src/backend/loop_mail.h"

#include <utility>

namespace vv {

void post_outcome(const std::shared_ptr<LoopMailbox>& mail, AskOutcome outcome) {
  if (mail) mail->with_lock([&](LoopMail& m) { m.outcomes.push_back(std::move(outcome)); });
}

void post_asset_lists(const std::shared_ptr<LoopMailbox>& mail, AssetCatalogLists lists) {
  if (mail) mail->with_lock([&](LoopMail& m) { m.asset_lists.push_back(std::move(lists)); });
}

}  // namespace vv
