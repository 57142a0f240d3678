#pragma once
// The error of the playback layer: wraps `DemoError` unchanged and adds protobuf failures.
#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "demo/errors/demo_error.h"
#include "src/core/protobuf_wire.h"

namespace vv::demo {

using proto::DecodeErrorDescription;
using proto::ProtobufDecodeError;

struct PlaybackError;

namespace playback_err {
struct Decode {
  DemoError error;
};
struct Io {
  std::string message;
};
struct MagicMismatch {
  std::array<uint8_t, 8> found{};
};
struct UnexpectedEnd {
  uint64_t needed = 0;
  uint64_t have = 0;
};
struct Protobuf {
  ProtobufDecodeError error;
};
struct Decompression {
  std::string message;
};
struct UnknownCommand {
  uint32_t kind = 0;
};
struct Parse {
  std::string text;
};
// A failure inside one demo command's body, with the command's place.
struct Command {
  uint64_t offset = 0;
  int32_t kind = 0;
  int32_t tick = 0;
  std::unique_ptr<PlaybackError> inner;
};
}  // namespace playback_err

struct PlaybackError {
  using Variant = std::variant<playback_err::Decode, playback_err::Io, playback_err::MagicMismatch,
                               playback_err::UnexpectedEnd, playback_err::Protobuf, playback_err::Decompression,
                               playback_err::UnknownCommand, playback_err::Parse, playback_err::Command>;
  Variant v;

  PlaybackError(Variant x) : v(std::move(x)) {}
  // Every demo error becomes `Decode` unchanged; protobuf errors become `Protobuf`.
  PlaybackError(DemoError e) : v(playback_err::Decode{std::move(e)}) {}
  PlaybackError(ProtobufDecodeError e) : v(playback_err::Protobuf{std::move(e)}) {}

  static PlaybackError io(std::string m) { return Variant{playback_err::Io{std::move(m)}}; }
  static PlaybackError magic_mismatch(const uint8_t* first8);
  static PlaybackError parse(std::string t) { return Variant{playback_err::Parse{std::move(t)}}; }
  static PlaybackError decompression(std::string m) { return Variant{playback_err::Decompression{std::move(m)}}; }
  static PlaybackError unknown_command(uint32_t kind) { return Variant{playback_err::UnknownCommand{kind}}; }

  template <class T>
  bool is() const { return std::holds_alternative<T>(v); }
  template <class T>
  const T& as() const { return std::get<T>(v); }

  std::string display() const;
};

template <class T>
using PlaybackExpected = ResultOf<T, PlaybackError>;

// Where in the file a failure happened: the command it names first.
struct CommandPlace {
  uint64_t offset = 0;
  std::optional<int32_t> kind;  // none when the command's header did not read
  std::optional<int32_t> tick;
  bool operator==(const CommandPlace&) const = default;
};
std::optional<CommandPlace> command_place(const PlaybackError& e);
std::optional<CommandPlace> command_place(const DemoError& e);
// `e` placed in the command at `offset` of `kind` and `tick`, unless it names its command already.
PlaybackError at_command(uint64_t offset, int32_t kind, int32_t tick, PlaybackError e);

inline std::unexpected<PlaybackError> playback_fail(PlaybackError e) {
  return std::unexpected<PlaybackError>(std::move(e));
}

}  // namespace vv::demo
