/*
 * Forks a child that enters its own user and network namespaces and runs firewall_sync_job there
 * through an apply, a repeat, a change and a removal. The child reports through a pipe rather than
 * through gtest macros, and the parent reads that text, reaps the child and turns the text into a
 * skip, a pass or a failure. The steps share one set of kernel rules, so each depends on the state
 * the step before it left.
 */
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "src/platform/firewall/nft_firewall.h"
#include "src/platform/spawn.h"
#include "src/server_blocker/firewall_sync.h"

namespace vv {
namespace {

// NftFirewall against a real nft, inside a fresh user and network namespace of a forked child,
// so no rule reaches the machine's own firewall. It runs only when asked for with
// VELTRANE_NFT_NAMESPACE_TEST=1 and nft is installed.
TEST(NftNamespace, ApplyQueryReapplyRemove) {
  if (!std::getenv("VELTRANE_NFT_NAMESPACE_TEST")) GTEST_SKIP() << "set VELTRANE_NFT_NAMESPACE_TEST=1 to run";
  std::optional<std::filesystem::path> nft;
  for (const char* p : {"/usr/sbin/nft", "/sbin/nft"})
    if (::access(p, X_OK) == 0) nft = p;
  if (!nft) GTEST_SKIP() << "nft is not installed";

  int pipefd[2];
  ASSERT_EQ(::pipe(pipefd), 0);
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipefd[0]);
    // The first report ends the child, so a later step runs only if the earlier ones held. _exit
    // avoids running the exit handlers inherited from the test process.
    auto report = [&](const std::string& s) {
      (void)::write(pipefd[1], s.data(), s.size());
      ::_exit(s == "ok" ? 0 : 1);
    };
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) report("skip: no namespaces");
    // Has to come before gid_map: without privilege the kernel refuses that write until setgroups
    // is denied.
    std::ofstream("/proc/self/setgroups") << "deny";
    std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
    std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
    platform::NftFirewall fw(*nft, std::nullopt);
    auto first = firewall_sync_job(fw, {"192.0.2.2", "192.0.2.1"}, 27060, 27015, false);
    if (!first || first->kind != FirewallSyncKind::Applied) report("apply: " + (first ? std::string("kind") : first.error()));
    if (fw.query() != platform::FirewallRuleState{{"192.0.2.1", "192.0.2.2"}, true}) report("query");
    // Same addresses but ports 1 and 2: still unchanged, so the ports take no part in the
    // comparison.
    auto same = firewall_sync_job(fw, {"192.0.2.1", "192.0.2.2"}, 1, 2, false);
    if (!same || same->kind != FirewallSyncKind::Unchanged) report("unchanged");
    auto again = firewall_sync_job(fw, {"192.0.2.3"}, 27015, 27060, false);
    if (!again || again->state != platform::FirewallRuleState{{"192.0.2.3"}, true}) report("re-apply");
    auto removed = firewall_sync_job(fw, {}, 27015, 27060, false);
    if (!removed || removed->kind != FirewallSyncKind::Removed || fw.query().rules_present) report("remove");
    report("ok");
  }
  ::close(pipefd[1]);
  std::string message;
  char buf[256];
  // Ends at end of file, which comes only once both processes have closed the write end.
  for (ssize_t n; (n = ::read(pipefd[0], buf, sizeof buf)) > 0;) message.append(buf, static_cast<size_t>(n));
  ::close(pipefd[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (message.starts_with("skip")) GTEST_SKIP() << message;
  EXPECT_EQ(message, "ok");
}

}  // namespace
}  // namespace vv
