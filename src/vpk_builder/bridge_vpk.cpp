/*
 * Picks the bridge VPK to use and refreshes it on disk. locate_bridge_vpk tries the program's own
 * copies and falls back to adopt_bridge_vpk, which searches a folder; both hand the chosen copy to
 * rebuild_bridge_vpk_file before returning its path. Read and write errors are dropped on the way,
 * so a returned path says which file was chosen, not that it was copied or refreshed.
 */
#include "src/vpk_builder/bridge_vpk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <system_error>

#include "src/core/atomic_file.h"
#include "src/core/text.h"
#include "src/vpk_builder/vpk_reader.h"
#include "src/vpk_builder/vpk_writer.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

// Appends up to `n` bytes, looping because a read may deliver fewer than asked. At the end of the
// file or on an error, `out` is trimmed to what arrived.
void read_up_to(int fd, std::string& out, size_t n) {
  size_t done = out.size();
  out.resize(done + n);
  while (done < out.size()) {
    const ssize_t got = ::read(fd, out.data() + done, out.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  out.resize(done);
}

// A head cut short by the file's end or the tree limit fails to parse and counts as no bridge.
bool tree_has_bridge_path(std::string_view bytes) {
  auto paths = parse_vpk_tree(bytes);
  return paths && vpk_paths_hold_bridge(*paths);
}

}  // namespace

bool vpk_paths_hold_bridge(const std::vector<std::string>& paths) {
  for (const auto& path : paths) {
    const std::string lower = ascii_lower(path);
    if (lower.find("vt_live_bridge") != std::string::npos) return true;
    if (lower.find("hlx_live_bridge") != std::string::npos) return true;
  }
  return false;
}

std::optional<std::string> read_vpk_head(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  auto head = read_vpk_head_of(fd);
  ::close(fd);
  return head;
}

std::optional<std::string> read_vpk_head_of(int fd) {
  struct stat st{};
  // The rewind allows a descriptor that was read before; afterwards its position is past the head.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::lseek(fd, 0, SEEK_SET) != 0) return std::nullopt;
  std::string head;
  read_up_to(fd, head, 12);
  if (head.size() == 12) {
    const auto u32 = [&](size_t at) {
      uint32_t v = 0;
      // Little-endian, highest byte first: 34 12 AA 55 gives 0x55AA1234.
      for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(head[at + i]);
      return v;
    };
    const uint64_t header = u32(4) == 2 ? kVpkV2HeaderSize : 12;
    // A version 2 file with a tree of 1000 wants 1028 bytes; if it is only 500 long, 500 are read,
    // 12 of which are already here.
    const uint64_t wanted = u32(0) == kVpkSignature ? header + std::min<uint64_t>(u32(8), kMaxVpkHeadTreeBytes) : 12;
    const uint64_t available = std::min(wanted, static_cast<uint64_t>(st.st_size));
    if (available > 12) read_up_to(fd, head, static_cast<size_t>(available - 12));
  }
  return head;
}

bool vpk_has_bridge_script(const fs::path& path) {
  auto head = read_vpk_head(path);
  return head && tree_has_bridge_path(*head);
}

void rebuild_bridge_vpk_file(const fs::path& path, const FileWriter& write) {
  auto bytes = read_file_bytes(path, kMaxCopiedFileBytes);
  if (!bytes) return;
  auto rebuilt = build_bridge_vpk(*bytes);
  // The outer test catches a failed build, the inner one an archive that needs no change.
  if (!rebuilt || !*rebuilt) return;
  if (write)
    (void)write(path, **rebuilt);
  else
    (void)write_file_atomic(path, **rebuilt);
}

std::optional<std::string_view> file_name_extension(std::string_view name) {
  // Without this test the last dot, at 1, would give ".." an empty extension.
  if (name == "..") return std::nullopt;
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

std::optional<fs::path> adopt_bridge_vpk(const fs::path& search_dir, const fs::path& bridge_dir,
                                         const BridgeTest& is_bridge) {
  std::error_code ec;
  fs::directory_iterator it(search_dir, ec), end;
  if (ec) return std::nullopt;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::path entry = it->path();
    const std::string name = entry.filename().string();
    auto ext = file_name_extension(name);
    if (!ext || *ext != "vpk") continue;
    if (!(is_bridge ? is_bridge(entry) : vpk_has_bridge_script(entry))) continue;
    fs::create_directories(bridge_dir, ec);
    const fs::path dest = bridge_dir / kAdoptedBridgeName;
    // symlink_status does not follow links, so even a dangling link counts as present and is not
    // replaced.
    if (!fs::exists(fs::symlink_status(dest, ec))) {
      if (auto bytes = read_file_bytes(entry, kMaxCopiedFileBytes)) (void)write_file_atomic(dest, *bytes);
    }
    rebuild_bridge_vpk_file(dest);
    return dest;
  }
  return std::nullopt;
}

std::optional<fs::path> locate_bridge_vpk(const fs::path& bridge_dir, const fs::path& addons_dir,
                                          const BridgeTest& is_bridge) {
  // The imported copy wins over the adopted one. Here links are followed, so a dangling one is
  // passed over.
  for (std::string_view name : {kImportedBridgeName, kAdoptedBridgeName}) {
    const fs::path candidate = bridge_dir / name;
    std::error_code ec;
    const auto st = fs::status(candidate, ec);
    if (ec || !fs::exists(st)) continue;
    rebuild_bridge_vpk_file(candidate);
    return candidate;
  }
  return adopt_bridge_vpk(addons_dir, bridge_dir, is_bridge);
}

}  // namespace vv
