#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "src/api/valve_meta.h"
#include "src/net/endpoints.h"
#include "src/net/url.h"
#include "src/ui/shell/shell_logic.h"

namespace vv {
namespace {

struct NullLauncher : platform::UrlLauncher {
  Status open(std::string_view) const override { return {}; }
};

// Every URL check reads the parts parse_url gives: the host it sees, then each allow-list.
TEST(UrlChecks, OneParserBehindEveryAllowList) {
  const endpoints::ImageHosts images("https://api.deadlock-api.com", "https://assets-bucket.deadlock-api.com");
  const std::string download_page = "https://veltrane.example/download";
  const std::string update_feed = "https://updates.veltrane.example";
  const struct Case {
    const char* name;
    std::string url;
    std::optional<std::string> host;  // none: does not parse
    bool image, replay, release, browser;
  } cases[] = {
      {"https, the download page's host", "https://veltrane.example/releases/0.2.0", "veltrane.example", false, false, true, true},
      {"https, the update feed's host", "https://updates.veltrane.example/notes", "updates.veltrane.example", false, false, true, true},
      {"https, an image host", "https://assets-bucket.deadlock-api.com/h.png", "assets-bucket.deadlock-api.com", true, false, false, true},
      {"http", "http://veltrane.example/x", "veltrane.example", false, false, false, true},
      {"user-info", "https://me:pw@veltrane.example/x", "veltrane.example", false, false, false, false},
      {"user-info on an image host", "https://me@api.deadlock-api.com/h.png", "api.deadlock-api.com", false, false, false, false},
      {"user-info hiding the host", "https://veltrane.example@evil.example/x", "evil.example", false, false, false, false},
      {"other host", "https://evil.example/x", "evil.example", false, false, false, true},
      {"a longer host ending alike", "https://veltrane.example.evil.example/x", "veltrane.example.evil.example", false, false, false, true},
      {"upper-case scheme", "HTTPS://veltrane.example/x", "veltrane.example", false, false, false, false},
      {"upper-case host", "https://VELTRANE.example/x", "veltrane.example", false, false, true, true},
      {"IDN-looking host", "https://veltr\xD0\xB0ne.example/x", "veltr\xD0\xB0ne.example", false, false, false, true},
      {"punycode host", "https://xn--veltrne-4fg.example/x", "xn--veltrne-4fg.example", false, false, false, true},
      {"other port", "https://veltrane.example:8443/x", "veltrane.example", false, false, false, true},
      {"the default port written", "https://veltrane.example:443/x", "veltrane.example", false, false, true, true},
      {"replay cluster", "http://replay183.valve.net/1422450/1_2.meta.bz2", "replay183.valve.net", false, true, false, true},
      {"loopback http", "http://127.0.0.1:1/", "127.0.0.1", false, false, false, true},
      {"file", "file:///etc/passwd", std::nullopt, false, false, false, false},
      {"relative", "/releases/0.2.0", std::nullopt, false, false, false, false},
  };
  const NullLauncher launcher;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = parse_url(c.url);
    EXPECT_EQ(parsed ? std::optional<std::string>(parsed->host) : std::nullopt, c.host);
    EXPECT_EQ(images.allows(c.url), c.image);
    EXPECT_EQ(is_replay_server_url(c.url, "valve.net"), c.replay);
    EXPECT_EQ(ui::release_url_allowed(c.url, download_page, update_feed), c.release);
    EXPECT_EQ(static_cast<bool>(ui::open_url_in_browser(c.url, launcher)), c.browser);
  }
}

TEST(UrlChecks, PartsOfAParsedUrl) {
  const auto u = parse_url("HTTPS://Me:Secret@Host.Example:8443/a/b?q=1#f");
  ASSERT_TRUE(u);
  EXPECT_EQ(*u, (ParsedUrl{"https", "host.example", 8443, "/a/b", "Me:Secret", "q=1"}));
  EXPECT_EQ(parse_url("http://h.example")->port, 80);
  EXPECT_EQ(parse_url("http://h.example")->path, "/");
  EXPECT_EQ(parse_url("https://[::1]/x")->host, "[::1]");
  EXPECT_FALSE(parse_url("https://h.example:99999/"));
  EXPECT_FALSE(parse_url(std::string_view("https://h.example/\0x", 19)));
}

}  // namespace
}  // namespace vv
