/*
 * Checks how a failed replay lookup becomes user text and how the wait that follows is counted
 * down. The first tests feed plain values to the text functions: a status, a body and the raw
 * Retry-After text go in, and a message and an optional number of seconds come out. The later
 * tests drive a cooldown through a clock they set by hand, so no real time passes. Starting a
 * cooldown stores a deadline on that clock, and reading the remaining time both reports it and
 * clears it once it is reached.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <limits>

#include "src/api/api_cooldown.h"

namespace vv {
namespace {

using namespace std::chrono_literals;

// Seconds are shown only below ten minutes: 599 gives "9m 59s", but 659 gives "10m". A zero
// smaller unit is left out, so 3600 and 3659 both give "1h". Hours do not roll over into days:
// 90000 / 3600 is "25h".
TEST(ApiErrorText, FormatWaitDuration) {
  const std::pair<uint64_t, const char*> cases[] = {{0, "0s"},       {59, "59s"},  {60, "1m"},    {61, "1m 1s"},
                                                    {599, "9m 59s"}, {600, "10m"}, {659, "10m"},  {3599, "59m"},
                                                    {3600, "1h"},    {3659, "1h"}, {3660, "1h 1m"}, {90000, "25h"}};
  for (const auto& [secs, text] : cases) EXPECT_EQ(format_wait_duration(secs), text) << secs;
}

// Quota and wait are separate optionals, and with neither the sentence falls back to a general
// refusal. This text spells minutes as "min", unlike format_wait_duration: 2460 / 60 gives "41
// min".
TEST(ApiErrorText, RateLimitMessage) {
  const std::string tip = ", or open the replay once in Deadlock (Watch) so Veltrane Vada can download it without waiting.";
  EXPECT_EQ(rate_limit_message(std::nullopt, std::nullopt),
            "The community API is refusing replay lookups for a while. Try again later" + tip);
  EXPECT_EQ(rate_limit_message("3 an hour", 2460),
            "The community API limits replay lookups to 3 an hour from your address, and they are used up. Try "
            "again in 41 min" + tip);
}

TEST(ApiErrorText, DescribeApiError) {
  const std::string tip = ", or open the replay once in Deadlock (Watch) so Veltrane Vada can download it without waiting.";
  const std::string used_up = "The community API limits replay lookups to 3 an hour from your address, and they are used up.";
  const std::string real_429 = R"({"status":429,"error":{"quota":{"limit":3,"period":3600},"requests":3,"remaining":0}})";
  struct Case {
    uint16_t status;
    std::string body;
    // The header's raw text; nullopt stands for a response without the header, which differs from
    // "0".
    std::optional<std::string_view> retry_after;
    std::string message;
    std::optional<uint64_t> retry;
  };
  // The two 400 cases differ only in their error text, so the text picks the message. For 429, "0"
  // is a real wait of zero, while "soon" does not parse and gives none. Without the header, a
  // whole next_request_in such as 30 is used, but 12.5 is not. Periods of 60 and 3600 have their
  // own wording, and 86400 is printed in seconds. A body that is no object, like [1,2], still
  // keeps the header's 12.
  const Case cases[] = {
      {404, R"({"status":404,"error":"Match salts for match 58730050 not found"})", std::nullopt,
       "The community API could not get this match's replay key from Steam yet. Replays are ready a few minutes "
       "after a match ends; try again later.",
       std::nullopt},
      {400, R"({"status":400,"error":"Match salts for match 7 won't be fetched, as it has metadata already"})",
       std::nullopt,
       "The community API has this match's results but not its replay key, and will not ask Steam for it. Open the "
       "replay once in Deadlock (Watch), then try again.",
       std::nullopt},
      {400, R"({"status":400,"error":"Match salts for match 7 cannot be fetched"})", std::nullopt,
       "This match is too old: the community API cannot fetch replay keys for matches played before December 2024.",
       std::nullopt},
      {503, "{}", std::nullopt,
       "This match's replay key can't be loaded: the community API is having trouble. Try again in a few minutes.",
       std::nullopt},
      // The real 429: the wait in Retry-After, the quota in the body.
      {429, real_429, "2460", used_up + " Try again in 41 min" + tip, 2460},
      {429, real_429, "0", used_up + " Try again in 0 s" + tip, 0},
      {429, real_429, "soon", used_up + " Try again later" + tip, std::nullopt},
      {429, R"({"error":{"next_request_in":30,"quota":{"limit":100,"period":60}}})", std::nullopt,
       "The community API limits replay lookups to 100 a minute from your address, and they are used up. Try again "
       "in 30 s" + tip,
       30},
      {429, R"({"next_request_in":12.5,"quota":{"limit":7,"period":86400}})", std::nullopt,
       "The community API limits replay lookups to 7 per 86400 s from your address, and they are used up. Try again "
       "later" + tip,
       std::nullopt},
      {429, "", std::nullopt, "The community API is refusing replay lookups for a while. Try again later" + tip,
       std::nullopt},
      {429, "[1,2]", "12", "The community API is refusing replay lookups for a while. Try again in 12 s" + tip, 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const ApiErrorInfo info = describe_api_error(c.status, c.body, c.retry_after);
    EXPECT_EQ(info.message, c.message);
    EXPECT_EQ(info.retry_after_secs, c.retry);
  }
}

struct FakeCooldown {
  FakeCooldown() {
    // The closure holds this object's address, so a copied or moved FakeCooldown would go on
    // reading the clock of the first one.
    cooldown.now = [this] { return now; };
  }
  ApiCooldown cooldown;
  std::chrono::steady_clock::time_point now{std::chrono::hours(1000)};
};

TEST(ApiCooldown, FloorAndRemainingSeconds) {
  FakeCooldown f;
  EXPECT_EQ(api_cooldown_remaining(f.cooldown), std::nullopt);
  start_api_cooldown(f.cooldown, 5);
  EXPECT_EQ(api_cooldown_remaining(f.cooldown), 15u);
  const auto deadline = f.now + 15s;
  // Part seconds are cut off, but a running cooldown never reads as 0: 1900 ms gives 1, and 400 ms
  // is lifted to 1.
  const std::pair<std::chrono::milliseconds, uint64_t> before[] = {{400ms, 1}, {1900ms, 1}, {2000ms, 2}};
  for (const auto& [gap, left] : before) {
    f.now = deadline - gap;
    EXPECT_EQ(api_cooldown_remaining(f.cooldown), left) << gap.count();
  }
  f.now = deadline;
  EXPECT_EQ(api_cooldown_remaining(f.cooldown), std::nullopt);
  // The read just above cleared the deadline; no separate reset call is needed.
  EXPECT_FALSE(f.cooldown.deadline.has_value());
}

TEST(ApiCooldown, RestartReplacesAndHugeWaitIsBounded) {
  FakeCooldown f;
  start_api_cooldown(f.cooldown, 300);
  start_api_cooldown(f.cooldown, 20);  // shorter wins
  EXPECT_EQ(api_cooldown_remaining(f.cooldown), 20u);
  start_api_cooldown(f.cooldown, 0);
  EXPECT_EQ(api_cooldown_remaining(f.cooldown), 15u);
  // This many seconds does not fit in the clock's duration type, so the wait has to be capped
  // before it is added to now. The new start also replaces the 15 s one, so a later wait may be
  // longer as well as shorter.
  start_api_cooldown(f.cooldown, std::numeric_limits<uint64_t>::max());
  const auto left = api_cooldown_remaining(f.cooldown);
  ASSERT_TRUE(left);
  EXPECT_LE(*left, 86400u);
  EXPECT_GT(*left, 86000u);
}

}  // namespace
}  // namespace vv
