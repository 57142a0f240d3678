#include <gtest/gtest.h>

#include <httplib.h>

#include <thread>

#include "src/net/http_client.h"

namespace vv::http {
namespace {

// hello from a gzip body, gzip-compressed.
const unsigned char kGzipBody[] = {0x1f, 0x8b, 0x8,  0x0,  0x0,  0x0,  0x0,  0x0,  0x2,  0x3,  0xcb, 0x48, 0xcd, 0xc9,
                                   0xc9, 0x57, 0x48, 0x2b, 0xca, 0xcf, 0x55, 0x48, 0x54, 0x48, 0xaf, 0xca, 0x2c, 0x50,
                                   0x48, 0xca, 0x4f, 0xa9, 0x4,  0x0,  0x9e, 0xd1, 0xc8, 0x4f, 0x16, 0x0,  0x0,  0x0};

class LoopbackServer {
 public:
  LoopbackServer() {
    server_.Get("/ua", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.get_header_value("User-Agent"), "text/plain");
    });
    server_.Get("/gzip", [](const httplib::Request& req, httplib::Response& res) {
      if (req.get_header_value("Accept-Encoding").find("gzip") == std::string::npos) {
        res.status = 406;
        return;
      }
      res.set_header("Content-Encoding", "gzip");
      res.set_content(std::string(reinterpret_cast<const char*>(kGzipBody), sizeof kGzipBody), "text/plain");
    });
    server_.Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", "file:///etc/passwd");
    });
    server_.Get("/hop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/ua"); });
    server_.Get("/big", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(4096, 'x'), "application/octet-stream");
    });
    server_.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      res.set_content("late", "text/plain");
    });
    server_.Get("/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~LoopbackServer() {
    server_.stop();
    thread_.join();
  }
  std::string url(std::string_view path) const { return "http://127.0.0.1:" + std::to_string(port_) + std::string(path); }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

TEST(HttpClient, AgainstALoopbackServer) {
  LoopbackServer srv;
  auto client = HttpClient::build();
  ASSERT_TRUE(client) << client.error();

  auto ua = client->get(srv.url("/ua"));
  ASSERT_TRUE(ua) << ua.error();
  EXPECT_EQ(ua->status, 200);
  EXPECT_EQ(ua->body, "veltrane-live/0.1.0");

  auto gz = client->get(srv.url("/gzip"));
  ASSERT_TRUE(gz) << gz.error();
  EXPECT_EQ(gz->body, "hello from a gzip body");

  auto hop = client->get(srv.url("/hop"));
  ASSERT_TRUE(hop) << hop.error();
  EXPECT_EQ(hop->body, "veltrane-live/0.1.0");
  EXPECT_EQ(hop->effective_url, srv.url("/ua"));

  auto missing = client->get(srv.url("/missing"));
  ASSERT_TRUE(missing) << "an HTTP error status is an answer";
  EXPECT_EQ(missing->status, 404);
}

TEST(HttpClient, RefusesFileRedirectsOversizedBodiesAndSlowAnswers) {
  LoopbackServer srv;
  ClientOptions o;
  o.total_timeout = std::chrono::milliseconds(150);
  auto client = HttpClient::build(o);
  ASSERT_TRUE(client);

  auto file = client->get(srv.url("/to-file"));
  ASSERT_FALSE(file);
  EXPECT_NE(file.error().find(srv.url("/to-file")), std::string::npos);

  Request big;
  big.url = srv.url("/big");
  big.max_body_bytes = 1000;
  auto capped = client->send(big);
  ASSERT_FALSE(capped);
  EXPECT_NE(capped.error().find("exceeds the limit of 1000 bytes"), std::string::npos) << capped.error();
  big.max_body_bytes = 4096;
  EXPECT_TRUE(client->send(big));

  auto slow = client->get(srv.url("/slow"));
  ASSERT_FALSE(slow);
  EXPECT_NE(slow.error().find("Timeout"), std::string::npos) << slow.error();

  EXPECT_FALSE(client->get("file:///etc/hostname")) << "only http and https";
}

}  // namespace
}  // namespace vv::http
