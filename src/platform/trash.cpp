#include "src/platform/trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include <fmt/format.h>

#include "src/core/io_error.h"
#include "src/platform/dirs.h"

namespace vv::platform {
namespace {

namespace fs = std::filesystem;

using Failed = std::unexpected<TrashError>;

Failed failed(TrashError::Kind kind, const fs::path& folder, int err) {
  return Failed(TrashError{kind, folder, errno_text(err), err});
}

// The device of the nearest folder of `p` that exists (lstat on `p` itself first).
std::optional<dev_t> device_of(fs::path p) {
  for (;;) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) == 0) return st.st_dev;
    if (!p.has_relative_path() || p == p.parent_path()) return std::nullopt;
    p = p.parent_path();
  }
}

// The top folder of the file system that holds `folder` (a folder that exists): the highest
// folder above it on the same device.
fs::path top_folder(const fs::path& folder, dev_t dev) {
  fs::path top = folder;
  while (top.has_relative_path() && top != top.parent_path()) {
    struct stat st {};
    if (::lstat(top.parent_path().c_str(), &st) != 0 || st.st_dev != dev) break;
    top = top.parent_path();
  }
  return top;
}

// A folder of this user's at `dir` (made 0700 when missing), no link.
bool own_folder(const fs::path& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

// A trash with its files/ and info/ folders.
bool usable_trash(const fs::path& trash) {
  return own_folder(trash) && own_folder(trash / "files") && own_folder(trash / "info");
}

// The local date and time, as the info file has it.
std::string deletion_date() {
  const std::time_t now = std::time(nullptr);
  std::tm local {};
  ::localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

// "{stem}.{n}{ext}" from 2 on.
std::string numbered(const std::string& name, int n) {
  if (n == 1) return name;
  const fs::path p(name);
  return fmt::format("{}.{}{}", p.stem().string(), n, p.extension().string());
}

}  // namespace

std::string trash_info_path(std::string_view path) {
  std::string out;
  for (const char c : path) {
    const auto u = static_cast<unsigned char>(c);
    const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' ||
                       u == '_' || u == '.' || u == '~' || u == '/';
    if (plain) out += c;
    else out += fmt::format("%{:02X}", u);
  }
  return out;
}

namespace {

// A trash and the top folder its info files name paths from (empty: the home trash, whole paths).
struct TrashPlace {
  fs::path trash;
  fs::path top;
};

ResultOf<TrashPlace, TrashError> find_trash(const fs::path& file, const Environment& env) {
  const fs::path folder = file.parent_path();
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0) return failed(TrashError::Kind::Failed, folder, errno);
  const fs::path home = local_app_data_dir(env) / "Trash";
  if (home.is_absolute() && device_of(home) == st.st_dev) {
    std::error_code ec;
    fs::create_directories(home.parent_path(), ec);
    if (usable_trash(home)) return TrashPlace{home, {}};
  }
  const fs::path top = top_folder(folder, st.st_dev);
  // The administrator's shared trash, when it is a folder of its own with the sticky bit set.
  struct stat shared {};
  if (::lstat((top / ".Trash").c_str(), &shared) == 0 && S_ISDIR(shared.st_mode) && (shared.st_mode & S_ISVTX)) {
    const fs::path mine = top / ".Trash" / std::to_string(::geteuid());
    if (usable_trash(mine)) return TrashPlace{mine, top};
  }
  const fs::path own = top / fmt::format(".Trash-{}", ::geteuid());
  if (usable_trash(own)) return TrashPlace{own, top};
  return Failed(TrashError{TrashError::Kind::NoTrash, folder, "no trash on that disk", 0});
}

}  // namespace

ResultOf<fs::path, TrashError> trash_for(const fs::path& path, const Environment& env) {
  auto place = find_trash(fs::absolute(path).lexically_normal(), env);
  if (!place) return Failed(std::move(place.error()));
  return place->trash;
}

ResultOf<fs::path, TrashError> move_to_trash(const fs::path& path, const Environment& env) {
  const fs::path file = fs::absolute(path).lexically_normal();
  auto place = find_trash(file, env);
  if (!place) return Failed(std::move(place.error()));
  const fs::path& trash = place->trash;
  const std::string shown = place->top.empty() ? file.string() : file.lexically_relative(place->top).string();
  const std::string info = fmt::format("[Trash Info]\nPath={}\nDeletionDate={}\n", trash_info_path(shown), deletion_date());
  const std::string name = file.filename().string();
  for (int n = 1; n < 10000; ++n) {
    const std::string entry = numbered(name, n);
    const fs::path info_file = trash / "info" / (entry + ".trashinfo");
    const fs::path target = trash / "files" / entry;
    const int fd = ::open(info_file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return failed(TrashError::Kind::Failed, file.parent_path(), errno);
    struct stat there {};
    if (::lstat(target.c_str(), &there) == 0) {  // a file without its info file: left alone
      ::close(fd);
      ::unlink(info_file.c_str());
      continue;
    }
    const bool written = ::write(fd, info.data(), info.size()) == static_cast<ssize_t>(info.size()) && ::fsync(fd) == 0;
    const int write_err = errno;
    ::close(fd);
    if (!written || ::rename(file.c_str(), target.c_str()) != 0) {
      const int err = written ? errno : write_err;
      ::unlink(info_file.c_str());
      return failed(TrashError::Kind::Failed, file.parent_path(), err);
    }
    return target;
  }
  return failed(TrashError::Kind::Failed, file.parent_path(), EEXIST);
}

}  // namespace vv::platform
