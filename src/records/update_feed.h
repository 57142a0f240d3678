#pragma once
// The update feed's /releases/latest.json record.
#include <string>

namespace vv {

struct UpdateFeedInfo {
  std::string version;
  std::string url;
  std::string notes;

  bool operator==(const UpdateFeedInfo&) const = default;
};

}  // namespace vv
