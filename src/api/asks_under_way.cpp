/*
 * Keeps a mutex-guarded table of the transfers now running: begin hands out the id that end needs,
 * and snapshot copies the entries in the order they began.
 */
#include "src/api/asks_under_way.h"

namespace vv {

uint64_t AsksUnderWay::begin(AskUnderWay ask) {
  std::lock_guard lock(mutex_);
  const uint64_t id = next_++;
  asks_.emplace(id, std::move(ask));
  return id;
}

void AsksUnderWay::end(uint64_t id) {
  std::lock_guard lock(mutex_);
  asks_.erase(id);
}

std::vector<AskUnderWay> AsksUnderWay::snapshot() const {
  std::lock_guard lock(mutex_);
  std::vector<AskUnderWay> out;
  out.reserve(asks_.size());
  for (const auto& [id, ask] : asks_) out.push_back(ask);
  return out;
}

}  // namespace vv
