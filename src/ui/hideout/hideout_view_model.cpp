// Sections:
//   History card
//   History tab
//   Recent form
//   Showcase
//   Stage notice and labels
//   Hero picker
//   Profile card
//   Lobby strip

#include "src/ui/hideout/hideout_view_model.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "src/api/api_errors.h"
#include "src/core/player_message.h"
#include "src/core/text.h"
#include "src/ui/components/widget_math.h"
#include "src/ui/hideout/history_tab_action.h"
#include "src/studio/hero_export_job.h"
#include "src/studio/stage_export.h"
#include "src/ui/hideout/showcase_rules.h"
#include "src/ui/live_match/service_wait_words.h"

namespace vv::ui {

// Turns the Hideout screen's data into what its widgets draw: layouts, texts, colours, notices and
// the actions clicks ask for. The functions work on what they are given, and the current time
// comes in as an argument, so one frame can pass the same moment to them all. Most return a fresh
// value; the camera functions, prune_match_sync_requests and step_status_transition instead change
// a record the caller keeps between frames. profile_complete is the shared test for whether a zero
// is a real zero or a figure not known yet, and the header, recent form and hero chip texts all
// depend on it.
std::string minutes_seconds(uint64_t seconds) { return fmt::format("{}:{:02}", seconds / 60, seconds % 60); }

// ---- History card ----

HistoryCardLayout history_card_layout(float x, float y, float width) {
  // Columns x0 to x6 are laid from the left; RL, SR, SL and IR are measured back from the right
  // edge. For width 600, w is 580, so the narrow sizes apply: x6 is x0 + 254, RL is x0 + 502, SL
  // is x0 + 360, IR is x0 + 354 and IW is 100.
  HistoryCardLayout l;
  const float right = x + width;
  l.x0 = x + 14;
  l.y0 = y + 6;
  l.R = right - 6;
  l.B = y + 94 - 6;
  // The floor of 340 affects only the choice of sizes below; R stays at the real right edge, so on
  // a very narrow card w is larger than R - x0.
  l.w = std::max(l.R - l.x0, 340.0f);
  l.narrow = l.w < 640;
  l.W1 = l.narrow ? 74 : 86;
  l.W2 = l.narrow ? 40 : 46;
  l.W3 = l.narrow ? 122 : 140;
  l.W4 = l.narrow ? 78 : 86;
  l.G = l.narrow ? 6 : 8;
  // Below 540 this column is dropped. SL then equals SR, and IR is taken straight from RL so that
  // only one gap is subtracted.
  l.W5 = l.w >= 820 ? 196 : l.w >= 660 ? 172 : l.w >= 540 ? 136 : 0;
  l.x1 = l.x0 + l.W1;
  l.x2 = l.x1 + l.G;
  l.x3 = l.x2 + l.W2;
  l.x4 = l.x3 + l.G;
  l.x5 = l.x4 + l.W3;
  l.x6 = l.x5 + l.G;
  // The max with x6 here and in the next two lines keeps the right-hand columns from sliding over
  // the left ones when the card is too narrow for both.
  l.RL = std::max(l.R - l.W4, l.x6);
  l.SR = std::max(l.RL - l.G, l.x6);
  l.SL = std::max(l.RL - l.G - l.W5, l.x6);
  l.IR = l.W5 > 0 ? l.SL - l.G : l.RL - l.G;
  // IR has no such floor and can fall left of x6, so IL follows it to keep IL <= IR. IW is still
  // at least 40 and can then exceed IR - IL.
  l.IL = std::min(l.x6, l.IR);
  l.IW = std::max(l.IR - l.IL, 40.0f);
  return l;
}

EmptySlotStrip empty_item_slots(float items_width) {
  EmptySlotStrip s;
  // Nine slots need 260: (260 - 8 gaps of 3) / 9 gives 26 after the floor, which is also the
  // largest size allowed. Narrower strips drop to six slots and shrink to no less than 18.
  s.slots = items_width >= 260 ? 9 : 6;
  s.size = bound(std::floor((items_width - 3.0f * float(s.slots - 1)) / float(s.slots)), 18, 26);
  return s;
}

ItemStripLayout item_strip_layout(size_t item_count, float items_width, float column_height) {
  ItemStripLayout l;
  // Twelve is the most that two lines of six can hold; further items are not counted in shown.
  l.shown = std::min<size_t>(item_count, 12);
  // An empty strip must leave here, since the size below divides by the count.
  if (l.shown == 0) return l;
  const float n = float(l.shown);
  const float s = std::floor((items_width - 2.5f * (n - 1)) / n);
  // One line is kept while the icons are at least 16 wide. Twelve items in 240 give floor((240 -
  // 27.5) / 12) = 17, so one line; in 100 they give 6, so two lines.
  if (s >= 16) {
    l.size = std::min(s, 26.0f);
    return l;
  }
  l.two_lines = true;
  // Sized for six icons with five gaps of 3, whatever the count. The lower bound of 16 wins over
  // fitting: a width of 100 gives 14, raised to 16, and the line is then wider than items_width.
  l.size = bound(std::floor((items_width - 15) / 6), 16, 23);
  // Centres both lines and the gap of 3 between them in the column, rounded to 1/32. With a height
  // of 88 and size 16 that is (88 - 35) / 2 = 26.5; a column too short gives 0, not a negative
  // gap.
  l.top_gap = std::round(std::max(0.0f, (column_height - (2 * l.size + 3)) / 2) * 32.0f) / 32.0f;
  return l;
}

std::string roster_name_fit(std::string_view name, float available) {
  // Allows 5.4 units of width for each character, then holds the budget between 4 and 18. A width
  // of 60 gives 11 characters.
  int budget = static_cast<int>(std::floor(std::max(available, 12.0f) / 5.4f));
  if (budget < 5) budget = 4;
  if (budget > 18) budget = 18;
  // Counted in characters, not bytes.
  size_t chars = 0, cut = name.size();
  for (size_t i = 0; i < name.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character. Skipping them means a cut can only
    // fall where a character starts, so no character is split.
    if ((static_cast<unsigned char>(name[i]) & 0xC0) == 0x80) continue;
    if (chars == static_cast<size_t>(budget)) {
      // Set only when one more character follows a full budget, so a name of exactly that length
      // is returned whole. The ellipsis comes on top of the budget.
      cut = i;
      break;
    }
    ++chars;
  }
  if (cut == name.size()) return std::string(name);
  return std::string(name.substr(0, cut)) + "\u2026";
}

std::string pending_row_label(const PendingLocalMatch& m) {
  const std::string_view title = trim_white_space(m.title);
  // A title that starts with "Match #" carries no hero name, and the number is printed from
  // match_id anyway, so it is treated like an empty title.
  const std::string hero = title.empty() || title.starts_with("Match #") ? "Unknown hero" : single_line_name(title);
  const std::string_view outcome = m.outcome == 1 ? "Victory" : m.outcome == 0 ? "Defeat" : "result pending";
  // The age is whatever follows the last dot of the key: a key ending in ".5m" reads "5m ago". No
  // dot, nothing after it, or "now" all read "just now".
  const size_t dot = m.key.rfind('.');
  const std::string_view age = dot == std::string::npos ? std::string_view() : std::string_view(m.key).substr(dot + 1);
  const std::string when = age.empty() || age == "now" ? "just now" : fmt::format("{} ago", age);
  return fmt::format("{} \u00b7 Match #{} \u00b7 {} \u00b7 {}", hero, m.match_id, outcome, when);
}

std::string card_hover_text(uint64_t match_id) {
  return fmt::format("Click to open Match #{} scoreboard & stats", match_id);
}

UnstoredWhen unstored_row_when(const UnstoredRow& row, uint64_t now) {
  // Only Next::At has a time to count towards; the other states return fixed words and no moment
  // at which the text changes.
  switch (row.next) {
    case UnstoredRow::Next::Asking: return {"Asking again now\u2026", std::nullopt};
    case UnstoredRow::Next::OnSync:
    case UnstoredRow::Next::Stored: return {"Sync asks again", std::nullopt};
    case UnstoredRow::Next::At: break;
  }
  // Whole minutes, rounded up: "in 1 min" through the last minute, until the ask goes out.
  const uint64_t left = row.asked_again_at > now ? row.asked_again_at - now : 0;
  // With 61 seconds left this is (61 + 59) / 60 = 2 minutes, and the max keeps an overdue ask at
  // "1 min" instead of "0 min".
  const uint64_t minutes = std::max<uint64_t>((left + 59) / 60, 1);
  std::optional<uint64_t> changes_at;
  // The text next changes when the time left falls to (minutes - 1) * 60 seconds. With 61 seconds
  // left and 2 minutes shown, that is one second from now. In the last minute the words stay the
  // same, so nothing is set.
  if (minutes > 1) changes_at = row.asked_again_at - (minutes - 1) * 60;
  return {fmt::format("Asked again in {} min", minutes), changes_at};
}

std::string unstored_row_hover(std::string_view when) {
  return fmt::format("The community API stores a match some minutes after it ends: until then its players and "
                     "items are not known.\n{}",
                     when);
}

namespace {

// "roster page 3 of 6", "roster pages 2–4 of 6", "roster pages 2, 4 and 6 of 6", with ", names".
std::string rows_parts(uint16_t pages, const std::vector<uint16_t>& listed, bool names) {
  std::vector<std::string> parts;
  if (listed.size() == 1) {
    parts.push_back(fmt::format("roster page {} of {}", listed[0], pages));
  } else if (!listed.empty()) {
    // Sorts a copy, because the caller's list is const and the first and last elements must be the
    // smallest and largest for the run test.
    std::vector<uint16_t> sorted = listed;
    std::sort(sorted.begin(), sorted.end());
    // Pages form a run when their span equals their count: 2, 3, 4 spans 3 and has 3 entries. This
    // relies on the page numbers being distinct.
    const bool run = static_cast<size_t>(sorted.back() - sorted.front()) + 1 == sorted.size();
    std::string numbers;
    if (run) {
      numbers = fmt::format("{}\u2013{}", sorted.front(), sorted.back());
    } else {
      for (size_t i = 0; i < sorted.size(); ++i) {
        // The last number is joined with "and", the earlier ones with commas: "2, 4 and 6".
        if (i > 0) numbers += i + 1 == sorted.size() ? " and " : ", ";
        numbers += std::to_string(sorted[i]);
      }
    }
    parts.push_back(fmt::format("roster pages {} of {}", numbers, pages));
  }
  if (names) parts.push_back("names");
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i > 0 ? ", " : "") + parts[i];
  return out;
}

}  // namespace

std::string items_unlisted_text(uint16_t unlisted) {
  return fmt::format("The item list does not know {} of this match's items yet: the assets service has not listed "
                     "the game's newest items. {} once it does.",
                     unlisted == 1 ? std::string("one") : std::to_string(unlisted),
                     unlisted == 1 ? "It shows" : "They show");
}

RowsWaitingText history_rows_waiting_text(const HistoryRowsProgress& p, uint64_t now) {
  RowsWaitingText out;
  // Parts still on their way take precedence over parts given up, so the two states are never
  // mixed in one sentence. When neither holds, the text stays empty.
  if (p.coming()) {
    const std::string parts = rows_parts(p.pages, p.pages_coming, p.names_coming);
    out.text = p.waits_s > 0 ? fmt::format("Waiting up to {} for the community API: {}\u2026", limit_words(p.waits_s), parts)
                             : fmt::format("Waiting for the community API: {}\u2026", parts);
    return out;
  }
  if (!p.given_up()) return out;
  const std::string parts = rows_parts(p.pages, p.pages_given_up, p.names_given_up);
  out.text = p.given_up_after_s > 0
                 ? fmt::format("The community API did not answer {} within {}", parts, limit_words(p.given_up_after_s))
                 : fmt::format("The community API did not give {}", parts);
  if (p.asked_again_at > now) {
    out.text += fmt::format("; asked again in {}", wait_words(p.asked_again_at - now));
    // Seconds count down; minutes change when the next one begins (wait_words rounds them up).
    const uint64_t left = p.asked_again_at - now;
    // With 90 seconds left, (90 - 1) / 60 is 1, so the text changes 60 seconds before the ask,
    // which is 30 seconds from now. Using left - 1 makes exactly 120 seconds wait a full minute
    // for its change.
    out.changes_at = left <= 60 ? now + 1 : p.asked_again_at - ((left - 1) / 60) * 60;
  } else if (p.asked_again_at != 0) {
    // A time that has passed differs from no time at all: zero means none is known, and the last
    // branch then promises only that it happens by itself.
    out.text += "; asked again now";
  } else {
    out.text += "; asked again by itself";
  }
  // The next limit is mentioned only when it is longer than the one that just ran out.
  if (p.next_waits_s > p.given_up_after_s && p.next_waits_s > 0)
    out.text += fmt::format(", waiting up to {}", limit_words(p.next_waits_s));
  out.text += ".";
  return out;
}

RowsWaitingText profile_waiting_text(const std::vector<ServiceWait>& waits, const std::optional<ServiceFailure>& failure,
                                     std::optional<uint64_t> asked_again_at, uint32_t next_limit_s, uint64_t now) {
  RowsWaitingText out;
  // Asks still running come first: their text hides an earlier failure, and the third field is set
  // to true only on this path.
  if (ServiceWaitWords w = service_waits_text(waits, {WaitSubject::History, WaitSubject::Profile}, now); !w.text.empty())
    return {std::move(w.text), w.changes_at, true};
  // Only a timeout with a known, positive limit is told here. Other failures leave the text empty,
  // and history_empty_card then explains them from the error itself.
  if (!failure || failure->kind != FailureKind::TimedOut || failure->gave_up_after.count() <= 0) return out;
  const bool history = failure->route.ends_with("/match-history");
  // The count is a wider signed type, so it is capped at UINT32_MAX before the cast; without the
  // cap a huge limit would wrap to a small one.
  out.text = fmt::format("The community API did not answer {} within {}", history ? "your match history" : "your profile",
                         limit_words(static_cast<uint32_t>(std::min<int64_t>(failure->gave_up_after.count(), UINT32_MAX))));
  if (asked_again_at && *asked_again_at > now) {
    const uint64_t left = *asked_again_at - now;
    out.text += fmt::format("; asked again in {}", wait_words(left));
    out.changes_at = left <= 60 ? now + 1 : *asked_again_at - ((left - 1) / 60) * 60;
  } else if (asked_again_at) {
    out.text += "; asked again now";
  } else {
    out.text += "; asked again by itself";
  }
  if (next_limit_s > failure->gave_up_after.count()) out.text += fmt::format(", waiting up to {}", limit_words(next_limit_s));
  out.text += ".";
  return out;
}

HistoryTabSlot history_row_action(const HistoryRowEvents& e, uint64_t match_id) {
  // One click gives at most one action, and the order decides which: a roster player first, then
  // the replay control, then the card.
  if (e.roster_account) return history_tab_actions::OpenSteamProfile{*e.roster_account};
  if (e.replay) return e.replay;
  // The card lies under the replay and roster areas, so its click counts only when the pointer is
  // outside both. Otherwise a click there that triggered nothing would open the match.
  if (e.card_clicked && !e.pointer_in_replay && !e.pointer_in_roster && !e.roster_hovered)
    return history_tab_actions::OpenMatch{match_id};
  return std::nullopt;
}

// ---- History tab ----

TabColumns tab_columns(float width, float height) {
  TabColumns c;
  // The left column takes 48% within 390 to 780 and the right one gets the rest, but at least 380.
  // At width 1000 that is 480 and 520; at 700 it is 390 and 380, wider together than the space
  // given.
  c.left = bound(0.48f * width, 390, 780);
  c.right = std::max(width - c.left, 380.0f);
  c.height = std::max(height, 480.0f);
  return c;
}

float history_content_width(float right_width) { return std::max(right_width - 34, 340.0f); }

void prune_match_sync_requests(std::map<uint64_t, MatchSyncRequest>& requests,
                               std::chrono::steady_clock::time_point now) {
  using secs = std::chrono::duration<double>;
  // A finished request is kept for 1.2 seconds after its end, and an unfinished one for 20 seconds
  // after it was asked, so one that never finishes does not stay in the map for good.
  std::erase_if(requests, [&](const auto& kv) {
    const MatchSyncRequest& r = kv.second;
    if (r.finished_at) return !(1.2 > secs(now - *r.finished_at).count());
    return !(20.0 > secs(now - r.requested_at).count());
  });
}

std::map<uint64_t, SyncIndicator> sync_indicators(const std::map<uint64_t, MatchSyncRequest>& requests,
                                                  std::chrono::steady_clock::time_point now) {
  std::map<uint64_t, SyncIndicator> out;
  for (const auto& [id, r] : requests)
    out[id] = {static_cast<uint8_t>(r.status), std::chrono::duration<double>(now - r.requested_at).count()};
  return out;
}

// ---- What is known ----

bool profile_complete(const HistoryView& v, const ProfileKnowledge& k) {
  // All of these must hold before a zero or an empty list may be read as fact: an account is
  // chosen, an answer has come, nothing is loading and no error is set.
  return k.account_chosen && k.answered && !k.loading && !v.loading && !v.error;
}

ProfileHeaderTexts profile_header_texts(const HistoryView& v, const ProfileKnowledge& k) {
  ProfileHeaderTexts t;
  const bool complete = profile_complete(v, k);
  t.loading = k.account_chosen && (k.loading || v.loading);
  t.estimate = v.rank_tier != 0;
  t.rank_label = t.estimate ? "EST. RANK" : "RANK";
  // A nonzero tier is shown even while loading or after an error. With tier 0 the name from the
  // view is used only once the profile is complete; until then the unknown mark stands in.
  if (t.estimate) {
    t.rank_name = v.rank_name;
    t.rank_color = v.rank_color;
  } else {
    t.rank_name = complete ? v.rank_name : std::string(kUnknownValue);
    t.rank_color = complete ? v.rank_color : std::string("#C799A1");
  }
  // A count above zero is shown at once, even from a partial load, while zero needs a complete
  // profile, so that "0 matches" is not claimed too early.
  if (v.total_games > 0 || complete) t.matches = matches_text(v.total_games);
  else if (t.loading) t.matches = "Loading\u2026";
  else t.matches = std::string(kUnknownValue) + " matches";
  return t;
}

namespace {

// Whole seconds left of a wait, rounded up and at least one (its end asks again).
std::chrono::seconds wait_left(std::chrono::steady_clock::time_point until, std::chrono::steady_clock::time_point now) {
  // A wait that is already over still shows one second, so the sentence does not count down to
  // zero.
  if (until <= now) return std::chrono::seconds(1);
  return std::max(std::chrono::seconds(1), std::chrono::ceil<std::chrono::seconds>(until - now));
}

}  // namespace

// Tells the caller when the countdown in history_empty_card shows its next number. There is
// nothing to redraw for when rows exist or no wait is still running.
std::optional<std::chrono::milliseconds> history_card_changes_in(const HistoryView& v, const ProfileKnowledge& k) {
  if (!v.rows.empty() || !v.error || !v.failure || !v.failure->wait_until || *v.failure->wait_until <= k.now)
    return std::nullopt;
  // The next whole second of the count.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*v.failure->wait_until - k.now);
  const auto into = left % std::chrono::milliseconds(1000);
  // The count shown is rounded up, so it changes on whole seconds. With 4300 ms left it shows 5
  // and changes in 300 ms; with exactly 4000 ms the next change is a full second away, not 0.
  return into.count() == 0 ? std::chrono::milliseconds(1000) : into;
}

HistoryEmptyCard history_empty_card(const HistoryView& v, const ProfileKnowledge& k) {
  // The checks run from what blocks most to least: no account, loading, a timeout with its own
  // text, any other error, no answer yet. Only what passes them all may say that the account has
  // no matches.
  if (!k.account_chosen)
    return {"No recent matches found",
            "Choose your Steam account in Settings \u2192 Steam Profile, or launch Deadlock to record matches.", false};
  // The asks under way that are slow say how long they wait; one that gave up, when it is asked
  // again (profile_waiting_text).
  if (k.loading || v.loading || v.profile_asking) return {"Loading match history\u2026", v.profile_waiting, true};
  if (v.error && !v.profile_waiting.empty()) return {"Match history could not be loaded yet", v.profile_waiting, false};
  if (v.error) {
    // A failed load says why; it is neither "no matches" nor the player's own mistake. A wait
    // the service named counts down.
    std::string sentence(split_player_message(*v.error).sentence);
    if (v.failure && v.failure->wait_until) {
      ServiceFailure left = *v.failure;
      // The wait in the stored failure is replaced in a copy by the time left now, so each call
      // gives a sentence that has counted further down.
      left.wait = wait_left(*v.failure->wait_until, k.now);
      const bool history = left.route.ends_with("/match-history");
      sentence = api_failure_sentence(history ? "your match history" : "your profile", left);
    }
    return {"Match history could not be loaded", sentence + " It is asked again by itself.", false};
  }
  if (!k.answered) return {"Loading match history\u2026", "", true};
  return {"No recent matches found", "This account has no match on record yet; matches you play show here.", false};
}

// ---- Recent form ----

Rgba win_rate_colour(float percent) {
  // 54 and above is green, 48 up to 54 is gold.
  if (percent >= 54) return kIdleGreen;
  if (percent >= 48) return kIdleGold;
  return kIdleRed;  // NaN too
}

float recent_form_block_width(float content_width) { return std::max((content_width - 28) * 0.5f, 160.0f); }

RecentFormTexts recent_form_texts(const HistoryView& v, const ProfileKnowledge& known) {
  RecentFormTexts t;
  const bool games = v.form_wins + v.form_losses > 0;
  // Wins and losses of zero are printed as numbers only when something backs them: played games,
  // listed rows or a complete profile.
  const bool counted = games || !v.rows.empty() || profile_complete(v, known);
  const std::string u(kUnknownValue);
  // A rate needs at least one game, so it stays unknown even when "0W" and "0L" are known.
  t.win_rate = games ? fmt::format("{:.0f}% WR", v.form_winrate) : u + "% WR";
  t.win_rate_colour = games ? win_rate_colour(v.form_winrate) : kIdleMuted;
  t.wins = counted ? fmt::format("{}W", v.form_wins) : u + "W";
  t.losses = counted ? fmt::format("{}L", v.form_losses) : u + "L";
  if (v.recent_form.empty()) {
    if (counted) t.empty_form = "No recent matches yet";
    else if (known.loading || v.loading) t.empty_form = "Loading match history\u2026";
    else if (known.account_chosen) t.empty_form = "Not known yet";
    else t.empty_form = "No Steam account chosen";
  }
  // Without samples the averages mean nothing, so all KDA texts show the unknown mark and the
  // header leaves out the game count.
  if (v.kda_sample_count == 0) {
    t.kda_header = "RECENT AVG KDA";
    t.kda = u;
    t.averages = fmt::format("Avg {0}  /  {0}  /  {0}", u);
    return t;
  }
  t.kda_header = fmt::format("RECENT AVG KDA  \u00b7  {}G", v.kda_sample_count);
  t.kda = fmt::format("{:.2f}", v.recent_kda);
  t.averages = fmt::format("Avg {:.1f}  /  {:.1f}  /  {:.1f}", v.avg_kills, v.avg_deaths, v.avg_assists);
  return t;
}

// ---- Showcase ----

void drag_showcase_camera(ShowcaseState& s, float dx, float dy) {
  // Yaw may turn without limit, while pitch is held between -14 and 28. Dragging 100 to the right
  // turns yaw by -42.
  s.orbit_view.yaw_deg += dx * -0.42f;
  s.orbit_view.pitch_deg = bound(s.orbit_view.pitch_deg + dy * 0.28f, -14, 28);
  // base_yaw is kept equal to the dragged yaw so that both agree after the drag.
  s.base_yaw = s.orbit_view.yaw_deg;
  s.user_moved = true;
}

void scroll_showcase_camera(ShowcaseState& s, float scroll) {
  // Scroll of 0.1 or less in either direction is ignored. A scroll of 100 brings the camera 0.4
  // closer, within 1.45 to 4.4.
  if (std::fabs(scroll) > 0.1f) s.orbit_view.distance = bound(s.orbit_view.distance + scroll * -0.004f, 1.45f, 4.4f);
}

void reset_showcase_camera(ShowcaseState& s) {
  reset_showcase_framing(s);
  s.offset_x = 0;
  s.offset_y = 0;
}

ShowcaseLayout showcase_layout(float left, float top, float width, float height, size_t n, bool loading_or_moved) {
  ShowcaseLayout l;
  const float right = left + width, bottom = top + height;
  l.profile_row = {left + 18, top + 14, right - 28, top + 68};
  const float cx = left + width / 2, cy = top + height / 2;
  l.centre_message = {cx - 140, cy - 34, cx + 140, cy + 34};
  // Usable width between the side margins, shared by the hero chip and the reset row. For left 0
  // and width 800 it is 758: reset gets 190, the chip 558 from 18 to 576, and reset starts at 586
  // after a gap of 10.
  const float g = (right - 24) - (left + 18);
  l.reset_width = std::min(0.42f * g, 190.0f);
  l.hero_chip = {left + 18, bottom - 70, left + 18 + std::max(g - l.reset_width - 10, 180.0f), bottom - 12};
  l.reset_row = {right - 24 - l.reset_width, bottom - 70, right - 24, bottom - 12};
  // Without recent matches the region stays unset instead of being an empty box.
  if (n > 0) {
    float e = bottom - 14;
    if (loading_or_moved) e -= 26;
    const bool narrow = width < 560;
    // A narrow showcase has no room beside the chip row, which starts 70 above the bottom, so the
    // list must end above it.
    if (narrow) e = std::min(e, bottom - 76);
    const float list_w = narrow ? std::max(width - 42, 200.0f) : bound(width - 310, 210, 390);
    // The list grows upwards from e by 22 for each row plus 4. It stops at top + 82, below the
    // profile row, so with many rows the region is shorter than the rows need.
    l.recent_list = Region{right - 18 - list_w, std::max(top + 82, e - (float(n) * 22 + 4)), right - 18, e};
  }
  return l;
}

PickerPlacement hero_picker_placement(float left, float top, float bottom, size_t hero_count) {
  const float b = bottom - 78, t = top + 72;
  const float cap = bound(std::max(b - t, 200.0f) - 22, 180, 400);
  // Rounds up to rows of six: 38 heroes give 43 / 6 = 7 rows, and k is 7 * 50 + 6 * 6 = 386.
  const size_t rows = (hero_count + 5) / 6;
  const float k = std::max(float(rows) * 50 + (float(rows) - 1) * 6, 50.0f);
  // The picker sits on b and grows upwards, with the 22 that cap also leaves free. For top 0,
  // bottom 700 and 38 heroes, cap is 400 and its top is 622 - 386 - 22 = 214; it never goes above
  // t.
  return {left + 18, std::max(b - std::min(cap, k) - 22, t), cap};
}

uint8_t fade_in_alpha(float progress) {
  const float g = std::max(progress, 0.0f);
  // Alpha falls as progress rises: 255 at 0, 32 at 0.5 and 0 at 1. Past 1 the cube is negative,
  // and the bound turns it into 0.
  const float a = std::round(255.0f * std::pow(1.0f - g, 3.0f));
  return static_cast<uint8_t>(bound(a, 0, 255));
}

std::vector<std::string> hideout_wait_lines(const HideoutWaits& w) {
  std::vector<std::string> lines;
  // Whole minutes, with any remainder of the limit cut off.
  auto minutes = [](std::chrono::seconds limit) { return limit.count() / 60; };
  constexpr std::string_view kHow =
      "Source2Viewer-CLI makes it from the game's files once per game version and is stopped after {} minutes.";
  // Short waits are not mentioned; a line appears once its wait reaches kHideoutWaitTold. Stage
  // and hero are checked separately, so there can be none, one or two lines.
  if (w.stage && *w.stage >= kHideoutWaitTold)
    lines.push_back(fmt::format("Waiting for the Hideout's map: {} so far. ", minutes_seconds(uint64_t(w.stage->count()))) +
                    fmt::format(fmt::runtime(kHow), minutes(kStageWorldExportTimeLimit)));
  if (w.hero && *w.hero >= kHideoutWaitTold) {
    const std::string_view name = w.hero_name.empty() ? std::string_view("the hero") : std::string_view(w.hero_name);
    lines.push_back(fmt::format("Waiting for {}'s model: {} so far. ", name, minutes_seconds(uint64_t(w.hero->count()))) +
                    fmt::format(fmt::runtime(kHow), minutes(kStudioHeroExportTimeLimit)));
  }
  return lines;
}

HideoutWaits showcase_waits(const ShowcaseState& s, std::string hero_name, std::chrono::steady_clock::time_point now) {
  HideoutWaits w;
  auto since = [now](std::chrono::steady_clock::time_point at) {
    // A start later than now counts as zero, because a negative span would turn into a huge number
    // when hideout_wait_lines casts it to unsigned.
    return std::chrono::floor<std::chrono::seconds>(std::max(now - at, std::chrono::steady_clock::duration::zero()));
  };
  if (s.showcase_stage_loading && s.stage_asked_at) w.stage = since(*s.stage_asked_at);
  // When the requested hero is already the loaded one there is nothing to wait for, even if the
  // loading flag is still set.
  if (s.studio_hero_loading && s.hero_asked_at && s.requested_studio_hero != s.loaded_studio_hero) {
    w.hero = since(*s.hero_asked_at);
    w.hero_name = std::move(hero_name);
  }
  return w;
}

std::string entering_hideout_text(std::string_view hero_name) {
  const bool none = hero_name.empty() || hero_name == "\u2014";
  return fmt::format("Entering Hideout with {}...", none ? std::string_view("favorite hero") : hero_name);
}

// ---- Stage notice and labels ----

std::optional<HideoutStageNotice> hideout_stage_notice(bool game_dir_set, bool s2v_ready, const AssetFailure* error) {
  using C = AssetFailureCause;
  // What is known before any answer, with the answer's own line when it tells the same cause.
  std::optional<AssetFailure> known;
  // A missing game folder is reported before a missing tool. Either one outranks the error passed
  // in.
  if (!game_dir_set) known = AssetFailure{C::NoGameFolder, {}};
  else if (!s2v_ready) known = AssetFailure{C::ToolNotInstalled, {}};
  // The detail is borrowed only when the error has the same cause; otherwise the notice would
  // explain one problem with the details of another.
  if (known && error && error->cause == known->cause) known->detail = error->detail;
  const AssetFailure* failure = known ? &*known : error;
  if (!failure) return std::nullopt;
  const AssetFailureNotice n = asset_failure_notice("3D hideout", *failure);
  HideoutStageNotice out{n.title, n.reason + " " + n.action, n.detail, std::nullopt, {}};
  // The cause decides which settings page the button opens: folder, map and tool problems lead to
  // paths, failed or damaged exports and a full disk to storage. Other leaves the notice without a
  // button.
  switch (failure->cause) {
    case C::NoGameFolder:
    case C::MapMissing:
    case C::ToolNotInstalled:
    case C::ToolMissing:
    case C::ToolTooOld:
    case C::ToolSilent:
      out.settings_page = history_tab_actions::kPathsPage;
      out.button = "Open Paths & Launch";
      break;
    case C::ToolFailed:
    case C::TimedOut:
    case C::DamagedFile:
    case C::DiskFull:  // the replays there free room
      out.settings_page = history_tab_actions::kStoragePage;
      out.button = "Open Replays & Storage";
      break;
    case C::Other: break;
  }
  return out;
}

std::optional<HideoutStageNotice> hideout_hero_notice(bool hero_awaited, bool hero_set, bool hero_listed,
                                                      bool hero_list_empty) {
  // While the hero is still awaited no verdict is given, so the notice does not flash up during
  // loading.
  if (hero_awaited || hero_listed) return std::nullopt;
  HideoutStageNotice out;
  out.title = "No hero to show";
  if (hero_list_empty)
    out.body = "The hero list could not be loaded, so no hero can stand in the Hideout. It is asked again by "
               "itself.";
  else if (hero_set)
    out.body = "This hero is not in the hero list, so it cannot stand in the Hideout. Pick another one.";
  else
    out.body = "The hero list holds no hero that can be picked, so no hero can stand in the Hideout.";
  return out;
}

std::string games_text(uint32_t games) { return format_thousands(games) + (games == 1 ? " Game" : " Games"); }

HeroChipFigures hero_chip_figures(const HistoryView& v, const ProfileKnowledge& k) {
  HeroChipFigures f;
  const std::string u(kUnknownValue);
  const bool games = v.focus_hero_games > 0;
  // Separates "0 Games" from games not known yet. Win rate and KDA ignore it, because they have no
  // value without a game.
  f.games_known = games || profile_complete(v, k);
  f.win_rate = games ? fmt::format("{:.1f}% WR", v.focus_hero_winrate) : u + "% WR";
  f.games = f.games_known ? games_text(v.focus_hero_games) : u + " Games";
  f.kda = games ? fmt::format("{:.2f} KDA", v.focus_hero_kda) : u + " KDA";
  return f;
}

// Turns steadily with age, by 4.5 for each second; status 255 stands still.
float sync_icon_angle(const SyncIndicator& i) { return i.status == 255 ? 0.0f : float(4.5 * i.age_s); }

std::string_view sync_status_text(uint8_t status) {
  switch (status) {
    case 0: return "TRYING TO SYNC";
    case 1: return "WAITING FOR API";
    case 2: return "WAITING FOR VALVE";
    default: return "";
  }
}

Rgba outcome_colour(uint8_t outcome) {
  if (outcome == 0) return kIdleRed;
  if (outcome == 1) return kIdleGreen;
  return kIdleWhite;
}

// ---- Hero picker ----

std::vector<HeroPickerEntry> hero_picker_entries(const std::vector<ProfileHeroRow>& hero_list,
                                                 const std::map<uint32_t, HeroAsset>& hero_assets) {
  std::vector<HeroPickerEntry> out;
  out.reserve(hero_list.size());
  for (const auto& row : hero_list) {
    HeroPickerEntry e;
    const auto it = hero_assets.find(row.hero_id);
    // The name in the row wins. The asset's name fills in only when the row has none, and if
    // neither exists the name stays empty.
    e.name = row.name.empty() && it != hero_assets.end() ? it->second.name : row.name;
    e.icon_key = row.texture_key;
    e.hero_id = row.hero_id;
    e.games = row.games;
    e.win_rate = row.winrate;
    e.top3 = row.is_top3;
    out.push_back(std::move(e));
  }
  return out;
}

// ---- Profile card ----

std::string_view config_mode_label(uint8_t mode) {
  switch (mode) {
    // kNoConfigMode needs its own case, or it would fall into default and be shown as STATS.
    // preset_look maps the same values, so the two must change together.
    case 0: return "Default (Vanilla)";
    case 1: return "Competitive (Trimcore + Hit Sounds)";
    case kNoConfigMode: return "No preset applied in this Deadlock folder";
    default: return "STATS (Bridge Only)";
  }
}

std::string profile_card_hover(uint8_t mode, bool bridge_ready, std::string_view not_in_place) {
  // not_in_place is only tested for being empty; its own text is not shown.
  const std::string active =
      not_in_place.empty() ? std::string(config_mode_label(mode)) : fmt::format("{} (not in place)", config_mode_label(mode));
  return fmt::format("Profile, Config Presets & Mod Manager\nActive Config: {}  \u2022  {}", active,
                     bridge_ready ? "Bridge Ready" : "Bridge Missing");
}

std::string profile_name_text(std::string_view persona_name) {
  return persona_name.empty() ? std::string("Select Profile") : std::string(persona_name);
}

std::string matches_text(uint32_t total_games) { return format_thousands(total_games) + " matches"; }

HistoryTabAction profile_card_action(std::string_view persona_name, bool account_chosen) {
  // Without a name or a chosen account the card leads straight to the Steam profile page;
  // otherwise settings open with no page named.
  if (persona_name.empty() || !account_chosen) return history_tab_actions::OpenSettings{history_tab_actions::kSteamProfilePage};
  return history_tab_actions::OpenSettings{};
}

uint8_t profile_status_kind(uint8_t phase, bool match_over) {
  // A finished match overrides the phase, which may still hold its last value.
  if (match_over) return 0;
  if (phase == 2) return 1;
  if (phase == 3) return 2;
  if (phase == 4) return 3;
  return 0;
}

float profile_card_width(float region_width, bool idle_resting) {
  // At rest the width is fixed and the region is ignored; otherwise a region of 600 gives 350.
  return idle_resting ? 165.0f : bound(region_width - 250, 180, 520);
}

namespace {
double clamp01(double x) { return std::max(0.0, std::min(x, 1.0)); }
double ease(double x) {
  const double r = 1.0 - clamp01(x);
  // Starts fast and slows towards the end: 0.5 already gives 0.875. Clamping first keeps the
  // result within 0 to 1.
  return 1.0 - r * r * r;
}
}  // namespace

// Call it on every frame with the same record and a time in seconds. The old kind slides out
// during the first 45% of 0.36 seconds, then the new one slides in.
StatusTransitionFrame step_status_transition(StatusTransitionRecord& rec, uint8_t kind, double now) {
  constexpr double kSpan = 0.36;
  // 255 marks a record not used yet. Setting the start 10 seconds back and shown to the current
  // kind makes the first frame appear settled, with no animation.
  if (rec.target == 255) {
    rec.start = now - 10;
    rec.shown = kind;
  } else if (rec.target != kind) {
    const double p = clamp01((now - rec.start) / kSpan);
    // Keeps whichever kind was visible when the target changed: the old one before 45%, the target
    // after it. A transition that has ended gives p = 1, so shown catches up here and not when the
    // movement ends.
    rec.shown = p < 0.45 ? rec.shown : rec.target;
    rec.start = now;
  }
  rec.target = kind;
  StatusTransitionFrame f;
  f.kind_drawn = kind;
  // Also covers a quick return: going from 0 to 1 and back to 0 after 0.1 seconds leaves shown at
  // 0, so the card settles at once.
  if (rec.shown == kind) return f;
  const double p = clamp01((now - rec.start) / kSpan);
  if (static_cast<float>(p) >= 1.0f) return f;
  f.running = true;
  if (p < 0.45) {
    f.kind_drawn = rec.shown;
    // Halfway through this part the ease is 0.875, so the old kind stands at offset 15.75 with
    // opacity 0.125.
    f.offset = float(18 * ease(p / 0.45));
    f.opacity = float(1 - ease(p / 0.45));
  } else {
    // The new kind enters from the opposite side, from -18 to 0, while its opacity rises.
    f.offset = float(-18 * (1 - ease((p - 0.45) / 0.55)));
    f.opacity = float(clamp01(ease((p - 0.45) / 0.55)));
  }
  return f;
}

// ---- Lobby strip ----

PresetLook preset_look(uint8_t index) {
  switch (index) {
    case 0: return {"DEFAULT", Rgba{0xC7, 0x99, 0xA1}};
    case 1: return {"COMPETITIVE", Rgba{0xFF, 0xD1, 0x47}};
    case kNoConfigMode: return {"NO PRESET", Rgba{0xC8, 0xCC, 0xD6}};
    default: return {"STATS", Rgba{0x34, 0xD9, 0x7B}};
  }
}

Rgba at_opacity(Rgba c, float opacity) {
  const int a = static_cast<int>(std::lround(std::max(0.0f, std::min(opacity, 1.0f)) * 255.0f));
  if (a <= 0) return Rgba{0, 0, 0, 0};
  // Opacity caps the colour's own alpha and does not multiply it: an alpha of 128 stays 128 at
  // opacity 0.8 (204) and becomes 64 at 0.25.
  return Rgba{c.r, c.g, c.b, static_cast<uint8_t>(std::min(a, int(c.a)))};
}

uint8_t lobby_button_fill_alpha(float opacity) {
  // Full opacity gives 215, so the fill stays slightly see-through; 0.5 gives 108.
  return static_cast<uint8_t>(bound(std::round(opacity * 215.0f), 0, 255));
}

std::string queue_strip_text(std::optional<uint64_t> started, int64_t now_unix) {
  uint64_t elapsed = 0;
  // The sign is checked before the cast, since a negative time would become a huge unsigned one. A
  // missing start or one in the future shows 0:00.
  if (started && now_unix >= 0 && static_cast<uint64_t>(now_unix) >= *started)
    elapsed = static_cast<uint64_t>(now_unix) - *started;
  return fmt::format("IN QUEUE  \u2022  Searching ({})", minutes_seconds(elapsed));
}

std::string lobby_status_text(const LogWatcherState& live) {
  // A clock such as "0:-12" is a countdown and is added in brackets; any other clock is left out
  // of this text.
  if (live.clock.size() >= 3 && live.clock.starts_with("0:-"))
    return fmt::format("{} ({})", live.status_text, live.clock);
  return live.status_text.empty() ? std::string("Waiting for game start") : live.status_text;
}

namespace {
std::string match_part(const LogWatcherState& live) {
  return live.current_match_id ? fmt::format(" \u00b7 #{}", *live.current_match_id) : std::string();
}
std::string region_part(const std::optional<std::string>& region) {
  return region ? fmt::format("  \u00b7  {}", *region) : std::string();
}
}  // namespace

std::string prematch_strip_text(const LogWatcherState& live, const std::optional<std::string>& region) {
  return fmt::format("PRE-MATCH{}  \u2022  {}{}", match_part(live), lobby_status_text(live), region_part(region));
}

std::string prematch_roster_text(const LogWatcherState& live) {
  if (live.friendly.empty()) return "Pre-match lobby in progress";
  std::string out = "Friendly Roster:";
  for (const auto& p : live.friendly) {
    // An empty name and "#" both mean that no hero can be named yet.
    const bool picking = p.hero_name.empty() || p.hero_name == "#";
    out += fmt::format("\n{} ({})", p.name, picking ? std::string_view("Picking...") : std::string_view(p.hero_name));
  }
  return out;
}

std::string lobby_button_hover(const LogWatcherState& live) {
  return "Open 6v6 Lobby Board early\n\n" + prematch_roster_text(live);
}

std::string in_match_strip_text(const LogWatcherState& live, const std::optional<std::string>& region) {
  // The separator belongs to the clock, so an empty clock leaves no stray bullet in the strip.
  const std::string clock = live.clock.empty() ? std::string() : fmt::format("  \u2022  {}", live.clock);
  return fmt::format("IN MATCH{}{}{}", match_part(live), clock, region_part(region));
}

}  // namespace vv::ui
