#pragma once
// Base addresses of every outside service the program talks to. Automated runs and tests
// override them with VELTRANE_QA_* variables; plain http is accepted only for 127.0.0.1.
#include <string>
#include <string_view>

#include "src/core/result.h"
#include "src/net/url.h"
#include "src/platform/environment.h"

namespace vv::endpoints {

enum class Service {
  CommunityApi,    // VELTRANE_QA_API_BASE
  AssetsApi,       // VELTRANE_QA_ASSETS_API_BASE (the community API's assets service: heroes, items, ranks)
  AssetBucket,     // VELTRANE_QA_ASSET_BASE (the pictures the assets service names)
  SteamCommunity,  // VELTRANE_QA_STEAM_COMMUNITY_BASE
  SteamWebApi,     // VELTRANE_QA_STEAM_API_BASE
  ReplayDomain,    // VELTRANE_QA_REPLAY_DOMAIN (a host name suffix for replay clusters)
  UpdateFeed,      // VELTRANE_QA_UPDATE_BASE; no default: without it nothing checks for updates
  S2vReleases,     // VELTRANE_QA_S2V_RELEASES (the release listing)
  S2vDownloads,    // VELTRANE_QA_S2V_DOWNLOADS (the host its archives are downloaded from)
  DownloadPage,    // VELTRANE_QA_DOWNLOAD_PAGE; no default
  ApiAssetHost,    // the community API's own asset host, as its data names it; no override
};

// Empty for a service without an override.
std::string_view override_variable(Service s);
// Empty for a service that has no public host of its own (the update feed, the download page):
// such a service is used only when an override names one.
std::string_view default_base(Service s);

// The base without a trailing "/". An override is used only when it parses as an https URL,
// or http on 127.0.0.1; anything else falls back to `fallback` (the default unless given).
std::string service_base(Service s, const platform::Environment& env = platform::process_environment());
std::string service_base(Service s, const platform::Environment& env, std::string_view fallback);

// A base address typed by the player: trimmed, without trailing "/", only scheme, host and port
// (https, or http on 127.0.0.1); otherwise the reason in a player's words.
Result<std::string> parse_player_base(std::string_view text);

// The domain of Valve's replay servers ("host" or "host:port"); a cluster's host is
// "replay{cluster}." followed by it. VELTRANE_QA_REPLAY_DOMAIN is used only when it is
// "localhost" with an optional port (curl resolves every *.localhost name to loopback).
std::string replay_domain(const platform::Environment& env = platform::process_environment());

// True for https URLs, and http URLs whose host is 127.0.0.1.
bool is_acceptable_base(std::string_view url);
bool is_acceptable_base(const ParsedUrl& url);

// The redirects a request follows unless its policy names others: https on the first URL's
// host (any port), or http on 127.0.0.1 when the first URL is http there; never with user info.
bool same_host_redirect(const ParsedUrl& first, const ParsedUrl& target);

// Where pictures may be fetched from: https on the community API host, the asset bucket's host
// or a Steam avatar host; http only on 127.0.0.1 while the API base itself points there. The
// two bases are parsed once; a redirect target is checked with the same rule.
class ImageHosts {
 public:
  ImageHosts(std::string_view api_base, std::string_view asset_base);
  explicit ImageHosts(const platform::Environment& env);
  bool allows(const ParsedUrl& url) const;
  bool allows(std::string_view url) const;

 private:
  std::string api_host_, asset_host_;
  bool loopback_http_ = false;
};

bool image_url_allowed(std::string_view url, const platform::Environment& env = platform::process_environment());
// The same rule with the two base addresses given.
bool image_url_allowed(std::string_view url, std::string_view api_base, std::string_view asset_base);

}  // namespace vv::endpoints
