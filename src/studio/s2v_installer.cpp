/*
 * Installs the Source2Viewer command-line tool: finds its archive in a release listing, downloads
 * it, checks its SHA-256, unpacks it and returns the path of the tool. install_s2v_cli runs these
 * steps in order under one process-wide lock, asking the pinned release only when the latest one
 * gives no usable archive. The digest travels with the URL from the listing to verify_archive,
 * which must succeed before anything is unpacked. ArchiveWriter receives the body from the HTTP
 * transfer and reports progress. Failures come back as text meant for the player.
 */
#include "src/studio/s2v_installer.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <iterator>
#include <memory>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "src/config_manager/pack_archives.h"
#include "src/core/text.h"
#include "src/net/endpoints.h"
#include "src/net/http_client.h"
#include "src/net/http_status.h"
#include "src/net/url.h"
#include "src/records/json/record_descriptor.h"
#include "src/studio/tool_locations.h"

namespace vv {

// The pointer argument is never read; its type alone selects this overload. A missing digest does
// not stop the listing from being read, but verify_archive later refuses an archive without one.
const json::RecordDescriptor<GitHubAsset>& json_descriptor(const GitHubAsset*) {
  static const auto d = json::RecordDescriptor<GitHubAsset>("GitHubAsset")
                            .required("name", &GitHubAsset::name)
                            .required("browser_download_url", &GitHubAsset::browser_download_url)
                            .optional("digest", &GitHubAsset::digest);
  return d;
}

const json::RecordDescriptor<GitHubRelease>& json_descriptor(const GitHubRelease*) {
  static const auto d = json::RecordDescriptor<GitHubRelease>("GitHubRelease").defaulted("assets", &GitHubRelease::assets);
  return d;
}

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLabel = "Source2Viewer-CLI";
constexpr double kMiB = 1048576.0;

std::string display(const fs::path& p) { return utf8_lossy(p.native()); }
std::string os_error(int err) { return std::error_code(err, std::generic_category()).message(); }

// One installation at a time: they share the temporary archive and the target folder.
std::mutex& install_lock() {
  static std::mutex m;
  return m;
}

// What the installer will download and the digest it must have.
struct Download {
  std::string url;
  std::optional<std::string> digest;
};

// A base that does not parse matches no host. Only the hosts are compared here; the caller tests
// the rest of the address separately.
bool same_host(const ParsedUrl& url, std::string_view base) {
  const auto b = parse_url(base);
  return b && url.host == b->host;
}

// Starts from the client's own policy and sets the limits of one request: listings and archives
// have different body caps. Redirect targets pass the same test as the first address, so a
// redirect cannot lead to an address that would have been refused directly.
http::Policy request_policy(const http::HttpClient& client, const S2vInstallConfig& config, uint64_t max_body) {
  http::Policy p = client.policy();
  p.timeout = config.timeout;
  p.max_body_bytes = max_body;
  p.accept_encoding.reset();  // no header but the user agent
  p.redirect_allowed = [](const ParsedUrl& u) { return endpoints::is_acceptable_base(u); };
  return p;
}

// Why a listing gave no archive: it could not be had, or it names none we may take.
struct ListingMiss {
  bool read = false;  // the listing was read
  std::string why;
};

// The first Linux x64 command-line ZIP of the listing at `path` when it can be used; why not otherwise.
ResultOf<Download, ListingMiss> listed_download(const http::HttpClient& client, const S2vInstallConfig& config,
                                                std::string_view path) {
  // `read` separates a listing that could not be had from one that was read but offers nothing
  // usable; listing_failure_text words its first sentence by it.
  const auto miss = [](bool read, std::string why) { return std::unexpected(ListingMiss{read, std::move(why)}); };
  if (config.releases_base.empty()) return miss(false, "no release listing address is set for this run");
  http::Request request;
  request.url = config.releases_base + std::string(path);
  if (!endpoints::is_acceptable_base(request.url)) return miss(false, request.url + " is not an https address");
  auto got = http::transfer(request, request_policy(client, config, config.max_listing_bytes));
  if (!got) {
    const http::TransferError& e = got.error();
    if (e.kind == http::ErrorKind::HttpStatus)
      return miss(false, fmt::format("HTTP {}", http_status_text(static_cast<unsigned>(e.answer.status))));
    if (e.kind == http::ErrorKind::TimedOut) return miss(false, "no answer in time");
    if (e.kind == http::ErrorKind::Offline) return miss(false, fmt::format("no connection ({})", e.text));
    return miss(false, e.text);
  }
  auto release = json::read_json<GitHubRelease>(got->body);
  if (!release) return miss(false, fmt::format("the answer is not a release listing ({})", release.error()));
  // The first asset whose name fits decides. "CLI-Linux-x64.ZIP" fits after lower-casing, while
  // "cli-linux-arm64.zip" is passed over for lack of "x64".
  for (const GitHubAsset& asset : release->assets) {
    const std::string name = ascii_lower(asset.name);
    if (name.find("cli") == std::string::npos || name.find("linux") == std::string::npos ||
        name.find("x64") == std::string::npos || !name.ends_with(".zip"))
      continue;
    // A fitting name with an unacceptable address ends the search instead of moving on to later
    // assets. The address may carry no user info and must be on the host of `downloads_base`.
    const auto url = parse_url(asset.browser_download_url);
    if (!url || url->user_info || !endpoints::is_acceptable_base(*url) || !same_host(*url, config.downloads_base))
      return miss(true, fmt::format("its {} is not on the download host", asset.name));
    return Download{asset.browser_download_url, asset.digest};
  }
  return miss(true, "it lists no Linux x64 command-line build");
}

// What the player reads when neither listing gave an archive: what happened and what to do,
// then each listing's own reason.
std::string listing_failure_text(const ListingMiss& latest, const ListingMiss& pinned) {
  // One listing that was read is enough to blame the contents rather than the connection; the
  // reasons of both follow in either case.
  const std::string what = latest.read || pinned.read
                               ? "Source2Viewer-CLI was not installed: its release listings name no Linux x64 "
                                 "build it can download."
                               : "Source2Viewer-CLI was not installed: its release listing could not be read.";
  return fmt::format("{} Try again later, or unpack cli-linux-x64.zip yourself and pick Source2Viewer-CLI with "
                     "Locate.\nLatest release: {}\nRelease {}: {}",
                     what, latest.why, kS2vPinnedTag, pinned.why);
}

// The lower-case hex of a "sha256:<64 hex digits>" digest (either case); none for anything else.
std::optional<std::string> sha256_hex(const std::optional<std::string>& digest) {
  constexpr std::string_view kPrefix = "sha256:";
  if (!digest || !digest->starts_with(kPrefix)) return std::nullopt;
  // Lower case matters because verify_archive compares this text directly with the lower-case
  // output of file_sha256_hex.
  std::string hex = ascii_lower(std::string_view(*digest).substr(kPrefix.size()));
  if (hex.size() != 64 || hex.find_first_not_of("0123456789abcdef") != std::string::npos) return std::nullopt;
  return hex;
}

// Hashes the file in 64 KiB pieces, so its size does not affect memory use. O_NOFOLLOW makes the
// open fail when the path itself is a symbolic link. The context frees itself, but the descriptor
// is closed by hand on each way out.
Result<std::string> file_sha256_hex(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(os_error(errno));
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
    ::close(fd);
    return fail("SHA-256 is not available");
  }
  std::array<char, 65536> buf;
  for (;;) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    // A read interrupted by a signal is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first because close may overwrite errno.
      const int err = errno;
      ::close(fd);
      return fail(os_error(err));
    }
    if (n == 0) break;
    EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<size_t>(n));
  }
  ::close(fd);
  std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx.get(), md.data(), &len);
  std::string hex;
  // Two digits per byte keep leading zeros: 10 becomes "0a", and the 32 bytes of SHA-256 give 64
  // characters.
  for (unsigned int i = 0; i < len; ++i) hex += fmt::format("{:02x}", md[i]);
  return hex;
}

// The temporary archive, opened at the first piece of the body and written piece by piece,
// with the progress reports of the download.
struct ArchiveWriter {
  fs::path path;
  const InstallProgressSink* progress = nullptr;
  // -1 means not open; both open() and close() rely on it and may be called repeatedly.
  int fd = -1;
  // Kept apart from the transfer's own error so that download_archive can tell a disk failure from
  // a network one.
  std::optional<std::string> create_error, write_error;
  std::optional<uint64_t> total;
  // `reported` is the value of `written` at the last progress report, so it never exceeds
  // `written`.
  uint64_t written = 0, reported = 0;

  ~ArchiveWriter() { close(); }

  bool open() {
    if (fd >= 0) return true;
    // O_TRUNC empties an archive left by an earlier run, and mode 0600 keeps a newly created one
    // private to the user.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) create_error = os_error(errno);
    return fd >= 0;
  }
  int close() {
    if (fd < 0) return 0;
    const int r = ::close(fd);
    // Cleared even when close fails, so that the destructor does not close the same descriptor
    // again.
    fd = -1;
    return r;
  }
  // Returning false tells the transfer that the piece was not taken; the reason is then in
  // `create_error` or `write_error`.
  bool take(std::string_view piece) {
    if (piece.empty()) return true;
    if (!open()) return false;
    for (std::string_view left = piece; !left.empty();) {
      const ssize_t n = ::write(fd, left.data(), left.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        write_error = os_error(errno);
        return false;
      }
      // write may accept only part of the piece, so the loop goes on with what is left.
      left.remove_prefix(static_cast<size_t>(n));
    }
    written += piece.size();
    // Reports are spaced by kS2vProgressStep so that small pieces do not flood the sink. Reaching
    // the announced total reports at once, which lets the last partial step show as complete.
    if (written - reported >= kS2vProgressStep || (total && written >= *total)) {
      reported = written;
      report();
    }
    return true;
  }
  void report() const {
    if (!progress || !*progress) return;
    if (!total) {
      (*progress)(fmt::format("Downloading {}: {:.1f} MB", kLabel, written / kMiB), std::nullopt);
      return;
    }
    // An announced length of 0 counts as complete and avoids dividing by zero; min keeps a body
    // longer than announced at 1. With 3 MiB of 12 MiB written, the text says "3.0 / 12.0 MB" and
    // the fraction is 0.25.
    const double done = *total > 0 ? std::min(1.0, static_cast<double>(written) / static_cast<double>(*total)) : 1.0;
    (*progress)(fmt::format("Downloading {}: {:.1f} / {:.1f} MB", kLabel, written / kMiB, *total / kMiB),
                static_cast<float>(done));
  }
};

// The archive streamed into `temp`; the failure text otherwise.
Status download_archive(const http::HttpClient& client, const S2vInstallConfig& config, const std::string& url,
                        const fs::path& temp, const InstallProgressSink& progress) {
  // The policy's callbacks hold a reference to the writer, so it is declared before the policy and
  // lives through the transfer.
  ArchiveWriter writer;
  writer.path = temp;
  writer.progress = &progress;
  http::Policy policy = request_policy(client, config, config.max_archive_bytes);
  policy.body_length = [&writer](std::optional<uint64_t> n) { writer.total = n; };
  policy.body_sink = [&writer](std::string_view piece) { return writer.take(piece); };
  if (!endpoints::is_acceptable_base(url)) return fail(fmt::format("Failed downloading {}: not an https address", kLabel));
  http::Request request;
  request.url = url;
  auto got = http::transfer(request, policy);
  if (!got) {
    const http::TransferError& e = got.error();
    // The writer's own errors are looked at first: when it refuses a piece the transfer fails too,
    // and that error would hide the disk problem.
    if (writer.create_error) return fail(fmt::format("Failed creating {}: {}", display(temp), *writer.create_error));
    if (writer.write_error) return fail(fmt::format("Disk write error for {}: {}", kLabel, *writer.write_error));
    if (e.kind == http::ErrorKind::HttpStatus)
      return fail(fmt::format("HTTP {} downloading {}", http_status_text(static_cast<unsigned>(e.answer.status)), kLabel));
    // Once the response head has arrived, a broken or timed-out transfer is described as a read
    // error; the remaining kinds fall through to the general message.
    if (e.head_received() &&
        (e.kind == http::ErrorKind::Other || e.kind == http::ErrorKind::Cut || e.kind == http::ErrorKind::TimedOut))
      return fail(fmt::format("Download read error for {}: {}", kLabel, e.text));
    return fail(fmt::format("Failed downloading {}: {}", kLabel, e.text));
  }
  // An empty body still leaves an (empty) archive to check.
  if (!writer.open()) return fail(fmt::format("Failed creating {}: {}", display(temp), *writer.create_error));
  // Some file systems report a failed write only at close, so the result is checked before the
  // archive is hashed.
  if (writer.close() != 0) return fail(fmt::format("Disk write error for {}: {}", kLabel, os_error(errno)));
  return {};
}

// A digest that is missing or malformed fails just like one that differs, so only an archive with
// a matching SHA-256 gets past this point. Each failure also deletes the archive.
Status verify_archive(const fs::path& temp, const std::optional<std::string>& expected_digest) {
  const auto expected = sha256_hex(expected_digest);
  std::string problem;
  if (!expected) {
    problem = "no SHA-256 digest published";
  } else if (auto actual = file_sha256_hex(temp); !actual) {
    problem = fmt::format("cannot read {}: {}", display(temp), actual.error());
  } else if (*actual != *expected) {
    problem = fmt::format("SHA-256 {} does not match {}", *actual, *expected);
  } else {
    return {};
  }
  std::error_code ec;
  // The error code is ignored: a failed removal must not replace the verification message.
  fs::remove(temp, ec);
  return fail(fmt::format("Downloaded {} archive failed verification: {}", kLabel, problem));
}

// True when `path` is a regular file below `folder`, reached through real folders only.
bool inside_folder(const fs::path& path, const fs::path& folder) {
  // A purely textual comparison: below "tools/s2v", "tools/s2v/bin/x" gives "bin/x", while
  // "tools/other" gives "../other" and is refused.
  const fs::path rel = path.lexically_relative(folder);
  if (rel.empty() || *rel.begin() == "..") return false;
  fs::path at = folder;
  std::error_code ec;
  for (auto it = rel.begin(); it != rel.end(); ++it) {
    at /= *it;
    // symlink_status does not follow links, so a link at any step is neither a folder nor a
    // regular file and gives false. `folder` itself is not examined.
    const auto st = fs::symlink_status(at, ec);
    if (ec) return false;
    const bool last = std::next(it) == rel.end();
    if (last ? !fs::is_regular_file(st) : !fs::is_directory(st)) return false;
  }
  return true;
}

}  // namespace

S2vInstallConfig default_s2v_install_config(const platform::Environment& env) {
  using endpoints::Service;
  auto overridden = [&env](Service s) { return endpoints::service_base(s, env) != endpoints::default_base(s); };
  auto loopback = [&env](Service s) {
    const auto url = parse_url(endpoints::service_base(s, env));
    return url && url->host == "127.0.0.1";
  };
  // One service pointed at the loopback address marks the whole run as a test, even when the two
  // release services keep their defaults.
  bool test_run = false;
  for (Service s : {Service::CommunityApi, Service::AssetBucket, Service::SteamCommunity, Service::SteamWebApi,
                    Service::UpdateFeed, Service::S2vReleases, Service::S2vDownloads, Service::DownloadPage})
    test_run = test_run || loopback(s);
  S2vInstallConfig c;
  c.releases_base = endpoints::service_base(Service::S2vReleases, env);
  c.downloads_base = endpoints::service_base(Service::S2vDownloads, env);
  // In a test run a base left at its default must not reach the public service. An empty releases
  // base makes listed_download stop before any request.
  if (test_run && !overridden(Service::S2vReleases)) c.releases_base.clear();
  // Comes after the line above because it copies the releases base, possibly just cleared. With
  // only the releases overridden, downloads are expected on that same host.
  if (test_run && !overridden(Service::S2vDownloads)) c.downloads_base = c.releases_base;
  return c;
}

Result<fs::path> install_s2v_cli(const S2vInstallContext& ctx) {
  // Held until the function returns, so a second caller waits through the whole download and
  // unpacking.
  std::lock_guard guard(install_lock());
  const S2vInstallConfig& config = ctx.config;
  auto say = [&](std::string message) {
    if (ctx.progress) ctx.progress(std::move(message), std::nullopt);
  };

  http::ClientOptions options;
  options.total_timeout = config.timeout;
  auto client = http::HttpClient::build(options);
  if (!client) return fail(fmt::format("HTTP client error: {}", client.error()));

  say("Checking latest Source2Viewer-CLI release...");
  auto download = listed_download(*client, config, kS2vListingPath);
  if (!download) {
    // Moved out before `download` is assigned again, because the final message needs the reasons
    // of both listings.
    const ListingMiss latest = std::move(download.error());
    download = listed_download(*client, config, kS2vPinnedListingPath);
    if (!download) return fail(listing_failure_text(latest, download.error()));
  }

  const fs::path tools = ctx.data_dir / "tools";
  const fs::path target = tools / "s2v";
  std::error_code ec;
  fs::create_directories(target, ec);
  // The error code is tested rather than the return value, which is also false when the folder
  // already exists.
  if (ec) return fail(fmt::format("Failed creating {}: {}", display(target), ec.message()));

  // The archive lies beside the target folder, not in it, so unpacking does not mix with it.
  const fs::path temp = tools / kS2vTempArchiveName;
  if (auto r = download_archive(*client, config, download->url, temp, ctx.progress); !r) return fail(r.error());
  // Must stay ahead of the extraction: nothing from the archive may reach the target folder until
  // its digest has matched.
  if (auto r = verify_archive(temp, download->digest); !r) return fail(r.error());

  say("Extracting Source2Viewer-CLI...");
  Status extracted;
  // Exceptions from unpacking become failure text, so the caller sees them the same way as an
  // ordinary extraction error.
  try {
    extracted = extract_zip_limited_task(temp, target);
  } catch (const std::exception& e) {
    return fail(fmt::format("Extract task error: {}", e.what()));
  } catch (...) {
    return fail("Extract task error: unknown exception");
  }
  if (!extracted) return fail(extracted.error());
  fs::remove(temp, ec);

  const platform::Environment& env = ctx.env ? *ctx.env : platform::process_environment();
  // The search gets the data folder and the environment, not `target`, so its result is tested
  // with inside_folder before its mode is changed. A tool found elsewhere is returned with its
  // permissions untouched.
  auto found = locate_s2v_cli(ctx.data_dir, std::nullopt, env);
  if (!found) return fail(fmt::format("Extracted archive did not contain {}", kS2vCliName));
  // Unpacked files are private and not executable; only the located tool is made runnable.
  if (inside_folder(*found, target)) ::chmod(found->c_str(), 0755);
  return *found;
}

}  // namespace vv
