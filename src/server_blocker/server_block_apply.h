#pragma once
// The pure steps of one server block run: which relay addresses the selected codes stand for,
// and the status a run reports for the sync job's result.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "src/core/result.h"
#include "src/platform/firewall/firewall_backend.h"
#include "src/server_blocker/firewall_sync.h"
#include "src/server_blocker/sdr_records.h"

namespace vv {

// Codes trimmed and lower-cased, the first POP of `pops` per code (compared as stored), then
// the built-in list for codes it lacks; strict IPv4 addresses only, in byte order; the union
// of the POPs' port ranges, or 27015-27060 when none gave one.
RelayTargets resolve_blocked_relay_targets(const std::vector<std::string>& codes, const std::vector<SdrPopInfo>& pops);

// How a run was started and what it saw at its start.
struct ServerBlockRunContext {
  bool interactive = false;
  bool silent_if_unchanged = false;
  bool block_due = false;
  std::string source_label;
};

// The job's result: outer failure = the job itself failed (abnormal end), inner failure = the
// job's failure text.
using FirewallJobResult = Result<Result<FirewallSyncOutcome>>;
// Runs the query job now; none when that job itself failed.
using FirewallQuery = std::function<std::optional<FirewallRuleState>()>;

// The status to send, or none for a silent run that changed nothing.
std::optional<ServerBlockStatus> server_block_status_of(const ServerBlockRunContext& run, const FirewallJobResult& job,
                                                        const FirewallQuery& query,
                                                        const platform::FirewallWording& wording);

}  // namespace vv
