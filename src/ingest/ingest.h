#pragma once
// Steam's HTTP cache (<Steam root>/appcache/httpcache), read only: the replay addresses it keeps
// (cluster, match id and salt of every metadata or demo download) and the compressed metadata
// bodies of cached ".meta.bz2" answers. Nothing here fails: unreadable folders and files are
// skipped and a missing cache folder gives an empty result. Everything is synchronous; callers
// run it on the blocking pool.
//
// The walk never follows a link: entries are judged by lstat, only plain folders are entered
// and only regular files are opened (O_NOFOLLOW | O_NONBLOCK, checked again by fstat), so a
// link loop, a link to an outside file or a FIFO is passed over. Only the first 4096 bytes of
// a file are read to judge it; a whole file is read only when it names a wanted metadata
// address, and never above 64 MiB.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "src/core/result.h"

namespace vv {

inline constexpr std::string_view kSaltSourceTag = "veltrane-live";
inline constexpr size_t kHttpCacheHeadBytes = 4096;
inline constexpr size_t kSaltScanMinBytes = 32;
inline constexpr size_t kMetadataScanMinBytes = 64;
inline constexpr uint64_t kMaxCachedBodyFileBytes = uint64_t{64} << 20;

// What the cache tells of one match: one record per address found, merged per match.
struct HarvestedSalts {
  uint64_t match_id = 0;
  std::optional<uint32_t> cluster_id;
  std::optional<uint32_t> metadata_salt;
  std::optional<uint32_t> replay_salt;
  std::optional<std::string> username;

  bool operator==(const HarvestedSalts&) const = default;
};

// Compressed metadata bodies by match id.
using MetadataBodies = std::map<uint64_t, std::vector<uint8_t>>;

// The replay addresses in `bytes`, in order of position:
// "replay{cluster}.{replay_domain}" + any run of "/" or NUL + "1422450/{match}_{salt}" +
// ".meta.bz2" (metadata salt) or ".dem.bz2" (replay salt). Clusters 1..4294967295, salts
// below 2^32, match ids that fit in 64 bits; the domain (port included) is compared byte for byte.
std::vector<HarvestedSalts> scan_replay_urls(std::string_view bytes, std::string_view replay_domain);

// One record per match found in the cache, highest match id first.
std::vector<HarvestedSalts> scan_httpcache(const std::filesystem::path& steam_root, std::string_view replay_domain);

// The match of the first metadata address in the file's first 4096 bytes and its body: the last
// "content-length" bytes when the header is plausible and they start with a zstd or bzip2 magic,
// else from the first zstd magic, else from the first bzip2 magic, to the end. The body views
// `content`.
std::optional<std::pair<uint64_t, std::string_view>> parse_httpcache_entry(std::string_view content,
                                                                           std::string_view replay_domain);

// Bodies of the wanted matches' cached metadata; the first file found for a match wins. An
// empty set touches no disk.
MetadataBodies scan_httpcache_files(const std::filesystem::path& steam_root,
                                    const std::unordered_set<uint64_t>& wanted, std::string_view replay_domain);

// One regular file of the cache as the walk hands it over.
class HttpCacheFile {
 public:
  HttpCacheFile(const std::filesystem::path& path, int fd, std::string_view head)
      : path_(path), fd_(fd), head_(head) {}
  const std::filesystem::path& path() const { return path_; }
  // What one read of up to 4096 bytes gave.
  std::string_view head() const { return head_; }
  // The whole file from its start; fails above kMaxCachedBodyFileBytes.
  Result<std::string> read_whole() const;

 private:
  const std::filesystem::path& path_;
  int fd_;
  std::string_view head_;
};

// Depth first over <steam_root>/appcache/httpcache with an explicit stack; `visit` sees every
// regular file whose head read gave at least `min_head_bytes`.
void walk_httpcache(const std::filesystem::path& steam_root, size_t min_head_bytes,
                    const std::function<void(const HttpCacheFile&)>& visit);

}  // namespace vv
