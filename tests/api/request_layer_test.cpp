#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/api/api_errors.h"
#include "src/api/api_request.h"
#include "src/records/profile_records.h"
#include "tests/support/api_test_support.h"

namespace vv::apitest {
namespace {

using std::chrono::milliseconds;
using testkit::ScriptedAnswer;
using Rows = std::vector<PlayerRankInfo>;

class RequestLayer : public ApiFixture {};

struct ScriptCase {
  const char* name;
  std::vector<ScriptedAnswer> answers;
  std::string expect;  // "{url}" stands for the request's address; "OK:n" for n decoded rows
  size_t requests;
  std::vector<milliseconds> waits;
};

std::string fill_url(std::string text, const std::string& url) {
  for (size_t at; (at = text.find("{url}")) != std::string::npos;) text.replace(at, 5, url);
  return text;
}

TEST_F(RequestLayer, AnswerScripts) {
  const std::string row = R"([{"account_id":5,"rank":7,"subrank":3}])";
  std::string long_body;  // 500 characters, the first 200 of them two bytes long
  for (int i = 0; i < 200; ++i) long_body += "\xC3\xA9";
  long_body += std::string(300, 'a');
  std::string first_180;
  for (int i = 0; i < 180; ++i) first_180 += "\xC3\xA9";
  const std::vector<ScriptCase> cases = {
      {"empty array", {{200, "[]"}}, "OK:0", 1, {}},
      {"array then newline", {{200, row + "\n"}}, "OK:1", 1, {}},
      {"trailing text", {{200, "[]x"}},
       "JSON decode failed ({url}): error decoding response body: trailing characters at line 1 column 3", 1, {}},
      {"object for a list", {{200, "{}"}},
       "JSON decode failed ({url}): error decoding response body: invalid type: map, expected a sequence at line 1 "
       "column 1",
       1, {}},
      {"three 503", {{503, "busy"}}, "HTTP 503 Service Unavailable from {url}: busy", 3,
       {milliseconds(1000), milliseconds(1000)}},
      {"retry-after 120 and +2", {{503, "a", {{"Retry-After", "120"}}}, {503, "b", {{"Retry-After", "+2"}}}, {200, row}},
       "OK:1", 3, {milliseconds(5000), milliseconds(2000)}},
      {"retry-after 0 and a date",
       {{503, "a", {{"Retry-After", "0"}}}, {503, "b", {{"Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT"}}}, {200, "[]"}},
       "OK:0", 3, {milliseconds(1000)}},
      {"404 empty", {{404, ""}}, "HTTP 404 Not Found from {url}: ", 1, {}},
      {"unknown status", {{599, "odd"}}, "HTTP 599 <unknown status code> from {url}: odd", 1, {}},
      {"cut after 180 characters", {{500, long_body}}, "HTTP 500 Internal Server Error from {url}: " + first_180, 1, {}},
      {"invalid utf-8", {{400, "a\xFF" "b"}}, "HTTP 400 Bad Request from {url}: a\xEF\xBF\xBD" "b", 1, {}},
      // Last: a 429 holds the limit of these paths (without Retry-After, for 300 s).
      {"429 not repeated", {{429, "slow down"}}, "HTTP 429 Too Many Requests from {url}: slow down (wait: 300 s)", 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = std::string("/v1/case/") + std::to_string(&c - cases.data());
    server_.script(path, c.answers);
    server_.clear_log();
    waits_.clear();
    const std::string url = server_.base() + path;
    Result<Rows> got = run(get_json<Rows>(*ctx_, url));
    if (c.expect.starts_with("OK:")) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(got->size(), std::stoul(c.expect.substr(3)));
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), fill_url(c.expect, url));
    }
    EXPECT_EQ(server_.requests().size(), c.requests);
    EXPECT_EQ(waits(), c.waits);
  }
}

TEST_F(RequestLayer, RefusedConnectionsAreRetriedTwice) {
  const std::string url = "http://127.0.0.1:" + std::to_string(testkit::LoopbackServer::closed_port()) + "/v1/x";
  Result<Rows> got = run(get_json<Rows>(*ctx_, url));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "HTTP request failed (" + url + "): error sending request for url (" + url + ")");
  EXPECT_EQ(waits(), (std::vector<milliseconds>{milliseconds(500), milliseconds(500)}));
}

TEST_F(RequestLayer, UnusableUrlFailsAtOnce) {
  const std::string url = "ftp://127.0.0.1/v1/x";
  Result<Rows> got = run(get_json<Rows>(*ctx_, url));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "HTTP request failed (" + url + "): builder error for url (" + url + ")");
  EXPECT_TRUE(waits().empty());
}

TEST_F(RequestLayer, RetryAfterValues) {
  struct Case {
    std::optional<std::string_view> header;
    int64_t secs;
  };
  const Case cases[] = {{std::nullopt, 1}, {"", 1},     {"0", 0},         {"3", 3},   {"+2", 2},
                        {"120", 5},        {"++2", 1},  {"-1", 1},        {"2.5", 1}, {"99999999999999999999", 1},
                        {"Wed, 21 Oct 2015 07:28:00 GMT", 1}, {"4\x01", 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(retry_after_wait(c.header).count(), c.secs) << (c.header ? *c.header : "<none>");
  }
}

TEST(ApiErrorStatus, ReadsOnlyTheLeadingStatus) {
  struct Case {
    std::string_view text;
    std::optional<uint16_t> status;
  };
  const Case cases[] = {
      {"HTTP 404 Not Found from http://h/v1/matches/1/metadata: x", 404},
      {"HTTP 429 Too Many Requests from http://h: slow", 429},
      {"HTTP 404 Not Found from http://h/v1/matches/3142977/metadata: 429", 404},
      {"HTTP 500 Internal Server Error from http://h: said HTTP 404 ", 500},
      {"JSON decode failed (http://h): HTTP 404 x", std::nullopt},
      {"HTTP 40 from x", std::nullopt},
      {"HTTP 4044 from x", std::nullopt},
      {"HTTP 404", std::nullopt},
      {"http 404 Not Found", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(api_error_status(c.text), c.status) << c.text;
}

}  // namespace
}  // namespace vv::apitest
