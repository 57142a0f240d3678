#include <gtest/gtest.h>

#include "src/net/endpoints.h"

namespace vv::endpoints {
namespace {

TEST(Endpoints, OverridesAcceptOnlyHttpsOrLoopbackHttp) {
  struct Case {
    const char* value;
    bool used;
  } cases[] = {
      {"https://api.test.example/", true},  {"http://127.0.0.1:8123", true},
      {"http://localhost:8123", false},     {"http://10.0.0.1", false},
      {"file:///etc/passwd", false},        {"not a url", false},
      {" https://x.example ", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    platform::FakeEnvironment env;
    env.set("VELTRANE_QA_API_BASE", c.value);
    std::string base = service_base(Service::CommunityApi, env);
    if (c.used)
      EXPECT_NE(base, default_base(Service::CommunityApi));
    else
      EXPECT_EQ(base, default_base(Service::CommunityApi));
    EXPECT_FALSE(base.ends_with("/"));
  }
  EXPECT_EQ(parse_url("HTTPS://Api.Example:443/v1")->host, "api.example");

  // The API's asset host has no override.
  platform::FakeEnvironment env;
  env.set("", "https://elsewhere.example");
  EXPECT_EQ(override_variable(Service::ApiAssetHost), "");
  EXPECT_EQ(service_base(Service::ApiAssetHost, env), default_base(Service::ApiAssetHost));
}

// Without overrides the program talks only to the real services' hosts; a service with no
// real host (update feed, download page) has no base, so nothing connects for it.
TEST(Endpoints, DefaultsAreRealHostsOrNone) {
  const std::pair<Service, const char*> cases[] = {
      {Service::CommunityApi, "https://api.deadlock-api.com"},
      {Service::AssetsApi, "https://assets.deadlock-api.com"},
      {Service::AssetBucket, "https://assets-bucket.deadlock-api.com"},
      {Service::UpdateFeed, ""},
      {Service::DownloadPage, ""},
      {Service::S2vReleases, "https://api.github.com"},
      {Service::S2vDownloads, "https://github.com"},
  };
  const platform::FakeEnvironment none;
  for (const auto& [service, base] : cases) {
    EXPECT_EQ(service_base(service, none), base);
    EXPECT_FALSE(std::string_view(base).contains(".example"));
  }
  platform::FakeEnvironment env;
  env.set("VELTRANE_QA_ASSETS_API_BASE", "http://127.0.0.1:9000/");
  EXPECT_EQ(service_base(Service::AssetsApi, env), "http://127.0.0.1:9000");
  // The player's own choice stands in for the default; an override still wins.
  EXPECT_EQ(service_base(Service::CommunityApi, none, "https://mirror.example.org"), "https://mirror.example.org");
  env.set("VELTRANE_QA_API_BASE", "http://127.0.0.1:9001");
  EXPECT_EQ(service_base(Service::CommunityApi, env, "https://mirror.example.org"), "http://127.0.0.1:9001");
}

}  // namespace
}  // namespace vv::endpoints
