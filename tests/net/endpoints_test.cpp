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

}  // namespace
}  // namespace vv::endpoints
