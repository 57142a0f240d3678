#include "demo/errors/playback_error.h"

#include <cstring>

#include <fmt/format.h>

namespace vv::demo {

PlaybackError PlaybackError::magic_mismatch(const uint8_t* first8) {
  playback_err::MagicMismatch m;
  std::memcpy(m.found.data(), first8, 8);
  return Variant{m};
}

std::string PlaybackError::display() const {
  using namespace playback_err;
  return std::visit(
      [](const auto& x) -> std::string {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, Decode>)
          return x.error.display();
        else if constexpr (std::is_same_v<T, Io>)
          return "IO error: " + x.message;
        else if constexpr (std::is_same_v<T, MagicMismatch>)
          return fmt::format("invalid demo file: magic bytes mismatch (expected PBDEMS2\\0, got [{}])",
                             fmt::join(x.found, ", "));
        else if constexpr (std::is_same_v<T, UnexpectedEnd>)
          return fmt::format("unexpected end of data: needed {} bits, have {}", x.needed, x.have);
        else if constexpr (std::is_same_v<T, Protobuf>)
          return "protobuf decode error: " + x.error.display();
        else if constexpr (std::is_same_v<T, Decompression>)
          return "decompression error: " + x.message;
        else if constexpr (std::is_same_v<T, UnknownCommand>)
          return fmt::format("unknown command type: {}", x.kind);
        else
          return "parse error: " + x.text;
      },
      v);
}

}  // namespace vv::demo
