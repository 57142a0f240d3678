#pragma once
// A console-log writer for the tailing tests (folders and files come from the test kit).
#include <sys/stat.h>
#include <sys/time.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/files.h"

namespace vv::testing_support {

// Builds log text from lines and filler lines of unrelated text.
class LogText {
 public:
  LogText& line(const std::string& s) {
    text_ += s;
    text_ += '\n';
    return *this;
  }
  // Unrelated lines adding up to at least `bytes` bytes.
  LogText& filler(size_t bytes) {
    const size_t goal = text_.size() + bytes;
    while (text_.size() < goal) line("[Client] ResourceSystem: texture load " + std::to_string(counter_++));
    return *this;
  }
  LogText& lines(int n) {
    for (int i = 0; i < n; ++i) line("[Client] unrelated " + std::to_string(counter_++));
    return *this;
  }
  const std::string& text() const { return text_; }
  size_t size() const { return text_.size(); }

 private:
  std::string text_;
  int counter_ = 0;
};

inline void append_file(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary | std::ios::app) << bytes;
}
inline void set_mtime(const std::filesystem::path& p, long epoch_s) {
  struct timeval tv[2] = {{epoch_s, 0}, {epoch_s, 0}};
  ::utimes(p.c_str(), tv);
}

inline std::string roster_line(const std::vector<std::pair<std::string, std::string>>& players) {
  std::string s = R"([VT-ROSTER] {"v":2,"teams":[{"players":[)";
  for (size_t i = 0; i < players.size(); ++i) {
    if (i) s += ",";
    s += R"({"n":")" + players[i].first + R"(","id":")" + players[i].second + R"("})";
  }
  return s + "]}]}";
}

}  // namespace vv::testing_support
