/*
 * Computes MD5 through OpenSSL's EVP interface, in pieces or at once, and CRC-32 through
 * crc32_update. The one-shot MD5 is a single pass through the incremental functions.
 */
#include "src/vpk_builder/checksums.h"

#include <openssl/evp.h>
#include <cstdlib>

#include "src/core/crc32.h"

namespace vv {

// Keeps the OpenSSL type out of the header.
struct Md5Context::Impl {
  EVP_MD_CTX* ctx = nullptr;
};

Md5Context::Md5Context() : impl_(std::make_unique<Impl>()) {
  impl_->ctx = EVP_MD_CTX_new();
  // Only an allocation failure can stop MD5 from starting.
  if (!impl_->ctx || EVP_DigestInit_ex(impl_->ctx, EVP_md5(), nullptr) != 1) std::abort();
}

Md5Context::~Md5Context() { EVP_MD_CTX_free(impl_->ctx); }

void md5_update(Md5Context& ctx, std::string_view bytes) {
  // Empty input adds nothing to a digest, and its data pointer may be null.
  if (!bytes.empty()) EVP_DigestUpdate(ctx.impl_->ctx, bytes.data(), bytes.size());
}

Md5Digest md5_finalize(Md5Context& ctx) {
  Md5Digest out{};
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx.impl_->ctx, out.data(), &len);
  return out;
}

Md5Digest md5_digest(std::string_view bytes) {
  Md5Context ctx;
  md5_update(ctx, bytes);
  return md5_finalize(ctx);
}

uint32_t crc32_of(std::string_view bytes) { return crc32_update(0, bytes.data(), bytes.size()); }

}  // namespace vv
