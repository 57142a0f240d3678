#pragma once
// A rank badge as shown: its name ("Oracle IV") and colour.
#include <string>

namespace vv {

struct RankDisplay {
  std::string name;
  std::string color;  // "#RRGGBB"
  bool operator==(const RankDisplay&) const = default;
};

}  // namespace vv
