#pragma once
// One mutex per key text (a folder, a map), made on first use and kept for the life of the
// object; lock() blocks until the key's holder lets go, try_lock() does not. Safe from any thread.
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace vv {

class KeyedMutex {
 public:
  std::unique_lock<std::mutex> lock(const std::string& key) { return std::unique_lock(slot(key)); }
  // Never waits: the lock is not owned when the key's holder has it.
  std::unique_lock<std::mutex> try_lock(const std::string& key) { return std::unique_lock(slot(key), std::try_to_lock); }

 private:
  std::mutex& slot(const std::string& key) {
    std::lock_guard guard(guard_);
    auto& slot = mutexes_[key];
    if (!slot) slot = std::make_unique<std::mutex>();
    return *slot;
  }

  std::mutex guard_;
  std::map<std::string, std::unique_ptr<std::mutex>> mutexes_;
};

}  // namespace vv
