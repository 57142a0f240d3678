#pragma once
// The SHA-256 of bytes as lower-case hex, for tests that publish or compare digests.
#include <openssl/evp.h>

#include <string>
#include <string_view>

#include <fmt/format.h>

namespace vv::testkit {

inline std::string sha256_hex(std::string_view bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < len; ++i) hex += fmt::format("{:02x}", md[i]);
  return hex;
}

}  // namespace vv::testkit
