/*
 * Splits a URL into its parts by setting the text on one libcurl URL handle and copying each part
 * back out, so the result is whole or, without a scheme, host or usable port, none.
 */
#include "src/net/url.h"

#include <memory>

#include "src/core/text.h"
#include "src/net/curl_calls.h"

namespace vv {

std::optional<ParsedUrl> parse_url(std::string_view url) {
  // libcurl takes a C string and would stop at an embedded NUL, judging only the text before it.
  if (url.find('\0') != std::string_view::npos) return std::nullopt;
  const CurlCalls* curl = curl_calls();
  if (!curl) return std::nullopt;
  std::unique_ptr<CURLU, decltype(curl->url_cleanup)> h(curl->url(), curl->url_cleanup);
  if (!h) return std::nullopt;
  const std::string text(url);
  if (curl->url_set(h.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto part = [&](CURLUPart which, unsigned flags) -> std::optional<std::string> {
    char* p = nullptr;
    if (curl->url_get(h.get(), which, &p, flags) != CURLUE_OK || !p) return std::nullopt;
    std::string s(p);
    // libcurl allocated the part, so its own free must release it once copied.
    curl->free(p);
    return s;
  };
  auto scheme = part(CURLUPART_SCHEME, 0);
  auto host = part(CURLUPART_HOST, 0);
  auto port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || host->empty() || !port) return std::nullopt;
  const auto port_number = parse_unsigned_decimal(*port);
  if (!port_number || *port_number > 65535) return std::nullopt;

  ParsedUrl out;
  out.scheme = ascii_lower(*scheme);
  out.host = ascii_lower(*host);
  out.port = static_cast<uint16_t>(*port_number);
  out.path = part(CURLUPART_PATH, 0).value_or("/");
  out.query = part(CURLUPART_QUERY, 0).value_or("");
  auto user = part(CURLUPART_USER, 0);
  auto password = part(CURLUPART_PASSWORD, 0);
  // A password without a user becomes ":password".
  if (user || password) out.user_info = password ? user.value_or("") + ":" + *password : *user;
  return out;
}

}  // namespace vv
