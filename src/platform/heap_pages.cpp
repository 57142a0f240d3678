#include "src/platform/heap_pages.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>

#include "src/platform/large_pages.h"

namespace vv::platform {

namespace {

constexpr const char* kTunables = "GLIBC_TUNABLES";
constexpr std::string_view kLargePageHeap = "glibc.malloc.hugetlb=1";
// Set across the restart: "set:" and the user's GLIBC_TUNABLES, or "unset".
constexpr const char* kRestarted = "VV_HEAP_RESTARTED";
constexpr std::string_view kWasSet = "set:";

// The executable's path, unless it is gone (the link then ends in " (deleted)").
std::optional<std::string> own_executable_path() {
  std::array<char, 4096> buffer{};
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n <= 0 || static_cast<size_t>(n) >= buffer.size()) return std::nullopt;
  std::string path(buffer.data(), static_cast<size_t>(n));
  if (path.ends_with(" (deleted)")) return std::nullopt;
  return path;
}

void put_back(std::string_view saved) {
  if (saved.starts_with(kWasSet))
    ::setenv(kTunables, std::string(saved.substr(kWasSet.size())).c_str(), 1);
  else
    ::unsetenv(kTunables);
}

}  // namespace

std::optional<std::string> tunables_with_large_page_heap(std::optional<std::string_view> current) {
  if (!current || current->empty()) return std::string(kLargePageHeap);
  // Entries are name=value, separated by colons.
  for (size_t at = 0; at <= current->size();) {
    const size_t end = std::min(current->find(':', at), current->size());
    if (current->substr(at, end - at).starts_with("glibc.malloc.hugetlb=")) return std::nullopt;
    at = end + 1;
  }
  return std::string(*current) + ":" + std::string(kLargePageHeap);
}

void restart_with_large_page_heap(char** argv) {
  if (const char* saved = std::getenv(kRestarted)) {
    const std::string kept = saved;
    ::unsetenv(kRestarted);
    put_back(kept);
    return;
  }
  if (argv == nullptr || argv[0] == nullptr || !large_pages_on()) return;
  const char* current = std::getenv(kTunables);
  const auto tunables =
      tunables_with_large_page_heap(current ? std::optional<std::string_view>(current) : std::nullopt);
  if (!tunables) return;
  const std::string saved = current ? std::string(kWasSet) + current : std::string("unset");
  if (::setenv(kRestarted, saved.c_str(), 1) != 0) return;
  if (::setenv(kTunables, tunables->c_str(), 1) == 0) {
    // The file by its own name: started as /proc/self/exe the process would be listed as "exe".
    if (const auto self = own_executable_path()) ::execv(self->c_str(), argv);
    ::execv("/proc/self/exe", argv);
  }
  // Still here: go on without.
  ::unsetenv(kRestarted);
  put_back(saved);
}

}  // namespace vv::platform
