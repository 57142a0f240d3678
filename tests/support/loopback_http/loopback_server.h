#pragma once
// A scripted HTTP server on 127.0.0.1 for tests (GET and POST): per path a queue of answers (status,
// headers, body, delay, chunked, or held until the test releases it; the last one repeats), a log of
// the requests it saw, how many are being answered at once, and a port with nobody listening
// for refused connections. A held answer is a host that accepts and never answers; the failures
// below HTTP (a stall after the head, a cut body, a peer that speaks no TLS) are fault_peer.h's.
#include <httplib.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vv::testkit {

// A request as it arrived: the raw target (query untouched), the Host and User-Agent headers,
// the client's port (two requests on one connection share it), and the method, Content-Type
// and body.
struct SeenRequest {
  std::string target;
  std::string host;
  std::string user_agent;
  int remote_port = 0;
  std::string method;
  std::string content_type;
  std::string body;
};

struct ScriptedAnswer {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds delay{0};
  bool held = false;  // answered only after release_held()
  // When set, the body goes out chunked (no declared length), one chunk per this many bytes.
  size_t chunk_bytes = 0;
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
      bool keep = false;
      {
        std::lock_guard lock(mutex_);
        keep = keep_alive_;
        max_in_flight_ = std::max(max_in_flight_, ++in_flight_);
        log_.push_back(target);
        seen_.push_back(
            SeenRequest{req.target, req.get_header_value("Host"), req.get_header_value("User-Agent"), req.remote_port,
                        req.method, req.get_header_value("Content-Type"), req.body});
        auto it = scripts_.find(target);
        if (it == scripts_.end()) it = scripts_.find(req.path);
        if (it != scripts_.end() && !it->second.empty()) {
          a = it->second.front();
          if (it->second.size() > 1) it->second.pop_front();
        }
      }
      if (a.delay.count() > 0) std::this_thread::sleep_for(a.delay);
      if (a.held) {
        std::unique_lock lock(mutex_);
        released_.wait(lock, [this] { return release_all_; });
      }
      {
        std::lock_guard lock(mutex_);
        --in_flight_;
      }
      res.status = a.status;
      // The program's connection cache keeps connections open; a server thread waiting on
      // one would hold up the server's stop for its keep-alive time.
      if (!keep) res.set_header("Connection", "close");
      for (const auto& [k, v] : a.headers) res.set_header(k, v);
      if (a.chunk_bytes > 0) {
        auto body = std::make_shared<std::string>(std::move(a.body));
        res.set_chunked_content_provider("application/octet-stream",
                                         [body, step = a.chunk_bytes](size_t offset, httplib::DataSink& sink) {
                                           if (offset >= body->size()) {
                                             sink.done();
                                             return true;
                                           }
                                           return sink.write(body->data() + offset,
                                                             std::min(step, body->size() - offset));
                                         });
        return;
      }
      res.body = a.body;
      // JSON unless the script names its own type (a web page's text/html).
      if (!a.body.empty() && !res.has_header("Content-Type")) res.set_header("Content-Type", "application/json");
    };
    server_.Get(R"(/.*)", handler);
    server_.Post(R"(/.*)", handler);
    // Enough threads that held answers never queue behind each other.
    server_.new_task_queue = [] { return new httplib::ThreadPool(32); };
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~LoopbackServer() {
    release_held();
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
  // Lets every held answer (and every later one) go.
  void release_held() {
    {
      std::lock_guard lock(mutex_);
      release_all_ = true;
    }
    released_.notify_all();
  }
  // Requests being answered now, and the most there were at once.
  int in_flight() const {
    std::lock_guard lock(mutex_);
    return in_flight_;
  }
  int max_in_flight() const {
    std::lock_guard lock(mutex_);
    return max_in_flight_;
  }
  // Lets clients keep their connection for the next request (answers close it otherwise).
  void keep_alive(bool on) {
    std::lock_guard lock(mutex_);
    keep_alive_ = on;
  }
  int port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // A loopback port bound and never listened on, so connecting to it is refused. The socket stays
  // bound until the process ends: a port released at once could go to another test's server.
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
    if (port == 0 && fd >= 0) ::close(fd);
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
  std::condition_variable released_;
  bool release_all_ = false;
  bool keep_alive_ = false;
  int in_flight_ = 0;
  int max_in_flight_ = 0;
};

}  // namespace vv::testkit
