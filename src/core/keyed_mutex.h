#pragma once
// One mutex per key text (a folder, a map), made on first use and kept for the life of the
// object; lock() blocks until the key's holder lets go. Safe from any thread.
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace vv {

class KeyedMutex {
 public:
  std::unique_lock<std::mutex> lock(const std::string& key) {
    std::mutex* m = nullptr;
    {
      std::lock_guard guard(guard_);
      auto& slot = mutexes_[key];
      if (!slot) slot = std::make_unique<std::mutex>();
      m = slot.get();
    }
    return std::unique_lock(*m);
  }

 private:
  std::mutex guard_;
  std::map<std::string, std::unique_ptr<std::mutex>> mutexes_;
};

}  // namespace vv
