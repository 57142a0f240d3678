#pragma once
// A scripted HTTP server on 127.0.0.1 for tests: per path a queue of answers (status,
// headers, body, delay; the last one repeats), a log of the requests it saw, and a port
// with nobody listening for refused connections.
#include <httplib.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vv::testkit {

// A request as it arrived: the raw target (query untouched) and the Host header.
struct SeenRequest {
  std::string target;
  std::string host;
};

struct ScriptedAnswer {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds delay{0};
};

class LoopbackServer {
 public:
  LoopbackServer() {
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
      std::string target = req.path;
      if (!req.params.empty()) {
        std::string query;
        for (const auto& [k, v] : req.params) query += (query.empty() ? "?" : "&") + k + "=" + v;
        target += query;
      }
      ScriptedAnswer a{404, "", {}, {}};
      {
        std::lock_guard lock(mutex_);
        log_.push_back(target);
        seen_.push_back(SeenRequest{req.target, req.get_header_value("Host")});
        auto it = scripts_.find(target);
        if (it == scripts_.end()) it = scripts_.find(req.path);
        if (it != scripts_.end() && !it->second.empty()) {
          a = it->second.front();
          if (it->second.size() > 1) it->second.pop_front();
        }
      }
      if (a.delay.count() > 0) std::this_thread::sleep_for(a.delay);
      res.status = a.status;
      for (const auto& [k, v] : a.headers) res.set_header(k, v);
      res.body = a.body;
      if (!a.body.empty()) res.set_header("Content-Type", "application/json");
    };
    server_.Get(R"(/.*)", handler);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~LoopbackServer() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }

  // Answers for a path (with or without its query); the last one keeps being served.
  void script(const std::string& target, std::vector<ScriptedAnswer> answers) {
    std::lock_guard lock(mutex_);
    scripts_[target] = std::deque<ScriptedAnswer>(answers.begin(), answers.end());
  }
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return log_;
  }
  std::vector<SeenRequest> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  void clear_log() {
    std::lock_guard lock(mutex_);
    log_.clear();
    seen_.clear();
  }
  int port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // A loopback port that was bound and released, so connecting to it is refused.
  static int closed_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
      port = ntohs(addr.sin_port);
    if (fd >= 0) ::close(fd);
    return port;
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::map<std::string, std::deque<ScriptedAnswer>> scripts_;
  std::vector<std::string> log_;
  std::vector<SeenRequest> seen_;
};

}  // namespace vv::testkit
