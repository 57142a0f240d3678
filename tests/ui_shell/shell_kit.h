#pragma once
// Records every address handed to it and answers with `result`.
#include <string>
#include <string_view>
#include <vector>

#include "src/core/result.h"
#include "src/platform/url_launcher.h"

namespace vv::test {

struct LauncherSpy : platform::UrlLauncher {
  Status open(std::string_view url) const override {
    opened.emplace_back(url);
    return result;
  }
  mutable std::vector<std::string> opened;
  Status result;
};

}  // namespace vv::test
