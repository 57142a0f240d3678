#pragma once
// The backend's asset tables and the asks it makes again by itself. At start-up the tables are
// built from the saved lists (the program's own hero names stand in for a missing hero list)
// and the three lists are asked in a task of their own, so that nothing waits for the assets
// service. Tasks leave their outcomes in the loop's mailbox; at each wake the loop takes them,
// rebuilds the tables from the lists that came, tells the window, and asks again each failed
// ask that is due (re_ask_schedule.h).
#include <optional>
#include <vector>

#include "src/backend/backend_service.h"
#include "src/records/assets.h"

namespace vv {

// The heroes of the program's own hero data (the Info tab's built-in rows): id, name and class
// name, selectable, without pictures. They stand in for the hero list until it arrives.
std::vector<HeroAsset> builtin_hero_assets();

// Start-up: the tables from the saved lists, the window told when no hero list was saved, and
// the first ask of the three lists.
void start_asset_tables(ServiceContext& ctx);

// Takes the mailbox: new lists into the tables (with one AssetCatalog event, and one
// BackendError for the first failure of each list), outcomes into the schedule.
void take_loop_mail(ServiceContext& ctx);
// Starts each failed ask that is due.
void run_due_re_asks(ServiceContext& ctx);
// Both, as the loop runs them at each wake, then drops the kept list bodies when no reader is
// left (list_readers).
void re_ask_step(ServiceContext& ctx);
// When the loop must wake next for the schedule.
std::optional<Instant> next_re_ask(const ServiceContext& ctx);

// The asset lists asked in a task; the answer goes to the mailbox (a loader that throws fails
// every list it was asked for).
void spawn_asset_lists(ServiceContext& ctx, AssetListSet lists);

}  // namespace vv
