// Sections:
//   the asset tables
//   the mailbox
//   the asks asked again

#include "src/backend/re_asks.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <utility>

#include "src/api/api_errors.h"
#include "src/api/api_request.h"
#include "src/backend/builds.h"
#include "src/backend/history.h"
#include "src/backend/live_match.h"
#include "src/backend/player_re_asks.h"
#include "src/core/player_message.h"
#include "src/core/text.h"
#include "src/info/hero_info_data.h"

namespace vv {

// ---- the asset tables ----

std::vector<HeroAsset> builtin_hero_assets() {
  std::vector<HeroAsset> out;
  for (const BuiltinHeroInfoRow& r : BUILTIN_HERO_INFO) {
    if (r.hero_id == 0 || !r.base_key.empty()) continue;  // alternate weapons and forms are not heroes
    HeroAsset h;
    h.id = r.hero_id;
    h.name = std::string(r.name);
    h.class_name = std::string(r.class_name);
    h.player_selectable = true;
    out.push_back(std::move(h));
  }
  return out;
}

namespace {

constexpr AssetList kLists[] = {AssetList::Heroes, AssetList::Ranks, AssetList::Items};

ReAsk re_ask_of(AssetList list) {
  switch (list) {
    case AssetList::Heroes: return ReAsk::HeroList;
    case AssetList::Ranks: return ReAsk::RankList;
    case AssetList::Items: break;
  }
  return ReAsk::ItemList;
}

bool arrived(const AssetCatalogLists& lists, AssetList list) {
  switch (list) {
    case AssetList::Heroes: return lists.heroes.has_value();
    case AssetList::Ranks: return lists.ranks.has_value();
    case AssetList::Items: break;
  }
  return lists.items.has_value();
}

// The tables the tasks read, from the lists that arrived (the stand-in heroes and the built-in
// ranks where a list is missing).
void freeze_asset_tables(ServiceContext& ctx) {
  const AssetCatalogLists& known = ctx.loop.asset_lists;
  HeroNameTable hero_names;
  RankTable ranks;
  ItemTable items;
  if (ctx.services.builtin_rank_assets)
    for (auto& r : ctx.services.builtin_rank_assets()) ranks[r.tier] = std::move(r);
  ctx.loop.hero_ids_by_name.clear();
  const std::vector<HeroAsset> stand_in = known.heroes ? std::vector<HeroAsset>{} : builtin_hero_assets();
  for (const auto& h : known.heroes ? *known.heroes : stand_in) {
    hero_names[h.id] = h.name;
    ctx.loop.hero_ids_by_name[ascii_lower(h.name)] = h.id;  // a later hero replaces the id
  }
  if (known.ranks)
    for (const auto& r : *known.ranks) ranks[r.tier] = r;
  ItemTable upgrades;  // the live roster's item names are of these alone
  if (known.items)
    for (const auto& i : *known.items) {
      items[i.id] = i;
      if (i.type == "upgrade") upgrades[i.id] = i;
    }
  auto frozen_items = std::make_shared<const ItemTable>(std::move(items));
  ctx.shared.hero_names = std::make_shared<const HeroNameTable>(std::move(hero_names));
  ctx.shared.ranks = std::make_shared<const RankTable>(std::move(ranks));
  ctx.shared.asset_names = std::make_shared<const AssetNameIndex>(build_asset_name_index(upgrades));
  ctx.shared.items = std::move(frozen_items);
}

// What the window's catalog is: the lists that arrived, the stand-in heroes for a missing hero
// list (ranks and items without a list: none, the window keeps its built-in ranks).
void send_catalog(ServiceContext& ctx) {
  const AssetCatalogLists& known = ctx.loop.asset_lists;
  send_and_repaint(ctx.inputs.event_sender,
                   backend_events::AssetCatalog{known.heroes ? *known.heroes : builtin_hero_assets(),
                                                known.ranks ? *known.ranks : std::vector<RankAsset>{},
                                                known.items ? *known.items : std::vector<ItemAsset>{}},
                   ctx.gui());
}

// "hero", "hero and item", "hero, rank and item".
std::string list_words(const std::vector<AssetList>& lists) {
  std::string out;
  for (size_t i = 0; i < lists.size(); ++i) {
    if (i > 0) out += i + 1 == lists.size() ? " and " : ", ";
    out += lists[i] == AssetList::Heroes ? "hero" : lists[i] == AssetList::Ranks ? "rank" : "item";
  }
  return out;
}

// The failure of lists not told before, in a player's words.
std::string lists_failed_text(const std::vector<AssetList>& lists, const ServiceFailure& failure) {
  const bool one = lists.size() == 1;
  const bool heroes = std::find(lists.begin(), lists.end(), AssetList::Heroes) != lists.end();
  std::string then;
  if (heroes)
    then = fmt::format("The program's own hero names stand in until {}; {} asked again by {}.",
                       one ? "the list arrives" : "the lists arrive", one ? "it is" : "they are",
                       one ? "itself" : "themselves");
  else
    then = fmt::format("{} asked again by {}; your match history still loads.", one ? "It is" : "They are",
                       one ? "itself" : "themselves");
  return asset_list_error_text(list_words(lists) + " names and pictures", then, failure);
}

}  // namespace

void start_asset_tables(ServiceContext& ctx) {
  if (ctx.shared.api) ctx.loop.asset_lists = load_saved_asset_lists(ctx.shared.api->cache_dir);
  freeze_asset_tables(ctx);
  // The window read the same files: only the stand-in heroes are news to it.
  if (!ctx.loop.asset_lists.heroes) send_catalog(ctx);
  spawn_asset_lists(ctx, AssetListSet::all());
}

namespace {

asio::awaitable<void> asset_lists_task(std::function<asio::awaitable<AssetCatalogLists>(ApiContext&, AssetListSet)> load,
                                       std::shared_ptr<ApiContext> api, AssetListSet lists,
                                       std::shared_ptr<LoopMailbox> mail, std::shared_ptr<platform::GuiContext> gui) {
  AssetCatalogLists got;
  ServiceFailure crashed;
  try {
    got = co_await load(*api, lists);
  } catch (const std::exception& e) {
    crashed.technical = e.what();
  } catch (...) {
    crashed.technical = "the asset list loader failed";
  }
  if (!crashed.technical.empty()) {
    got = {};
    for (AssetList l : kLists)
      if (lists.has(l)) got.failures.emplace(l, crashed);
  }
  // Whatever the loader left out of an asked list counts as a failure.
  for (AssetList l : kLists)
    if (lists.has(l) && !arrived(got, l) && !got.failures.contains(l)) {
      ServiceFailure none;
      none.technical = "no answer";
      got.failures.emplace(l, std::move(none));
    }
  post_asset_lists(mail, std::move(got));
  if (gui) gui->request_repaint();  // the loop wakes at its next tick; the window is told then
}

}  // namespace

void spawn_asset_lists(ServiceContext& ctx, AssetListSet lists) {
  // A list already under way is not asked twice.
  AssetListSet wanted;
  for (AssetList l : kLists)
    if (lists.has(l) && !ctx.loop.asset_lists_asked.has(l)) wanted.add(l);
  if (wanted.empty() || !ctx.shared.api || !ctx.services.load_asset_catalog) return;
  for (AssetList l : kLists)
    if (wanted.has(l)) ctx.loop.asset_lists_asked.add(l);
  ++ctx.loop.list_readers;
  ctx.runtime.spawn(
      asset_lists_task(ctx.services.load_asset_catalog, ctx.shared.api, wanted, ctx.shared.mail, ctx.inputs.gui_context));
}

// ---- lists that lack what a match names ----

namespace {

constexpr size_t kHeldRowsKept = 200;

// An id a match named that the list in hand lacks: true when it is asked for the first time in
// this run (the list is asked again; the window is told it is being asked for).
bool first_ask_for(std::set<uint32_t>& asked_for, std::set<uint32_t>& rechecking, uint32_t id) {
  if (!asked_for.insert(id).second) return false;
  rechecking.insert(id);
  return true;
}

// The list downloaded again, however young its file, once the ask under way (if any) ended.
void recheck_list(ServiceContext& ctx, AssetList list) {
  AssetListSet one;
  one.add(list);
  ctx.loop.lists_rechecked.add(list);
  if (ctx.loop.asset_lists_asked.has(list)) {
    ctx.loop.recheck_after.add(list);
    return;
  }
  if (ctx.shared.api) ask_asset_lists_afresh(*ctx.shared.api, one);
  spawn_asset_lists(ctx, one);
}

// The heroes the rows name that the hero list in hand lacks, not asked for before: the list is
// asked again for them. The program's own heroes stand in without a list: it is asked anyway.
void recheck_heroes(ServiceContext& ctx, const std::vector<uint32_t>& heroes) {
  const auto& known = ctx.loop.asset_lists.heroes;
  if (!known) return;
  bool lacking = false;
  for (uint32_t id : heroes) {
    const bool listed = std::any_of(known->begin(), known->end(), [&](const HeroAsset& h) { return h.id == id; });
    if (id != 0 && !listed && first_ask_for(ctx.loop.heroes_asked_for, ctx.loop.heroes_rechecking, id)) lacking = true;
  }
  if (lacking) recheck_list(ctx, AssetList::Heroes);
}

// The items a shown match bought that the item list in hand lacks, not asked for before: the
// list is asked again for them. Without a list its first ask is under way already.
void recheck_items(ServiceContext& ctx, const std::vector<uint32_t>& items) {
  if (!ctx.shared.items || ctx.shared.items->empty()) return;
  bool lacking = false;
  for (uint32_t id : items)
    if (id != 0 && !ctx.shared.items->contains(id) &&
        first_ask_for(ctx.loop.items_asked_for, ctx.loop.items_rechecking, id))
      lacking = true;
  if (lacking) recheck_list(ctx, AssetList::Items);
}

void tell_row(backend_events::HistoryRows& e, uint64_t match_id, const MatchRowExtra& row) {
  for (const auto* side : {&row.friendly, &row.enemy})
    for (const MatchRosterPlayer& p : *side)
      if (p.account_id != 0 && !p.persona_name.empty()) e.player_names[p.account_id] = p.persona_name;
  e.match_items[match_id] = row.end_items;
  e.row_extras[match_id] = row;
}

// The held rows with the item list in hand: a row it knows whole is told, saved (with its names)
// and let go; one with purchases it lacks asks the list again for them (once each), its boxes
// saying so meanwhile, and is let go as it is once that ask has ended.
void settle_held_rows(ServiceContext& ctx) {
  HeldHistoryRows& held = ctx.loop.held_rows;
  const uint32_t account = selected_account_id(ctx);
  if (held.empty() || account == 0 || !ctx.shared.items || ctx.shared.items->empty()) return;
  const ItemTable& table = *ctx.shared.items;
  std::map<uint64_t, std::vector<uint32_t>> unlisted;
  bool lacking = false;
  for (auto& [match_id, row] : held) {
    std::vector<uint32_t>& ids = unlisted[match_id] = fill_held_row_items(row, table);
    for (uint32_t id : ids)
      lacking = first_ask_for(ctx.loop.items_asked_for, ctx.loop.items_rechecking, id) || lacking;
  }
  if (lacking) recheck_list(ctx, AssetList::Items);
  const bool updating = ctx.loop.lists_rechecked.has(AssetList::Items);
  backend_events::HistoryRows e;
  e.account_id = account;
  for (auto it = held.begin(); it != held.end();) {
    const auto& [match_id, row] = *it;
    tell_row(e, match_id, row.row);
    const std::vector<uint32_t>& ids = unlisted[match_id];
    if (updating && !ids.empty()) {
      e.items_updating[match_id] = static_cast<uint16_t>(std::min<size_t>(ids.size(), UINT16_MAX));
      ctx.loop.rows_items_updating.insert(match_id);
      ++it;
      continue;
    }
    if (ctx.loop.rows_items_updating.erase(match_id)) e.items_updating[match_id] = 0;
    // Asked again and still lacking them: the service itself does not list them yet. The row is
    // kept, to be filled in by a list that knows them.
    if (!ids.empty()) {
      e.items_unlisted[match_id] = static_cast<uint16_t>(std::min<size_t>(ids.size(), UINT16_MAX));
      ctx.loop.unlisted_rows.insert_or_assign(match_id, row);
    }
    if (row.names_whole && ctx.shared.api) save_history_row(ctx.shared.api->cache_dir, match_id, account, row.row);
    it = held.erase(it);
  }
  while (ctx.loop.unlisted_rows.size() > kHeldRowsKept) ctx.loop.unlisted_rows.erase(ctx.loop.unlisted_rows.begin());
  if (!ctx.loop.unlisted_rows.empty() && !ctx.loop.re_asks.failing(ReAsk::UnlistedItems))
    ctx.loop.re_asks.failed(ReAsk::UnlistedItems, ctx.clock.now());
  send_and_repaint(ctx.inputs.event_sender, std::move(e), ctx.gui());
}

// The rows whose items the list did not know, with the item list in hand: those it now knows
// whole are told with their items (their boxes no longer say the items are not listed), saved
// and let go. The list is asked again later for the rest, until none is left.
void settle_unlisted_rows(ServiceContext& ctx) {
  HeldHistoryRows& rows = ctx.loop.unlisted_rows;
  const uint32_t account = selected_account_id(ctx);
  if (rows.empty() || account == 0 || !ctx.shared.items || ctx.shared.items->empty()) return;
  backend_events::HistoryRows e;
  e.account_id = account;
  for (auto it = rows.begin(); it != rows.end();) {
    auto& [match_id, row] = *it;
    const std::vector<uint32_t> ids = fill_held_row_items(row, *ctx.shared.items);
    if (!ids.empty()) {
      e.items_unlisted[match_id] = static_cast<uint16_t>(std::min<size_t>(ids.size(), UINT16_MAX));
      ++it;
      continue;
    }
    tell_row(e, match_id, row.row);
    e.items_unlisted[match_id] = 0;
    if (row.names_whole && ctx.shared.api) save_history_row(ctx.shared.api->cache_dir, match_id, account, row.row);
    it = rows.erase(it);
  }
  send_and_repaint(ctx.inputs.event_sender, std::move(e), ctx.gui());
  if (rows.empty()) ctx.loop.re_asks.forget(ReAsk::UnlistedItems);
}

void take_held_rows(ServiceContext& ctx, AskOutcome& o) {
  for (auto& [match_id, row] : o.held_rows) ctx.loop.held_rows.insert_or_assign(match_id, std::move(row));
  // The newest rows are kept (match ids grow with time).
  while (ctx.loop.held_rows.size() > kHeldRowsKept) ctx.loop.held_rows.erase(ctx.loop.held_rows.begin());
  recheck_heroes(ctx, o.heroes);
}

}  // namespace

// ---- the mailbox ----

namespace {

AssetListSet without(AssetListSet set, AssetList list) {
  AssetListSet out;
  for (AssetList l : kLists)
    if (set.has(l) && l != list) out.add(l);
  return out;
}

// A list's ask ended: a recheck waiting for it goes out now, and the one it was ends.
void list_ask_ended(ServiceContext& ctx, AssetList l, bool& recheck_ended) {
  ctx.loop.asset_lists_asked = without(ctx.loop.asset_lists_asked, l);
  if (ctx.loop.recheck_after.has(l)) {
    ctx.loop.recheck_after = without(ctx.loop.recheck_after, l);
    recheck_list(ctx, l);
  } else if (ctx.loop.lists_rechecked.has(l)) {
    ctx.loop.lists_rechecked = without(ctx.loop.lists_rechecked, l);
    if (l == AssetList::Heroes) ctx.loop.heroes_rechecking.clear();
    if (l == AssetList::Items) ctx.loop.items_rechecking.clear();
    recheck_ended = true;
  }
}

void take_asset_lists(ServiceContext& ctx, AssetCatalogLists& got, Instant now, bool& changed,
                      std::vector<AssetList>& newly_failed, std::optional<ServiceFailure>& told,
                      std::vector<AssetList>& mended, bool& recheck_ended,
                      std::vector<AssetCatalogLists::Damaged>& damaged) {
  AssetCatalogLists& known = ctx.loop.asset_lists;
  for (auto& [l, d] : got.damaged) damaged.push_back(std::move(d));
  // Answers first: a list that came makes its service's other failed lists due at once, and a
  // failure in the same answer then takes its own delay.
  for (AssetList l : kLists) {
    if (!arrived(got, l)) continue;
    list_ask_ended(ctx, l, recheck_ended);
    if (ctx.loop.re_asks.failing(re_ask_of(l)) && ctx.loop.list_failures_told.has(l)) mended.push_back(l);
    ctx.loop.re_asks.answered(re_ask_of(l), now);
    switch (l) {
      case AssetList::Heroes: known.heroes = std::move(got.heroes); break;
      case AssetList::Ranks: known.ranks = std::move(got.ranks); break;
      case AssetList::Items: known.items = std::move(got.items); break;
    }
    changed = true;
  }
  for (auto& [l, failure] : got.failures) {
    list_ask_ended(ctx, l, recheck_ended);
    // A list that arrived before (its saved copy) keeps it; only a missing one is asked again.
    if (arrived(known, l)) continue;
    const std::optional<std::chrono::seconds> wait = failure.wait;
    ctx.loop.re_asks.failed(re_ask_of(l), now, wait ? std::optional(saturating_after(now, *wait)) : std::nullopt,
                            line_failed(failure));
    if (!ctx.loop.list_failures_told.has(l)) {
      ctx.loop.list_failures_told.add(l);
      newly_failed.push_back(l);
      if (!told) told = failure;
    }
  }
}

bool has(const std::vector<uint64_t>& ids, uint64_t id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

// How many times the rows the community API has not stored are asked again by themselves (a
// minute at first, about an hour and three quarters in all); after that only Sync asks them.
constexpr unsigned kUnstoredRowAsks = 24;

// The window hears of the rows not stored yet: when each is asked again (`next`: the schedule's
// time, or now while the ask is out), and of those that left (`gone`).
void tell_unstored(ServiceContext& ctx, UnstoredRow::Next next, const std::vector<uint64_t>& gone, Instant now) {
  backend_events::HistoryRows e;
  e.account_id = selected_account_id(ctx);
  UnstoredRow row{next, 0};
  if (const std::optional<Instant> due = ctx.loop.re_asks.due(ReAsk::UnstoredRows); due && next == UnstoredRow::Next::At)
    row.asked_again_at =
        ctx.clock.unix_seconds() + static_cast<uint64_t>(std::chrono::ceil<std::chrono::seconds>(*due - now).count());
  for (uint64_t id : ctx.loop.unstored_history_rows) e.unstored[id] = row;
  for (uint64_t id : gone) e.unstored[id] = UnstoredRow{UnstoredRow::Next::Stored, 0};
  if (!e.unstored.empty()) send_and_repaint(ctx.inputs.event_sender, std::move(e), ctx.gui());
}

void take_history_rows(ServiceContext& ctx, AskOutcome& o, Instant now) {
  // Rows the API has not stored wait on their own schedule: an answer that leaves a match out
  // is no failure of the service.
  std::vector<uint64_t>& unstored = ctx.loop.unstored_history_rows;
  std::vector<uint64_t> gone;
  for (uint64_t id : o.answered_ids)
    if (has(unstored, id) && !has(o.unstored_ids, id)) gone.push_back(id);
  std::erase_if(unstored, [&](uint64_t id) { return has(gone, id); });
  for (uint64_t id : o.unstored_ids)
    if (!has(unstored, id)) unstored.push_back(id);
  // A row not stored whose ask failed (a 429 names its wait) stays one, on the same schedule.
  const bool ask_failed = std::any_of(o.match_ids.begin(), o.match_ids.end(), [&](uint64_t id) { return has(unstored, id); });
  if (!o.unstored_ids.empty() || ask_failed) {
    const std::optional<Instant> not_before = ask_failed && o.wait ? std::optional(saturating_after(now, *o.wait)) : std::nullopt;
    ctx.loop.re_asks.failed(ReAsk::UnstoredRows, now, not_before);
    if (ctx.loop.re_asks.failures(ReAsk::UnstoredRows) > kUnstoredRowAsks) {
      ctx.loop.re_asks.forget(ReAsk::UnstoredRows);
      tell_unstored(ctx, UnstoredRow::Next::OnSync, gone, now);
      unstored.clear();
      gone.clear();
    }
  } else if (unstored.empty()) {
    ctx.loop.re_asks.forget(ReAsk::UnstoredRows);
  }
  if (!o.unstored_ids.empty() || ask_failed || !gone.empty()) tell_unstored(ctx, UnstoredRow::Next::At, gone, now);

  std::vector<uint64_t>& open = ctx.loop.unanswered_history_rows;
  std::erase_if(open, [&](uint64_t id) { return has(o.answered_ids, id); });
  // A row not stored whose ask failed is asked again with the others not stored.
  for (uint64_t id : o.match_ids)
    if (!has(open, id) && !has(unstored, id)) open.push_back(id);
  if (o.match_ids.empty()) ctx.loop.re_asks.answered(ReAsk::HistoryRows, now);
  // Rows still open from an earlier failure are asked again on the schedule; the window hears when.
  if (!open.empty()) {
    ctx.loop.re_asks.failed(ReAsk::HistoryRows, now, o.wait ? std::optional(saturating_after(now, *o.wait)) : std::nullopt,
                            o.line_down);
    if (const std::optional<Instant> due = ctx.loop.re_asks.due(ReAsk::HistoryRows); due && !o.match_ids.empty()) {
      backend_events::HistoryRows e;
      e.account_id = selected_account_id(ctx);
      e.asked_again_at =
          ctx.clock.unix_seconds() + static_cast<uint64_t>(std::chrono::ceil<std::chrono::seconds>(*due - now).count());
      send_and_repaint(ctx.inputs.event_sender, std::move(e), ctx.gui());
    }
  }
}

}  // namespace

void take_loop_mail(ServiceContext& ctx) {
  LoopMail mail = ctx.shared.mail->with_lock([](LoopMail& m) { return std::exchange(m, LoopMail{}); });
  if (mail.outcomes.empty() && mail.asset_lists.empty() && mail.named.empty()) return;
  const Instant now = ctx.clock.now();
  const std::set<uint32_t> heroes_rechecking = ctx.loop.heroes_rechecking, items_rechecking = ctx.loop.items_rechecking;
  const uint32_t readers_before = ctx.loop.list_readers;
  bool changed = false, recheck_ended = false, rows_held = false;
  std::vector<AssetList> newly_failed, mended;
  std::optional<ServiceFailure> told;
  std::vector<AssetCatalogLists::Damaged> damaged;
  // An item list's ask ended, and one came: the rows its items lacked are looked at again.
  bool items_ended = false, items_came = false;
  for (const AssetCatalogLists& got : mail.asset_lists) {
    items_came = items_came || got.items.has_value();
    items_ended = items_ended || got.items.has_value() || got.failures.contains(AssetList::Items);
  }
  for (AssetCatalogLists& got : mail.asset_lists) {
    if (ctx.loop.list_readers > 0) --ctx.loop.list_readers;
    take_asset_lists(ctx, got, now, changed, newly_failed, told, mended, recheck_ended, damaged);
  }
  const uint32_t selected = selected_account_id(ctx);
  for (AskOutcome& o : mail.outcomes) {
    const std::optional<Instant> not_before =
        o.wait ? std::optional(saturating_after(now, *o.wait)) : std::nullopt;
    switch (o.ask) {
      case ReAsk::Profile:
        if (o.account_id != selected || selected == 0) break;
        if (o.answered) ctx.loop.re_asks.answered(ReAsk::Profile, now);
        else ctx.loop.re_asks.failed(ReAsk::Profile, now, not_before, o.line_down);
        break;
      case ReAsk::HistoryRows:
        if (o.account_id != selected || selected == 0) break;
        take_history_rows(ctx, o, now);
        rows_held = rows_held || !o.held_rows.empty();
        take_held_rows(ctx, o);
        break;
      case ReAsk::BuildsCatalog:
        if (ctx.loop.list_readers > 0) --ctx.loop.list_readers;
        ctx.loop.builds_catalog_read = true;
        if (o.answered) ctx.loop.re_asks.answered(ReAsk::BuildsCatalog, now);
        else ctx.loop.re_asks.failed(ReAsk::BuildsCatalog, now, not_before, o.line_down);
        break;
      case ReAsk::RosterProfiles: take_roster_profiles_outcome(ctx, o, now); break;
      case ReAsk::PlayerNames:
      case ReAsk::ProfileVisibility: take_player_re_ask_outcome(ctx, o, now); break;
      case ReAsk::HeroList:
      case ReAsk::RankList:
      case ReAsk::ItemList:
      case ReAsk::UnstoredRows:
      case ReAsk::UnlistedItems: break;  // lists come as lists; rows not stored come as rows
    }
  }
  // Rows made without a list, or with one that lacked their items, are told whole before the
  // window hears of the new list (it would ask again for rows it holds without items).
  if (changed) freeze_asset_tables(ctx);
  for (const NamedAssets& n : mail.named) {
    recheck_heroes(ctx, n.heroes);
    recheck_items(ctx, n.items);
  }
  if (changed || recheck_ended || rows_held) settle_held_rows(ctx);
  if (items_came) settle_unlisted_rows(ctx);
  if (items_ended && !ctx.loop.unlisted_rows.empty()) ctx.loop.re_asks.failed(ReAsk::UnlistedItems, now);
  if (changed) send_catalog(ctx);
  // After the lists: a box that stops saying it is being updated shows what the new list knows.
  if (ctx.loop.heroes_rechecking != heroes_rechecking || ctx.loop.items_rechecking != items_rechecking)
    send_and_repaint(ctx.inputs.event_sender,
                     backend_events::ListsUpdating{{ctx.loop.heroes_rechecking.begin(), ctx.loop.heroes_rechecking.end()},
                                                   {ctx.loop.items_rechecking.begin(), ctx.loop.items_rechecking.end()}},
                     ctx.gui());
  if (!newly_failed.empty())
    send_and_repaint(ctx.inputs.event_sender,
                     backend_events::BackendError{lists_failed_text(newly_failed, told.value_or(ServiceFailure{}))},
                     ctx.gui());
  // A saved list set aside: said after the failure it may come with, so that the player reads
  // what was kept and where the file is.
  for (AssetCatalogLists::Damaged& d : damaged)
    send_and_repaint(ctx.inputs.event_sender, backend_events::SyncNotice{d.replaced, 1, std::move(d.text)}, ctx.gui());
  if (!mended.empty()) {
    std::string words = list_words(mended);
    words[0] = static_cast<char>(words[0] - 'a' + 'A');
    send_and_repaint(ctx.inputs.event_sender,
                     backend_events::SyncNotice{true, 1, fmt::format("{} names and pictures loaded.", words)},
                     ctx.gui());
  }
  // The list bodies are kept for the readers of one answer, the builds catalog's first read
  // among them; they go once none is left (re_ask_step).
  if (readers_before > 0 && ctx.loop.list_readers == 0 && ctx.loop.builds_catalog_read)
    ctx.loop.list_bodies_unread = true;
}

// ---- the asks asked again ----

void run_due_re_asks(ServiceContext& ctx) {
  const std::vector<ReAsk> due = ctx.loop.re_asks.take_due(ctx.clock.now());
  AssetListSet lists;
  for (ReAsk ask : due) {
    switch (ask) {
      case ReAsk::Profile: re_ask_profile(ctx); break;
      case ReAsk::HistoryRows: re_ask_history_rows(ctx, ctx.loop.unanswered_history_rows); break;
      case ReAsk::UnstoredRows:
        re_ask_history_rows(ctx, ctx.loop.unstored_history_rows);
        tell_unstored(ctx, UnstoredRow::Next::Asking, {}, ctx.clock.now());
        break;
      case ReAsk::RosterProfiles: re_ask_roster_profiles(ctx); break;
      case ReAsk::PlayerNames:
      case ReAsk::ProfileVisibility: re_ask_players(ctx, ask); break;
      case ReAsk::HeroList: lists.add(AssetList::Heroes); break;
      case ReAsk::RankList: lists.add(AssetList::Ranks); break;
      case ReAsk::ItemList: lists.add(AssetList::Items); break;
      case ReAsk::BuildsCatalog: spawn_builds_catalog(ctx); break;
      case ReAsk::UnlistedItems:
        // Downloaded again however young its file, for the items the rows lack.
        if (ctx.loop.unlisted_rows.empty() || !ctx.shared.api) break;
        ask_asset_lists_afresh(*ctx.shared.api, AssetListSet{.items = true});
        lists.add(AssetList::Items);
        break;
    }
  }
  if (!lists.empty()) spawn_asset_lists(ctx, lists);
}

void re_ask_step(ServiceContext& ctx) {
  take_loop_mail(ctx);
  run_due_re_asks(ctx);
  // After the asks: a builds catalog made due by the lists that came reads the same answers.
  if (ctx.loop.list_bodies_unread && ctx.loop.list_readers == 0 && ctx.shared.api) {
    release_asset_list_bodies(*ctx.shared.api);
    ctx.loop.list_bodies_unread = false;
  }
}

std::optional<Instant> next_re_ask(const ServiceContext& ctx) { return ctx.loop.re_asks.next_due(); }

}  // namespace vv
