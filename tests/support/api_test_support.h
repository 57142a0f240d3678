#pragma once
// Shared fixture: a loopback server, a temporary cache folder and an API context whose
// waits are recorded instead of slept, with the waits' spread held at its middle (each retry
// wait is its nominal length).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "src/api/api_context.h"
#include "src/runtime/runtime.h"
#include "tests/support/files.h"
#include "tests/support/service_failure_print.h"
#include "tests/support/loopback_http/loopback_server.h"

namespace vv::apitest {

class ApiFixture : public ::testing::Test {
 protected:
  void SetUp() override { use_client({}); }
  // A new context whose client has these options (a short stall limit, say), same endpoints.
  void use_client(http::ClientOptions options) {
    auto client = http::HttpClient::build(std::move(options));
    ASSERT_TRUE(client) << client.error();
    ApiEndpoints ep{server_.base(), server_.base(), "localhost", "", server_.base()};
    if (ctx_) ep = ctx_->endpoints;
    ctx_ = std::make_shared<ApiContext>(root_ / "cache", std::move(*client), pool_, ep);
    ctx_->sleep = [this](std::chrono::milliseconds d) -> asio::awaitable<void> {
      std::lock_guard lock(waits_mutex_);
      waits_.push_back(d);
      co_return;
    };
    ctx_->random_unit = [] { return 0.5; };
  }
  void TearDown() override { ctx_.reset(); }

  // Runs one awaitable to its end on this thread.
  template <class T>
  T run(asio::awaitable<T> task) {
    std::optional<T> out;
    BackendRuntime::block_on([](asio::awaitable<T> t, std::optional<T>& o) -> asio::awaitable<void> {
      o.emplace(co_await std::move(t));
    }(std::move(task), out));
    return std::move(*out);
  }

  // As a new start of the program: the assets service's lists are asked again.
  void new_run() {
    std::lock_guard lock(ctx_->asset_lists.mutex);
    ctx_->asset_lists.by_path.clear();
  }

  std::vector<std::chrono::milliseconds> waits() {
    std::lock_guard lock(waits_mutex_);
    return waits_;
  }
  std::filesystem::path players() const { return root_ / "cache" / "players"; }

  testkit::LoopbackServer server_;
  std::shared_ptr<BlockingPool> pool_ = std::make_shared<BlockingPool>();
  testkit::TempDir temp_{"vv-api-"};
  const std::filesystem::path root_ = temp_.path();
  std::shared_ptr<ApiContext> ctx_;
  std::mutex waits_mutex_;
  std::vector<std::chrono::milliseconds> waits_;
};

}  // namespace vv::apitest
