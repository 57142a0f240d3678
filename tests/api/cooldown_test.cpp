#include <gtest/gtest.h>

#include <chrono>
#include <limits>

#include "src/api/api_cooldown.h"

namespace vv {
namespace {

using namespace std::chrono_literals;

TEST(ApiErrorText, FormatWaitDuration) {
  const std::pair<uint64_t, const char*> cases[] = {{0, "0s"},       {59, "59s"},  {60, "1m"},    {61, "1m 1s"},
                                                    {599, "9m 59s"}, {600, "10m"}, {659, "10m"},  {3599, "59m"},
                                                    {3600, "1h"},    {3659, "1h"}, {3660, "1h 1m"}, {90000, "25h"}};
  for (const auto& [secs, text] : cases) EXPECT_EQ(format_wait_duration(secs), text) << secs;
}

TEST(ApiErrorText, RateLimitMessage) {
  EXPECT_EQ(rate_limit_message(std::nullopt, std::nullopt),
            "Deadlock API replay lookup rate-limited. Try again later. Tip: opening the replay once in Deadlock "
            "caches it locally so Veltrane can download it without waiting.");
  EXPECT_EQ(rate_limit_message("3/hr", 125),
            "Deadlock API replay lookup rate-limited (3/hr IP limit). Retry in 2m 5s. Tip: opening the replay once "
            "in Deadlock caches it locally so Veltrane can download it without waiting.");
}

TEST(ApiErrorText, DescribeApiError) {
  const std::string tip =
      " Tip: opening the replay once in Deadlock caches it locally so Veltrane can download it without waiting.";
  const std::string plain = "Deadlock API replay lookup rate-limited. Try again later." + tip;
  struct Case {
    uint16_t status;
    std::string body;
    std::string message;
    std::optional<uint64_t> retry;
  };
  const Case cases[] = {
      {404, "", "Deadlock API returned HTTP 404 (Not Found). Match replay may still be processing.", std::nullopt},
      {599, "{}", "Deadlock API returned HTTP 599 (Error). Match replay may still be processing.", std::nullopt},
      {429, R"({"error":{"next_request_in":30,"quota":{"limit":100,"period":60}}})",
       "Deadlock API replay lookup rate-limited (100/min IP limit). Retry in 30s." + tip, 30},
      {429, R"({"next_request_in":30,"quota":{"limit":100,"period":60}})",
       "Deadlock API replay lookup rate-limited (100/min IP limit). Retry in 30s." + tip, 30},
      {429, R"({"error":"slow","next_request_in":30,"quota":{"limit":100,"period":60}})", plain, std::nullopt},
      {429, R"({"next_request_in":12.5,"quota":{"limit":7,"period":86400}})",
       "Deadlock API replay lookup rate-limited (7/86400s IP limit). Try again later." + tip, std::nullopt},
      {429, R"({"next_request_in":-3,"quota":{"period":60}})", plain, std::nullopt},
      {429, R"({"next_request_in":5,"quota":{"limit":50}})",
       "Deadlock API replay lookup rate-limited (50 req IP limit). Retry in 5s." + tip, 5},
      {429, R"({"quota":{"limit":3,"period":3600}})",
       "Deadlock API replay lookup rate-limited (3/hr IP limit). Try again later." + tip, std::nullopt},
      {429, "", plain, std::nullopt},
      {429, "not json", plain, std::nullopt},
      {429, "[1,2]", plain, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const ApiErrorInfo info = describe_api_error(c.status, c.body);
    EXPECT_EQ(info.message, c.message);
    EXPECT_EQ(info.retry_after_secs, c.retry);
  }
}

struct FakeCooldown {
  FakeCooldown() {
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
  const std::pair<std::chrono::milliseconds, uint64_t> before[] = {{400ms, 1}, {1900ms, 1}, {2000ms, 2}};
  for (const auto& [gap, left] : before) {
    f.now = deadline - gap;
    EXPECT_EQ(api_cooldown_remaining(f.cooldown), left) << gap.count();
  }
  f.now = deadline;
  EXPECT_EQ(api_cooldown_remaining(f.cooldown), std::nullopt);
  EXPECT_FALSE(f.cooldown.deadline.has_value());
}

TEST(ApiCooldown, RestartReplacesAndHugeWaitIsBounded) {
  FakeCooldown f;
  start_api_cooldown(f.cooldown, 300);
  start_api_cooldown(f.cooldown, 20);  // shorter wins
  EXPECT_EQ(api_cooldown_remaining(f.cooldown), 20u);
  start_api_cooldown(f.cooldown, 0);
  EXPECT_EQ(api_cooldown_remaining(f.cooldown), 15u);
  start_api_cooldown(f.cooldown, std::numeric_limits<uint64_t>::max());
  const auto left = api_cooldown_remaining(f.cooldown);
  ASSERT_TRUE(left);
  EXPECT_LE(*left, 86400u);
  EXPECT_GT(*left, 86000u);
}

}  // namespace
}  // namespace vv
