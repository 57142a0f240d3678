#pragma once
// A raw TCP peer on 127.0.0.1 for the failures an HTTP server library will not produce: it
// accepts and never answers, stalls after the head, cuts the body, closes without an answer,
// answers a TLS hello in plain text, trickles a body one byte at a time, or declares a longer
// body than it sends. A Ranged peer serves a file as a replay server does (ranges, a strong
// ETag and Last-Modified, If-Range) and its line can go dark (go_dark, come_back). Every
// connection is served on its own thread until the peer is destroyed; `connections()` counts them.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vv::testkit {

enum class Fault {
  Silent,              // reads the request, never writes
  HeadThenStall,       // a 200 head declaring 64 bytes, one byte of body, then nothing
  CutBody,             // a 200 head declaring 64 bytes, a few of them, then the connection closes
  CloseWithoutAnswer,  // reads the request and closes
  NotTls,              // answers whatever comes (a TLS hello) with a plain HTTP 400 and closes
  Trickle,             // a 200 body of `trickle_bytes`, one byte every `trickle_gap`
  LongLength,          // a 200 head declaring 64 bytes more than the body it sends, then the close
  Ranged,              // a file as a replay server serves it, one RangedStep per connection
};

// How a dark line fails a new connection: Silent, the connection is made (the system accepts it)
// and nothing ever answers; NoSyn, the connection is never made (the listener's queue is full,
// so the system drops the client's SYN).
enum class DarkLine { Silent, NoSyn };

// What one connection of a Ranged peer does. The answer is the body from the asked range's
// start (206 with Content-Range), or whole (200) without a range or when an If-Range names
// another version of the file; `reply` can answer otherwise.
struct RangedStep {
  enum class Kind { Serve, CutAfter, Close, Stall } kind = Kind::Serve;
  size_t bytes = 0;  // CutAfter: body bytes sent before the connection closes; Stall: before it stalls
  // Whole: 200 and the whole file; PartAs200: the part asked, labelled 200 with its Content-Range;
  // ShortLength: the 206 asked whose Content-Length (`bytes`) stops before the file's end;
  // WholeNoLength: 200 and the whole file with no Content-Length (the close ends it).
  enum class Reply { Honor, Whole, WrongStart, WrongTotal, PartAs200, ShortLength, WholeNoLength, Empty200 } reply = Reply::Honor;
  std::chrono::milliseconds gap{0};  // between pieces of 1 KiB (a slow line)
  bool if_range = true;              // false: an If-Range is ignored
  std::optional<DarkLine> then_dark;  // the line goes dark once this answer's bytes are out
};

class FaultPeer {
 public:
  explicit FaultPeer(Fault fault, size_t trickle_bytes = 0,
                     std::chrono::milliseconds trickle_gap = std::chrono::milliseconds(100))
      : fault_(fault), trickle_bytes_(trickle_bytes), trickle_gap_(trickle_gap) {
    listen();
  }
  // LongLength's body.
  FaultPeer(Fault fault, std::string body) : fault_(fault), body_(std::move(body)) { listen(); }
  // A Ranged peer: the file, and what each connection does (the last step repeats).
  FaultPeer(std::string body, std::vector<RangedStep> script)
      : fault_(Fault::Ranged), body_(std::move(body)), script_(std::move(script)) {
    listen();
  }
  ~FaultPeer() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    stop_.notify_all();
    if (acceptor_.joinable()) acceptor_.join();
    for (auto& t : served_)
      if (t.joinable()) t.join();
    for (int fd : fillers_) ::close(fd);
    if (listener_ >= 0) ::close(listener_);
  }
  FaultPeer(const FaultPeer&) = delete;
  FaultPeer& operator=(const FaultPeer&) = delete;

  int port() const { return port_; }
  std::string base(std::string_view scheme = "http") const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_);
  }
  int connections() const { return connections_.load(); }
  // Ranged: the Range header of each request in order, "" for none; the same for If-Range.
  std::vector<std::string> ranges() {
    std::lock_guard lock(mutex_);
    return ranges_;
  }
  std::vector<std::string> if_ranges() {
    std::lock_guard lock(mutex_);
    return if_ranges_;
  }
  // Ranged: what the next connections do, from the first step of `script` on.
  void rescript(std::vector<RangedStep> script) {
    std::lock_guard lock(mutex_);
    script_ = std::move(script);
    next_step_ = 0;
  }
  // Ranged: the file as it is served now, its ETag ("\"v{n}\"", n counting versions from 1)
  // and Last-Modified change with it.
  void replace_body(std::string body) {
    std::lock_guard lock(mutex_);
    body_ = std::move(body);
    ++version_;
  }
  std::string etag() {
    std::lock_guard lock(mutex_);
    return etag_of(version_);
  }

  // The line goes dark: no new connection is answered (see DarkLine); those under way go on.
  void go_dark(DarkLine how) {
    std::lock_guard lock(line_mutex_);
    dark_ = true;
    if (how != DarkLine::NoSyn) return;
    // A queue of one, filled: the system drops every further SYN.
    ::listen(listener_, 0);
    for (int i = 0; i < 8; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      addr.sin_port = htons(static_cast<uint16_t>(port_));
      (void)::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
      pollfd p{fd, POLLOUT, 0};
      const bool made = ::poll(&p, 1, 200) > 0 && !(p.revents & (POLLERR | POLLHUP));
      fillers_.push_back(fd);
      if (!made) break;
    }
  }
  bool dark() {
    std::lock_guard lock(line_mutex_);
    return dark_;
  }
  // The line is back: the connections made while it was dark are closed unanswered (their
  // clients gave up on them), and new ones are served again.
  void come_back() {
    std::lock_guard lock(line_mutex_);
    for (;;) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 0) <= 0) break;
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) break;
      ::close(fd);
    }
    for (int fd : fillers_) ::close(fd);
    fillers_.clear();
    ::listen(listener_, 16);
    dark_ = false;
  }

 private:
  void listen() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listener_ >= 0 && ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::listen(listener_, 16) == 0 && ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
      port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  bool stopping() {
    std::lock_guard lock(mutex_);
    return stopping_;
  }
  // Waits until the peer is destroyed, or for `d` when given.
  void hold(std::chrono::milliseconds d = std::chrono::milliseconds::max()) {
    std::unique_lock lock(mutex_);
    if (d == std::chrono::milliseconds::max()) stop_.wait(lock, [this] { return stopping_; });
    else stop_.wait_for(lock, d, [this] { return stopping_; });
  }
  void accept_loop() {
    while (!stopping()) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      std::unique_lock line(line_mutex_);
      if (dark_) {
        line.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      line.unlock();
      if (fd < 0) continue;
      ++connections_;
      served_.emplace_back([this, fd] {
        serve(fd);
        ::close(fd);
      });
    }
  }
  // Reads until the end of a request head (or what a TLS client sends first).
  static std::string read_request(int fd) {
    std::string got;
    char buf[4096];
    while (got.find("\r\n\r\n") == std::string::npos) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 500) <= 0) return got;
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return got;
      got.append(buf, static_cast<size_t>(n));
      if (!got.empty() && static_cast<unsigned char>(got[0]) == 0x16) return got;  // a TLS record
    }
    return got;
  }
  // The value of a request header ("" when absent), its name in any case.
  static std::string header_of(const std::string& head, std::string name) {
    std::string lower = head;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const size_t at = lower.find("\r\n" + name + ":");
    if (at == std::string::npos) return "";
    const size_t from = at + 2 + name.size() + 1, end = head.find("\r\n", from);
    std::string v = head.substr(from, end - from);
    while (!v.empty() && v.front() == ' ') v.erase(v.begin());
    return v;
  }
  static std::string etag_of(int version) { return "\"v" + std::to_string(version) + "\""; }
  static std::string modified_of(int version) {
    return "Wed, 0" + std::to_string(1 + version % 9) + " Jan 2025 10:00:00 GMT";
  }
  void serve_ranged(int fd, const std::string& request) {
    const std::string range = header_of(request, "Range");
    const std::string if_range = header_of(request, "If-Range");
    RangedStep step;
    std::string body;
    int version = 0;
    {
      std::lock_guard lock(mutex_);
      ranges_.push_back(range);
      if_ranges_.push_back(if_range);
      if (!script_.empty()) step = script_[std::min(next_step_++, script_.size() - 1)];
      body = body_;
      version = version_;
    }
    if (step.kind == RangedStep::Kind::Close) return;
    using Reply = RangedStep::Reply;
    const bool other_version =
        step.if_range && !if_range.empty() && if_range != etag_of(version) && if_range != modified_of(version);
    size_t from = 0;
    if (range.starts_with("bytes=")) from = std::min<size_t>(std::stoull(range.substr(6)), body.size());
    std::string head;
    const std::string validators = "ETag: " + etag_of(version) + "\r\nLast-Modified: " + modified_of(version) + "\r\n";
    size_t end = body.size();
    if (step.reply == Reply::Empty200) {  // a proxy's empty answer
      head = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n";
      end = from;
    } else if (range.empty() || other_version || step.reply == Reply::Whole || step.reply == Reply::WholeNoLength) {
      from = 0;
      head = "HTTP/1.1 200 OK\r\n";
      if (step.reply != Reply::WholeNoLength) head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    } else {
      const size_t shown = step.reply == Reply::WrongStart ? from + 1 : from;
      const size_t total = body.size() + (step.reply == Reply::WrongTotal ? 10 : 0);
      const bool as_200 = step.reply == Reply::PartAs200;
      if (step.reply == Reply::ShortLength) end = std::min(end, from + step.bytes);
      head = std::string(as_200 ? "HTTP/1.1 200 OK" : "HTTP/1.1 206 Partial Content") +
             "\r\nContent-Length: " + std::to_string(end - from) +
             "\r\nContent-Range: bytes " + std::to_string(shown) + "-" + std::to_string(total - 1) + "/" +
             std::to_string(total) + "\r\n";
    }
    send_all(fd, head + validators + "Content-Type: application/octet-stream\r\nConnection: close\r\n\r\n");
    if (step.kind != RangedStep::Kind::Serve) end = std::min(end, from + step.bytes);
    for (size_t at = from; at < end && !stopping(); at += 1024) {
      send_all(fd, std::string_view(body).substr(at, std::min<size_t>(1024, end - at)));
      if (step.gap.count() > 0) hold(step.gap);
    }
    if (step.then_dark) go_dark(*step.then_dark);
    if (step.kind == RangedStep::Kind::Stall) hold();
  }
  static void send_all(int fd, std::string_view s) {
    while (!s.empty()) {
      const ssize_t n = ::send(fd, s.data(), s.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      s.remove_prefix(static_cast<size_t>(n));
    }
  }
  void serve(int fd) {
    const std::string request = read_request(fd);
    const std::string head64 = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 64\r\n\r\n";
    switch (fault_) {
      case Fault::Silent: hold(); break;
      case Fault::HeadThenStall:
        send_all(fd, head64 + "[");
        hold();
        break;
      case Fault::CutBody: send_all(fd, head64 + "[{\"account_id\":"); break;
      case Fault::CloseWithoutAnswer: break;
      case Fault::NotTls: send_all(fd, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"); break;
      case Fault::Trickle:
        send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(trickle_bytes_) + "\r\n\r\n");
        for (size_t i = 0; i < trickle_bytes_ && !stopping(); ++i) {
          send_all(fd, "x");
          if (i + 1 < trickle_bytes_) hold(trickle_gap_);
        }
        break;
      case Fault::Ranged: serve_ranged(fd, request); break;
      case Fault::LongLength:
        send_all(fd, "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                         std::to_string(body_.size() + 64) + "\r\n\r\n" + body_);
        break;
    }
  }

  Fault fault_;
  size_t trickle_bytes_ = 0;
  std::chrono::milliseconds trickle_gap_{100};
  std::string body_;
  std::vector<RangedStep> script_;
  size_t next_step_ = 0;              // guarded by mutex_
  std::vector<std::string> ranges_;     // guarded by mutex_
  std::vector<std::string> if_ranges_;  // guarded by mutex_
  int version_ = 1;                     // guarded by mutex_
  std::mutex line_mutex_;
  bool dark_ = false;        // guarded by line_mutex_
  std::vector<int> fillers_;  // guarded by line_mutex_
  int listener_ = -1;
  int port_ = 0;
  std::atomic<int> connections_{0};
  std::mutex mutex_;
  std::condition_variable stop_;
  bool stopping_ = false;
  std::thread acceptor_;
  std::vector<std::thread> served_;  // touched by the acceptor alone until it is joined
};

}  // namespace vv::testkit
