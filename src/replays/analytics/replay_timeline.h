#pragma once
// The decoded match state of one replay, as the parser builds it and the cache stores it.

namespace vv {

struct ReplayTimeline {};

}  // namespace vv
