/*
 * Finds replay addresses in raw cache bytes and cuts out the compressed bodies stored with them.
 * One directory walk hands file heads to a callback: one caller merges the addresses into a record
 * per match, the other uses the same scan to decide whether a file is worth reading whole and
 * splitting into match id and body. The small readers advance a shared cursor, and a body stays a
 * view into the file's bytes until it is copied into the result.
 */
#include "src/ingest/ingest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "src/core/app_ids.h"
#include "src/core/atomic_file.h"

namespace vv {
namespace {

constexpr std::string_view kReplay = "replay";
constexpr std::string_view kMetaSuffix = ".meta.bz2";
constexpr std::string_view kDemoSuffix = ".dem.bz2";
// The length is given because a view built from a plain literal would end at the NUL. The name has
// 14 characters and the NUL makes 15, so the digits follow directly.
constexpr std::string_view kLengthHeader{"content-length\0", 15};
constexpr std::string_view kZstdMagic{"\x28\xB5\x2F\xFD", 4};
constexpr std::string_view kBzip2Magic = "BZh";
constexpr size_t kMinAddressBytes = 7;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Decimal digits at `pos` into a u64; none when there is no digit or the value overflows.
// `pos` ends after the digits.
std::optional<uint64_t> read_decimal(std::string_view b, size_t& pos) {
  const size_t start = pos;
  uint64_t v = 0;
  bool overflow = false;
  while (pos < b.size() && is_digit(b[pos])) {
    const uint64_t d = static_cast<uint64_t>(b[pos] - '0');
    // Rearranged from v * 10 + d > UINT64_MAX so that the test itself cannot wrap: at v =
    // 1844674407370955161 a digit 5 still fits and 6 does not. The flag stays set while the loop
    // goes on, since the cursor must pass the whole digit run.
    if (v > (UINT64_MAX - d) / 10) overflow = true;
    else v = v * 10 + d;
    ++pos;
  }
  if (pos == start || overflow) return std::nullopt;
  return v;
}

bool take(std::string_view b, size_t& pos, std::string_view text) {
  if (b.size() - pos < text.size() || b.substr(pos, text.size()) != text) return false;
  pos += text.size();
  return true;
}

// The address whose "replay" ends at `pos`; on success `pos` is just after the salt digits.
std::optional<HarvestedSalts> match_address(std::string_view b, size_t& pos, std::string_view domain) {
  static const std::string app_path = std::to_string(kDeadlockAppId) + "/";
  auto cluster = read_decimal(b, pos);
  if (!cluster || *cluster < 1 || *cluster > UINT32_MAX) return std::nullopt;
  if (!take(b, pos, ".") || !take(b, pos, domain)) return std::nullopt;
  while (pos < b.size() && (b[pos] == '/' || b[pos] == '\0')) ++pos;
  if (!take(b, pos, app_path) || pos >= b.size()) return std::nullopt;
  auto match_id = read_decimal(b, pos);
  if (!match_id || pos >= b.size()) return std::nullopt;
  if (!take(b, pos, "_")) return std::nullopt;
  auto salt = read_decimal(b, pos);
  if (!salt || *salt > UINT32_MAX) return std::nullopt;
  // The suffix only decides which salt was read and is not consumed: 777_55.meta.bz2 gives match
  // 777 the metadata salt 55, 777_55.dem.bz2 gives it the replay salt 55, and another ending
  // rejects the address.
  const size_t salt_end = pos;
  HarvestedSalts hit;
  hit.match_id = *match_id;
  hit.cluster_id = static_cast<uint32_t>(*cluster);
  hit.username = std::string(kSaltSourceTag);
  const size_t left = b.size() - pos;
  if (left >= kMetaSuffix.size() && b.substr(pos, kMetaSuffix.size()) == kMetaSuffix)
    hit.metadata_salt = static_cast<uint32_t>(*salt);
  else if (left >= kDemoSuffix.size() && b.substr(pos, kDemoSuffix.size()) == kDemoSuffix)
    hit.replay_salt = static_cast<uint32_t>(*salt);
  else
    return std::nullopt;
  pos = salt_end;
  return hit;
}

void merge_hit(std::map<uint64_t, HarvestedSalts>& by_match, HarvestedSalts hit) {
  // The hit is copied in only when the match is new, so it can still be read below. For a known
  // match the first cluster stays, while a later salt replaces an earlier one.
  auto [it, fresh] = by_match.try_emplace(hit.match_id, hit);
  if (fresh) return;
  HarvestedSalts& have = it->second;
  if (!have.cluster_id) have.cluster_id = hit.cluster_id;
  if (hit.metadata_salt) have.metadata_salt = hit.metadata_salt;
  if (hit.replay_salt) have.replay_salt = hit.replay_salt;
}

std::optional<uint64_t> first_metadata_match(std::string_view head, std::string_view domain) {
  for (const HarvestedSalts& hit : scan_replay_urls(head, domain))
    if (hit.metadata_salt) return hit.match_id;
  return std::nullopt;
}

bool starts_with_magic(std::string_view body) {
  return body.starts_with(kZstdMagic) || body.starts_with(kBzip2Magic);
}

// The body named by a plausible "content-length" header, else none.
std::optional<std::string_view> body_by_length(std::string_view c, size_t m) {
  if (c.size() < kLengthHeader.size()) return std::nullopt;
  const size_t at = c.substr(0, m).find(kLengthHeader);
  if (at == std::string_view::npos) return std::nullopt;
  size_t pos = at + kLengthHeader.size();
  if (pos >= m) return std::nullopt;
  auto length = read_decimal(c.substr(0, m), pos);
  // The size test comes before the subtraction, which would wrap for a shorter file. At least 32
  // bytes must remain in front of the body: a 1000-byte file accepts lengths 32 to 968, and 900
  // puts the body at offset 100.
  if (!length || *length < 32 || c.size() < 32 || *length > c.size() - 32) return std::nullopt;
  std::string_view body = c.substr(c.size() - static_cast<size_t>(*length));
  if (!starts_with_magic(body)) return std::nullopt;
  return body;
}

// From the first `magic` that starts within the first `m` bytes to the end.
std::optional<std::string_view> body_by_magic(std::string_view c, size_t m, std::string_view magic) {
  if (c.size() < magic.size()) return std::nullopt;
  // The window is widened by the magic's length less one so that a match may begin on the last of
  // the `m` bytes: with m = 4096 and 4 magic bytes it is 4099, and offset 4095 is still found.
  const size_t at = c.substr(0, std::min(c.size(), m + magic.size() - 1)).find(magic);
  if (at == std::string_view::npos) return std::nullopt;
  return c.substr(at);
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

ssize_t read_once(int fd, char* buf, size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, buf, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

}  // namespace

std::vector<HarvestedSalts> scan_replay_urls(std::string_view b, std::string_view replay_domain) {
  std::vector<HarvestedSalts> out;
  if (b.size() < kMinAddressBytes) return out;
  size_t pos = 0;
  while (b.size() - pos >= kMinAddressBytes) {
    const size_t at = b.find(kReplay, pos);
    if (at == std::string_view::npos) break;
    size_t cursor = at + kReplay.size();
    if (auto hit = match_address(b, cursor, replay_domain)) {
      out.push_back(std::move(*hit));
      pos = cursor;
    } else {
      // Step past this one word only, so that in "replayreplay7." the second word still gets its
      // try.
      pos = at + kReplay.size();
    }
  }
  return out;
}

Result<std::string> HttpCacheFile::read_whole() const {
  // The head read has already moved this descriptor's offset, so without the rewind the start of
  // the file would be lost.
  if (::lseek(fd_, 0, SEEK_SET) != 0) return fail(std::error_code(errno, std::generic_category()).message());
  return read_open_file_bytes(fd_, kMaxCachedBodyFileBytes);
}

void walk_httpcache(const std::filesystem::path& steam_root, size_t min_head_bytes,
                    const std::function<void(const HttpCacheFile&)>& visit) {
  namespace fs = std::filesystem;
  const fs::path root = steam_root / "appcache" / "httpcache";
  std::error_code ec;
  if (!fs::is_directory(fs::status(root, ec))) return;
  std::vector<fs::path> stack{root};
  // One buffer serves the whole walk, so a head view holds good only until its visit returns.
  char buf[kHttpCacheHeadBytes];
  while (!stack.empty()) {
    const fs::path folder = std::move(stack.back());
    stack.pop_back();
    fs::directory_iterator it(folder, ec);
    if (ec) continue;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const fs::file_status st = it->symlink_status(ec);
      if (ec) continue;
      if (fs::is_directory(st)) {
        stack.push_back(it->path());
        continue;
      }
      if (!fs::is_regular_file(st)) continue;  // links, FIFOs, sockets, devices
      const fs::path& path = it->path();
      // Without O_NONBLOCK, opening a FIFO for reading would wait for a writer. The entry may have
      // been swapped since it was listed, which is why the type is checked again on the open
      // descriptor.
      Descriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
      if (fd.get() < 0) continue;
      struct stat fst {};
      if (::fstat(fd.get(), &fst) != 0 || !S_ISREG(fst.st_mode)) continue;
      const ssize_t n = read_once(fd.get(), buf, sizeof buf);
      if (n < 0 || static_cast<size_t>(n) < min_head_bytes) continue;
      visit(HttpCacheFile(path, fd.get(), std::string_view(buf, static_cast<size_t>(n))));
    }
  }
}

std::vector<HarvestedSalts> scan_httpcache(const std::filesystem::path& steam_root, std::string_view replay_domain) {
  std::map<uint64_t, HarvestedSalts> by_match;
  walk_httpcache(steam_root, kSaltScanMinBytes, [&](const HttpCacheFile& file) {
    for (HarvestedSalts& hit : scan_replay_urls(file.head(), replay_domain)) merge_hit(by_match, std::move(hit));
  });
  std::vector<HarvestedSalts> out;
  out.reserve(by_match.size());
  for (auto it = by_match.rbegin(); it != by_match.rend(); ++it) out.push_back(std::move(it->second));
  return out;
}

std::optional<std::pair<uint64_t, std::string_view>> parse_httpcache_entry(std::string_view c,
                                                                           std::string_view replay_domain) {
  const size_t m = std::min(c.size(), kHttpCacheHeadBytes);
  auto match_id = first_metadata_match(c.substr(0, m), replay_domain);
  if (!match_id) return std::nullopt;
  // Each later try runs only when the one before gave nothing; a length whose bytes do not start
  // with a magic falls through to the searches as well.
  std::optional<std::string_view> body = body_by_length(c, m);
  if (!body) body = body_by_magic(c, m, kZstdMagic);
  if (!body) body = body_by_magic(c, m, kBzip2Magic);
  if (!body) return std::nullopt;
  return std::pair{*match_id, *body};
}

MetadataBodies scan_httpcache_files(const std::filesystem::path& steam_root,
                                    const std::unordered_set<uint64_t>& wanted, std::string_view replay_domain) {
  MetadataBodies out;
  if (wanted.empty()) return out;
  walk_httpcache(steam_root, kMetadataScanMinBytes, [&](const HttpCacheFile& file) {
    bool names_wanted = false;
    for (const HarvestedSalts& hit : scan_replay_urls(file.head(), replay_domain))
      if (hit.metadata_salt && wanted.contains(hit.match_id)) names_wanted = true;
    if (!names_wanted) return;
    Result<std::string> whole = file.read_whole();
    if (!whole) return;
    // The body is a view into `whole`, which dies with this call, so its bytes are copied out; a
    // match already present is skipped before the copy.
    if (auto entry = parse_httpcache_entry(*whole, replay_domain); entry && !out.contains(entry->first))
      out.emplace(entry->first, std::vector<uint8_t>(entry->second.begin(), entry->second.end()));
  });
  return out;
}

}  // namespace vv
