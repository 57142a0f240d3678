/*
 * Runs transfer() against peers on the loopback interface and checks how each request ends: the
 * answer, or the error kind with the limit that fired and whether the request went out.
 * LoopbackServer plays scripted HTTP answers by path, FaultPeer breaks off or stalls in set ways,
 * and a bare listening socket plays a host that never completes a connection. A Policy carries the
 * limits, the redirect rule and the body callbacks into each transfer. The delays are real time,
 * chosen to fall clearly on one side of a limit, so a delay and its limit have to be changed
 * together.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

#include "src/net/curl_calls.h"
#include "src/net/endpoints.h"
#include "src/net/http_client.h"
#include "tests/support/loopback_http/fault_peer.h"
#include "tests/support/loopback_http/loopback_server.h"

namespace vv::http {
namespace {

using namespace std::chrono_literals;
using testkit::Fault;
using testkit::FaultPeer;
using testkit::LoopbackServer;
using testkit::ScriptedAnswer;

// hello from a gzip body, gzip-compressed.
const unsigned char kGzipBody[] = {0x1f, 0x8b, 0x8,  0x0,  0x0,  0x0,  0x0,  0x0,  0x2,  0x3,  0xcb, 0x48, 0xcd, 0xc9,
                                   0xc9, 0x57, 0x48, 0x2b, 0xca, 0xcf, 0x55, 0x48, 0x54, 0x48, 0xaf, 0xca, 0x2c, 0x50,
                                   0x48, 0xca, 0x4f, 0xa9, 0x4,  0x0,  0x9e, 0xd1, 0xc8, 0x4f, 0x16, 0x0,  0x0,  0x0};

Request get(std::string url) {
  Request r;
  r.url = std::move(url);
  return r;
}

// Covers the three ways opening can go: a library with the needed functions, a name that cannot be
// loaded, and a library that loads but lacks them.
TEST(CurlLibrary, OpensItsEntryPointsOrSaysWhatIsMissing) {
  auto opened = open_curl_calls(kCurlLibrary);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_NE(opened->easy_perform, nullptr);
  EXPECT_NE(opened->url_get, nullptr);
  ASSERT_NE(curl_calls(), nullptr);
  EXPECT_EQ(curl_open_error(), "");

  auto absent = open_curl_calls("libvv-no-such-library.so.0");
  ASSERT_FALSE(absent);
  EXPECT_TRUE(absent.error().starts_with("libcurl could not be loaded: ")) << absent.error();
  EXPECT_NE(absent.error().find("libvv-no-such-library.so.0"), std::string::npos) << absent.error();
  // The C library loads without trouble, so this gets past loading and fails at the lookup of
  // curl_global_init.
  auto other = open_curl_calls("libc.so.6");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error(), "libc.so.6 has no curl_global_init");
}

TEST(Transfer, ErrorKindsAgainstALoopbackServer) {
  LoopbackServer srv;
  srv.script("/ok", {{200, "fine"}});
  // Answers after 600 ms, twice the 300 ms that the policy allows.
  srv.script("/slow", {{200, "late", {}, 600ms}});
  srv.script("/big", {{200, std::string(4096, 'x')}});
  srv.script("/missing", {{404, "gone"}});
  srv.script("/busy", {{503, "busy", {{"Retry-After", "7"}}}});
  srv.script("/hop", {{302, "", {{"Location", "/ok"}}}});
  srv.script("/to-file", {{302, "", {{"Location", "file:///etc/passwd"}}}});
  srv.script("/loop", {{302, "", {{"Location", "/loop"}}}});
  // An address where nothing listens, so the connection is refused at once rather than timed out.
  const std::string closed = "http://127.0.0.1:" + std::to_string(LoopbackServer::closed_port()) + "/x";

  Policy base;
  base.timeout = 300ms;
  // Below the 4096 bytes of /big and well above the other bodies, so only that case meets it.
  base.max_body_bytes = 1000;
  // Response headers the caller wants to read later. The name is given in lower case here and read
  // as "Retry-After" below, so case does not matter.
  base.wanted_headers = {"retry-after"};
  Policy no_redirects = base;
  no_redirects.redirects = Redirects::Off;

  struct Case {
    const char* name;
    std::string url;
    const Policy* policy;
    std::optional<ErrorKind> kind;  // none: a 2xx answer
    long status;                    // of the answer or of the failure's answer
    std::string body;
  } cases[] = {
      {"answer", srv.base() + "/ok", &base, std::nullopt, 200, "fine"},
      {"closed port", closed, &base, ErrorKind::Offline, 0, ""},
      {"slow server", srv.base() + "/slow", &base, ErrorKind::TimedOut, 0, ""},
      {"oversized body", srv.base() + "/big", &base, ErrorKind::BodyTooLarge, 200, ""},
      {"404", srv.base() + "/missing", &base, ErrorKind::HttpStatus, 404, "gone"},
      {"503", srv.base() + "/busy", &base, ErrorKind::HttpStatus, 503, "busy"},
      {"redirect off", srv.base() + "/hop", &no_redirects, ErrorKind::HttpStatus, 302, ""},
      {"redirect on", srv.base() + "/hop", &base, std::nullopt, 200, "fine"},
      {"redirect to file", srv.base() + "/to-file", &base, ErrorKind::Redirect, 0, ""},
      {"endless redirects", srv.base() + "/loop", &base, ErrorKind::Redirect, 0, ""},
      {"file URL", "file:///etc/hostname", &base, ErrorKind::BadUrl, 0, ""},
      {"not a URL", "no scheme here", &base, ErrorKind::BadUrl, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TransferResult got = transfer(get(c.url), *c.policy);
    // The failure carries an answer too, so one status check at the end serves both outcomes.
    const Response& answer = got ? *got : got.error().answer;
    if (!c.kind) {
      ASSERT_TRUE(got) << got.error().text;
      EXPECT_EQ(got->body, c.body);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().kind, *c.kind) << got.error().text;
      EXPECT_FALSE(got.error().text.empty());
      // Only a plain HTTP error has its body compared; for the other kinds the body column is not
      // used.
      if (c.kind == ErrorKind::HttpStatus) {
        EXPECT_EQ(answer.body, c.body);
      }
    }
    // The status stays 0 when no answer counts as final: a refused redirect gives 0 although the
    // server sent a 302. An oversized body still reports the 200 it came with.
    EXPECT_EQ(answer.status, c.status);
  }

  auto busy = transfer(get(srv.base() + "/busy"), base);
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().text, "503 Service Unavailable");
  EXPECT_EQ(busy.error().answer.header("Retry-After"), "7");
  auto big = transfer(get(srv.base() + "/big"), base);
  EXPECT_EQ(big.error().text, "response body exceeds the limit of 1000 bytes");
  Policy roomy = base;
  // Exactly the size of the body: the limit is the largest size allowed, not the first one
  // refused.
  roomy.max_body_bytes = 4096;
  EXPECT_TRUE(transfer(get(srv.base() + "/big"), roomy));

  auto hop = transfer(get(srv.base() + "/hop"), base);
  ASSERT_TRUE(hop);
  // After a redirect the response names the address that answered, not the one asked for.
  EXPECT_EQ(hop->effective_url, srv.base() + "/ok");
}

// Each fault ends under the limit that names it, well inside the whole limit, and says whether
// the request went out; a slow body that keeps moving is not a stall, and an answer that begins
// late is heard: the stall watch starts with the answer.
TEST(Transfer, NetworkFaultsEndAtTheirOwnLimits) {
  LoopbackServer srv;
  srv.script("/hung", {{200, "never", {}, {}, true}});
  // 700 ms is more than the stall limit of 300 ms and less than the head limit of 1500 ms, so it
  // passes only if the stall watch waits for the answer to begin.
  srv.script("/late", {{200, "late but whole", {}, 700ms}});
  Policy p;
  // Far above the other limits, so an end that came from the whole limit would show up in the
  // limit field and as a very slow test.
  p.timeout = 60s;
  p.connect_timeout = 2s;
  p.stall_timeout = 300ms;
  p.head_timeout = 1500ms;
  // head says whether the answer's head arrived, sent whether the request went out, and limit
  // which time limit ended it, None when the fault itself did.
  struct Case {
    const char* name;
    std::unique_ptr<FaultPeer> peer;
    std::string scheme = "http";
    std::optional<ErrorKind> kind;  // none: the whole body arrived
    bool head = false;
    bool sent = true;
    std::string text_part;
    TimeLimit limit = TimeLimit::None;
  };
  std::vector<Case> cases;
  // Ends at the head limit rather than the shorter stall limit, as nothing of an answer has come.
  cases.push_back({"accepts, never answers", std::make_unique<FaultPeer>(Fault::Silent), "http", ErrorKind::TimedOut,
                   false, true, "no answer for 1500 milliseconds", TimeLimit::Head});
  cases.push_back({"stalls after the head", std::make_unique<FaultPeer>(Fault::HeadThenStall), "http",
                   ErrorKind::TimedOut, true, true, "no data for 300 milliseconds", TimeLimit::Stall});
  cases.push_back({"cut body", std::make_unique<FaultPeer>(Fault::CutBody), "http", ErrorKind::Cut, true, true, ""});
  cases.push_back({"closed without an answer", std::make_unique<FaultPeer>(Fault::CloseWithoutAnswer), "http",
                   ErrorKind::Cut, false, true, ""});
  // The TLS handshake fails before any HTTP is written, so this is the one row where the request
  // was not sent.
  cases.push_back({"plain TCP behind https", std::make_unique<FaultPeer>(Fault::NotTls), "https", ErrorKind::Tls,
                   false, false, ""});
  // Twelve bytes 100 ms apart take about 1.2 s, four times the stall limit, but no single gap
  // reaches 300 ms.
  cases.push_back({"slow but moving", std::make_unique<FaultPeer>(Fault::Trickle, 12, 100ms), "http", std::nullopt,
                   true, true, ""});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TransferResult got = transfer(get(c.peer->base(c.scheme) + "/v1/x"), p);
    // One connection for each fault: a failed transfer is not quietly tried again.
    EXPECT_EQ(c.peer->connections(), 1);
    if (!c.kind) {
      ASSERT_TRUE(got) << got.error().text;
      EXPECT_EQ(got->body, std::string(12, 'x'));
      continue;
    }
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, *c.kind) << got.error().text;
    EXPECT_EQ(got.error().limit, c.limit) << got.error().text;
    EXPECT_EQ(got.error().head_received(), c.head) << got.error().text;
    EXPECT_EQ(got.error().request_sent, c.sent);
    // An empty text_part is found in any text, so this compares wording only for the two rows that
    // give one.
    EXPECT_NE(got.error().text.find(c.text_part), std::string::npos) << got.error().text;
  }

  // An answer that begins after more than the stall limit is whole.
  auto late = transfer(get(srv.base() + "/late"), p);
  ASSERT_TRUE(late) << late.error().text;
  EXPECT_EQ(late->body, "late but whole");

  // The scripted server's held answer is the same hang one level up; without a head limit of
  // its own it waits for the whole limit.
  auto hung = transfer(get(srv.base() + "/hung"), p);
  ASSERT_FALSE(hung);
  EXPECT_EQ(hung.error().kind, ErrorKind::TimedOut);
  Policy whole = p;
  whole.timeout = 900ms;
  // Zero switches the separate head limit off, which leaves the 900 ms of the whole limit to end
  // the wait.
  whole.head_timeout = 0ms;
  auto whole_hung = transfer(get(srv.base() + "/hung"), whole);
  ASSERT_FALSE(whole_hung);
  EXPECT_EQ(whole_hung.error().limit, TimeLimit::Whole) << whole_hung.error().text;
  auto refused = transfer(get("http://127.0.0.1:" + std::to_string(LoopbackServer::closed_port()) + "/x"), p);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorKind::Offline);
  // Nobody accepted the connection, so nothing was sent; the 404 below shows the other side, a
  // failure whose request did go out.
  EXPECT_FALSE(refused.error().request_sent);
  srv.script("/gone", {{404, "gone"}});
  EXPECT_TRUE(transfer(get(srv.base() + "/gone"), p).error().request_sent);
}

// A host whose queue of connections is full drops the handshake: the connect limit names it.
TEST(Transfer, AConnectionThatIsNeverMadeEndsAtTheConnectLimit) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // The port is left at 0, so the system picks a free one; getsockname below reads it back into
  // addr for the fillers and the URL.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // A backlog of 0 keeps the queue as short as the system allows, so a few waiting connections
  // fill it.
  ASSERT_EQ(::listen(fd, 0), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  // Fill the queue: nobody accepts.
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    // Non-blocking, because a connect to the full queue would otherwise hang the test itself.
    const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    (void)::connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    fillers.push_back(c);
  }
  Policy p;
  p.timeout = 60s;
  // Much shorter than the 30 s stall limit and the 60 s whole limit, so the limit named in the
  // error is unambiguous.
  p.connect_timeout = 400ms;
  p.stall_timeout = 30s;
  auto got = transfer(get("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/x"), p);
  ASSERT_FALSE(got);
  // The connect limit ended it, not the whole limit nor the stall watch. libcurl words it
  // "Failed to connect … after 400 ms" or, when a loaded machine runs its other check first,
  // "Connection timeout after 400 ms": the same time-out either way.
  EXPECT_EQ(got.error().kind, ErrorKind::TimedOut) << got.error().text;
  EXPECT_EQ(got.error().limit, TimeLimit::Connect) << got.error().text;
  EXPECT_FALSE(got.error().request_sent);
  // The fillers stay open until the transfer has ended; closing them sooner could make room in the
  // queue.
  for (int c : fillers) ::close(c);
  ::close(fd);
}

TEST(Transfer, StallLimitsAndWebPages) {
  // A stall limit set in the policy is taken as it is; otherwise it follows from the whole limit:
  // 30 s gives 8 s and 240 s gives 30 s. It does not go below 8 s for a 6 s transfer, where the
  // whole limit ends things first.
  const std::pair<Policy, std::chrono::milliseconds> limits[] = {
      {Policy{.timeout = 30s}, 8s},
      {Policy{.timeout = 240s}, 30s},
      {Policy{.timeout = 6s}, 8s},
      {Policy{.timeout = 240s, .stall_timeout = 2s}, 2s},
  };
  for (const auto& [policy, want] : limits) EXPECT_EQ(stall_limit(policy), want) << policy.timeout.count();
  EXPECT_EQ(stall_limit(Policy{.timeout = kNoTimeLimit}), kUnlimitedStallTimeout);
  // Without a value of its own the head limit equals the whole limit, and a transfer without a
  // time limit gets a fixed one instead of waiting forever.
  const std::pair<Policy, std::chrono::milliseconds> heads[] = {
      {Policy{.timeout = 30s}, 30s},
      {Policy{.timeout = 30s, .head_timeout = 12s}, 12s},
      {Policy{.timeout = kNoTimeLimit}, kUnlimitedHeadTimeout},
  };
  for (const auto& [policy, want] : heads) EXPECT_EQ(head_limit(policy), want);

  // A web page is known by its type, whatever the body, or by a body that begins with a doctype or
  // html tag in any case, after blanks or a byte order mark. A tag further in, as in the JSON
  // string, does not count, nor does the incomplete "<htm".
  const struct {
    std::string_view type, body;
    bool page;
  } pages[] = {
      {"text/html; charset=utf-8", "{}", true},
      {"TEXT/HTML", "", true},
      {"application/json", "  \n<!DOCTYPE html><html>", true},
      {"", "\xEF\xBB\xBF<HTML lang=en>", true},
      {"application/octet-stream", "<!doctype HTML>", true},
      {"application/json", "[\"<html>\"]", false},
      {"text/plain", "<htm", false},
      {"image/png", "\x89PNG", false},
  };
  for (const auto& c : pages) EXPECT_EQ(is_web_page(c.type, c.body), c.page) << c.type << " " << c.body;
}

TEST(Transfer, RedirectsOnlyWhereThePolicyAllows) {
  LoopbackServer srv;
  srv.script("/ok", {{200, "fine"}});
  srv.script("/same-host", {{302, "", {{"Location", srv.base() + "/ok"}}}});
  // localhost reaches the same server under another name.
  srv.script("/other-host", {{302, "", {{"Location", "http://localhost:" + std::to_string(srv.port()) + "/ok"}}}});
  Policy p;
  p.timeout = 2s;
  // Compares the host text only, so localhost is refused although it leads to the same machine and
  // port.
  p.redirect_allowed = [](const ParsedUrl& u) { return u.host == "127.0.0.1"; };

  EXPECT_TRUE(transfer(get(srv.base() + "/same-host"), p));
  // Drops the requests of the first transfer, so the log below holds only those of the refused
  // one.
  srv.clear_log();
  auto refused = transfer(get(srv.base() + "/other-host"), p);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorKind::Redirect);
  EXPECT_EQ(srv.requests(), std::vector<std::string>{"/other-host"}) << "the refused target is never asked";
}

TEST(Transfer, WithoutAPolicyRuleRedirectsKeepTheHost) {
  // Two servers on the same address with different ports; their different bodies show which of
  // them answered.
  LoopbackServer srv, other;
  srv.script("/ok", {{200, "fine"}});
  other.script("/ok", {{200, "other port"}});
  const std::string port = std::to_string(srv.port());
  struct Case {
    const char* path;
    std::string location;
    std::optional<std::string> body;  // none: refused, and the target never asked
  } cases[] = {
      {"/same", srv.base() + "/ok", "fine"},
      {"/relative", "/ok", "fine"},
      {"/other-port", other.base() + "/ok", "other port"},
      {"/other-host", "http://localhost:" + port + "/ok", std::nullopt},
      {"/user-info", "http://user@127.0.0.1:" + port + "/ok", std::nullopt},
      {"/to-https-elsewhere", "https://example.invalid/ok", std::nullopt},
  };
  // redirect_allowed is left unset, so the built-in rule decides.
  Policy p;
  p.timeout = 2s;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    srv.script(c.path, {{302, "", {{"Location", c.location}}}});
    // Cleared for each case, so that for a refused redirect the log must hold the first path and
    // nothing after it.
    srv.clear_log();
    auto got = transfer(get(srv.base() + c.path), p);
    if (c.body) {
      ASSERT_TRUE(got) << got.error().text;
      EXPECT_EQ(got->body, *c.body);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().kind, ErrorKind::Redirect) << got.error().text;
      EXPECT_EQ(srv.requests(), std::vector<std::string>{c.path});
    }
  }

  // The rule itself, for the https cases a loopback server cannot show.
  const auto url = [](const char* u) { return *parse_url(u); };
  // The host must stay the same and the target may carry no user name, while the port may change.
  // Going from https to http is refused, even on the loopback address; from http to https is
  // allowed.
  struct Rule {
    const char* first;
    const char* target;
    bool allowed;
  } rules[] = {
      {"https://api.example/v1/a", "https://api.example/v1/b", true},
      {"https://api.example/v1/a", "https://api.example:8443/b", true},
      {"https://api.example/v1/a", "http://api.example/v1/b", false},
      {"https://api.example/v1/a", "https://cdn.example/b", false},
      {"https://api.example/v1/a", "https://u:p@api.example/b", false},
      {"https://127.0.0.1/a", "http://127.0.0.1/b", false},
      {"http://127.0.0.1:1/a", "http://127.0.0.1:2/b", true},
      {"http://127.0.0.1:1/a", "https://127.0.0.1/b", true},
  };
  for (const auto& r : rules)
    EXPECT_EQ(endpoints::same_host_redirect(url(r.first), url(r.target)), r.allowed) << r.first << " -> " << r.target;
}

TEST(Transfer, EncodingsUserAgentAndOneConnectionForTwoRequests) {
  LoopbackServer srv;
  srv.script("/gzip", {{200, std::string(reinterpret_cast<const char*>(kGzipBody), sizeof kGzipBody),
                        {{"Content-Encoding", "gzip"}}}});
  srv.script("/a", {{200, "a"}});
  Policy p;
  p.timeout = 5s;
  // The default policy offers compression, so the body comes back already unpacked.
  auto gz = transfer(get(srv.base() + "/gzip"), p);
  ASSERT_TRUE(gz) << gz.error().text;
  EXPECT_EQ(gz->body, "hello from a gzip body");
  Policy raw = p;
  // With no encoding offered, the body is handed over as it was sent, even though the server still
  // labels it gzip.
  raw.accept_encoding.reset();
  raw.user_agent.clear();
  auto plain = transfer(get(srv.base() + "/gzip"), raw);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->body.size(), sizeof kGzipBody) << "no decoding without an offer";

  // Forgets the two gzip requests, so that seen() holds just the pair compared below.
  srv.clear_log();
  srv.keep_alive(true);
  ASSERT_TRUE(transfer(get(srv.base() + "/a"), p));
  ASSERT_TRUE(transfer(get(srv.base() + "/a"), p));
  const auto seen = srv.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].user_agent, "veltrane-live/0.1.0");
  // The client's port belongs to one connection, so two equal ports mean that no new connection
  // was opened.
  EXPECT_EQ(seen[0].remote_port, seen[1].remote_port) << "the second request reuses the first one's connection";
  srv.keep_alive(false);
  ASSERT_TRUE(transfer(get(srv.base() + "/a"), p));  // closes the kept connection, so the server stops at once
}

// The length callback is called once, before any piece, and also when no length was declared, so a
// receiver can prepare in either case.
TEST(Transfer, BodySinkHearsTheDeclaredLengthBeforeThePieces) {
  LoopbackServer srv;
  srv.script("/sized", {{200, "abcdef"}});
  ScriptedAnswer chunked{200, "abcdef"};
  // Sent in chunks of four bytes, "abcd" and "ef", so the answer declares no length and the
  // callback gets none.
  chunked.chunk_bytes = 4;
  srv.script("/chunked", {chunked});
  for (const auto& [target, declared] :
       {std::pair<std::string, std::optional<uint64_t>>{"/sized", 6}, {"/chunked", std::nullopt}}) {
    SCOPED_TRACE(target);
    // Both callbacks write to this one list, which keeps the order between them.
    std::vector<std::string> calls;
    Policy p;
    p.timeout = 5s;
    p.accept_encoding.reset();  // the length as sent
    p.body_length = [&](std::optional<uint64_t> n) { calls.push_back(n ? "length " + std::to_string(*n) : "no length"); };
    p.body_sink = [&](std::string_view piece) {
      calls.push_back("piece " + std::string(piece));
      return true;
    };
    ASSERT_TRUE(transfer(get(srv.base() + target), p));
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0], declared ? "length " + std::to_string(*declared) : std::string("no length"));
    std::string body;
    // How the body is split into pieces is not fixed, so they are joined and only the whole is
    // compared.
    for (size_t i = 1; i < calls.size(); ++i) {
      ASSERT_TRUE(calls[i].starts_with("piece ")) << "told once, before the first piece";
      body += calls[i].substr(6);
    }
    EXPECT_EQ(body, "abcdef");
  }
}

}  // namespace
}  // namespace vv::http
