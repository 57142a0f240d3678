// The Source2Viewer-CLI installer against a loopback release listing and download host.
#include "src/studio/s2v_installer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "src/platform/environment.h"
#include "src/records/json/record_descriptor.h"
#include "tests/support/files.h"
#include "tests/support/loopback_http/loopback_server.h"
#include "tests/support/sha256.h"
#include "tests/support/zip_test_kit.h"

namespace vv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testkit::LoopbackServer;
using testkit::ScriptedAnswer;

const std::string kListing(kS2vListingPath);
const std::string kTagListing(kS2vPinnedListingPath);
// Where GitHub lists the pinned release's Linux archive (browser_download_url's path).
const std::string kPinned = "/ValveResourceFormat/ValveResourceFormat/releases/download/20.0/cli-linux-x64.zip";

// Builds the archive in a temporary folder and returns its bytes, which the loopback server can
// serve and a digest can be taken of; the folder is gone on return.
std::string zip_bytes(const std::vector<zip_test::Entry>& entries) {
  testkit::TempDir dir("vv_s2v_zip_");
  zip_test::write_zip(dir / "a.zip", entries);
  return testkit::read_file(dir / "a.zip");
}

// One progress call of the installer. `fraction` is empty when the size of the download is not
// known.
struct Report {
  std::string message;
  std::optional<float> fraction;
};

// Both installer bases point at one loopback server. A test scripts the listing and archive
// answers, calls install(), then compares the result, the requests the server saw, the progress
// reports and the files on disk.
class S2vInstaller : public ::testing::Test {
 protected:
  void SetUp() override {
    // A search path without any programs, so that whatever the installer looks up through this
    // environment cannot be found on the machine running the test.
    env_.set("PATH", "/nonexistent");
    // The tool at the top of the archive and a library one folder down, which lets a test tell
    // their file modes apart after unpacking.
    tool_zip_ = zip_bytes({{"Source2Viewer-CLI", "#!/bin/sh\n"}, {"lib/libSkiaSharp.so", "lib"}});
  }

  S2vInstallConfig config() const {
    S2vInstallConfig c;
    c.releases_base = srv_.base();
    c.downloads_base = srv_.base();
    c.timeout = 10s;
    return c;
  }
  std::string url(const std::string& path) const { return srv_.base() + path; }
  // A release listing shaped like GitHub's, of (name, address, digest) assets; an asset without
  // a digest has "digest": null, as GitHub lists assets uploaded before it kept digests.
  static std::string listing(const std::vector<std::vector<std::string>>& assets, std::string_view tag = "21.2") {
    // This part goes through fmt::format, so the braces of the JSON are doubled; the closing part
    // at the end does not and has single ones.
    std::string out = fmt::format(
        R"({{"url":"https://api.github.com/repos/ValveResourceFormat/ValveResourceFormat/releases/1",)"
        R"("tag_name":"{}","name":"{}","draft":false,"prerelease":false,"published_at":"2026-08-17T12:00:00Z",)"
        R"("author":{{"login":"xPaw","id":613331}},"assets":[)",
        tag, tag);
    for (size_t i = 0; i < assets.size(); ++i) {
      const auto& a = assets[i];
      // An asset is given as two or three strings. With two, the digest is written as a bare null;
      // with three, the last one is put in quotes.
      out += fmt::format(R"({}{{"url":"https://api.github.com/x/assets/{}","id":{},"name":"{}","label":"",)"
                         R"("content_type":"application/zip","state":"uploaded","size":1,"download_count":3,)"
                         R"("uploader":null,"browser_download_url":"{}","digest":{}}})",
                         i ? "," : "", i, 100 + i, a[0], a[1], a.size() > 2 ? "\"" + a[2] + "\"" : "null");
    }
    return out + R"(],"body":"notes"})";
  }

  // Forgets the reports of an earlier call first, so messages() and downloading() describe the
  // latest installation only.
  Result<fs::path> install(const fs::path& data, S2vInstallConfig c) {
    reports_.clear();
    S2vInstallContext ctx;
    ctx.data_dir = data;
    ctx.config = std::move(c);
    ctx.env = &env_;
    // The callback appends to `reports_` without a lock, so installations that run at the same
    // time must not go through this helper.
    ctx.progress = [this](std::string m, std::optional<float> f) { reports_.push_back({std::move(m), f}); };
    return install_s2v_cli(ctx);
  }
  Result<fs::path> install(S2vInstallConfig c) { return install(data_, std::move(c)); }
  // Just the reports of the transfer, without those for checking the release and extracting.
  std::vector<Report> downloading() const {
    std::vector<Report> out;
    for (const auto& r : reports_)
      if (r.message.starts_with("Downloading ")) out.push_back(r);
    return out;
  }
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& r : reports_) out.push_back(r.message);
    return out;
  }
  // Every file below `dir`, relative.
  static std::set<std::string> files_below(const fs::path& dir) {
    // A set with forward slashes makes the comparison independent of the order in which the folder
    // is walked. Empty folders do not show up.
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
      if (!e.is_directory()) out.insert(fs::relative(e.path(), dir).generic_string());
    return out;
  }

  // `tmp_` has to stay above `data_`, which is built from it.
  LoopbackServer srv_;
  testkit::TempDir tmp_{"vv_s2v_"};
  fs::path data_ = tmp_ / "data";
  platform::FakeEnvironment env_;
  std::string tool_zip_;
  std::vector<Report> reports_;
};

// Each case changes only the answer of the latest listing. An asset that cannot be used, or a
// listing that is malformed or refused, leads to the pinned release; a good one is downloaded
// without asking for the pinned listing at all.
TEST_F(S2vInstaller, TheFirstLinuxCliZipOfTheListingElseThePinnedTagsListing) {
  const std::string dl = "/dl/";
  const std::string digest = "sha256:" + testkit::sha256_hex(tool_zip_);
  // The same server under another name. The archive could be fetched from there, so the fallback
  // in that case comes from the host check and not from a failed request.
  const std::string other_host = fmt::format("http://localhost:{}", srv_.port());
  struct Case {
    const char* name;
    ScriptedAnswer listing;
    std::string downloaded;  // the path asked for the archive
  } cases[] = {
      {"Linux x64 zip, Windows arm64 zip and cli-linux-x64.zip",
       {200, listing({{"Source2Viewer-linux-x64.zip", url(dl + "gui.zip"), digest},
                      {"cli-windows-arm64.zip", url(dl + "arm.zip"), digest},
                      {"cli-linux-x64.zip", url(dl + "cli.zip"), digest}})},
       dl + "cli.zip"},
      {"capitals match", {200, listing({{"CLI-LINUX-X64.ZIP", url(dl + "caps.zip"), digest}})}, dl + "caps.zip"},
      {"the first of two matches",
       {200, listing({{"cli-linux-x64.zip", url(dl + "one.zip"), digest}, {"cli-linux-x64.zip", url(dl + "two.zip")}})},
       dl + "one.zip"},
      {"a tarball", {200, listing({{"cli-linux-x64.tar.gz", url(dl + "t.tar.gz"), digest}})}, kPinned},
      {"no assets key", {200, R"({"tag_name":"21.2"})"}, kPinned},
      {"a repeated key",
       {200, fmt::format(R"({{"assets":[{{"name":"cli-linux-x64.zip","name":"cli-linux-x64.zip",)"
                         R"("browser_download_url":"{}"}}]}})",
                         url(dl + "cli.zip"))},
       kPinned},
      {"an asset without a name", {200, fmt::format(R"({{"assets":[{{"browser_download_url":"{}"}}]}})", url(dl + "x"))},
       kPinned},
      {"trailing text", {200, listing({{"cli-linux-x64.zip", url(dl + "cli.zip"), digest}}) + " x"}, kPinned},
      {"an asset on another host", {200, listing({{"cli-linux-x64.zip", other_host + dl + "cli.zip", digest}})}, kPinned},
      {"a listing answered with 403", {403, R"({"message":"rate limited"})"}, kPinned},
  };
  // The wrong archives are served as well, so a wrong choice shows up as a different request list
  // and not as a confusing download error.
  for (const std::string& path : {dl + "gui.zip", dl + "arm.zip", dl + "cli.zip", dl + "caps.zip", dl + "one.zip",
                                 dl + "two.zip", kPinned})
    srv_.script(path, {{200, tool_zip_}});
  // The pinned listing is the same for all cases and carries a matching digest, so the fallback
  // passes verification like a normal download.
  srv_.script(kTagListing, {{200, listing({{"cli-linux-x64.zip", url(kPinned), digest}}, "20.0")}});
  S2vInstallConfig c = config();

  int n = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    srv_.script(kListing, {k.listing});
    // Scripted afresh and with an empty log, each case sees its own requests only.
    srv_.clear_log();
    auto installed = install(tmp_ / std::to_string(n++), c);
    ASSERT_TRUE(installed) << installed.error();
    // Three requests with the fallback and two without. The exact list also proves that no second
    // archive was tried.
    if (k.downloaded == kPinned) EXPECT_EQ(srv_.requests(), (std::vector<std::string>{kListing, kTagListing, kPinned}));
    else EXPECT_EQ(srv_.requests(), (std::vector<std::string>{kListing, k.downloaded}));
    // The fallback is silent: the same reports whichever archive is taken.
    const std::vector<std::string> want = {"Checking latest Source2Viewer-CLI release...",
                                           "Downloading Source2Viewer-CLI: 0.0 / 0.0 MB", "Extracting Source2Viewer-CLI..."};
    // The test archive is far below 0.05 MB, so both numbers of its download report round to 0.0.
    EXPECT_EQ(messages(), want);
  }
  for (const auto& seen : srv_.seen()) EXPECT_EQ(seen.user_agent, "veltrane-live/0.1.0");
  EXPECT_EQ(json::find_registered_record("GitHubAsset")->fields, json::descriptor_of<GitHubAsset>().field_count());
}

// The installations here are meant to fail: the reports are made during the transfer, before the
// digest is looked at, so the progress can be checked without a valid archive.
TEST_F(S2vInstaller, DownloadProgressFollowsTheDeclaredLength) {
  // No digest is published: every download ends at the check, deleted, with the folder as it was.
  srv_.script(kListing, {{404, ""}});
  srv_.script(kTagListing, {{200, listing({{"cli-linux-x64.zip", url(kPinned)}}, "20.0")}});
  testkit::write_file(data_ / "tools/s2v/keep.txt", "kept");
  // 3,670,016 bytes are seven chunks of 524,288, half a megabyte each, which gives the seven
  // reports from 0.5 to 3.5 MB. Sent chunked, the answer declares no length, so there is neither a
  // total in the text nor a fraction.
  ScriptedAnswer chunked{200, std::string(3'670'016, 'c')};
  chunked.chunk_bytes = 524'288;
  struct Case {
    const char* name;
    ScriptedAnswer archive;
    std::vector<std::string> reports;  // of the download, in order
    std::optional<float> last_fraction;
  } cases[] = {
      {"1,000,000 bytes with a length",
       {200, std::string(1'000'000, 'a')},
       {"Downloading Source2Viewer-CLI: 0.5 / 1.0 MB", "Downloading Source2Viewer-CLI: 1.0 / 1.0 MB"},
       1.0f},
      {"3,670,016 bytes chunked",
       chunked,
       {"Downloading Source2Viewer-CLI: 0.5 MB", "Downloading Source2Viewer-CLI: 1.0 MB",
        "Downloading Source2Viewer-CLI: 1.5 MB", "Downloading Source2Viewer-CLI: 2.0 MB",
        "Downloading Source2Viewer-CLI: 2.5 MB", "Downloading Source2Viewer-CLI: 3.0 MB",
        "Downloading Source2Viewer-CLI: 3.5 MB"},
       std::nullopt},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // A megabyte is 1,048,576 bytes in these texts: 1,000,000 bytes are 0.95 MB and are shown as
    // 1.0.
    srv_.script(kPinned, {k.archive});
    auto installed = install(config());
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(),
              "Downloaded Source2Viewer-CLI archive failed verification: no SHA-256 digest published");
    std::vector<std::string> got;
    for (const auto& r : downloading()) got.push_back(r.message);
    EXPECT_EQ(got, k.reports);
    // Stops the test before back() is called on an empty vector, which would be undefined
    // behaviour.
    ASSERT_FALSE(downloading().empty());
    EXPECT_EQ(downloading().back().fraction, k.last_fraction);
    // The rejected archive is gone and the file that was there before is still in place.
    EXPECT_EQ(files_below(data_ / "tools"), std::set<std::string>{"s2v/keep.txt"});
  }

  // 10 x 1,048,576 bytes, so the last report shows 10.0 of 10.0 MB exactly and the fraction ends
  // at 1.
  srv_.script(kPinned, {{200, std::string(10'485'760, 'z')}});
  ASSERT_FALSE(install(config()));
  ASSERT_FALSE(downloading().empty());
  EXPECT_EQ(downloading().back().message, "Downloading Source2Viewer-CLI: 10.0 / 10.0 MB");
  EXPECT_EQ(downloading().back().fraction, 1.0f);
}

// One asset per case, each failing at a different stage: the request, the redirect, the size
// limit, the digest, or the search for the tool after unpacking. An existing installation must
// come through all of them unharmed.
TEST_F(S2vInstaller, FailuresAndWhatTheyLeave) {
  // Its digest is correct in the listing, so this archive gets past verification and is unpacked
  // before the tool is found to be too deep. That is why this case alone leaves a new file behind.
  const std::string deep_zip = zip_bytes({{"a/b/Source2Viewer-CLI", "#!/bin/sh\n"}});
  // 64 digits make it a well-formed SHA-256, so the case fails on the comparison and not on the
  // format. Its second half has the 32 digits of an MD5.
  const std::string zeros(64, '0');
  const std::string other_host = fmt::format("http://localhost:{}/dl/cli.zip", srv_.port());
  srv_.script("/dl/cli.zip", {{200, tool_zip_}});
  srv_.script("/dl/deep.zip", {{200, deep_zip}});
  srv_.script("/dl/missing.zip", {{404, "Not Found"}});
  // The target would be served if it were asked for, so the error comes from refusing the redirect
  // itself.
  srv_.script("/dl/hop.zip", {{302, "", {{"Location", other_host}}}});
  struct Case {
    const char* name;
    std::vector<std::string> asset;  // name, address, digest
    std::string error;
    std::set<std::string> left;  // files below tools afterwards
    // 512 x 1,048,576 = 536,870,912 bytes, computed in 64 bits. Only the last case lowers it, to
    // 100 bytes, and its digest is right so that nothing but the size can fail.
    uint64_t cap = uint64_t{512} << 20;
  } cases[] = {
      {"404", {"cli-linux-x64.zip", url("/dl/missing.zip"), "sha256:" + zeros},
       "HTTP 404 Not Found downloading Source2Viewer-CLI", {"s2v/old.txt"}},
      {"a different digest", {"cli-linux-x64.zip", url("/dl/cli.zip"), "sha256:" + zeros},
       fmt::format("Downloaded Source2Viewer-CLI archive failed verification: SHA-256 {} does not match {}",
                   testkit::sha256_hex(tool_zip_), zeros),
       {"s2v/old.txt"}},
      {"no digest", {"cli-linux-x64.zip", url("/dl/cli.zip")},
       "Downloaded Source2Viewer-CLI archive failed verification: no SHA-256 digest published", {"s2v/old.txt"}},
      {"a digest of another kind", {"cli-linux-x64.zip", url("/dl/cli.zip"), "md5:" + zeros.substr(32)},
       "Downloaded Source2Viewer-CLI archive failed verification: no SHA-256 digest published", {"s2v/old.txt"}},
      {"the tool two levels deep", {"cli-linux-x64.zip", url("/dl/deep.zip"), "sha256:" + testkit::sha256_hex(deep_zip)},
       "Extracted archive did not contain Source2Viewer-CLI", {"s2v/old.txt", "s2v/a/b/Source2Viewer-CLI"}},
      {"a redirect to http on another host", {"cli-linux-x64.zip", url("/dl/hop.zip"), "sha256:" + zeros},
       "Failed downloading Source2Viewer-CLI: redirect to localhost refused", {"s2v/old.txt"}},
      {"an archive above the cap", {"cli-linux-x64.zip", url("/dl/cli.zip"), "sha256:" + testkit::sha256_hex(tool_zip_)},
       "Failed downloading Source2Viewer-CLI: response body exceeds the limit of 100 bytes", {"s2v/old.txt"}, 100},
  };
  int n = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const fs::path data = tmp_ / std::to_string(n++);
    // Each case starts from a folder of its own with one older file, so leftovers of one case
    // cannot hide those of another.
    testkit::write_file(data / "tools/s2v/old.txt", "old");
    srv_.script(kListing, {{200, listing({k.asset})}});
    S2vInstallConfig c = config();
    c.max_archive_bytes = k.cap;
    auto installed = install(data, c);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), k.error);
    EXPECT_EQ(files_below(data / "tools"), k.left);
    // The older file must keep its content as well as its name, even where an archive was unpacked
    // around it.
    EXPECT_EQ(testkit::read_file(data / "tools/s2v/old.txt"), "old");
  }
}

TEST_F(S2vInstaller, WithoutEitherListingNothingIsDownloaded) {
  testkit::write_file(data_ / "tools/s2v/old.txt", "old");
  srv_.script(kListing, {{404, R"({"message":"Not Found"})"}});
  // This listing carries the helper's default tag 21.2, yet the error below speaks of release
  // 20.0: the name comes from the pinned version and not from the answer.
  srv_.script(kTagListing, {{200, listing({{"cli-windows-x64.zip", url("/dl/w.zip"), "sha256:" + std::string(64, '0')}})}});
  auto installed = install(config());
  ASSERT_FALSE(installed);
  // What happened and what to do, then each listing's own reason.
  EXPECT_EQ(installed.error(),
            "Source2Viewer-CLI was not installed: its release listings name no Linux x64 build it can download. Try "
            "again later, or unpack cli-linux-x64.zip yourself and pick Source2Viewer-CLI with Locate.\nLatest "
            "release: HTTP 404 Not Found\nRelease 20.0: it lists no Linux x64 command-line build");
  // Both listings were asked once, in this order, and the Windows archive was not requested.
  EXPECT_EQ(srv_.requests(), (std::vector<std::string>{kListing, kTagListing}));
  EXPECT_EQ(files_below(data_ / "tools"), std::set<std::string>{"s2v/old.txt"});
}

// Each listing's own reason stands beneath the player's text: a server error, an HTML page, a
// build on another host.
TEST_F(S2vInstaller, EachListingSaysWhyItGaveNothing) {
  // Neither answer can be read as a listing here, which selects the "could not be read" headline;
  // the second one fails although its status is 200.
  srv_.script(kListing, {{500, "oops"}});
  srv_.script(kTagListing, {{200, "<html><body>rate limited</body></html>"}});
  auto installed = install(config());
  ASSERT_FALSE(installed);
  // A reference into `installed`, valid only until that variable is assigned again further down.
  const std::string& e = installed.error();
  EXPECT_TRUE(e.starts_with("Source2Viewer-CLI was not installed: its release listing could not be read.")) << e;
  EXPECT_NE(e.find("\nLatest release: HTTP 500 Internal Server Error\n"), std::string::npos) << e;
  // Compared up to the bracket only, because what follows is the detail of the parse error.
  EXPECT_NE(e.find("\nRelease 20.0: the answer is not a release listing ("), std::string::npos) << e;
  // The name and the digest are acceptable, so the foreign host is the one reason to pass this
  // asset over.
  srv_.script(kListing, {{200, listing({{"cli-linux-x64.zip", "https://elsewhere.example/x.zip", "sha256:" + std::string(64, '0')}})}});
  srv_.script(kTagListing, {{404, R"({"message":"Not Found"})"}});
  installed = install(config());
  ASSERT_FALSE(installed);
  // One listing was readable this time and merely offered nothing usable. That is enough for the
  // other headline, even though the pinned listing answered 404.
  EXPECT_NE(installed.error().find("name no Linux x64 build it can download"), std::string::npos) << installed.error();
  EXPECT_NE(installed.error().find("\nLatest release: its cli-linux-x64.zip is not on the download host\n"),
            std::string::npos)
      << installed.error();
}

// The real hosts by default; in a run whose bases point at 127.0.0.1, never a real host.
TEST(S2vInstallConfigTest, HostsFollowTheTestBases) {
  // An empty expected base means that the installer has no address to ask, which is different from
  // falling back to the real one.
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> env;
    std::string releases, downloads;
  } cases[] = {
      {"no overrides", {}, "https://api.github.com", "https://github.com"},
      {"the listing on loopback: downloads follow it",
       {{"VELTRANE_QA_S2V_RELEASES", "http://127.0.0.1:7001"}}, "http://127.0.0.1:7001", "http://127.0.0.1:7001"},
      {"both on loopback", {{"VELTRANE_QA_S2V_RELEASES", "http://127.0.0.1:7001"}, {"VELTRANE_QA_S2V_DOWNLOADS", "http://127.0.0.1:7002"}},
       "http://127.0.0.1:7001", "http://127.0.0.1:7002"},
      {"only the API on loopback: no listing may be asked", {{"VELTRANE_QA_API_BASE", "http://127.0.0.1:7003"}}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::FakeEnvironment env;
    for (const auto& [k, v] : c.env) env.set(k, v);
    // With only the listing overridden, the download base takes over the same address; otherwise a
    // test run could take a listing from loopback and fetch the archive from the real host.
    const S2vInstallConfig got = default_s2v_install_config(env);
    EXPECT_EQ(got.releases_base, c.releases);
    EXPECT_EQ(got.downloads_base, c.downloads);
  }
  // The last case again, now through a whole installation: the empty base must turn into a
  // readable reason, not into a request to a real host. No progress callback is set, so the
  // installer has to work without one.
  platform::FakeEnvironment env;
  env.set("VELTRANE_QA_API_BASE", "http://127.0.0.1:7003");
  testkit::TempDir tmp("vv_s2v_qa_");
  S2vInstallContext ctx;
  ctx.data_dir = tmp / "data";
  ctx.config = default_s2v_install_config(env);
  ctx.env = &env;
  auto installed = install_s2v_cli(ctx);
  ASSERT_FALSE(installed);
  EXPECT_TRUE(installed.error().starts_with(
      "Source2Viewer-CLI was not installed: its release listing could not be read."))
      << installed.error();
  EXPECT_NE(installed.error().find("Latest release: no release listing address is set for this run"), std::string::npos)
      << installed.error();
}

// Covers the three outcomes for a file: the tool is in both places and is replaced, the settings
// are only on disk and stay, the library is only in the archive and is added.
TEST_F(S2vInstaller, ReinstallingReplacesTheArchivesFilesAndKeepsTheRest) {
  testkit::write_file(data_ / "tools/s2v/Source2Viewer-CLI", "old tool");
  testkit::write_file(data_ / "tools/s2v/settings.json", "mine");
  srv_.script(kListing, {{200, listing({{"cli-linux-x64.zip", url("/dl/cli.zip"), "sha256:" + testkit::sha256_hex(tool_zip_)}})}});
  srv_.script("/dl/cli.zip", {{200, tool_zip_}});
  auto installed = install(config());
  ASSERT_TRUE(installed) << installed.error();
  const fs::path tool = data_ / "tools/s2v/Source2Viewer-CLI";
  EXPECT_EQ(*installed, tool);
  EXPECT_EQ(testkit::read_file(tool), "#!/bin/sh\n");
  EXPECT_EQ(testkit::read_file(data_ / "tools/s2v/settings.json"), "mine");
  EXPECT_EQ(files_below(data_ / "tools"),
            (std::set<std::string>{"s2v/Source2Viewer-CLI", "s2v/settings.json", "s2v/lib/libSkiaSharp.so"}));
  struct stat st {};
  ASSERT_EQ(::stat(tool.c_str(), &st), 0);
  // The mask drops the file type bits. 0755 lets the owner write and everyone read and run the
  // tool.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  ASSERT_EQ(::stat((data_ / "tools/s2v/lib/libSkiaSharp.so").c_str(), &st), 0);
  // 0111 are the three execute bits, and none may be set on the library.
  EXPECT_EQ(st.st_mode & 0111, 0u) << "only the located tool is made executable";
}

TEST_F(S2vInstaller, ASecondInstallationWaitsForTheFirst) {
  srv_.script(kListing, {{200, listing({{"cli-linux-x64.zip", url("/dl/cli.zip"), "sha256:" + testkit::sha256_hex(tool_zip_)}})}});
  // The archive is held back for 300 ms, which leaves time for the second installation to start
  // while the first is still downloading.
  srv_.script("/dl/cli.zip", {{200, tool_zip_, {}, 300ms}});
  // Builds its own context and does not use install(), which would have both threads clearing and
  // filling `reports_` at once. `env_` is shared but left unchanged.
  auto run = [this](const fs::path& data, Result<fs::path>& out) {
    S2vInstallContext ctx;
    ctx.data_dir = data;
    ctx.config = config();
    ctx.env = &env_;
    out = install_s2v_cli(ctx);
  };
  // Placeholders that the threads overwrite; an installation that never stored its result would
  // show up as a failure.
  Result<fs::path> first = fail(""), second = fail("");
  // The loop after this line waits for two requests, the listing and the archive, so the second
  // thread starts only once the first is inside its download.
  std::thread a([&] { run(tmp_ / "a", first); });
  while (srv_.requests().size() < 2) std::this_thread::sleep_for(1ms);
  std::thread b([&] { run(tmp_ / "b", second); });
  a.join();
  b.join();
  EXPECT_TRUE(first) << first.error();
  EXPECT_TRUE(second) << second.error();
  // The two runs follow each other completely. Interleaved ones would show both listing requests
  // before the second archive request.
  EXPECT_EQ(srv_.requests(), (std::vector<std::string>{kListing, "/dl/cli.zip", kListing, "/dl/cli.zip"}));
  EXPECT_EQ(srv_.max_in_flight(), 1) << "the second asked nothing while the first downloaded";
}

}  // namespace
}  // namespace vv
