/*
 * Holds the addresses the program may contact and the rules a replacement must pass.
 * service_base() starts from a built-in address and swaps in an environment override when
 * is_acceptable_base() agrees; parse_player_base() puts typed text through the same test but
 * returns the reason for a refusal instead of falling back. The rest judges single URLs:
 * same_host_redirect() weighs a redirect target against the first URL, and ImageHosts keeps the
 * hosts of two bases to hold picture URLs against.
 */
#include "src/net/endpoints.h"

#include <array>

#include <fmt/format.h>

#include "src/core/text.h"
#include "src/net/url.h"

namespace vv::endpoints {

// This switch and the next have no default label, so a compiler can warn when a new Service lacks
// a case.
std::string_view override_variable(Service s) {
  switch (s) {
    case Service::CommunityApi: return "VELTRANE_QA_API_BASE";
    case Service::AssetsApi: return "VELTRANE_QA_ASSETS_API_BASE";
    case Service::AssetBucket: return "VELTRANE_QA_ASSET_BASE";
    case Service::SteamCommunity: return "VELTRANE_QA_STEAM_COMMUNITY_BASE";
    case Service::SteamWebApi: return "VELTRANE_QA_STEAM_API_BASE";
    case Service::ReplayDomain: return "VELTRANE_QA_REPLAY_DOMAIN";
    case Service::UpdateFeed: return "VELTRANE_QA_UPDATE_BASE";
    case Service::S2vReleases: return "VELTRANE_QA_S2V_RELEASES";
    case Service::S2vDownloads: return "VELTRANE_QA_S2V_DOWNLOADS";
    case Service::DownloadPage: return "VELTRANE_QA_DOWNLOAD_PAGE";
    case Service::ApiAssetHost: return "";
  }
  return "";
}

std::string_view default_base(Service s) {
  switch (s) {
    case Service::CommunityApi: return "https://api.deadlock-api.com";
    case Service::AssetsApi: return "https://assets.deadlock-api.com";
    case Service::AssetBucket: return "https://assets-bucket.deadlock-api.com";
    case Service::SteamCommunity: return "https://steamcommunity.com";
    case Service::SteamWebApi: return "https://api.steampowered.com";
    case Service::ReplayDomain: return "https://replay.valve.net";
    case Service::UpdateFeed: return "";
    case Service::S2vReleases: return "https://api.github.com";
    case Service::S2vDownloads: return "https://github.com";
    case Service::DownloadPage: return "";
    case Service::ApiAssetHost: return "https://assets.deadlock-api.com";
  }
  return "";
}

bool is_acceptable_base(const ParsedUrl& url) {
  if (url.scheme == "https") return true;
  return url.scheme == "http" && url.host == "127.0.0.1";
}

bool is_acceptable_base(std::string_view url) {
  const auto p = parse_url(url);
  return p && is_acceptable_base(*p);
}

bool same_host_redirect(const ParsedUrl& first, const ParsedUrl& target) {
  if (target.user_info || target.host != first.host) return false;
  if (target.scheme == "https") return true;
  return target.scheme == "http" && first.scheme == "http" && target.host == "127.0.0.1";
}

std::string replay_domain(const platform::Environment& env) {
  constexpr std::string_view kDefault = "valve.net";
  auto v = env.get(override_variable(Service::ReplayDomain));
  if (!v) return std::string(kDefault);
  // The cleaned value is also what is returned: " LocalHost:8080 " gives "localhost:8080".
  const std::string value = ascii_lower(trim_white_space(*v));
  constexpr std::string_view kLocal = "localhost";
  if (value == kLocal) return value;
  if (!value.starts_with("localhost:")) return std::string(kDefault);
  const std::string_view port = std::string_view(value).substr(kLocal.size() + 1);
  // The digit test keeps signs and blanks away from the number parser, and five digits are enough
  // for 65535. "localhost:" with nothing after the colon gets the default.
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos)
    return std::string(kDefault);
  const auto n = parse_unsigned_decimal(port);
  // "99999" passes the length and digit tests and is turned down here.
  if (!n || *n == 0 || *n > 65535) return std::string(kDefault);
  return value;
}

std::string service_base(Service s, const platform::Environment& env) {
  return service_base(s, env, default_base(s));
}

std::string service_base(Service s, const platform::Environment& env, std::string_view fallback) {
  // The fallback is taken as given; the test below applies to an override. An empty fallback stays
  // empty unless an override replaces it.
  std::string base(fallback);
  const std::string_view variable = override_variable(s);
  if (auto v = variable.empty() ? std::nullopt : env.get(variable)) {
    std::string trimmed(trim_white_space(*v));
    if (is_acceptable_base(trimmed)) base = trimmed;
  }
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

Result<std::string> parse_player_base(std::string_view text) {
  std::string base(trim_white_space(text));
  while (!base.empty() && base.back() == '/') base.pop_back();
  constexpr std::string_view kExample = "https://api.deadlock-api.com";
  if (base.empty()) return fail(fmt::format("Enter an address such as {}.", kExample));
  if (base.find("://") == std::string::npos) return fail(fmt::format("Start the address with https://, as in {}.", kExample));
  const auto url = parse_url(base);
  // Query, fragment and inner blanks are looked for in the text itself, even when parse_url()
  // accepts it.
  if (!url || base.find_first_of("?# \t") != std::string::npos)
    return fail(fmt::format("That is not a web address. Enter one such as {}.", kExample));
  if (url->user_info) return fail("The address must not hold a user name or password.");
  if (!is_acceptable_base(*url)) {
    if (url->scheme == "http") return fail("Use https:// (plain http is allowed only for 127.0.0.1).");
    return fail("The address must start with https://.");
  }
  return base;
}

namespace {

// Hosts of the avatar pictures besides the two service bases.
constexpr std::array<std::string_view, 3> kAvatarHosts{"avatars.steamstatic.com", "avatars.akamai.steamstatic.com",
                                                       "avatars.cloudflare.steamstatic.com"};

}  // namespace

ImageHosts::ImageHosts(std::string_view api_base, std::string_view asset_base) {
  const auto api = parse_url(api_base);
  const auto asset = parse_url(asset_base);
  if (api) api_host_ = api->host;
  if (asset) asset_host_ = asset->host;
  loopback_http_ = api && api->scheme == "http";
}

// Both bases come through service_base(), so an override moves the allowed host with it.
ImageHosts::ImageHosts(const platform::Environment& env)
    : ImageHosts(service_base(Service::CommunityApi, env), service_base(Service::AssetBucket, env)) {}

bool ImageHosts::allows(const ParsedUrl& url) const {
  if (url.user_info) return false;
  if (url.scheme == "http") return url.host == "127.0.0.1" && loopback_http_;
  if (url.scheme != "https") return false;
  // Hosts must match whole, so a subdomain of a listed host does not pass.
  if (url.host == api_host_ || url.host == asset_host_) return true;
  for (auto h : kAvatarHosts)
    if (url.host == h) return true;
  return false;
}

bool ImageHosts::allows(std::string_view url) const {
  const auto parsed = parse_url(url);
  return parsed && allows(*parsed);
}

bool image_url_allowed(std::string_view url, std::string_view api_base, std::string_view asset_base) {
  return ImageHosts(api_base, asset_base).allows(url);
}

bool image_url_allowed(std::string_view url, const platform::Environment& env) {
  return ImageHosts(env).allows(url);
}

}  // namespace vv::endpoints
