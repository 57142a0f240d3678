#pragma once
// A URL launcher that records every URL or folder handed to it and fails when told to.
#include <string>
#include <string_view>
#include <vector>

#include "src/platform/url_launcher.h"

namespace vv::test {

class RecordingLauncher : public platform::UrlLauncher {
 public:
  Status open(std::string_view url) const override {
    opened.emplace_back(url);
    if (fail_next) return fail("no handler");
    return {};
  }
  mutable std::vector<std::string> opened;
  bool fail_next = false;
};

}  // namespace vv::test
