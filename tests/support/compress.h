/*
 * Compresses a string in one call into a buffer sized for the worst case, trims it to the length
 * written, and throws if the library reports an error.
 */
#pragma once
// Compressed test bodies: whole bzip2 and zstd buffers made with the libraries themselves.
#include <bzlib.h>
#include <zstd.h>

#include <stdexcept>
#include <string>

namespace vv::testkit {

inline std::string bzip2_of(const std::string& in) {
  // bzip2 asks for room for the input plus 1% plus 600 bytes; 1000 bytes of input get 1710 here.
  std::string out(in.size() + in.size() / 100 + 700, '\0');
  unsigned len = static_cast<unsigned>(out.size());
  if (BZ2_bzBuffToBuffCompress(out.data(), &len, const_cast<char*>(in.data()), static_cast<unsigned>(in.size()), 9, 0,
                               0) != BZ_OK)
    throw std::runtime_error("bzip2 compression failed");
  out.resize(len);
  return out;
}

inline std::string zstd_of(const std::string& in) {
  std::string out(ZSTD_compressBound(in.size()), '\0');
  const size_t n = ZSTD_compress(out.data(), out.size(), in.data(), in.size(), 3);
  if (ZSTD_isError(n)) throw std::runtime_error("zstd compression failed");
  out.resize(n);
  return out;
}

}  // namespace vv::testkit
