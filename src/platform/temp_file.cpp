/*
 * Creates uniquely named temporary files and folders, and reads the owner's pid back out of a
 * name. Uniqueness rests on the kernel refusing a name that exists; the random token only makes a
 * clash rare. create_owned_temp_file writes the pid into the name and owned_temp_owner parses that
 * same layout, so the two must change together.
 */
#include "src/platform/temp_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <random>
#include <system_error>

#include "src/core/io_error.h"

namespace vv::platform {

namespace {

constexpr int kAttempts = 100;
constexpr size_t kTokenChars = 12;
constexpr std::string_view kOwnedSuffix = ".part";

std::string random_token() {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char raw[kTokenChars];
  if (::getrandom(raw, sizeof raw, 0) != static_cast<ssize_t>(sizeof raw)) {
    thread_local std::mt19937_64 rng{std::random_device{}()};
    for (auto& b : raw) b = static_cast<unsigned char>(rng());
  }
  std::string out;
  for (unsigned char b : raw) out.push_back(kAlphabet[b % 36]);
  return out;
}

}  // namespace

Result<std::filesystem::path> create_temp_file(const std::filesystem::path& dir, std::string_view prefix,
                                               std::string_view suffix) {
  int err = EEXIST;
  for (int i = 0; i < kAttempts; ++i) {
    const auto path = dir / fmt::format("{}{}{}", prefix, random_token(), suffix);
    // O_EXCL fails on an existing name, a symlink included, so a file already there is not opened.
    // The caller gets the path of an empty, closed file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    err = errno;
    // Only a taken name is worth another token; a missing folder would fail each time.
    if (err != EEXIST) break;
  }
  return fail(fmt::format("Failed creating temp file in {}: {}", dir.string(), errno_text(err)));
}

Result<std::filesystem::path> create_owned_temp_file(const std::filesystem::path& dir, std::string_view stem) {
  return create_temp_file(dir, fmt::format(".{}.{}.", stem, static_cast<long>(::getpid())), kOwnedSuffix);
}

// Parsed from the right, since the stem may hold dots: ".a.zip.1234.abcdefghij01.part" loses the
// suffix, then the 12-character token, and the digits after the last dot left give 1234.
std::optional<long> owned_temp_owner(std::string_view name) {
  if (!name.starts_with('.') || !name.ends_with(kOwnedSuffix)) return std::nullopt;
  name.remove_suffix(kOwnedSuffix.size());
  const size_t token_dot = name.rfind('.');
  if (token_dot == std::string_view::npos || name.size() - token_dot - 1 != kTokenChars) return std::nullopt;
  for (char c : name.substr(token_dot + 1))
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return std::nullopt;
  const std::string_view head = name.substr(0, token_dot);
  const size_t pid_dot = head.rfind('.');
  if (pid_dot == std::string_view::npos || pid_dot == 0) return std::nullopt;
  const std::string_view pid = head.substr(pid_dot + 1);
  // Ten digits cannot overflow a 64-bit long; the check after the loop then keeps the pid within
  // an int.
  if (pid.empty() || pid.size() > 10 || pid.front() == '0') return std::nullopt;
  long value = 0;
  for (char c : pid) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > 0x7FFFFFFF) return std::nullopt;
  return value;
}

Result<std::filesystem::path> create_temp_dir(const std::filesystem::path& dir, std::string_view prefix) {
  int err = EEXIST;
  for (int i = 0; i < kAttempts; ++i) {
    const auto path = dir / fmt::format("{}{}", prefix, random_token());
    // mkdir fails on an existing name, so success means this call made the folder.
    if (::mkdir(path.c_str(), 0700) == 0) return path;
    err = errno;
    if (err != EEXIST) break;
  }
  return fail(fmt::format("Failed creating temp dir in {}: {}", dir.string(), errno_text(err)));
}

}  // namespace vv::platform
