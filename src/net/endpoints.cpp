#include "src/net/endpoints.h"

#include <curl/curl.h>

#include <array>
#include <memory>

#include "src/core/text.h"

namespace vv::endpoints {
namespace {

struct UrlParts {
  std::string scheme;
  std::string host;
};

UrlParts parse(std::string_view url) {
  UrlParts parts;
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> h(curl_url(), &curl_url_cleanup);
  if (!h) return parts;
  std::string text(url);
  if (curl_url_set(h.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return parts;
  char* part = nullptr;
  if (curl_url_get(h.get(), CURLUPART_SCHEME, &part, 0) == CURLUE_OK) {
    parts.scheme = ascii_lower(part);
    curl_free(part);
  }
  part = nullptr;
  if (curl_url_get(h.get(), CURLUPART_HOST, &part, 0) == CURLUE_OK) {
    parts.host = ascii_lower(part);
    curl_free(part);
  }
  return parts;
}

}  // namespace

std::string_view override_variable(Service s) {
  switch (s) {
    case Service::CommunityApi: return "VELTRANE_QA_API_BASE";
    case Service::AssetBucket: return "VELTRANE_QA_ASSET_BASE";
    case Service::SteamCommunity: return "VELTRANE_QA_STEAM_COMMUNITY_BASE";
    case Service::SteamWebApi: return "VELTRANE_QA_STEAM_API_BASE";
    case Service::ReplayDomain: return "VELTRANE_QA_REPLAY_DOMAIN";
    case Service::UpdateFeed: return "VELTRANE_QA_UPDATE_BASE";
    case Service::S2vReleases: return "VELTRANE_QA_S2V_RELEASES";
    case Service::DownloadPage: return "VELTRANE_QA_DOWNLOAD_PAGE";
    case Service::ApiAssetHost: return "";
  }
  return "";
}

std::string_view default_base(Service s) {
  switch (s) {
    case Service::CommunityApi: return "https://api.deadlock-community.example";
    case Service::AssetBucket: return "https://assets.deadlock-community.example";
    case Service::SteamCommunity: return "https://steamcommunity.com";
    case Service::SteamWebApi: return "https://api.steampowered.com";
    case Service::ReplayDomain: return "https://replay.valve.net";
    case Service::UpdateFeed: return "https://updates.veltrane.example";
    case Service::S2vReleases: return "https://releases.s2v.example/latest";
    case Service::DownloadPage: return "https://veltrane.example/download";
    case Service::ApiAssetHost: return "https://api-assets.deadlock-community.example";
  }
  return "";
}

std::string url_host(std::string_view url) { return parse(url).host; }
std::string url_scheme(std::string_view url) { return parse(url).scheme; }

bool is_acceptable_base(std::string_view url) {
  UrlParts p = parse(url);
  if (p.host.empty()) return false;
  if (p.scheme == "https") return true;
  return p.scheme == "http" && p.host == "127.0.0.1";
}

std::string replay_domain(const platform::Environment& env) {
  constexpr std::string_view kDefault = "valve.net";
  auto v = env.get(override_variable(Service::ReplayDomain));
  if (!v) return std::string(kDefault);
  const std::string value = ascii_lower(trim_white_space(*v));
  constexpr std::string_view kLocal = "localhost";
  if (value == kLocal) return value;
  if (!value.starts_with("localhost:")) return std::string(kDefault);
  const std::string_view port = std::string_view(value).substr(kLocal.size() + 1);
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos)
    return std::string(kDefault);
  const auto n = parse_unsigned_decimal(port);
  if (!n || *n == 0 || *n > 65535) return std::string(kDefault);
  return value;
}

std::string service_base(Service s, const platform::Environment& env) {
  std::string base(default_base(s));
  const std::string_view variable = override_variable(s);
  if (auto v = variable.empty() ? std::nullopt : env.get(variable)) {
    std::string trimmed(trim_white_space(*v));
    if (is_acceptable_base(trimmed)) base = trimmed;
  }
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

namespace {

// Hosts of the avatar pictures besides the two service bases.
constexpr std::array<std::string_view, 3> kAvatarHosts{"avatars.steamstatic.com", "avatars.akamai.steamstatic.com",
                                                       "avatars.cloudflare.steamstatic.com"};

}  // namespace

bool image_url_allowed(std::string_view url, std::string_view api_base, std::string_view asset_base) {
  const std::string scheme = url_scheme(url);
  const std::string host = url_host(url);
  if (host.empty()) return false;
  if (scheme == "http") return host == "127.0.0.1" && url_scheme(api_base) == "http";
  if (scheme != "https") return false;
  if (host == url_host(api_base)) return true;
  if (host == url_host(asset_base)) return true;
  for (auto h : kAvatarHosts)
    if (host == h) return true;
  return false;
}

bool image_url_allowed(std::string_view url, const platform::Environment& env) {
  return image_url_allowed(url, service_base(Service::CommunityApi, env), service_base(Service::AssetBucket, env));
}

}  // namespace vv::endpoints
