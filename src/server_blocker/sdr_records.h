#pragma once
// One Valve relay region of the relay list, and the server block's state after a run.
// Their fields come with the server blocker.
namespace vv {

struct SdrPopInfo {
  bool operator==(const SdrPopInfo&) const = default;
};

struct ServerBlockStatus {
  bool operator==(const ServerBlockStatus&) const = default;
};

}  // namespace vv
