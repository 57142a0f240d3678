#pragma once
// libcurl, opened on the first transfer or URL parse: a process that makes neither does not
// load it, nor the TLS, name and compression libraries it needs, when it starts.
#include <curl/curl.h>

#include <string>

#include "src/core/result.h"

namespace vv {

struct CurlCalls {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_version_info) version_info;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_reset) easy_reset;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_perform) easy_perform;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_share_init) share_init;
  decltype(&::curl_share_setopt) share_setopt;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
  decltype(&::curl_url) url;
  decltype(&::curl_url_cleanup) url_cleanup;
  decltype(&::curl_url_set) url_set;
  decltype(&::curl_url_get) url_get;
  decltype(&::curl_free) free;
};

// The library's name since 7.16, also in the 8.x series.
inline constexpr const char* kCurlLibrary = "libcurl.so.4";

// Opens `library` (kept open for the life of the process) and finds every entry point, or
// says why it cannot.
Result<CurlCalls> open_curl_calls(const char* library);

// The entry points of kCurlLibrary, opened once for the whole process; null when it cannot be
// opened or lacks one of them, and curl_open_error() says why.
const CurlCalls* curl_calls();
const std::string& curl_open_error();

}  // namespace vv
