/*
 * Moves a task's report to the end of the matching mailbox list while holding the lock, so reports
 * keep their arrival order and a task started without a mailbox simply reports nothing.
 */
#include "src/backend/loop_mail.h"

#include <utility>

namespace vv {

void post_outcome(const std::shared_ptr<LoopMailbox>& mail, AskOutcome outcome) {
  if (mail) mail->with_lock([&](LoopMail& m) { m.outcomes.push_back(std::move(outcome)); });
}

void post_asset_lists(const std::shared_ptr<LoopMailbox>& mail, AssetCatalogLists lists) {
  if (mail) mail->with_lock([&](LoopMail& m) { m.asset_lists.push_back(std::move(lists)); });
}

void post_named_assets(const std::shared_ptr<LoopMailbox>& mail, NamedAssets named) {
  if (mail && (!named.heroes.empty() || !named.items.empty()))
    mail->with_lock([&](LoopMail& m) { m.named.push_back(std::move(named)); });
}

}  // namespace vv
