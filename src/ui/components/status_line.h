#pragma once
// A status line: ok (1 success, 0 error), its text and, for an error put in a player's words,
// the program's own text shown in a tooltip; set as a whole. As the Settings footer's message it
// belongs to one page (`page`), set by what knows it or, when none is set, the page the footer
// first shows it on.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace vv {

// What put a line there, for what takes its own line off again once its trouble is over.
enum class StatusOwner : uint8_t { None, SettingsSave };

struct StatusLine {
  StatusLine() = default;
  StatusLine(uint8_t ok_, std::string text_, std::string detail_ = {})
      : ok(ok_), text(std::move(text_)), detail(std::move(detail_)) {}
  uint8_t ok = 1;
  std::string text;
  std::string detail;
  std::optional<uint8_t> page;
  StatusOwner owner = StatusOwner::None;
  bool operator==(const StatusLine&) const = default;
};

}  // namespace vv
