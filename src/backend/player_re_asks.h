#pragma once
// The asks the loop keeps per player and asks again by themselves on the one schedule: the
// Steam names a shown match's view came without (with the matches whose saved details take
// them) and the Steam profile visibility of the live board's players. An outcome names the
// players still without an answer and those answered; the loop keeps the newest of each list
// and, when the schedule says, starts the ask's task with the whole list.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "src/api/api_context.h"
#include "src/backend/backend_service.h"
#include "src/backend/loop_mail.h"

namespace vv {

// A shown match's players without names: the newest kNameReAskAccounts players and
// kNameReAskMatches matches are asked again until each gets an answer; the live board's
// players whose visibility did not come, the newest kVisibilityReAskAccounts.
inline constexpr size_t kNameReAskAccounts = 48;
inline constexpr size_t kNameReAskMatches = 16;
inline constexpr size_t kVisibilityReAskAccounts = 24;

// One ask of the listed players; its task posts the outcome (ask, accounts, answered_accounts,
// answered, wait) to `mail` and sends what came.
struct PlayerReAskArgs {
  Sender<BackendEvent> event_sender;
  std::shared_ptr<ApiContext> api;
  std::shared_ptr<LoopMailbox> mail;
  std::shared_ptr<platform::GuiContext> gui_context;
  std::vector<uint32_t> accounts;
  std::vector<uint64_t> match_ids;  // names: whose saved details take them
};

// Appends what is not there yet, then keeps the newest `cap`.
template <class T>
void keep_newest(std::vector<T>& list, const std::vector<T>& more, size_t cap) {
  for (const T& v : more)
    if (std::find(list.begin(), list.end(), v) == list.end()) list.push_back(v);
  if (list.size() > cap) list.erase(list.begin(), list.end() - static_cast<std::ptrdiff_t>(cap));
}

// PlayerNames and ProfileVisibility. The answered players leave the ask's list, the others join
// it (each once, the newest kept), with the outcome's matches; the schedule hears of the answer
// and of any player left.
void take_player_re_ask_outcome(ServiceContext& ctx, const AskOutcome& outcome, Instant now);
// The schedule's turn: the listed players asked again by the ask's task.
void re_ask_players(ServiceContext& ctx, ReAsk ask);

}  // namespace vv
