#pragma once
// The firewall the server blocker runs on, chosen once from the environment.
#include <memory>

#include "src/platform/environment.h"
#include "src/platform/firewall/firewall_backend.h"

namespace vv::platform {

// Test hooks only: VELTRANE_QA_FIREWALL=fake gives FakeFirewall (rights, no rules);
// VELTRANE_QA_NETSH (an absolute path) gives NetshFirewall with it and VELTRANE_QA_POWERSHELL;
// otherwise NftFirewall. Nothing here touches the firewall.
std::shared_ptr<FirewallBackend> select_firewall_backend(const Environment& env);

}  // namespace vv::platform
