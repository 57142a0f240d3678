/*
 * Turns playback failures into text and ties each to the demo command it happened in. A caller
 * passes an error through at_command, which asks command_place whether a place is already known
 * and wraps the error only if not. display then prints that place followed by the wrapped error's
 * own text, recursing through the inner error.
 */
#include "demo/errors/playback_error.h"

#include <cstring>

#include <fmt/format.h>

namespace vv::demo {

// Copies exactly eight bytes, so `first8` must point at that many readable ones.
PlaybackError PlaybackError::magic_mismatch(const uint8_t* first8) {
  playback_err::MagicMismatch m;
  std::memcpy(m.found.data(), first8, 8);
  return Variant{m};
}

std::string PlaybackError::display() const {
  using namespace playback_err;
  // Found magic bytes print as decimal numbers: a 'P' shows as 80. The final else serves Parse, so
  // a new alternative needs its own branch above it.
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
        else if constexpr (std::is_same_v<T, Command>)
          return command_place_text(x.offset, x.kind, x.tick) + ": " + (x.inner ? x.inner->display() : std::string());
        else
          return "parse error: " + x.text;
      },
      v);
}

std::optional<CommandPlace> command_place(const DemoError& e) {
  if (const auto* c = std::get_if<demo_err::Command>(&e.v)) return CommandPlace{c->offset, c->kind, c->tick};
  return std::nullopt;
}

std::optional<CommandPlace> command_place(const PlaybackError& e) {
  if (const auto* c = std::get_if<playback_err::Command>(&e.v)) return CommandPlace{c->offset, c->kind, c->tick};
  // A wrapped demo error may carry its own command place, which counts as this error's place.
  if (const auto* d = std::get_if<playback_err::Decode>(&e.v)) return command_place(d->error);
  return std::nullopt;
}

PlaybackError at_command(uint64_t offset, int32_t kind, int32_t tick, PlaybackError e) {
  // The innermost place wins: an error placed at offset 100 stays there when an outer caller
  // passes 40.
  if (command_place(e)) return e;
  return PlaybackError::Variant{playback_err::Command{offset, kind, tick, std::make_unique<PlaybackError>(std::move(e))}};
}

}  // namespace vv::demo
