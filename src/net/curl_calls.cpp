/*
 * Loads libcurl at run time and gathers the functions the program uses into one table of pointers.
 * The table is all or nothing: a single missing symbol fails the whole load. The default library
 * is opened once, on first use, and both accessors read that one stored result, so a failure is
 * remembered and not tried again.
 */
#include "src/net/curl_calls.h"

#include <dlfcn.h>

#include <fmt/format.h>

namespace vv {

namespace {

template <class F>
Status bind(void* library, const char* library_name, const char* name, F& out) {
  // The caller's pointer type is taken on trust: dlsym returns an untyped address, so F must match
  // the real signature.
  void* p = ::dlsym(library, name);
  if (!p) return fail(fmt::format("{} has no {}", library_name, name));
  out = reinterpret_cast<F>(p);
  return {};
}

const Result<CurlCalls>& opened() {
  static const Result<CurlCalls> calls = open_curl_calls(kCurlLibrary);
  return calls;
}

}  // namespace

Result<CurlCalls> open_curl_calls(const char* library) {
  // RTLD_NOW resolves the library's symbols at load, so an unresolved one shows up here and not in
  // a later call.
  void* handle = ::dlopen(library, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // dlerror may return null, in which case the message names the library instead.
    const char* why = ::dlerror();
    return fail(fmt::format("libcurl could not be loaded: {}", why ? why : library));
  }
  CurlCalls c{};
  // The list is built before the loop starts, so all symbols are looked up first; the first
  // failure in this order is the one reported.
  for (Status s : {bind(handle, library, "curl_global_init", c.global_init),
                   bind(handle, library, "curl_version_info", c.version_info),
                   bind(handle, library, "curl_easy_init", c.easy_init),
                   bind(handle, library, "curl_easy_reset", c.easy_reset),
                   bind(handle, library, "curl_easy_cleanup", c.easy_cleanup),
                   bind(handle, library, "curl_easy_setopt", c.easy_setopt),
                   bind(handle, library, "curl_easy_getinfo", c.easy_getinfo),
                   bind(handle, library, "curl_easy_perform", c.easy_perform),
                   bind(handle, library, "curl_easy_strerror", c.easy_strerror),
                   bind(handle, library, "curl_share_init", c.share_init),
                   bind(handle, library, "curl_share_setopt", c.share_setopt),
                   bind(handle, library, "curl_slist_append", c.slist_append),
                   bind(handle, library, "curl_slist_free_all", c.slist_free_all),
                   bind(handle, library, "curl_url", c.url),
                   bind(handle, library, "curl_url_cleanup", c.url_cleanup),
                   bind(handle, library, "curl_url_set", c.url_set),
                   bind(handle, library, "curl_url_get", c.url_get),
                   bind(handle, library, "curl_free", c.free)}) {
    if (!s) {
      ::dlclose(handle);
      return std::unexpected(s.error());
    }
  }
  // The handle stays open on purpose of the table: closing it would leave the pointers dangling.
  return c;
}

const CurlCalls* curl_calls() {
  const Result<CurlCalls>& calls = opened();
  return calls ? &*calls : nullptr;
}

const std::string& curl_open_error() {
  // Static, so the returned reference stays valid after the call.
  static const std::string none;
  const Result<CurlCalls>& calls = opened();
  return calls ? none : calls.error();
}

}  // namespace vv
