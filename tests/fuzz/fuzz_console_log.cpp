// console.log bytes: the line classifier on every line, the watcher's live reading (the whole
// input at once, then again fed in pieces so that reads end at many offsets; both must give the
// same lines), and the roster backfill reading backwards in small chunks. (The start-up scan is
// left out: it lists the running processes, a few hundred milliseconds an input.)
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "src/log_watcher/console_events.h"
#include "src/log_watcher/console_watcher.h"

namespace fs = std::filesystem;

namespace {

// Inputs up to this size are fed one byte per read; longer ones in this many pieces.
constexpr size_t kPieces = 48;

// A folder of this process, in memory where the system has one.
struct LogDir {
  fs::path dir;
  LogDir() {
    std::error_code ec;
    dir = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
    dir /= "vv_fuzz_console_" + std::to_string(::getpid());
    fs::create_directories(dir);
  }
  ~LogDir() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

const fs::path& log_path() {
  static const LogDir log_dir;
  static const fs::path path = log_dir.dir / "console.log";
  return path;
}

vv::TailLimits small_limits() {
  vv::TailLimits l;
  l.scan_window = 8 << 10;
  l.scan_chunk = 64;
  l.backfill_window = 8 << 10;
  l.backfill_chunk = 128;
  l.hideout_reach = 256;
  l.reread_tail = 128;
  l.match_id_reach = 1023;
  return l;
}

void write_all(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n <= 0) std::abort();
    data += n;
    size -= static_cast<size_t>(n);
  }
}

std::vector<std::string> read_fed_in_pieces(const uint8_t* data, size_t size) {
  const int fd = ::open(log_path().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
  if (fd < 0) std::abort();
  vv::ConsoleWatcher w;
  w.console_log_path = log_path();
  std::vector<std::string> lines;
  const size_t piece = size <= kPieces ? 1 : (size + kPieces - 1) / kPieces;
  // Piece lengths vary a little, so that cuts do not all fall at one stride.
  for (size_t at = 0, n = 0; at < size; ++n) {
    const size_t len = std::min(size - at, piece + (n % 3));
    write_all(fd, data + at, len);
    at += len;
    for (auto& line : vv::read_new_console_lines(w)) lines.push_back(std::move(line));
  }
  ::close(fd);
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (size_t pos = 0; pos <= size;) {
    size_t lf = bytes.find('\n', pos);
    if (lf == std::string_view::npos) lf = size;
    (void)vv::classify_console_line(bytes.substr(pos, lf - pos));
    pos = lf + 1;
  }

  std::vector<std::string> pieces = read_fed_in_pieces(data, size);
  vv::ConsoleWatcher whole;
  whole.console_log_path = log_path();
  std::vector<std::string> at_once = vv::read_new_console_lines(whole);
  if (at_once != pieces) {
    std::fprintf(stderr, "lines read in pieces differ from the lines read at once\n");
    std::abort();
  }
  for (const std::string& line : at_once) (void)vv::classify_console_line(line);

  const vv::TailLimits limits = small_limits();
  (void)vv::backfill_console_events(log_path(), size, limits);
  return 0;
}
